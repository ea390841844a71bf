#include <gtest/gtest.h>

#include <set>

#include "platform/modal.h"
#include "tests/view/viewharness.h"

namespace {

CData Reading(double x, double y, double value, int count = 1, double stat = 0) {
  CData d;
  d.m_dLon = x;
  d.m_dLat = y;
  d.m_dValue = value;
  d.m_nCount = count;
  d.m_dStat = stat;
  return d;
}

CAPInfo Channel(bool selected = true) {
  CAPInfo ap;
  ap.m_bSelected = selected;
  return ap;
}

// A blank client of the harness's size with a painter run on it.
template <typename Painter>
QImage Paint(ViewHarness& h, Painter paint) {
  QImage image(h.W, h.H, QImage::Format_RGB32);
  image.fill(Qt::white);
  CDC dc(&image);
  const ViewWindow vw = h.view->VisibleWindow();
  paint(&dc, vw);
  return image;
}

}  // namespace

// Track colour scale: index int((v - min) * 10 / (max + 0.001 - min)) of
// the ten colours, counted from the top for the confidence mode.
TEST(ColouredPaths, RunsTakeTheColourOfTheirMeanOnTheScale) {
  ViewHarness h;
  h.doc.m_bProcessed = TRUE;
  h.doc.m_dPowerMax = 0;
  h.doc.m_dPowerMin = -100;
  struct Case {
    std::vector<double> levels;  // readings on one pixel
    int index;
  };
  const Case cases[] = {
      {{-100}, 0},      {{-130}, 0},       {{0}, 9},      {{15}, 9},  {{-50}, 4},
      {{-5, -15}, 8},   // mean -10
      {{-89, -87}, 1},  // mean -88
      {{-20}, 7},       // 80 * 10 / 100.001: the 0.001 keeps it below 8
  };
  CAPInfo ap = Channel();
  for (size_t k = 0; k < std::size(cases); ++k)
    for (double level : cases[k].levels) ap.m_Data.push_back(Reading(20 + 20 * k, 100, level));
  h.doc.m_ApList.push_back(ap);

  const QImage image = Paint(h, [&](CDC* dc, const ViewWindow& vw) {
    h.view->DrawPowerPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
  });
  for (size_t k = 0; k < std::size(cases); ++k) {
    const COLORREF c = h.doc.m_ColorScale[cases[k].index];
    EXPECT_EQ(Pixel(image, 20 + 20 * k, 100), Rgb(GetRValue(c), GetGValue(c), GetBValue(c))) << k;
  }
}

TEST(ColouredPaths, EachPainterReadsItsOwnValueAndDirection) {
  ViewHarness h;
  h.doc.m_bProcessed = TRUE;
  h.doc.m_dNptMax = 10, h.doc.m_dNptMin = 0;
  h.doc.m_dReliabilityMax = 1, h.doc.m_dReliabilityMin = 0;
  h.doc.m_dVariationMax = 1, h.doc.m_dVariationMin = 0;
  h.doc.m_dPowerMax = 0, h.doc.m_dPowerMin = -100;
  CAPInfo ap = Channel();
  // Level, count and statistic chosen to fall on different entries.
  ap.m_LocalMeans.push_back(Reading(100, 100, -100, 10, 0.35));
  ap.m_Data.push_back(Reading(100, 100, 0));
  h.doc.m_ApList.push_back(ap);
  using Painter = void (CPlenvarView::*)(CDC*, double, double, double, double, int, int);
  struct Case {
    Painter painter;
    int index;
  };
  const Case cases[] = {
      {&CPlenvarView::DrawPowerPath, 9},          // raw sample at 0 dBm
      {&CPlenvarView::DrawAveragedPowerPath, 0},  // local mean at -100 dBm
      {&CPlenvarView::DrawPointCountPath, 9},     // 10 readings
      {&CPlenvarView::DrawReliabilityPath, 3},    // 0.35
      {&CPlenvarView::DrawVariationPath, 6},      // counted from the top: (1 - 0.35) * 10 / 1.001
  };
  for (const Case& c : cases) {
    const QImage image = Paint(h, [&](CDC* dc, const ViewWindow& vw) {
      (h.view.get()->*c.painter)(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
    });
    const COLORREF colour = h.doc.m_ColorScale[c.index];
    EXPECT_EQ(Pixel(image, 100, 100), Rgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)))
        << c.index;
  }
  // A descending range at its minimum takes the top colour.
  h.doc.m_ApList[0].m_LocalMeans.SetStat(0, 0);
  const QImage top = Paint(h, [&](CDC* dc, const ViewWindow& vw) {
    h.view->DrawVariationPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
  });
  const COLORREF c9 = h.doc.m_ColorScale[9];
  EXPECT_EQ(Pixel(top, 100, 100), Rgb(GetRValue(c9), GetGValue(c9), GetBValue(c9)));
}

TEST(ColouredPaths, OneCirclePerRunOfReadingsAndNothingBeforeProcessing) {
  ViewHarness h;
  h.doc.m_dPowerMax = 0;
  h.doc.m_dPowerMin = -100;
  CAPInfo ap = Channel();
  // 0.2 m apart: one pixel; then a reading elsewhere.
  ap.m_Data = {Reading(50.1, 50.1, -100), Reading(50.3, 50.3, 0), Reading(150, 50, -50)};
  h.doc.m_ApList.push_back(ap);
  h.doc.m_ApList.push_back(Channel(false));
  h.doc.m_ApList.back().m_Data = {Reading(100, 150, -50)};
  auto draw = [&] {
    return Paint(h, [&](CDC* dc, const ViewWindow& vw) {
      h.view->DrawPowerPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
    });
  };
  QImage image = draw();
  for (int y = 0; y < h.H; ++y)
    for (int x = 0; x < h.W; ++x) ASSERT_EQ(Pixel(image, x, y), Rgb(255, 255, 255));

  h.doc.m_bProcessed = TRUE;
  image = draw();
  const COLORREF mean = h.doc.m_ColorScale[4];  // -50, the mean of the first two
  EXPECT_EQ(Pixel(image, 50, 149), Rgb(GetRValue(mean), GetGValue(mean), GetBValue(mean)));
  EXPECT_EQ(Pixel(image, 150, 150), Rgb(GetRValue(mean), GetGValue(mean), GetBValue(mean)));
  // The circle has size dot + 2 = 3: nothing four pixels away.
  EXPECT_EQ(Pixel(image, 54, 149), Rgb(255, 255, 255));
  // The unselected channel is not drawn.
  EXPECT_EQ(Pixel(image, 100, 50), Rgb(255, 255, 255));
}

TEST(BaseStationHitTest, FindsTheNearestSelectedMarkerWithinThreePixels) {
  ViewHarness h;
  auto station = [](double x, double y, bool selected) {
    CAPInfo ap = Channel(selected);
    ap.m_geoBs = CDataGeo(y, x);
    return ap;
  };
  h.doc.m_ApList = {station(50, 150, true), station(52, 150, true), station(120, 100, false),
                    station(50, 150, true)};
  CPlenvarView& v = *h.view;
  struct Case {
    int x, y, hit;
  };
  const Case cases[] = {
      {50, 50, 0},    // exactly on the first (a later one on the same pixel loses the tie)
      {53, 53, 1},    // 1 + 3 from the second, 3 + 3 from the first
      {55, 50, 1},    // 3 from the second
      {56, 50, -1},   // 4 from the second
      {50, 54, -1},   // 4 below the first
      {47, 47, 0},    // 3 and 3
      {120, 100, -1}, // the unselected station
  };
  for (const Case& c : cases) {
    v.m_nHitBs = 7;
    v.FindNearestBaseStation(c.x, c.y);
    EXPECT_EQ(v.m_nHitBs, c.hit) << c.x << "," << c.y;
  }
}

TEST(AxesAndGrid, StraightGridHasOneLineLessThanLabels) {
  ViewHarness h(199);  // 200 x 200
  h.doc.m_nGridLines = 5;
  h.doc.m_bGridX = TRUE;
  h.doc.m_bGridY = TRUE;
  const QImage image = Paint(h, [&](CDC* dc, const ViewWindow& vw) {
    h.view->DrawAxesAndGrid(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
  });
  const QRgb yellow = Rgb(255, 255, 0);
  std::set<int> columns, rows;
  for (int x = 0; x < h.W; ++x)
    if (Pixel(image, x, 102) == yellow) columns.insert(x);  // 102: an "on" row of the dots
  for (int y = 0; y < h.H; ++y)
    if (Pixel(image, 186, y) == yellow) rows.insert(y);
  EXPECT_EQ(columns, (std::set<int>{40, 80, 120, 160}));
  EXPECT_EQ(rows, (std::set<int>{40, 80, 120, 160}));
}

// Axis labels are read whole: the last x label stays inside the view
// however long the numbers. Drawn on a wider, taller picture than the
// view, so that anything beyond the view's edges shows.
TEST(AxesAndGrid, LastXLabelStaysWholeInsideTheView) {
  struct Case {
    int size;
    double extent;  // world metres across: longer numbers for larger ones
    int lines;
    bool latLon;
  };
  const Case cases[] = {{199, 200, 5, false}, {199, 123456.78, 5, false}, {399, 98765.4, 4, false},
                        {199, 200, 12, false}, {399, 200, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " px, " << c.extent << " m, " << c.lines << " lines");
    ViewHarness h(c.size);
    h.doc.m_WorldExtent = CDataGeo(c.extent, c.extent);
    h.doc.m_nGridLines = c.lines;
    h.doc.m_bLatLon = c.latLon ? 1 : 0;
    h.doc.m_bProjected = c.latLon ? 0 : 1;
    h.doc.m_bGridX = h.doc.m_bGridY = FALSE;
    QImage image(h.W + 150, h.H + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc(&image);
    const ViewWindow vw = h.view->VisibleWindow();
    h.view->DrawAxesAndGrid(&dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, h.W, h.H);
    int outside = 0, inLastLabel = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) >= 128) continue;
        if (x >= h.W || y >= h.H) ++outside;
        else if (x >= h.W - 60 && y >= h.H - 15) ++inLastLabel;
      }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inLastLabel, 0);  // the last x label is there
  }
}

TEST(AxesAndGrid, GraticuleFollowsARotatedMapAndAlignedMapsStayStraight) {
  ViewHarness h(199);
  h.doc.m_nGridLines = 2;
  h.doc.m_bGridX = TRUE;
  h.doc.m_bLatLon = 1;
  h.doc.m_nMapHeight = 1000;
  h.doc.m_dPixelScaleX = 1;
  h.doc.m_dPixelScaleY = 1;
  h.doc.m_WorldExtent = CDataGeo(1000, 1000);
  // column = a lat + b lon + c, row = d lat + e lon + f: 1e5 pixels per
  // degree around (50 N, 10 E).
  auto setMatrix = [&](double tilt) {
    auto& m = h.doc.m_dMapTransform;
    m = {};
    m[0] = tilt;
    m[1] = 1e5;
    m[3] = -1e5 * 10 - tilt * 50;
    m[4] = -1e5;
    m[5] = tilt;
    m[7] = 1000 + 1e5 * 50 - tilt * 10;
  };
  auto meridianTopColumn = [&] {
    const QImage image = Paint(h, [&](CDC* dc, const ViewWindow& vw) {
      h.view->DrawAxesAndGrid(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
    });
    EXPECT_EQ(Pixel(image, 100, h.H - 1), Rgb(255, 255, 0));  // the meridian leaves the bottom at W / 2
    for (int x = 0; x < h.W; ++x)
      if (Pixel(image, x, 1) == Rgb(255, 255, 0)) return x;
    return -1;
  };

  setMatrix(0);
  EXPECT_TRUE(h.view->IsMapNorthAligned());
  EXPECT_EQ(meridianTopColumn(), 100);

  setMatrix(2e4);
  EXPECT_FALSE(h.view->IsMapNorthAligned());
  const int top = meridianTopColumn();
  EXPECT_NE(top, 100);
  EXPECT_NE(top, -1);
}

TEST(AxesAndGrid, SingularMapTransformDrawsWithoutAskingTheUser) {
  ViewHarness h;
  h.doc.m_bLatLon = 1;
  h.doc.m_bGridX = TRUE;
  h.doc.m_dMapTransform = {};  // no map fitted
  platform::ModalScript script;
  Paint(h, [&](CDC* dc, const ViewWindow& vw) {
    h.view->DrawAxesAndGrid(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, vw.W, vw.H);
  });
  h.view->RenderCompass();
  EXPECT_TRUE(h.view->IsMapNorthAligned());
  EXPECT_TRUE(script.Messages().empty());
}

TEST(Compass, IsDrawnUprightForAnUnprojectedSurvey) {
  ViewHarness h;
  h.doc.m_bProjected = FALSE;
  h.view->RenderCompass();
  ASSERT_NE(h.view->m_pCompassBitmap, nullptr);
  const QImage& image = h.view->m_pCompassBitmap->Image();
  ASSERT_EQ(image.size(), QSize(64, 64));
  EXPECT_EQ(Pixel(image, 31, 31), Rgb(200, 20, 150));  // centre
  EXPECT_EQ(Pixel(image, 29, 22), Rgb(200, 200, 10));  // north triangle
  EXPECT_EQ(Pixel(image, 42, 29), Rgb(200, 200, 10));  // east triangle
  EXPECT_EQ(Pixel(image, 2, 2), Rgb(255, 255, 255));
  // On the view at (100, 5) while the compass is on.
  h.view->m_bShowCompass = TRUE;
  h.doc.m_ApList.push_back(Channel());
  const QImage view = h.Draw();
  EXPECT_EQ(Pixel(view, 131, 36), Rgb(200, 20, 150));
}
