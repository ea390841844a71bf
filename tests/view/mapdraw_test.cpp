#include <QBuffer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/document/paneslink.h"
#include "platform/binaryio.h"
#include "platform/modal.h"
#include "projector/projectionfile.h"
#include "tests/support/testsupport.h"
#include "tests/view/viewharness.h"

namespace {

CData At(double x, double y) {
  CData d;
  d.m_dLon = x;
  d.m_dLat = y;
  return d;
}

CData_Area Square(double x0, double y0, double x1, double y1) {
  CData_Area a;
  a.m_nPoints = 4;
  const double xs[4] = {x0, x0, x1, x1};
  const double ys[4] = {y0, y1, y1, y0};
  for (int k = 0; k < 4; ++k) {
    a.m_dX[k] = xs[k];
    a.m_dY[k] = ys[k];
  }
  return a;
}

CData_Pos Run(int count, int r, int g, int b) {
  CData_Pos p;
  p.m_nCount = count;
  p.m_nRed = r;
  p.m_nGreen = g;
  p.m_nBlue = b;
  return p;
}

QImage* Solid(int w, int h, QRgb colour) {
  auto* image = new QImage(w, h, QImage::Format_RGB32);
  image->fill(colour);
  return image;
}

// A processed survey on a 201 x 201 client, world (0..200) in map metres:
// world (x, y) lands on pixel (x, 200 - y).
//   coverage picture   x 10..60,   y 140..190  -> pixels (10..60, 10..60)
//   band               x 100..140, y 140..180  -> (100..140, 20..60)
//   low contour        x 150..190, y 140..180  -> (150..190, 20..60)
//   high contour       x 150..190, y 100..130  -> (150..190, 70..100)
//   contour line       y 120, x 100..140       -> row 80
//   walk: file 0 (20,20)-(60,20) red, file 1 (20,100)-(20,140) blue
//   station (typed in) at (60, 100)            -> (60, 100)
void BuildSurvey(CPlenvarDoc& doc) {
  doc.m_bProcessed = TRUE;
  doc.m_bCoverageValid = TRUE;
  doc.m_bShowCoverage = TRUE;
  doc.m_bShowBands = TRUE;
  doc.m_bShowContour = TRUE;
  doc.m_bShowPath = TRUE;
  doc.m_bShowBsMarkers = TRUE;
  doc.m_bShowLegend = TRUE;
  doc.m_bPathWithoutGps = FALSE;
  doc.m_nGraphType = 1;
  doc.m_bCoverageOverlay = 0;
  doc.m_nTransparency = 255;

  doc.m_pPowerBitmap = Solid(4, 4, qRgb(0, 160, 255));
  doc.m_DataOrigin = CDataGeo(140, 10);
  doc.m_DataExtent = CDataGeo(50, 50);
  doc.m_PowerBands = {Square(100, 140, 140, 180)};
  doc.m_PowerBandIndex = {Run(1, 250, 120, 0)};
  doc.m_PowerContourLow = {Square(150, 140, 190, 180)};
  doc.m_PowerContourHigh = {Square(150, 100, 190, 130)};
  CData_Contour line;
  line.m_dX[0] = 100, line.m_dY[0] = 120, line.m_dX[1] = 140, line.m_dY[1] = 120;
  doc.m_PowerContourLines = {line};
  doc.m_PowerContourLineIndex = {Run(1, 200, 0, 200)};

  doc.m_Track = {At(20, 20), At(60, 20), At(20, 100), At(20, 140)};
  doc.m_TrackCountPerFile = {2, 2};
  doc.m_TrackGpsFix = {2, 2, 2, 2};
  doc.m_FileColors = {RGB(255, 0, 0), RGB(0, 0, 255)};
  CDataFile f0, f1;
  f0.m_strTitle = "WALK1.MRX", f0.m_bSelected = 1;
  f1.m_strTitle = "WALK2.MRX", f1.m_bSelected = 1;
  doc.m_DataFiles = {f0, f1};

  CAPInfo ap;
  ap.m_bSelected = 1;
  ap.m_bBsInput = 1;
  ap.m_geoBs = CDataGeo(100, 60);
  ap.m_crColor = RGB(0, 128, 0);
  doc.m_ApList.push_back(ap);
}

// A 100 x 100 map picture, left half red and right half blue, loaded into
// the document.
void LoadTwoColourMap(CPlenvarDoc& doc) {
  QImage picture(100, 100, QImage::Format_RGB32);
  picture.fill(qRgb(0, 0, 255));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "BMP"));
  ASSERT_TRUE(doc.m_MapPicture.LoadFromMemory(reinterpret_cast<const BYTE*>(bytes.constData()),
                                              static_cast<int>(bytes.size())));
  doc.m_bMapLoaded = TRUE;
}

bool HasColour(const QImage& image, const QRect& area, QRgb colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Pixel(image, x, y) == colour) return true;
  return false;
}

bool AllWhite(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Pixel(image, x, y) != Rgb(255, 255, 255)) return false;
  return true;
}

// Where two pictures first differ, for a failure message.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) +
               " vs " + std::to_string(b.pixel(x, y));
  return "none";
}

}  // namespace

TEST(MapDrawing, LayersLandWhereTheSurveyPutsThem) {
  ViewHarness h;
  BuildSurvey(h.doc);
  const QImage view = h.Draw();

  EXPECT_EQ(Pixel(view, 30, 30), Rgb(0, 160, 255));     // combined coverage picture
  EXPECT_EQ(Pixel(view, 120, 40), Rgb(250, 120, 0));    // band in its run's colour
  EXPECT_EQ(Pixel(view, 170, 40), Rgb(128, 200, 0));    // single contour, low side
  EXPECT_EQ(Pixel(view, 170, 85), Rgb(128, 80, 0));     // single contour, high side
  EXPECT_EQ(Pixel(view, 120, 80), Rgb(200, 0, 200));    // contour line
  EXPECT_EQ(Pixel(view, 40, 180), Rgb(255, 0, 0));      // walk, first file
  EXPECT_EQ(Pixel(view, 20, 80), Rgb(0, 0, 255));       // walk, second file
  EXPECT_TRUE(AllWhite(view, QRect(36, 136, 9, 9)));    // no line between the files
  // The station's icon is centred on its pixel.
  const QImage icon = h.view->StationIcon(185);
  ASSERT_FALSE(icon.isNull());
  int iconPixels = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (qAlpha(icon.pixel(x, y)) == 255) {
        ++iconPixels;
        ASSERT_EQ(Pixel(view, 60 - 16 + x, 100 - 16 + y), icon.pixel(x, y) & 0xFFFFFF) << x << "," << y;
      }
    }
  EXPECT_GT(iconPixels, 40);
  // The work arrays are left empty, as after every repaint.
  EXPECT_TRUE(h.doc.m_WorkBands.empty());
  EXPECT_TRUE(h.doc.m_WorkContourLines.empty());
}

TEST(MapDrawing, SnapshotHoldsTheViewWithTheLegendAtItsTopRight) {
  ViewHarness h;
  BuildSurvey(h.doc);
  h.doc.m_pGraphBitmap = new QImage(3, 3, QImage::Format_RGB32);  // replaced, not leaked
  const QImage view = h.Draw();
  ASSERT_NE(h.doc.m_pGraphBitmap, nullptr);
  const QImage& snapshot = *h.doc.m_pGraphBitmap;
  ASSERT_EQ(snapshot.size(), QSize(h.W, h.H));

  const CSize legend = h.view->m_wndLegend.CalcSize();
  ASSERT_GT(legend.cx, 0);
  // No lower than the view: here it needs more than the view's height.
  ASSERT_GT(legend.cy, h.H);
  const QRect legendArea(h.W - legend.cx, 0, legend.cx, h.H);
  for (int y = 0; y < h.H; ++y)
    for (int x = 0; x < h.W; ++x) {
      if (legendArea.contains(x, y)) continue;
      ASSERT_EQ(snapshot.pixel(x, y), view.pixel(x, y)) << x << "," << y;
    }
  // The legend's left edge and a file entry in the first file's colour.
  EXPECT_EQ(Pixel(snapshot, h.W - legend.cx, h.H / 2), Rgb(0x14, 0x14, 0x14));
  EXPECT_EQ(Pixel(snapshot, h.W - legend.cx / 2, h.H - 1), Rgb(0x14, 0x14, 0x14));
  EXPECT_TRUE(HasColour(snapshot, legendArea, Rgb(255, 0, 0)));
  // The legend window itself sits there, filled from the document.
  EXPECT_EQ(h.view->m_wndLegend.geometry(), legendArea);
  EXPECT_EQ(h.view->m_wndLegend.m_Files.size(), 2u);
  EXPECT_EQ(h.view->m_wndLegend.m_nMetric, 0);
  EXPECT_EQ(h.view->m_wndLegend.m_ScaleColors.front(), h.doc.m_ColorScaleRgb[9]);
}

TEST(MapDrawing, TransparencyDecidesHowMuchOfTheComposedLayersShows) {
  for (int alpha : {0, 128}) {
    ViewHarness h;
    BuildSurvey(h.doc);
    h.doc.m_nTransparency = alpha;
    const QImage view = h.Draw();
    EXPECT_EQ(Pixel(view, 30, 30), Rgb(OverWhite(0, alpha), OverWhite(160, alpha), 255)) << alpha;
    EXPECT_EQ(Pixel(view, 120, 40), Rgb(OverWhite(250, alpha), OverWhite(120, alpha), OverWhite(0, alpha)));
    // Lines and the walk go on the view itself.
    EXPECT_EQ(Pixel(view, 120, 80), Rgb(200, 0, 200));
    EXPECT_EQ(Pixel(view, 40, 180), Rgb(255, 0, 0));
  }
}

TEST(MapDrawing, ClusteringPhaseHidesTheCoverage) {
  ViewHarness h;
  BuildSurvey(h.doc);
  h.doc.m_bDataLoaded = TRUE;
  h.doc.m_ApList[0].m_Data = {At(180, 20)};
  const QImage view = h.Draw();
  EXPECT_EQ(h.doc.m_nTransparency, 0);
  EXPECT_EQ(Pixel(view, 30, 30), Rgb(255, 255, 255));
  // The channel's raw samples as small circles of its colour.
  EXPECT_TRUE(HasColour(view, QRect(177, 177, 7, 7), Rgb(0, 128, 0)));
}

TEST(MapDrawing, SmallChannelsAreDotsAndLargerOnesTheirPicture) {
  ViewHarness h;
  h.doc.m_bProcessed = TRUE;
  h.doc.m_bShowCoverage = TRUE;
  h.doc.m_bCoverageValid = FALSE;
  h.doc.m_nTransparency = 255;
  h.doc.m_nGraphType = 1;
  auto channel = [](size_t means, double x0, COLORREF colour) {
    CAPInfo ap;
    ap.m_bSelected = 1;
    ap.m_crColor = colour;
    ap.m_geoOrigin = CDataGeo(100, x0);
    ap.m_geoSize = CDataGeo(60, 60);
    for (size_t k = 0; k < means; ++k) ap.m_LocalMeans.push_back(At(x0 + 30, 130));
    return ap;
  };
  h.doc.m_ApList.push_back(channel(21, 10, RGB(0, 0, 0)));
  h.doc.m_ApList.back().m_pGridBitmap = Solid(3, 3, qRgb(0, 0, 255));
  h.doc.m_ApList.push_back(channel(20, 110, RGB(255, 0, 0)));
  h.doc.m_ApList.back().m_pGridBitmap = Solid(3, 3, qRgb(0, 0, 255));
  const QImage view = h.Draw();
  // 21 local means: the picture over its box, blended with alpha 200.
  EXPECT_EQ(Pixel(view, 20, 60), Rgb(OverWhite(0, 200), OverWhite(0, 200), 255));
  EXPECT_EQ(Pixel(view, 65, 95), Rgb(OverWhite(0, 200), OverWhite(0, 200), 255));
  // 20: its local means as dots of its colour, no picture.
  EXPECT_EQ(Pixel(view, 140, 70), Rgb(255, OverWhite(0, 200), OverWhite(0, 200)));
  EXPECT_EQ(Pixel(view, 120, 60), Rgb(255, 255, 255));
}

TEST(MapDrawing, MarkersAndCellCirclesNeedAFallingFitOrATypedStation) {
  struct Case {
    size_t means;
    double slope;
    bool typed;
    bool marker;
    bool circle;
  };
  const Case cases[] = {
      {79, -20.0, false, false, false},
      {80, -10.0, false, false, false},
      {80, -10.1, false, true, true},
      {5, 0.0, true, true, false},
  };
  for (const Case& c : cases) {
    ViewHarness h;
    h.doc.m_bProcessed = TRUE;
    h.doc.m_bShowCellRadius = TRUE;
    h.doc.m_bShowCoverage = FALSE;
    h.doc.m_nGraphType = 1;
    h.doc.m_nTransparency = 255;
    CAPInfo ap;
    ap.m_bSelected = 1;
    ap.m_crColor = RGB(0, 0, 255);
    ap.m_geoBs = CDataGeo(100, 100);
    ap.m_fRadius = 40;
    ap.m_dSlope = c.slope;
    ap.m_bBsInput = c.typed;
    ap.m_LocalMeans.assign(c.means, At(5, 5));
    h.doc.m_ApList.push_back(ap);
    const QImage view = h.Draw();
    const bool marker = !AllWhite(view, QRect(85, 85, 30, 30));
    EXPECT_EQ(marker, c.marker) << c.means << " " << c.slope;
    // rx = W * radius / visible metres = 201 * 40 / 200 = 40.
    const QRgb inside = Pixel(view, 125, 100);
    EXPECT_EQ(inside == Rgb(OverWhite(0, 200), OverWhite(0, 200), 255), c.circle) << c.means;
    EXPECT_EQ(Pixel(view, 145, 100), Rgb(255, 255, 255));
  }
}

TEST(MapDrawing, WalkPathDotsSamplesThatMoveAndTheLastOne) {
  ViewHarness h;
  h.doc.m_bProcessed = TRUE;
  h.doc.m_bShowPath = TRUE;
  h.doc.m_bPathWithoutGps = FALSE;
  CAPInfo ap;
  h.doc.m_ApList.push_back(ap);  // unselected: only the walk shows
  // File 0: one sample. File 1: two samples on one pixel, then one more.
  h.doc.m_Track = {At(20, 20), At(100, 100), At(100.3, 100.2), At(160, 100)};
  h.doc.m_TrackCountPerFile = {1, 3};
  h.doc.m_FileColors = {RGB(255, 0, 0), RGB(0, 0, 255)};
  h.doc.m_TrackGpsFix = {2, 2, 2, 2};
  const QImage view = h.Draw();
  EXPECT_FALSE(HasColour(view, QRect(16, 176, 9, 9), Rgb(255, 0, 0)));  // a lone sample, not the last
  EXPECT_TRUE(HasColour(view, QRect(97, 97, 7, 7), Rgb(0, 0, 255)));    // dot where the walk moves on
  EXPECT_EQ(Pixel(view, 130, 100), Rgb(0, 0, 255));                     // the line
  EXPECT_TRUE(HasColour(view, QRect(157, 97, 7, 7), Rgb(0, 0, 255)));   // the last sample's dot
  EXPECT_FALSE(HasColour(view, QRect(40, 40, 50, 50), Rgb(0, 0, 255))); // no line from file 0

  // Samples without a 3D fix are ringed in black, once per pixel.
  h.doc.m_bPathWithoutGps = TRUE;
  h.doc.m_TrackGpsFix = {2, 0, 1, 2};
  const QImage marked = h.Draw();
  EXPECT_TRUE(HasColour(marked, QRect(94, 94, 13, 13), Rgb(0, 0, 0)));
  EXPECT_FALSE(HasColour(marked, QRect(154, 94, 13, 13), Rgb(0, 0, 0)));
}

TEST(MapDrawing, MapIsCutToTheVisiblePart) {
  ViewHarness h;
  LoadTwoColourMap(h.doc);
  h.view->m_bShowMap = TRUE;

  // Half the map lies left of the view: only its blue half shows.
  h.doc.m_MapOrigin = CDataGeo(0, -100);
  h.doc.m_MapExtent = CDataGeo(200, 200);
  QImage view = h.Draw();
  EXPECT_EQ(Pixel(view, 5, 100), Rgb(0, 0, 255));
  EXPECT_EQ(Pixel(view, 95, 100), Rgb(0, 0, 255));
  EXPECT_EQ(Pixel(view, 150, 100), Rgb(255, 255, 255));

  // Wholly inside: the whole picture.
  h.doc.m_MapOrigin = CDataGeo(20, 20);
  h.doc.m_MapExtent = CDataGeo(160, 160);
  view = h.Draw();
  EXPECT_EQ(Pixel(view, 30, 100), Rgb(255, 0, 0));
  EXPECT_EQ(Pixel(view, 170, 100), Rgb(0, 0, 255));
  EXPECT_EQ(Pixel(view, 10, 100), Rgb(255, 255, 255));

  // Hidden: white.
  h.view->m_bShowMap = FALSE;
  view = h.Draw();
  EXPECT_EQ(Pixel(view, 30, 100), Rgb(255, 255, 255));
}

TEST(MapDrawing, DegenerateWorldsAndClientsDrawSafely) {
  ViewHarness h;
  BuildSurvey(h.doc);
  h.doc.m_bShowCellRadius = TRUE;
  h.doc.m_ApList[0].m_LocalMeans.assign(80, At(20, 20));
  h.doc.m_ApList[0].m_dSlope = -30;
  h.doc.m_ApList[0].m_fRadius = 50;
  // A survey of one position: the world has no extent.
  h.doc.m_WorldExtent = CDataGeo(0, 0);
  h.Draw();
  ASSERT_NE(h.doc.m_pGraphBitmap, nullptr);
  const QImage* before = h.doc.m_pGraphBitmap;
  // A client without area keeps the last snapshot.
  h.view->resize(0, 0);
  QImage none(1, 1, QImage::Format_RGB32);
  CDC dc(&none);
  h.view->OnDraw(&dc);
  EXPECT_EQ(h.doc.m_pGraphBitmap, before);
  // A viewport collapsed to nothing.
  h.view->resize(h.W, h.H);
  h.doc.m_WorldExtent = CDataGeo(200, 200);
  h.view->m_dViewX0 = h.view->m_dViewX1 = 0.5;
  h.view->m_dViewY0 = h.view->m_dViewY1 = 0.5;
  h.Draw();
  EXPECT_NE(h.doc.m_pGraphBitmap, before);
}

TEST(MapDrawing, DocumentUpdateRepaintsTheShownView) {
  ViewHarness h;
  h.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
  h.view->UpdateWindow();
  BuildSurvey(h.doc);
  h.doc.UpdateAllViews();
  h.view->UpdateWindow();
  EXPECT_EQ(Pixel(h.view->Surface(), 120, 40), Rgb(250, 120, 0));
  ASSERT_NE(h.doc.m_pGraphBitmap, nullptr);
  EXPECT_EQ(Pixel(*h.doc.m_pGraphBitmap, 30, 30), Rgb(0, 160, 255));
  // The legend is a child window at the view's top-right corner.
  EXPECT_TRUE(h.view->m_wndLegend.isVisible());
  EXPECT_EQ(h.view->m_wndLegend.GetDlgCtrlID(), CPlenvarView::kLegendWindowId);
  EXPECT_EQ(h.view->m_wndLegend.geometry().right(), h.W - 1);
}

namespace {

// A crowded survey on a 301 x 301 client: hundreds of band polygons in
// several colour runs, contour segments, a walk of short steps in two files
// with fixes of every kind, coloured paths of raw samples and local means,
// cell circles, and a combined coverage picture stretched by odd ratios.
void BuildCrowdedSurvey(CPlenvarDoc& doc, int dotSize, bool coverageValid, unsigned seed) {
  std::mt19937 random(seed);
  const auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(random() % 100000) / 100000.0;
  };
  BuildSurvey(doc);
  doc.m_nDotSize = dotSize;
  doc.m_bCoverageValid = coverageValid ? TRUE : FALSE;
  doc.m_bShowCellRadius = TRUE;
  doc.m_bPathWithoutGps = TRUE;
  doc.m_bColorPath = TRUE;
  doc.m_bColorPathAveraged = TRUE;
  doc.m_nTransparency = 192;
  doc.m_dPowerMin = -100;
  doc.m_dPowerMax = -40;
  delete doc.m_pPowerBitmap;
  doc.m_pPowerBitmap = new QImage(7, 5, QImage::Format_RGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) doc.m_pPowerBitmap->setPixel(x, y, qRgb(30 * x, 40 * y, 200));
  doc.m_DataOrigin = CDataGeo(13.3, 7.7);
  doc.m_DataExtent = CDataGeo(251.9, 263.1);

  doc.m_PowerBands.clear();
  doc.m_PowerBandIndex.clear();
  for (int run = 0; run < 6; ++run) {
    const int count = 80 + run * 7;
    doc.m_PowerBandIndex.push_back(Run(count, 40 * run, 200 - 30 * run, 90));
    for (int k = 0; k < count; ++k) {
      CData_Area area;
      area.m_nPoints = 3 + static_cast<int>(random() % 2);
      const double x = uniform(-10, 310), y = uniform(-10, 310);
      for (int c = 0; c < 4; ++c) {
        area.m_dX[c] = x + uniform(-4, 4);
        area.m_dY[c] = y + uniform(-4, 4);
      }
      doc.m_PowerBands.push_back(area);
    }
  }
  // A run of one polygon across the left edge and empty runs around it.
  doc.m_PowerBandIndex.push_back(Run(0, 255, 0, 0));
  doc.m_PowerBandIndex.push_back(Run(1, 0, 0, 255));
  doc.m_PowerBands.push_back(Square(-20, 100, 30, 104));
  doc.m_PowerBandIndex.push_back(Run(0, 255, 0, 0));
  // Bands as the contouring makes them: neighbouring cells of one colour
  // share their corners, many cells are a pixel or two, and the runs nest.
  constexpr int kNodes = 90;
  std::vector<double> xs(kNodes), ys(kNodes), grid(kNodes * kNodes);
  for (int k = 0; k < kNodes; ++k) xs[k] = ys[k] = -15 + 330.0 * k / (kNodes - 1);
  for (int i = 0; i < kNodes; ++i)
    for (int j = 0; j < kNodes; ++j)
      grid[i * kNodes + j] = -40 - 25 * std::log10(1 + std::hypot(xs[i] - 120, ys[j] - 170)) +
                             4 * std::sin(xs[i] / 9) * std::cos(ys[j] / 13);
  for (const double z : {-95.0, -90.0, -85.0, -80.0}) doc.ContourBands(grid, kNodes, kNodes, xs, ys, z);
  doc.m_PowerBands.insert(doc.m_PowerBands.end(), doc.m_WorkBands.begin(), doc.m_WorkBands.end());
  doc.m_PowerBandIndex.insert(doc.m_PowerBandIndex.end(), doc.m_WorkBandIndex.begin(), doc.m_WorkBandIndex.end());
  doc.m_WorkBands.clear();
  doc.m_WorkBandIndex.clear();

  doc.m_PowerContourLines.clear();
  doc.m_PowerContourLineIndex = {Run(150, 0, 0, 0), Run(150, 255, 0, 255)};
  for (int k = 0; k < 300; ++k) {
    CData_Contour segment;
    segment.m_dX[0] = uniform(0, 300), segment.m_dY[0] = uniform(0, 300);
    segment.m_dX[1] = segment.m_dX[0] + uniform(-6, 6), segment.m_dY[1] = segment.m_dY[0] + uniform(-6, 6);
    doc.m_PowerContourLines.push_back(segment);
  }

  doc.m_Track.clear();
  doc.m_TrackGpsFix.clear();
  double x = 150, y = 150;
  for (int k = 0; k < 1500; ++k) {
    x = std::clamp(x + uniform(-2.5, 2.5), -5.0, 305.0);
    y = std::clamp(y + uniform(-2.5, 2.5), -5.0, 305.0);
    doc.m_Track.push_back(At(x, y));
    doc.m_TrackGpsFix.push_back(static_cast<int32_t>(random() % 3));
  }
  doc.m_TrackCountPerFile = {700, 800};

  CAPInfo& ap = doc.m_ApList.front();
  ap.m_Data.clear();
  for (const CData& sample : doc.m_Track) {
    CData reading = sample;
    reading.m_dValue = uniform(-110, -30);
    ap.m_Data.push_back(reading);
  }
  ap.m_LocalMeans.assign(ap.m_Data.begin(), ap.m_Data.begin() + 90);
  ap.m_dSlope = -25;
  ap.m_fRadius = 70;
  ap.m_pGridBitmap = Solid(9, 7, qRgb(220, 40, 40));
  ap.m_geoOrigin = CDataGeo(20.5, 30.5);
  ap.m_geoSize = CDataGeo(170.3, 150.9);
  // A second channel with few local means: dots in the secondary buffer.
  CAPInfo small;
  small.m_bSelected = 1;
  small.m_crColor = RGB(90, 0, 160);
  small.m_LocalMeans.assign(ap.m_Data.begin() + 200, ap.m_Data.begin() + 215);
  small.m_geoOrigin = CDataGeo(60, 60);
  small.m_geoSize = CDataGeo(120, 120);
  doc.m_ApList.push_back(small);
}

}  // namespace

// With batches off every call paints on its own: band polygons one by one
// and every dot of a coloured path, the plain way.
TEST(MapDrawing, BatchedRepaintMatchesEveryCallPaintingOnItsOwn) {
  struct Case {
    int dotSize;
    bool coverageValid;
    bool clustering;
    bool zoomed;  // bands a few times larger, cut by every edge
  };
  for (const Case c : {Case{1, true, false, false}, Case{2, true, false, false}, Case{3, false, false, false},
                       Case{1, false, true, false}, Case{1, true, false, true}, Case{2, true, false, true}}) {
    const auto render = [&c](bool batched, QImage& snapshot) {
      ViewHarness h(300);
      BuildCrowdedSurvey(h.doc, c.dotSize, c.coverageValid, 7);
      h.doc.m_bDataLoaded = c.clustering ? TRUE : FALSE;
      if (c.zoomed) {
        h.view->m_dViewX0 = 0.27, h.view->m_dViewX1 = 0.61;
        h.view->m_dViewY0 = 0.33, h.view->m_dViewY1 = 0.52;
      }
      CDC::Batch::SetEnabledForTests(batched);
      const QImage view = h.Draw();
      CDC::Batch::SetEnabledForTests(true);
      snapshot = *h.doc.m_pGraphBitmap;
      return view;
    };
    QImage separateSnapshot, batchedSnapshot;
    const QImage separate = render(false, separateSnapshot);
    const QImage batched = render(true, batchedSnapshot);
    EXPECT_TRUE(batched == separate) << "dot " << c.dotSize << " coverage " << c.coverageValid << " zoomed "
                                     << c.zoomed << ": " << FirstDifference(batched, separate);
    EXPECT_TRUE(batchedSnapshot == separateSnapshot) << "dot " << c.dotSize << " zoomed " << c.zoomed;
    // The scene did draw: bands, paths and blends leave many colours.
    std::set<QRgb> colours;
    for (int y = 0; y < separate.height(); ++y)
      for (int x = 0; x < separate.width(); ++x) colours.insert(Pixel(separate, x, y));
    EXPECT_GT(colours.size(), c.zoomed ? 12u : 30u);
  }
}

namespace {

struct Repaint {
  QImage shown;     // the widget grabbed, child windows and scroll bars included
  QImage snapshot;  // what the repaint left with the document
};

Repaint RepaintShown(CPlenvarView& view, CPlenvarDoc& doc) {
  view.Invalidate();
  view.UpdateWindow();
  Repaint r;
  r.shown = view.grab().toImage();
  r.snapshot = doc.m_pGraphBitmap ? *doc.m_pGraphBitmap : QImage();
  return r;
}

// The same document shown by a new view in the same state: a repaint with
// nothing kept from before.
Repaint FreshRepaint(const CPlenvarView& kept, CPlenvarDoc& doc) {
  CPlenvarView fresh;
  fresh.AttachDocument(&doc);
  fresh.m_dViewX0 = kept.m_dViewX0, fresh.m_dViewX1 = kept.m_dViewX1;
  fresh.m_dViewY0 = kept.m_dViewY0, fresh.m_dViewY1 = kept.m_dViewY1;
  fresh.m_nHScrollPos = kept.m_nHScrollPos, fresh.m_nVScrollPos = kept.m_nVScrollPos;
  fresh.m_bShowMap = kept.m_bShowMap;
  fresh.resize(kept.size());
  fresh.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&fresh));
  fresh.UpdateWindow();
  if (kept.m_bShowCompass) {
    fresh.m_bShowCompass = TRUE;
    fresh.RenderCompass();
  }
  return RepaintShown(fresh, doc);
}

}  // namespace

// Through a run of changes to the view and the document, the view that
// keeps its composed layers shows exactly what a new view shows, and
// composes them again exactly when something they are drawn from changed.
TEST(MapDrawing, KeptLayersMatchAFreshRepaintThroughEveryChange) {
  ViewHarness h(300);
  BuildCrowdedSurvey(h.doc, 1, true, 11);
  LoadTwoColourMap(h.doc);
  h.doc.m_MapOrigin = CDataGeo(40, 30);
  h.doc.m_MapExtent = CDataGeo(200, 220);
  CPlenvarView& view = *h.view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  Repaint last = RepaintShown(view, h.doc);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool composes;  // the kept layers are composed again
    bool shows;     // the view looks different afterwards
  };
  const Step steps[] = {
      {"zoom in at a click",
       [&] {
         view.m_bZoomInMode = TRUE;
         QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 140));
       },
       true, true},
      {"scroll a page right", [&] { view.OnHScroll(SB_PAGEDOWN, 0); }, true, true},
      {"resize", [&] { view.resize(280, 250); }, true, true},
      {"coverage hidden", [&] { h.doc.m_bShowCoverage = FALSE; }, true, true},
      {"coverage shown", [&] { h.doc.m_bShowCoverage = TRUE; }, true, true},
      {"transparency", [&] { h.doc.m_nTransparency = 90; }, true, true},
      {"first channel deselected", [&] { h.doc.m_ApList[0].m_bSelected = 0; }, true, true},
      {"map shown", [&] { view.m_bShowMap = TRUE; }, true, true},
      {"bands moved in place, document updated",
       [&] {
         for (CData_Area& band : h.doc.m_PowerBands)
           for (double& x : band.m_dX) x += 15;
         h.doc.UpdateAllViews();
       },
       true, true},
      // The axis labels keep out from under the legend and the compass.
      {"legend hidden", [&] { view.OnShowLegend(); }, true, true},
      {"compass shown", [&] { view.OnShowDirections(); }, true, true},
      {"compass hidden", [&] { view.OnShowDirections(); }, true, true},
      {"legend shown", [&] { view.OnShowLegend(); }, true, true},
      {"log file renamed, legend wider",
       [&] {
         h.doc.m_DataFiles.front().m_strTitle = "a log file with a very much longer name than before.MRX";
         h.doc.m_DataFiles.front().m_strPath = "/surveys/" + h.doc.m_DataFiles.front().m_strTitle;
       },
       true, true},
      {"nothing changed", [] {}, false, false},
  };
  for (const Step& step : steps) {
    const int before = view.PictureCompositions();
    step.change();
    const Repaint now = RepaintShown(view, h.doc);
    EXPECT_EQ(view.PictureCompositions() != before, step.composes) << step.name;
    EXPECT_EQ(now.shown != last.shown, step.shows) << step.name;
    const Repaint fresh = FreshRepaint(view, h.doc);
    EXPECT_TRUE(now.shown == fresh.shown) << step.name << " " << FirstDifference(now.shown, fresh.shown);
    EXPECT_TRUE(now.snapshot == fresh.snapshot)
        << step.name << " " << FirstDifference(now.snapshot, fresh.snapshot);
    last = now;
  }
}

// A document update may come from a worker thread; the repaint that
// follows draws the changed document.
TEST(MapDrawing, DocumentUpdateFromAWorkerComposesAgain) {
  ViewHarness h;
  BuildSurvey(h.doc);
  h.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
  RepaintShown(*h.view, h.doc);
  EXPECT_EQ(Pixel(h.view->Surface(), 120, 40), Rgb(250, 120, 0));
  // The band's colour changes in place: only the update tells.
  h.doc.m_PowerBandIndex.front().m_nGreen = 0;
  std::thread([&] { h.doc.UpdateAllViews(); }).join();
  QCoreApplication::processEvents();
  const Repaint now = RepaintShown(*h.view, h.doc);
  EXPECT_EQ(Pixel(h.view->Surface(), 120, 40), Rgb(250, 0, 0));
  EXPECT_TRUE(now.shown == FreshRepaint(*h.view, h.doc).shown);
}

// At a client large enough for the repaint to share its work out to
// threads (band corners, block transfers, the overlay laid over the
// layers), repaints into the buffers and snapshot kept from the last one
// match the plain drawing of a new view through document updates, the
// map's buffer coming into use, layers going and a resize.
TEST(MapDrawing, LargeRepaintsIntoKeptBuffersMatchThePlainDrawing) {
  ViewHarness kept(300), plain(300);
  for (ViewHarness* h : {&kept, &plain}) {
    BuildCrowdedSurvey(h->doc, 2, true, 23);
    LoadTwoColourMap(h->doc);
    h->doc.m_MapOrigin = CDataGeo(40, 30);
    h->doc.m_MapExtent = CDataGeo(200, 220);
    h->W = 760, h->H = 560;
    h->view->resize(h->W, h->H);
  }
  struct Step {
    const char* name;
    std::function<void(ViewHarness&)> change;
  };
  const Step steps[] = {
      {"first repaint", [](ViewHarness&) {}},
      {"bands moved in place, document updated",
       [](ViewHarness& h) {
         for (CData_Area& band : h.doc.m_PowerBands)
           for (double& y : band.m_dY) y -= 9;
         h.doc.UpdateAllViews();
       }},
      {"map shown", [](ViewHarness& h) { h.view->m_bShowMap = TRUE; }},
      {"coverage and bands hidden", [](ViewHarness& h) { h.doc.m_bShowCoverage = h.doc.m_bShowBands = FALSE; }},
      {"transparency, document updated",
       [](ViewHarness& h) {
         h.doc.m_nTransparency = 120;
         h.doc.UpdateAllViews();
       }},
      {"resize", [](ViewHarness& h) { h.W = 700, h.H = 590, h.view->resize(h.W, h.H); }},
      {"nothing changed", [](ViewHarness&) {}},
  };
  for (const Step& step : steps) {
    step.change(kept);
    step.change(plain);
    const QImage batched = kept.Draw();
    // A new view each time, drawn call by call: nothing kept.
    const BOOL showMap = plain.view->m_bShowMap;
    plain.view = std::make_unique<CPlenvarView>();
    plain.view->AttachDocument(&plain.doc);
    plain.view->resize(plain.W, plain.H);
    plain.view->m_bShowMap = showMap;
    CDC::Batch::SetEnabledForTests(false);
    const QImage separate = plain.Draw();
    CDC::Batch::SetEnabledForTests(true);
    EXPECT_TRUE(batched == separate) << step.name << ": " << FirstDifference(batched, separate);
    ASSERT_NE(kept.doc.m_pGraphBitmap, nullptr);
    ASSERT_NE(plain.doc.m_pGraphBitmap, nullptr);
    EXPECT_TRUE(*kept.doc.m_pGraphBitmap == *plain.doc.m_pGraphBitmap)
        << step.name << ": " << FirstDifference(*kept.doc.m_pGraphBitmap, *plain.doc.m_pGraphBitmap);
    EXPECT_EQ(kept.doc.m_pGraphBitmap->size(), QSize(kept.W, kept.H)) << step.name;
  }
}

// The snapshot is written over in place when it has the view's size; a
// copy taken of the last one stays as it was.
TEST(MapDrawing, SnapshotCopiesKeepTheirPixelsWhenTheViewRepaints) {
  ViewHarness h(300);
  BuildCrowdedSurvey(h.doc, 1, true, 3);
  h.Draw();
  ASSERT_NE(h.doc.m_pGraphBitmap, nullptr);
  const QImage before = *h.doc.m_pGraphBitmap;
  const QImage frozen = before.copy();
  h.doc.m_nTransparency = 60;
  h.doc.UpdateAllViews();
  h.Draw();
  EXPECT_TRUE(before == frozen);
  EXPECT_FALSE(*h.doc.m_pGraphBitmap == before);
}

namespace {

// The frame's link to the map view as far as a map load uses it: the view's
// client for the fit, and its show-map toggle.
class MapViewPanes : public CPanesLink {
 public:
  explicit MapViewPanes(CPlenvarView& view) : m_view(view) {}
  void SetMapShown(bool shown) override { m_view.m_bShowMap = shown ? TRUE : FALSE; }
  int32_t GetViewShowMap() override { return m_view.m_bShowMap; }
  CSize ViewClientSize() override { return m_view.GetClientRect().Size(); }
  void ResetViewport(bool withSize) override { m_view.ResetViewport(withSize); }

 private:
  CPlenvarView& m_view;
};

}  // namespace

// A map in plain degrees, loaded from its projection file and drawn by the
// shown view: it fills the view in the shape of its ground. Where its top
// edge is a pole, or its top corners are one point a full turn apart, its
// metres per pixel across are its middle row's; on any other map, its top
// edge's.
TEST(MapDrawing, WorldAndPolarMapsAreDrawnAsLargeAsTheirGround) {
  constexpr double kRadius = 6378137, kPi = 3.14159265;  // the survey's sphere
  constexpr QRgb kMapColour = qRgb(40, 120, 200);
  struct Case {
    const char* name;
    int width, height;
    double top, left, bottom, right;  // degrees of the picture's edges
    bool topEdgeMeasures;  // the top edge has a length of its own to give
  };
  const Case cases[] = {
      {"the whole world", 72, 36, 90, -180, -90, 180, false},
      {"a world from 0 to 360 degrees, 80 N to 80 S", 72, 32, 80, 0, -80, 360, false},
      {"the north pole on top", 30, 30, 90, 0, 60, 30, false},
      {"the south pole on top, south up", 30, 30, -90, 30, -60, 0, false},
      // A top edge a degree from the pole is short but has a length of its
      // own; it alone still gives the width, and the map is drawn narrow.
      {"a degree short of the pole", 30, 30, 89, 0, 59, 30, true},
      {"mid latitudes", 40, 30, 50, 10, 47, 14, true},
      // Pixel centres on both poles, five degrees apart: the outer rows
      // reach half a pixel past each pole, whose ground ends there.
      {"pixel centres on both poles", 73, 37, 92.5, -182.5, -92.5, 182.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // column = (longitude - left) x columns per degree and row = (latitude
    // - top) x rows per degree, as (latitude, longitude) -> (column, row).
    projector::ProjectionMap map;
    map.width = c.width;
    map.height = c.height;
    std::array<double, 16>& m = map.matrix.m;
    m[1] = c.width / (c.right - c.left);
    m[3] = -m[1] * c.left;
    m[4] = c.height / (c.bottom - c.top);
    m[7] = -m[4] * c.top;
    QImage picture(c.width, c.height, QImage::Format_RGB32);
    picture.fill(kMapColour);
    map.picture = projector::BmpFileFromImage(picture);
    testsupport::TempDir dir;
    const std::string path = dir.Path("map.mrj");
    ASSERT_TRUE(platform::WriteWholeFile(path, projector::EncodePlainMap(map)));

    ViewHarness h(300);
    MapViewPanes panes(*h.view);
    h.doc.m_pPanes = &panes;
    platform::ModalScript script;
    ASSERT_TRUE(h.doc.LoadMapFile(path, 2));
    EXPECT_EQ(script.Messages(), std::vector<std::string>{});

    // The ground's metres per pixel: across along the middle row's
    // parallel, down along the meridian.
    const double middle = (c.top + c.bottom) / 2 * kPi / 180;
    const double groundX = kRadius * std::abs(c.right - c.left) * kPi / 180 * std::cos(middle) / c.width;
    const auto onGlobe = [](double latitude) { return std::clamp(latitude, -90.0, 90.0); };
    const double groundY = kRadius * std::abs(onGlobe(c.top) - onGlobe(c.bottom)) * kPi / 180 / c.height;
    const double topX = CPlenvarDoc::GreatCircleDistance(c.top, c.left, c.top, c.right) / c.width;
    const double expectedX = c.topEdgeMeasures ? topX : groundX;
    EXPECT_NEAR(h.doc.m_dPixelScaleX, expectedX, (c.topEdgeMeasures ? 1e-11 : 1e-3) * expectedX);
    // (Half a turn down a whole world's left edge comes out of the arc
    // tangent with the true pi, a part in 10^9 off the survey's.)
    EXPECT_NEAR(h.doc.m_dPixelScaleY, groundY, 1e-8 * groundY);

    // The view grabbed as shown: the map is one block of its colour, fitted
    // into the view with a tenth of its size either side, in the shape of
    // its metres.
    h.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
    h.view->Invalidate();
    h.view->UpdateWindow();
    const QImage shown = h.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect drawn;
    long count = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (Pixel(shown, x, y) == (kMapColour & 0xFFFFFF)) {
          ++count;
          drawn |= QRect(x, y, 1, 1);
        }
    EXPECT_GT(count, 0);
    EXPECT_EQ(count, static_cast<long>(drawn.width()) * drawn.height());
    const double widthM = c.width * expectedX, heightM = c.height * groundY;
    const CSize client = h.view->GetClientRect().Size();
    const double pixelsPerMetre = std::min(client.cx / (1.2 * widthM), client.cy / (1.2 * heightM));
    EXPECT_NEAR(drawn.width(), widthM * pixelsPerMetre, 2);
    EXPECT_NEAR(drawn.height(), heightM * pixelsPerMetre, 2);
  }
}
