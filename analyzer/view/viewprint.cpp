// Printing the map view: the snapshot of its last drawing, legend
// included, scaled onto the page and framed. The layers are not drawn
// again for the printer.

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/picture.h"
#include "analyzer/view/plenvarview.h"
#include "analyzer/view/viewprint.h"
#include "platform/app.h"
#include "platform/dc.h"
#include "platform/modal.h"

namespace {

// A framework dialog run modally, or handed to the test's script.
int RunDialog(QDialog& dialog) {
  // With a modal script installed, the dialog is never shown: the script's next entry for this
  // title decides the result, and a missing entry or an empty function counts as a cancel.
  if (platform::ModalScript* script = platform::ModalScript::Current()) {
    std::function<int(QDialog&)> fn;
    if (!script->NextDialog(fn, dialog.windowTitle().toStdString()) || !fn) return IDCANCEL;
    return fn(dialog);
  }
  // The framework's accept or reject becomes IDOK or IDCANCEL, so callers compare against the same
  // codes as scripted runs.
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Uses the application's printer when there is an application. Otherwise it creates one in the
// caller's fallback, which owns it, so the returned reference is valid only while that pointer
// lives.
QPrinter& Printer(std::unique_ptr<QPrinter>& fallback) {
  if (CWinApp* app = AfxGetApp()) return app->GetPrinter();
  if (fallback == nullptr) fallback = std::make_unique<QPrinter>();
  return *fallback;
}

}  // namespace

// Fits a bw by bh picture into a W by H page with a 10-unit margin. Example: W=1000, H=800,
// bw=bh=500 gives sx=2 and sy=1.6, so the height binds: h=780, w=780, x=110, giving
// (110,10,890,790). A picture of no size gets the whole page minus the margin.
CRect CPlenvarView::PrintPlacement(int W, int H, int bw, int bh) {
  if (bw <= 0 || bh <= 0) return CRect(10, 10, W - 10, H - 10);
  const double sx = static_cast<double>(W) / bw;
  const double sy = static_cast<double>(H) / bh;
  // The margin comes off after scaling, so the aspect ratio holds only
  // nearly; a page as wide as the picture counts as width-bound.
  if (sy < sx) {
    const int h = H - 20;
    const int w = static_cast<int>(bw * sy - 20);
    const int x = (W - w) / 2;
    return CRect(x, 10, x + w, 10 + h);
  }
  // The width-bound case is not centred vertically; the picture sits against the top margin.
  const int w = W - 20;
  const int h = static_cast<int>(bh * sx - 20);
  return CRect(10, 10, 10 + w, 10 + h);
}

BOOL CPlenvarView::OnPreparePrinting(CPrintInfo* pInfo) {
  // A preview skips the printer dialog, since the preview dialog already works on a printer of its
  // own.
  if (pInfo->m_bPreview) return TRUE;
  std::unique_ptr<QPrinter> fallback;
  QPrintDialog dialog(&Printer(fallback), this);
  return RunDialog(dialog) == IDOK;
}

void CPlenvarView::OnPrint(CDC* pDC, CPrintInfo* pInfo) {
  // The screen is drawn again afterwards, which also renews the snapshot.
  update();
  const CPlenvarDoc* doc = GetDocument();
  // The snapshot may be null, which gives a size of zero, so the placement becomes the page minus
  // its margins.
  const QImage* snapshot = doc->m_pGraphBitmap;
  const int W = pInfo->m_rectDraw.Width();
  const int H = pInfo->m_rectDraw.Height();
  const int bw = snapshot != nullptr ? snapshot->width() : 0;
  const int bh = snapshot != nullptr ? snapshot->height() : 0;
  CRect r = PrintPlacement(W, H, bw, bh);
  // The placement is computed relative to the page, then shifted by the draw area's origin.
  r.left += pInfo->m_rectDraw.left;
  r.right += pInfo->m_rectDraw.left;
  r.top += pInfo->m_rectDraw.top;
  r.bottom += pInfo->m_rectDraw.top;

  // The snapshot goes through DIB bytes and then BMP file bytes, so that CPicture can load it from
  // memory and stretch it into r. An empty DIB or a failed load leaves only the frame.
  const std::vector<BYTE> dib = CPlenvarDoc::BitmapToDib(snapshot, 0, nullptr);
  if (!dib.empty()) {
    const std::vector<BYTE> file = CPlenvarDoc::BmpFileFromDib(dib);
    CPicture picture;
    if (picture.LoadFromMemory(file.data(), static_cast<int>(file.size())))
      picture.Draw(pDC, r);
  }
  // The frame is drawn after the picture, so it lies on top of the picture's edges.
  pDC->MoveTo(r.left, r.top);
  pDC->LineTo(r.left, r.bottom);
  pDC->LineTo(r.right, r.bottom);
  pDC->LineTo(r.right, r.top);
  pDC->LineTo(r.left, r.top);
}

void CPlenvarView::PrintPage(QPrinter& printer, bool preview) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (!preview)
      MessageBox(this, "The printer could not be started.", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  CPrintInfo info;
  info.m_bPreview = preview;
  // The draw area is the page's paintable rectangle in printer pixels at the printer's resolution,
  // with its origin moved to 0,0.
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  info.m_rectDraw = CRect(0, 0, page.width(), page.height());
  {
    // The CDC wraps the painter and is scoped so that it is gone before painter.end().
    CDC dc(&painter);
    OnBeginPrinting(&dc, &info);
    OnPrint(&dc, &info);
    OnEndPrinting(&dc, &info);
  }
  painter.end();
}

void CPlenvarView::OnFilePrint() {
  CPrintInfo info;
  if (!OnPreparePrinting(&info)) return;
  std::unique_ptr<QPrinter> fallback;
  PrintPage(Printer(fallback), false);
}

void CPlenvarView::OnFilePrintPreview() {
  std::unique_ptr<QPrinter> fallback;
  QPrinter& printer = Printer(fallback);
  // Each paint request of the preview renders the page once through PrintPage, with the preview
  // flag set and no printer dialog.
  QPrintPreviewDialog dialog(&printer, this);
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { PrintPage(*target, true); });
  RunDialog(dialog);
}
