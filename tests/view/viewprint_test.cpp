#include <QFile>
#include <QImage>
#include <QPrinter>

#include <gtest/gtest.h>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "analyzer/view/viewprint.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"

TEST(ViewPrint, PlacementOnThePage) {
  struct Case {
    int W, H, bw, bh;
    CRect expected;
  };
  const Case cases[] = {
      {4800, 6000, 1000, 600, CRect(10, 10, 10 + 4780, 10 + 2860)},   // width-bound
      {4800, 3000, 1000, 900, CRect(743, 10, 743 + 3313, 10 + 2980)},  // height-bound
      {2000, 1000, 200, 100, CRect(10, 10, 10 + 1980, 10 + 980)},     // proportional: width-bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPlenvarView::PrintPlacement(c.W, c.H, c.bw, c.bh), c.expected)
        << c.W << "x" << c.H << " " << c.bw << "x" << c.bh;
}

// One page to a PDF: the snapshot fills the page's width at the top, the
// rest of the page stays white (read back through poppler).
TEST(ViewPrint, PrintsSnapshotToOnePdfPage) {
  testsupport::TempDir dir;
  CPlenvarDoc doc;
  QImage snapshot(200, 100, QImage::Format_RGB32);
  snapshot.fill(qRgb(220, 30, 30));
  doc.m_pGraphBitmap = &snapshot;
  CPlenvarView view;
  view.AttachDocument(&doc);

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir.Path("map.pdf")));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  view.PrintPage(printer, false);
  doc.m_pGraphBitmap = nullptr;

  const std::string info = testsupport::RunTool("pdfinfo", {dir.Path("map.pdf")});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  testsupport::RunTool("pdftoppm", {"-r", "72", "-png", "-singlefile", dir.Path("map.pdf"), dir.Path("page")});
  QImage page(QString::fromStdString(dir.Path("page.png")));
  ASSERT_FALSE(page.isNull());
  // A4 at 72 dpi is 595 x 842; the picture spans the width and half as
  // much height from the top.
  const int w = page.width();
  auto red = [&](int x, int y) {
    const QRgb c = page.pixel(x, y);
    return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
  };
  EXPECT_TRUE(red(w / 2, w / 4));
  EXPECT_TRUE(red(5, 5));
  EXPECT_TRUE(red(w - 6, w / 2 - 6));
  EXPECT_FALSE(red(w / 2, w / 2 + 10));
  EXPECT_EQ(page.pixel(w / 2, page.height() - 50) & 0xFFFFFF, 0xFFFFFFu);
}

// The print dialog decides: cancel prints nothing.
TEST(ViewPrint, CancelledPrintDialogStopsThePrint) {
  CPlenvarDoc doc;
  CPlenvarView view;
  view.AttachDocument(&doc);
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  CPrintInfo info;
  EXPECT_FALSE(view.OnPreparePrinting(&info));
  EXPECT_EQ(script.Requests().size(), 1u);
}
