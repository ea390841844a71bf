// The print and print-preview dialogs, answerable by a test script like any
// other dialog.
#pragma once

#include <functional>

#include "platform/modal.h"

class QPrinter;

class CPrintDialog : public CDialog {
 public:
  // paint draws every page onto the printer; the preview calls it itself.
  // pageRange lets the user choose the pages to print.
  CPrintDialog(QPrinter& printer, bool preview, QWidget* parent, std::function<void(QPrinter&)> paint,
               bool pageRange = false);

  // IDOK when the pages are to be printed now; a preview prints by itself
  // and answers IDCANCEL.
  int DoModal();

 private:
  QPrinter& m_printer;
  bool m_bPreview;
  bool m_bPageRange;
  std::function<void(QPrinter&)> m_paint;
};
