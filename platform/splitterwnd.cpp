#include "platform/splitterwnd.h"

#include <QVBoxLayout>

#include "platform/commandids.h"
#include "platform/document.h"

// Each pane lives in a slot widget of its own so that a view can be
// destroyed and another put in its place without disturbing the splitter's
// sizes.
CSplitterWnd::CSplitterWnd() : QSplitter(Qt::Horizontal) {
  setChildrenCollapsible(false);
  setHandleWidth(6);
}

bool CSplitterWnd::CreateStatic(QWidget* parent, int rows, int cols) {
  if (rows != 1 || cols < 1 || m_nCols != 0) return false;
  setParent(parent);
  for (int c = 0; c < cols; ++c) {
    auto* slot = new QWidget;
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    addWidget(slot);
    setStretchFactor(c, c == 0 ? 0 : 1);
  }
  m_nCols = cols;
  return true;
}

QWidget* CSplitterWnd::Slot(int col) const {
  return col >= 0 && col < m_nCols ? widget(col) : nullptr;
}

CView* CSplitterWnd::GetPane(int row, int col) const {
  QWidget* slot = row == 0 ? Slot(col) : nullptr;
  if (slot == nullptr || slot->layout()->count() == 0) return nullptr;
  return dynamic_cast<CView*>(slot->layout()->itemAt(0)->widget());
}

bool CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, QSize initialSize,
                              const CCreateContext* context) {
  QWidget* slot = row == 0 ? Slot(col) : nullptr;
  if (slot == nullptr || viewClass == nullptr || GetPane(row, col) != nullptr) return false;
  CView* view = viewClass->CreateObject();
  if (view == nullptr) return false;
  CDocument* document = context != nullptr ? context->m_pCurrentDoc : nullptr;
  for (int c = 0; document == nullptr && c < m_nCols; ++c)
    if (CView* other = GetPane(0, c)) document = other->GetDocument();
  view->AttachDocument(document);
  const CRect rect(CPoint(0, 0), CSize(initialSize.width(), initialSize.height()));
  if (!view->Create("", WS_CHILD | WS_VISIBLE, rect, slot, AFX_IDW_PANE_FIRST + col)) {
    delete view;
    return false;
  }
  slot->layout()->addWidget(view);
  QList<int> widths = sizes();
  if (widths.size() == m_nCols && widths[col] == 0) {
    widths[col] = initialSize.width();
    setSizes(widths);
  }
  view->show();
  // A view built into a running frame gets its initial update here; the
  // frame's first views get theirs when the frame is complete.
  if (context == nullptr) view->OnInitialUpdate();
  return true;
}

void CSplitterWnd::DeleteView(int row, int col) {
  delete GetPane(row, col);
}

void CSplitterWnd::RecalcLayout() {
  for (int c = 0; c < m_nCols; ++c) widget(c)->layout()->activate();
  refresh();
}
