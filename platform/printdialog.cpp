/*
 * Runs Qt's print or print-preview dialog over the caller's printer, except while a test script
 * answers dialogs, when the base CDialog::DoModal takes the answer instead.
 */
#include "platform/printdialog.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

CPrintDialog::CPrintDialog(QPrinter& printer, bool preview, QWidget* parent,
                           std::function<void(QPrinter&)> paint, bool pageRange)
    : CDialog(parent), m_printer(printer), m_bPreview(preview), m_bPageRange(pageRange), m_paint(std::move(paint)) {
  setWindowTitle(preview ? "Print Preview" : "Print");
}

int CPrintDialog::DoModal() {
  if (platform::ModalScript::Current() != nullptr) return CDialog::DoModal();
  if (m_bPreview) {
    QPrintPreviewDialog preview(&m_printer, parentWidget());
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this](QPrinter* printer) { m_paint(*printer); });
    preview.exec();
    // The preview prints from its own window through m_paint, so the caller never prints again
    // after it.
    return IDCANCEL;
  }
  QPrintDialog dialog(&m_printer, parentWidget());
  if (m_bPageRange) dialog.setMinMax(1, 0xFFFF);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
