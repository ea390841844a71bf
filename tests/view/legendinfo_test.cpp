#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "analyzer/view/infownd.h"
#include "analyzer/view/legendwnd.h"
#include "platform/dc.h"
#include "tests/view/viewharness.h"

namespace {

// Size of "X" in the windows' font, as both windows measure it.
CSize CharSize() {
  CFont font;
  font.CreatePointFont(80, "Time New Roman");
  CDC dc;
  dc.SelectObject(&font);
  return dc.GetTextExtent("X");
}

bool HasDarkPixel(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) return true;
  return false;
}

}  // namespace

TEST(LegendWindow, ScaleRowsAreLabelledForEachQuantity) {
  struct Case {
    int metric;
    double minimum, maximum;
    int row;
    const char* label;
  };
  const Case cases[] = {
      {0, -120, 0, 0, ", -12: 0"},    // top row, upper value padded to two places
      {0, -120, 0, 9, ", -120:-108"},  // bottom row
      {1, 0, 40, 0, ", 36:40"},
      {4, 0.5, 1.0, 0, ", 95:100"},    // probabilities in per cent
      {4, 0.5, 1.0, 9, ", 50:55"},
      {2, 0, 10, 0, ", N=1"},
      {2, 0, 10, 8, ", N=9"},
      {2, 0, 10, 9, ", N>=10"},
      {5, 1, 10, 0, ", 1.0:1.9"},      // variation runs upwards
      {5, 1, 10, 9, ", 9.1:10.0"},
      {3, 1, 100, 0, ", 90:100"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CLegendWnd::ScaleLabel(c.metric, c.row, c.minimum, c.maximum), c.label)
        << c.metric << " row " << c.row;
}

TEST(LegendWindow, SizeGrowsWithItsSections) {
  const CSize x = CharSize();
  const int h = x.cy + 2;
  CLegendWnd legend;
  EXPECT_EQ(legend.CalcSize().cy, h + 5);
  legend.m_bShowScale = 1;
  EXPECT_EQ(legend.CalcSize().cy, h + 5 + 10 * h + 25);
  EXPECT_GE(legend.CalcSize().cx, 85);
  legend.m_bShowContour = 1;
  EXPECT_EQ(legend.CalcSize().cy, h + 5 + 10 * h + 25 + 2 * h + 20);
  legend.m_bShowScale = legend.m_bShowContour = 0;
  legend.m_bShowPath = 1;
  legend.m_FileColors = {RGB(255, 0, 0)};
  EXPECT_EQ(legend.CalcSize().cy, h + h + 5);
}

// Whatever it shows (a short or a long log name, any quantity's scale and
// the contour levels), the legend is wide enough for every text it draws:
// no ink falls right of the size it asks for. Given less room, across or
// down, it still draws nothing outside it, and names the titles it cut in
// its tool-tip.
TEST(LegendWindow, SizeHoldsEveryTextItDraws) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no path section
    int metric;
    double minimum, maximum;
    bool contour;
  };
  const Case cases[] = {
      {"short file, power", "A.MRX", 0, -120, -30, true},
      {"long file", "walk along the harbour wall 2006-05-14 morning.ulj", 0, -120, -30, false},
      {"snr", nullptr, 1, -12.5, 45, true},
      {"aps", "B.ulj", 2, 0, 10, true},
      {"points", nullptr, 3, 0, 10000, false},
      {"probability", "W", 4, 0.05, 0.99, false},
      {"variation", nullptr, 5, -100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLegendWnd legend;
    legend.m_bShowScale = 1;
    legend.m_bShowContour = c.contour ? 1 : 0;
    legend.m_nMetric = c.metric;
    legend.m_dMin = c.minimum;
    legend.m_dMax = c.maximum;
    legend.m_nAlpha = 0;
    if (c.file != nullptr) {
      CDataFile file;
      file.m_strTitle = c.file;
      file.m_bSelected = 1;
      legend.m_bShowPath = 1;
      legend.m_Files = {file};
      legend.m_FileColors = {RGB(255, 0, 0)};
    }
    const CSize size = legend.CalcSize();
    QImage image(size.cx + 200, size.cy + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc(&image);
    legend.Draw(&dc, CRect(0, 0, size.cx, size.cy));
    EXPECT_FALSE(HasDarkPixel(image, QRect(size.cx, 0, 200, size.cy + 20))) << size.cx;
    EXPECT_FALSE(HasDarkPixel(image, QRect(0, size.cy, size.cx, 20)));
    EXPECT_EQ(legend.CutTitles(size), "");

    for (const CSize room : {CSize(size.cx / 2, size.cy), CSize(size.cx, size.cy / 2), CSize(45, 20)}) {
      image.fill(Qt::white);
      legend.Draw(&dc, CRect(0, 0, room.cx, room.cy));
      EXPECT_FALSE(HasDarkPixel(image, QRect(room.cx, 0, 200, size.cy + 20))) << room.cx;
      EXPECT_FALSE(HasDarkPixel(image, QRect(0, room.cy, size.cx, 20))) << room.cy;
    }
    // Too narrow for any title, and too low for the row of the first.
    if (c.file != nullptr) {
      EXPECT_EQ(legend.CutTitles(CSize(45, size.cy)), c.file);
      EXPECT_EQ(legend.CutTitles(CSize(size.cx, 20)), c.file);
    }
  }
}

TEST(LegendWindow, SwatchesBlendWithTheTransparencyAndLabelsStay) {
  const CSize x = CharSize();
  const int h = x.cy + 2;
  CLegendWnd legend;
  legend.m_bShowScale = 1;
  legend.m_bShowContour = 1;
  legend.m_nMetric = 0;
  legend.m_dMin = -120;
  legend.m_dMax = 0;
  for (int i = 0; i < 10; ++i) legend.m_ScaleColors.push_back(0x100000u * (i + 1) | 0x0040C0u);
  const CSize size = legend.CalcSize();
  auto draw = [&](int alpha) {
    legend.m_nAlpha = alpha;
    QImage image(size.cx + 10, size.cy, QImage::Format_RGB32);
    image.fill(Qt::black);
    CDC dc(&image);
    legend.Draw(&dc, CRect(10, 0, 10 + size.cx, size.cy));
    return image;
  };
  // Rows start below the gap after the (hidden) file section and the
  // caption.
  const int firstRow = 5 + h + 2;
  const QImage opaque = draw(0x1FF);  // only the low byte counts
  EXPECT_EQ(Pixel(opaque, 25, firstRow + 1), 0x1040C0u);
  EXPECT_EQ(Pixel(opaque, 25, firstRow + 9 * h + 1), 0xA040C0u);
  const int contourRow = firstRow + 10 * h + h + 2;
  EXPECT_EQ(Pixel(opaque, 25, contourRow + 1), Rgb(128, 80, 0));
  EXPECT_EQ(Pixel(opaque, 25, contourRow + h + 1), Rgb(128, 200, 0));
  EXPECT_EQ(Pixel(opaque, 10, 3), Rgb(0x14, 0x14, 0x14));  // left edge
  EXPECT_EQ(Pixel(opaque, 5, 3), Rgb(0, 0, 0));           // outside the rectangle

  const QImage clear = draw(0);
  EXPECT_EQ(Pixel(clear, 25, firstRow + 1), Rgb(255, 255, 255));
  EXPECT_EQ(Pixel(clear, 25, contourRow + 1), Rgb(255, 255, 255));
  EXPECT_TRUE(HasDarkPixel(clear, QRect(40, firstRow, size.cx - 30, h)));  // the label
  EXPECT_TRUE(HasDarkPixel(clear, QRect(15, 5, 40, h)));                  // "Power: dBm"
}

TEST(InfoWindow, SizeCoversTheWidestLineAndEveryLine) {
  const CSize x = CharSize();
  CFont font;
  font.CreatePointFont(80, "Time New Roman");
  CDC dc;
  dc.SelectObject(&font);
  CInfoWnd info;
  const CSize longLine = dc.GetTextExtent("X: 1234.56 m, Y: 98.7 m");
  const CSize shortLine = dc.GetTextExtent("-87 dBm");
  EXPECT_EQ(info.SetText("-87 dBm\nX: 1234.56 m, Y: 98.7 m"),
            CSize(longLine.cx + x.cx + 20, shortLine.cy + longLine.cy + x.cy + 25));
  EXPECT_EQ(info.m_strText, "-87 dBm\nX: 1234.56 m, Y: 98.7 m");
  // An empty line between two others still takes a line.
  EXPECT_EQ(info.SetText("-87 dBm\n\n-87 dBm").cy, 2 * shortLine.cy + x.cy + x.cy + 25);
}

TEST(InfoWindow, CalloutPointsAtItsCornerOverASoftShadow) {
  ViewHarness h;
  h.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
  h.view->UpdateWindow();
  CInfoWnd& info = h.view->m_wndInfo;
  ASSERT_EQ(info.GetDlgCtrlID(), CPlenvarView::kInfoWindowId);
  EXPECT_EQ(info.GetWindowText(), "Info Window");
  const CSize size = info.SetText("-87 dBm\nFile: DRIVE01");
  info.SetCorner(1, 0);  // pointer at the top right
  info.MoveWindow(20, 20, size.cx, size.cy);
  info.ShowWindow(SW_SHOW);
  info.UpdateWindow();
  const QImage& image = info.Surface();
  ASSERT_EQ(image.size(), QSize(size.cx, size.cy));
  const CRect box(10, 20, size.cx - 10, size.cy - 5);
  // The pointer reaches from the box towards the top-right corner.
  EXPECT_EQ(Pixel(image, box.right + 2, box.top - 7), Rgb(0, 0, 0));
  EXPECT_EQ(Pixel(image, box.left - 3, box.top - 7), Rgb(254, 254, 254));
  // Inside the box: white; the text is dark somewhere in it.
  EXPECT_EQ(Pixel(image, box.right - 4, box.bottom - 4), Rgb(255, 255, 255));
  EXPECT_TRUE(HasDarkPixel(image, QRect(box.left + 3, box.top + 3, box.Width() - 6, box.Height() - 6)));
  // The shadow: grey mixed half and half with the white view beneath
  // (each half rounded down, so the view itself comes out at 254).
  EXPECT_EQ(Pixel(image, box.right + 2, box.top + 20), Rgb(191, 191, 191));
  EXPECT_EQ(Pixel(image, box.left + 20, box.bottom + 2), Rgb(191, 191, 191));
  EXPECT_EQ(Pixel(image, 2, size.cy / 2), Rgb(254, 254, 254));
}
