// A static splitter: a fixed grid of view panes (one row here) whose
// divider the user may drag. Panes are addressed by row and column.
#pragma once

#include <QSplitter>

#include "platform/view.h"

class CSplitterWnd : public QSplitter {
 public:
  CSplitterWnd();

  // Prepares rows x cols empty panes; only one row is supported.
  bool CreateStatic(QWidget* parent, int rows, int cols);
  // Creates the view of pane (row, col) with its initial size; the view is
  // attached to the context's document (or, without one, to the document of
  // the first remaining pane, which a replacement view shares).
  bool CreateView(int row, int col, const CRuntimeClass* viewClass, QSize initialSize,
                  const CCreateContext* context);
  // Destroys the view of pane (row, col) at once.
  void DeleteView(int row, int col);
  CView* GetPane(int row, int col) const;
  int GetColumnCount() const { return m_nCols; }
  // Lays the panes out again after a view was replaced.
  void RecalcLayout();

 private:
  QWidget* Slot(int col) const;

  int m_nCols = 0;
};
