#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "analysisfixture.h"
#include "analyzer/controls/colorhelpers.h"
#include "analyzer/document/analysisthreads.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/support/testsupport.h"

namespace {

// Local means on a side x side lattice over a box, levels from a line.
std::vector<CData> BoxMeans(double y0, double x0, double h, double w, double bsY, double bsX,
                            double slope, double intercept, int count, int side = 5) {
  std::vector<CData> means;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      CData m;
      m.m_dLat = y0 + h * r / (side - 1);
      m.m_dLon = x0 + w * c / (side - 1);
      m.m_dValue = intercept + slope * std::log10(std::max(1.0, std::hypot(m.m_dLat - bsY, m.m_dLon - bsX)));
      m.m_nCount = count;
      means.push_back(m);
    }
  }
  return means;
}

struct CoverageRun {
  CoverageRun() {
    doc.m_pPanes = &panes;
    doc.m_bProjected = TRUE;
    doc.m_bProcessed = TRUE;
    doc.m_dUnitFactor = 1.0;
    doc.m_dGridResX = doc.m_dGridResY = 1;
  }
  CAPInfo& Add(double y0, double x0, double h, double w, double slope, double intercept,
               COLORREF colour, int count = 10) {
    CAPInfo ap;
    ap.m_bSelected = 1;
    ap.m_dFreq = 2412;
    ap.m_strName = "AP";
    ap.m_geoOrigin = CDataGeo(y0, x0);
    ap.m_geoSize = CDataGeo(h, w);
    ap.m_geoBs = CDataGeo(y0 + h / 2, x0 + w / 2);
    ap.m_dSlope = slope;
    ap.m_dIntercept = intercept;
    ap.m_crColor = colour;
    ap.m_LocalMeans = BoxMeans(y0, x0, h, w, y0 + h / 2, x0 + w / 2, slope, intercept, count);
    doc.m_ApList.push_back(std::move(ap));
    return doc.m_ApList.back();
  }
  UINT Run() {
    auto thread = StartCoverageThread(doc);
    EXPECT_NE(thread, nullptr);
    if (!thread) return 99;
    EXPECT_TRUE(thread->Join(120000));
    return thread->GetExitCode();
  }
  QRgb Pixel(QImage* image, int i, int j) const {
    return image->pixel(i, doc.m_nGridRows - 1 - j);
  }

  CPlenvarDoc doc;
  RecordingPanes panes;
};

int CancelDialog(QDialog&) { return IDCANCEL; }

std::function<int(QDialog&)> TypeRange(const char* max, const char* min) {
  return [max, min](QDialog& dlg) {
    dlg.findChild<QLineEdit*>("1124")->setText(max);
    dlg.findChild<QLineEdit*>("1125")->setText(min);
    return IDOK;
  };
}

QRgb FromRgb(uint32_t rgb) { return qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

CoverageGridInput RandomInput(bool projected, int nx, int ny, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  CoverageGridInput in;
  in.projected = projected;
  const double scale = projected ? 1000 : 0.01;
  in.origin = projected ? CDataGeo(0, 0) : CDataGeo(51.5, -1.25);
  in.extent = CDataGeo(scale, scale);
  in.nx = nx;
  in.ny = ny;
  in.meanLevel = in.meanLevel2 = -80;
  for (int c = 0; c < 3; ++c) {
    CoverageChannel ch;
    ch.origin = CDataGeo(in.origin.m_dLat + scale * 0.2 * c, in.origin.m_dLon + scale * 0.1 * c);
    ch.size = CDataGeo(scale * 0.6, scale * 0.7);
    ch.bs = CDataGeo(ch.origin.m_dLat + scale * 0.3, ch.origin.m_dLon + scale * 0.3);
    ch.slope = c == 2 ? 0 : -30 - c;
    ch.intercept = -25;
    ch.colour = RGB(60 * c, 200, 255 - 60 * c);
    for (int k = 0; k < 150; ++k) {
      CData m;
      m.m_dLat = ch.origin.m_dLat + ch.size.m_dLat * unit(random);
      m.m_dLon = ch.origin.m_dLon + ch.size.m_dLon * unit(random);
      m.m_dValue = -50 - 60 * unit(random);
      m.m_nCount = 1 + static_cast<int>(random() % 40);
      ch.localMeans.push_back(m);
    }
    // Two means on one spot and one on a grid node: ties and zero distances.
    CData second = ch.localMeans[1], third = ch.localMeans[2];
    second.m_dLat = ch.localMeans[0].m_dLat;
    second.m_dLon = ch.localMeans[0].m_dLon;
    third.m_dLat = in.origin.m_dLat;
    third.m_dLon = in.origin.m_dLon + in.extent.m_dLon * 10 / (nx - 1);
    ch.localMeans.Set(1, second);
    ch.localMeans.Set(2, third);
    in.channels.push_back(std::move(ch));
  }
  return in;
}

}  // namespace

TEST(CoverageGrids, EveryCoreGivesTheSerialGridsBitForBit) {
  for (bool projected : {true, false}) {
    const CoverageGridInput in = RandomInput(projected, 61, 47, projected ? 1 : 2);
    CoverageGrids serial, parallel;
    ASSERT_TRUE(ComputeCoverageGrids(in, serial, 1, nullptr, nullptr));
    ASSERT_TRUE(ComputeCoverageGrids(in, parallel, 7, nullptr, nullptr));
    EXPECT_TRUE(SameBits(serial.power, parallel.power));
    EXPECT_TRUE(SameBits(serial.snr, parallel.snr));
    EXPECT_TRUE(SameBits(serial.overlay, parallel.overlay));
    EXPECT_EQ(serial.strongest, parallel.strongest);
    EXPECT_EQ(serial.mixed, parallel.mixed);
    EXPECT_EQ(serial.powerMax, parallel.powerMax);
    EXPECT_EQ(serial.snrMin, parallel.snrMin);
  }
}

TEST(CoverageGrids, NodesAreTheDocumentsOwnInterpolation) {
  // Node by node with the document's distance and interpolation routines
  // over every local mean, allocating as they do: the fast scan through the
  // cell index must not change a bit. The channels carry no line here; the
  // blend with it is worked out by hand in the test below.
  for (bool projected : {true, false}) {
    CoverageGridInput in = RandomInput(projected, 31, 29, 3);
    for (CoverageChannel& ch : in.channels) ch.slope = 0;
    CoverageGrids grids;
    ASSERT_TRUE(ComputeCoverageGrids(in, grids, 0, nullptr, nullptr));
    const double dx = in.extent.m_dLon / (in.nx - 1), dy = in.extent.m_dLat / (in.ny - 1);
    for (int i = 0; i < in.nx; i += 3) {
      for (int j = 0; j < in.ny; j += 2) {
        const double x = in.origin.m_dLon + i * dx, y = in.origin.m_dLat + j * dy;
        double power = kNoCoverageDbm, snr = kNoCoverageDbm;
        for (const CoverageChannel& ch : in.channels) {
          if (!(ch.origin.m_dLon <= x && x <= ch.origin.m_dLon + ch.size.m_dLon &&
                ch.origin.m_dLat <= y && y <= ch.origin.m_dLat + ch.size.m_dLat))
            continue;
          std::vector<double> d, level, count;
          for (const CData& m : ch.localMeans) {
            d.push_back(projected ? std::sqrt((m.m_dLat - y) * (m.m_dLat - y) + (m.m_dLon - x) * (m.m_dLon - x))
                                  : CPlenvarDoc::GreatCircleDistance(m.m_dLat, m.m_dLon, y, x));
            level.push_back(m.m_dValue);
            count.push_back(m.m_nCount);
          }
          const int n = static_cast<int>(d.size());
          const double p = CPlenvarDoc::InverseDistanceWeight(d.data(), level.data(), n, 3, 2);
          const double s = p - CPlenvarDoc::InverseDistanceWeight(d.data(), count.data(), n, 3, 2);
          power = std::max(power, p);
          snr = std::max(snr, s);
        }
        const size_t at = static_cast<size_t>(i) * in.ny + j;
        ASSERT_EQ(std::memcmp(&grids.power[at], &power, sizeof power), 0) << i << "," << j;
        ASSERT_EQ(std::memcmp(&grids.snr[at], &snr, sizeof snr), 0) << i << "," << j;
      }
    }
  }
}

TEST(CoverageGrids, NodeBlendsLineAndInterpolationOnlyForAFallingLine) {
  // One channel of two rings of means around its station (0, 0); grid
  // node (0, 0) is the corner (-100, -100), 141.42 m from the station
  // (log10 = 2.150515), whose three nearest means lie on the outer ring,
  // so the interpolated level there is the outer ring's and the
  // interpolated reading count is 10.
  struct Case {
    double slope, intercept, inner, outer;
    double power;  // worked out in the comment of each row
  };
  const Case cases[] = {
      // 0.6 x (-5 - 35 x 2.150515) + 0.4 x -75
      {-35, -5, -40, -75, -78.1608},
      // A rising line is no path loss: the interpolation alone.
      {35, -110, -75, -40, -40},
      // A channel never fitted: the interpolation alone.
      {0, 0, -40, -75, -75},
  };
  std::vector<double> atStation;
  for (const Case& c : cases) {
    CoverageGridInput in;
    in.projected = true;
    in.origin = CDataGeo(-100, -100);
    in.extent = CDataGeo(200, 200);
    in.nx = in.ny = 3;
    in.meanLevel = in.meanLevel2 = -80;
    CoverageChannel ch;
    ch.localMeans = TwoRings(c.inner, c.outer);
    ch.origin = in.origin;
    ch.size = in.extent;
    ch.bs = CDataGeo(0, 0);
    ch.slope = c.slope;
    ch.intercept = c.intercept;
    in.channels.push_back(ch);
    CoverageGrids g;
    ASSERT_TRUE(ComputeCoverageGrids(in, g, 1, nullptr, nullptr));
    // Tolerance: 1e-4 dB, the rounding of the figures above.
    EXPECT_NEAR(g.power[0], c.power, 1e-4) << c.slope;
    EXPECT_NEAR(g.snr[0], c.power - 10, 1e-4) << c.slope;
    atStation.push_back(g.power[4]);  // node (1, 1), on the station
  }
  // The line has no value at the station: the node takes the interpolated
  // level alone, the inner ring's all around it.
  EXPECT_NEAR(atStation[0], -40, 1e-9);
  EXPECT_NEAR(atStation[1], -75, 1e-9);
}

TEST(CoverageGrids, InterpolationMatchesGdalGrid) {
  // A channel without a path-loss line is its interpolated levels alone:
  // inverse-distance weighting of the three nearest with power 2, which
  // gdal_grid computes independently (grid nodes as its pixel centres).
  CoverageGridInput in = RandomInput(true, 37, 23, 5);
  in.channels.resize(1);
  in.channels[0].origin = in.origin;
  in.channels[0].size = in.extent;
  in.channels[0].slope = 0;
  // Between two means on one spot the tools may choose differently.
  in.channels[0].localMeans.erase(in.channels[0].localMeans.begin() + 1, in.channels[0].localMeans.begin() + 2);
  CoverageGrids grids;
  ASSERT_TRUE(ComputeCoverageGrids(in, grids, 0, nullptr, nullptr));

  testsupport::TempDir dir;
  {
    std::ofstream csv(dir.Path("points.csv"));
    csv.precision(17);
    csv << "x,y,z\n";
    for (const CData& m : in.channels[0].localMeans) csv << m.m_dLon << ',' << m.m_dLat << ',' << m.m_dValue << '\n';
    std::ofstream vrt(dir.Path("points.vrt"));
    vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"points\"><SrcDataSource>" << dir.Path("points.csv")
        << "</SrcDataSource><GeometryType>wkbPoint</GeometryType><GeometryField "
           "encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>";
  }
  const double dx = 1000.0 / 36, dy = 1000.0 / 22;
  auto text = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return std::string(buffer);
  };
  testsupport::RunTool("gdal_grid", {"-q", "-a", "invdistnn:power=2:max_points=3:radius=5000", "-txe",
                                     text(-dx / 2), text(1000 + dx / 2), "-tye", text(-dy / 2),
                                     text(1000 + dy / 2), "-outsize", "37", "23", "-ot", "Float64",
                                     "-of", "ENVI", "-l", "points", dir.Path("points.vrt"),
                                     dir.Path("grid.bin")});
  std::ifstream raw(dir.Path("grid.bin"), std::ios::binary);
  std::vector<double> rows(37 * 23);
  raw.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(double)));
  ASSERT_TRUE(raw.good());
  for (int i = 0; i < 37; ++i)
    for (int j = 0; j < 23; ++j)  // north up: the first row is the last y
      ASSERT_NEAR(grids.power[static_cast<size_t>(i) * 23 + j], rows[static_cast<size_t>(22 - j) * 37 + i], 1e-6)
          << i << "," << j;
}

TEST(CoverageGrids, AChannelIsWeakOnlyStrictlyBelowThePlotMinimum) {
  // A channel without a line whose grid node (0, 0) stands on one of its
  // local means, at -75 dBm: that node's power is exactly -75.
  struct Case {
    double plotMinimum;
    double overlay;
  };
  for (const Case& c : {Case{-75.5, 1.01}, Case{-75, 1.01}, Case{-74.5, 0.01}}) {
    CoverageGridInput in;
    in.projected = true;
    in.origin = CDataGeo(-100, 0);  // a mean of the outer ring
    in.extent = CDataGeo(100, 100);
    in.nx = in.ny = 2;
    in.plotMinimum = c.plotMinimum;
    CoverageChannel ch;
    ch.localMeans = TwoRings(-40, -75);
    ch.origin = CDataGeo(-100, -100);
    ch.size = CDataGeo(200, 200);
    in.channels.push_back(ch);
    CoverageGrids g;
    ASSERT_TRUE(ComputeCoverageGrids(in, g, 1, nullptr, nullptr));
    ASSERT_EQ(g.power[0], -75);
    // Tolerance: (1 + 0.01) - 1 is 0.01 only to a few units in the last place.
    EXPECT_NEAR(g.overlay[0], c.overlay, 1e-12) << c.plotMinimum;
  }
}

TEST(CoverageGrids, CoveringColoursWeakChannelsAndUncoveredNodes) {
  // Three channels over one box with the same means; a fourth box apart.
  CoverageGridInput in;
  in.projected = true;
  in.origin = CDataGeo(0, 0);
  in.extent = CDataGeo(300, 300);
  in.nx = in.ny = 4;  // nodes at 0, 100, 200, 300
  in.plotMinimum = -90;
  in.meanLevel = in.meanLevel2 = -80;
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (COLORREF c : colours) {
    CoverageChannel ch;
    ch.origin = CDataGeo(0, 0);
    ch.size = CDataGeo(100, 100);
    ch.bs = CDataGeo(0, 0);
    ch.slope = -40;
    ch.intercept = -20;
    ch.colour = c;
    ch.localMeans = BoxMeans(0, 0, 100, 100, 0, 0, -40, -20, 10);
    in.channels.push_back(ch);
  }
  CoverageGrids g;
  ASSERT_TRUE(ComputeCoverageGrids(in, g, 2, nullptr, nullptr));
  auto at = [&](int i, int j) { return static_cast<size_t>(i) * 4 + j; };

  // Equal powers: the first channel is the strongest; the mixed colour is
  // the mean of the three, each component truncated on the way.
  EXPECT_EQ(g.strongest[at(0, 0)], colours[0]);
  const COLORREF mixed = g.mixed[at(0, 0)];
  for (int part : {GetRValue(mixed), GetGValue(mixed), GetBValue(mixed)}) EXPECT_NEAR(part, 85, 1);
  // (100, 100) lies on the boxes' corner: covered, at -20 - 40 * 2.15 dBm,
  // below the plot minimum of -90, so all three are weak there.
  EXPECT_TRUE(g.covered[at(1, 1)]);
  EXPECT_LT(g.power[at(1, 1)], -90);
  EXPECT_NEAR(g.overlay[at(1, 1)], 0.01, 1e-12);
  EXPECT_DOUBLE_EQ(g.overlay[at(0, 0)], 3.01);
  // The signal-to-noise value is the power less the interpolated count.
  EXPECT_NEAR(g.snr[at(0, 0)], g.power[at(0, 0)] - 10, 1e-9);
  // Nobody covers (300, 0).
  EXPECT_FALSE(g.covered[at(3, 0)]);
  EXPECT_EQ(g.power[at(3, 0)], -125);
  EXPECT_EQ(g.snr[at(3, 0)], -125);
  EXPECT_EQ(g.overlay[at(3, 0)], 0.01);
  EXPECT_EQ(g.strongest[at(3, 0)], 0xFFFFFFu);
  EXPECT_EQ(g.mixed[at(3, 0)], 0xFFFFFFu);
}

TEST(CoverageGrids, CancelStopsTheWorkers) {
  const CoverageGridInput in = RandomInput(true, 80, 80, 4);
  std::atomic<bool> cancel{true};
  CoverageGrids g;
  EXPECT_FALSE(ComputeCoverageGrids(in, g, 4, &cancel, nullptr));
}

TEST(CoverageContourLevels, FromTheRangeOfEachMetric) {
  struct Case {
    Metric metric;
    double minimum, maximum;
    double first, last;
  };
  for (const Case& c : {Case{kMetricSignalToNoise, 3.7, 37.5, -10, 30},
                        Case{kMetricSignalToNoise, -137.2, -63.9, -140, -60},
                        Case{kMetricSignalPower, -97.6, -43.2, -97, -43},
                        Case{kMetricSignalPower, -131, -50, -120, -50}, Case{kMetricOverlap, 0, 0, 1, 10}}) {
    const std::vector<double> levels = CoverageContourLevels(c.metric, c.minimum, c.maximum);
    ASSERT_EQ(levels.size(), c.metric == kMetricOverlap ? 10u : 11u);
    EXPECT_EQ(levels.front(), c.first) << c.metric << " " << c.minimum;
    EXPECT_EQ(levels.back(), c.last) << c.metric << " " << c.maximum;
    const double step = (c.last - c.first) / (levels.size() - 1);
    for (size_t k = 0; k < levels.size(); ++k) EXPECT_NEAR(levels[k], c.first + step * k, 1e-9);
  }
}

TEST(CoverageContourLevels, ValuesBeyondTheIntRangeAreClamped) {
  EXPECT_EQ(ClampToInt(-3.7), -3);
  EXPECT_EQ(ClampToInt(1e300), INT_MAX);
  EXPECT_EQ(ClampToInt(-HUGE_VAL), INT_MIN);
  EXPECT_EQ(ClampToInt(std::nan("")), 0);
  const std::vector<double> levels = CoverageContourLevels(kMetricSignalToNoise, -1e300, 1e300);
  EXPECT_EQ(levels.front(), -2147483650.0);  // (INT_MIN / 10) * 10 - 10, without overflow
  EXPECT_EQ(levels.back(), 2147483640.0);
}

TEST(CoverageThread, GridSizeFollowsTheCellSize) {
  struct Case {
    double width;
    int columns;
    double cell;
  };
  for (const Case& c : {Case{30, 50, 0.6}, Case{1000, 400, 2.5}, Case{200, 200, 1}}) {
    CoverageRun run;
    run.Add(0, 0, 100, c.width, -35, -30, RGB(200, 0, 0), 10);
    platform::ModalScript script;
    script.OnDialog(CancelDialog);
    ASSERT_EQ(run.Run(), 0u);
    EXPECT_EQ(run.doc.m_nGridCols, c.columns) << c.width;
    EXPECT_EQ(run.doc.m_nGridRows, 100);
    EXPECT_DOUBLE_EQ(run.doc.m_dGridResX, c.cell);
    const auto& ranges = run.panes.ranges;
    ASSERT_EQ(ranges.size(), 2u);
    // A width out of bounds is set after the height that is within them.
    const auto& x = ranges[c.columns == 200 ? 0 : 1];
    EXPECT_EQ(x.axis, 0);
    EXPECT_DOUBLE_EQ(x.value, c.cell);
    EXPECT_DOUBLE_EQ(x.minimum, c.width / 400);
    EXPECT_DOUBLE_EQ(x.maximum, c.width / 50);
    EXPECT_EQ(x.unit, "Meter(X)");
    ASSERT_NE(run.doc.m_pOverlayBitmap, nullptr);
    EXPECT_EQ(run.doc.m_pOverlayBitmap->width(), c.columns);
  }
}

// One complete run over two channels side by side with a strip where both
// reach; the plot area is 300 x 150, cells of 3 m: 100 x 50 nodes.
class CompleteCoverageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    run.Add(0, 0, 150, 200, -35, -20, RGB(200, 0, 0), 10);
    run.Add(0, 100, 150, 200, -35, -20, RGB(0, 0, 200), 10);
    run.doc.m_dGridResX = run.doc.m_dGridResY = 3;
    run.doc.m_dMeanLevel = run.doc.m_dMeanLevel2 = -70;
    run.doc.m_bColorPathNpt = TRUE;
    platform::ModalScript script;
    script.OnDialog(CancelDialog);  // the automatic range
    ASSERT_EQ(run.Run(), 0u);
    ASSERT_EQ(doc.m_nGridCols, 100);
    ASSERT_EQ(doc.m_nGridRows, 50);
  }
  static size_t At(int i, int j) { return static_cast<size_t>(i) * 50 + j; }
  // Columns 10 and 50 of row 25: the first channel alone, and both.
  static constexpr int kFirstOnly = 10, kBoth = 50, kRow = 25;

  CoverageRun run;
  CPlenvarDoc& doc = run.doc;
};

TEST_F(CompleteCoverageRun, SetsTheFlagsAndShowsTheSignalPower) {
  EXPECT_TRUE(doc.m_bCoverageComputed && doc.m_bCoverageValid && doc.m_bProcessed);
  EXPECT_TRUE(doc.m_bShowBands && doc.m_bShowLegend);
  EXPECT_FALSE(doc.m_bShowCoverage || doc.m_bShowContour || doc.m_bColorPathNpt);
  EXPECT_EQ(doc.m_nGraphType, 1);
  EXPECT_EQ(doc.m_nTransparency, 192);
  EXPECT_EQ(run.panes.transparency, 75);
  EXPECT_EQ(run.panes.powerMetricShown, 1);
  EXPECT_FALSE(run.panes.viewProgress.IsShown());
  EXPECT_FALSE(run.panes.viewportResets.empty());
}

TEST_F(CompleteCoverageRun, PowerRangeIsCappedAndGivesTheContourControl) {
  EXPECT_LE(doc.m_dPowerMax, -30);
  EXPECT_GE(doc.m_dPowerMin, -120);
  EXPECT_EQ(doc.m_dPowerMax, doc.m_dPowerContourMax);
  EXPECT_EQ(doc.m_nContourLevels, 11);
  EXPECT_EQ(run.panes.contourLow, static_cast<int>(doc.m_dPowerMin));
  EXPECT_EQ(run.panes.contourHigh, static_cast<int>(doc.m_dPowerMax));
}

TEST_F(CompleteCoverageRun, OverlapCountsTheChannelsThatReach) {
  ASSERT_EQ(doc.m_PowerGrid.size(), 5000u);
  ASSERT_EQ(doc.m_OverlayGrid.size(), 5000u);
  EXPECT_EQ(doc.m_OverlayGrid[At(kFirstOnly, kRow)], 1);
  EXPECT_EQ(doc.m_OverlayGrid[At(kBoth, kRow)], 2);
}

TEST_F(CompleteCoverageRun, PicturesHaveOnePixelPerNode) {
  for (QImage* p : {doc.m_pPowerBitmap, doc.m_pPowerMixBitmap, doc.m_pSnrBitmap,
                    doc.m_pSnrMixBitmap, doc.m_pOverlayBitmap}) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size(), QSize(100, 50));
  }
}

TEST_F(CompleteCoverageRun, OverlapPictureAndBandsShareTheScale) {
  // One channel is scale entry 9, two entry 8; the overlap bands run from
  // level 1 in entry 9 down to level 10 in entry 0.
  EXPECT_EQ(run.Pixel(doc.m_pOverlayBitmap, kFirstOnly, kRow), FromRgb(doc.m_ColorScaleRgb[9]));
  EXPECT_EQ(run.Pixel(doc.m_pOverlayBitmap, kBoth, kRow), FromRgb(doc.m_ColorScaleRgb[8]));
  EXPECT_EQ(QColor(run.Pixel(doc.m_pOverlayBitmap, kFirstOnly, kRow)), QColor(255, 0, 0));
  ASSERT_EQ(doc.m_OverlayBandIndex.size(), 10u);
  EXPECT_EQ(doc.m_OverlayBandIndex[0].m_nRed, 255);
  EXPECT_EQ(doc.m_OverlayBandIndex[0].m_nBlue, 0);
  EXPECT_EQ(doc.m_OverlayBandIndex[9].m_nBlue, 255);
}

TEST_F(CompleteCoverageRun, LevelMetricsColourTheirRunsFromTheScaleLowestFirst) {
  ASSERT_EQ(doc.m_PowerBandIndex.size(), 10u);
  ASSERT_EQ(doc.m_SnrContourLineIndex.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    const uint32_t rgb = doc.m_ColorScaleRgb[k];
    EXPECT_EQ(doc.m_PowerBandIndex[k].m_nRed, int((rgb >> 16) & 0xFF)) << k;
    EXPECT_EQ(doc.m_SnrContourLineIndex[k].m_nGreen, int((rgb >> 8) & 0xFF)) << k;
  }
  EXPECT_FALSE(doc.m_PowerContourLow.empty());
  EXPECT_TRUE(doc.m_WorkBands.empty());
}

TEST_F(CompleteCoverageRun, PowerPictureIsShadedFromTheStrongestColour) {
  EXPECT_EQ(doc.m_StrongestApColors[At(kFirstOnly, kRow)], RGB(200, 0, 0));
  const QColor shaded(run.Pixel(doc.m_pPowerBitmap, kFirstOnly, kRow));
  EXPECT_GT(shaded.red(), shaded.blue());
}

namespace {

// One channel over 150 x 300 m falling off with the slope from its centre,
// cells of 3 m, the range typed as -90..-40.
void RunTypedRange(CoverageRun& run, double slope) {
  run.Add(0, 0, 150, 300, slope, -20, RGB(0, 160, 0), 10);
  run.doc.m_dGridResX = run.doc.m_dGridResY = 3;
  platform::ModalScript script;
  script.OnDialog(TypeRange("-40", "-90"));
  ASSERT_EQ(run.Run(), 0u);
}

}  // namespace

TEST(CoverageThread, TypedRangeShadesAndCountsOverlap) {
  CoverageRun run;
  ASSERT_NO_FATAL_FAILURE(RunTypedRange(run, -40));
  CPlenvarDoc& doc = run.doc;
  EXPECT_EQ(doc.m_dPowerMax, -40);
  EXPECT_EQ(doc.m_dPowerMin, -90);
  const int nx = doc.m_nGridCols, ny = doc.m_nGridRows;
  int dark = 0, white = 0;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double p = doc.m_PowerGrid[static_cast<size_t>(i) * ny + j];
      const QColor pixel(run.Pixel(doc.m_pPowerBitmap, i, j));
      if (p > -40) {
        EXPECT_EQ(pixel, QColor(0, 64, 0)) << i << "," << j;  // 40 % of the colour
        ++dark;
      } else if (p <= -90) {
        EXPECT_EQ(pixel, QColor(255, 255, 255));
        EXPECT_EQ(doc.m_OverlayGrid[static_cast<size_t>(i) * ny + j], 0);  // weak
        // No channel counted: the overlap picture's scale entry 0.
        EXPECT_EQ(run.Pixel(doc.m_pOverlayBitmap, i, j), FromRgb(doc.m_ColorScaleRgb[0])) << i << "," << j;
        ++white;
      }
    }
  }
  EXPECT_GT(dark, 0);
  EXPECT_GT(white, 0);
}

TEST(CoverageThread, SingleContoursStandAtTheFirstAndLastLevel) {
  // Typed range -90..-40: power levels -90, -85, ..., -45, -40. A gentle
  // slope leaves many nodes between the last two levels, which the high
  // single contour (at -40) must leave out while the last filled band (at
  // -45) covers them.
  CoverageRun run;
  ASSERT_NO_FATAL_FAILURE(RunTypedRange(run, -20));
  CPlenvarDoc& doc = run.doc;
  const int nx = doc.m_nGridCols, ny = doc.m_nGridRows;
  std::vector<double> xs(static_cast<size_t>(nx)), ys(static_cast<size_t>(ny));
  CPlenvarDoc::Linspace(xs.data(), doc.m_DataOrigin.m_dLon, doc.m_DataOrigin.m_dLon + doc.m_DataExtent.m_dLon, nx);
  CPlenvarDoc::Linspace(ys.data(), doc.m_DataOrigin.m_dLat, doc.m_DataOrigin.m_dLat + doc.m_DataExtent.m_dLat, ny);
  int between = 0, above = 0;
  for (double p : doc.m_PowerGrid) {
    between += -45 <= p && p < -40;
    above += p >= -40;
  }
  ASSERT_GT(between, 0);
  ASSERT_GT(above, 0);

  // Every corner of a band that lies on a node lies on one at or above the
  // band's level; a band that started lower would reach nodes below it.
  auto cornersAtOrAbove = [&](const std::vector<CData_Area>& band, double level) {
    int nodes = 0;
    for (const CData_Area& a : band) {
      for (int k = 0; k < a.m_nPoints; ++k) {
        const auto i = std::find(xs.begin(), xs.end(), a.m_dX[k]) - xs.begin();
        const auto j = std::find(ys.begin(), ys.end(), a.m_dY[k]) - ys.begin();
        if (i == nx || j == ny) continue;
        ++nodes;
        EXPECT_GE(doc.m_PowerGrid[static_cast<size_t>(i * ny + j)], level) << i << "," << j;
      }
    }
    return nodes;
  };
  EXPECT_GT(cornersAtOrAbove(doc.m_PowerContourHigh, -40), 0);
  EXPECT_GT(cornersAtOrAbove(doc.m_PowerContourLow, -90), 0);
}

TEST(CoverageThread, RangeWithoutWidthIsAskedAgain) {
  CoverageRun run;
  run.Add(0, 0, 150, 150, -35, -20, RGB(200, 0, 0), 10);
  platform::ModalScript script;
  script.OnDialog(TypeRange("-90", "-40")).Answer(IDOK).OnDialog(TypeRange("-50", "-50"))
      .Answer(IDOK).OnDialog(TypeRange("-35", "-95"));
  ASSERT_EQ(run.Run(), 0u);
  const auto messages = script.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("must be above the minimum"), std::string::npos);
  EXPECT_EQ(run.doc.m_dPowerMax, -35);
  EXPECT_EQ(run.doc.m_dPowerMin, -95);
  EXPECT_EQ(script.Unanswered(), 0);
}

TEST(CoverageThread, NoValidChannelIsRefused) {
  CoverageRun run;
  run.Add(0, 0, 150, 150, -35, -20, RGB(200, 0, 0)).m_LocalMeans.resize(20);
  run.doc.m_bCoverageValid = run.doc.m_bCoverageComputed = TRUE;
  run.doc.m_bShowLegend = TRUE;
  platform::ModalScript script;
  script.OnDialog(CancelDialog).Answer(IDOK);
  EXPECT_EQ(run.Run(), 0u);
  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 2u);  // the range dialog and one message, no question
  EXPECT_EQ(requests[1].text, "Please Select Valid Channel!");
  EXPECT_EQ(requests[1].caption, "No Valid Channel");
  EXPECT_EQ(requests[1].type, UINT(MB_OK | MB_ICONINFORMATION));
  EXPECT_FALSE(run.doc.m_bCoverageValid || run.doc.m_bCoverageComputed || run.doc.m_bShowLegend);
  EXPECT_FALSE(run.panes.viewProgress.IsShown());
}

TEST(CoverageThread, ShortChannelsAreLeftOutWhateverTheAnswer) {
  for (int answer : {IDYES, IDNO}) {
    CoverageRun run;
    run.doc.m_bMergeData = FALSE;
    run.Add(0, 0, 150, 150, -35, -20, RGB(200, 0, 0));
    CAPInfo& shortOne = run.Add(0, 150, 150, 150, -35, -20, RGB(0, 0, 200));
    shortOne.m_LocalMeans.resize(20);
    shortOne.m_dFreq = 2437;
    shortOne.m_strName = "Hall";
    run.doc.m_dGridResX = run.doc.m_dGridResY = 3;
    platform::ModalScript script;
    script.OnDialog(CancelDialog).Answer(answer);
    ASSERT_EQ(run.Run(), 0u);
    const auto messages = script.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "No enough points for the following channel: \n 2437.000000: Hall \n \n Remove it in "
              "the processing?");
    EXPECT_EQ(run.doc.m_ApList[1].m_bSelected, answer == IDYES ? 0 : 1);
    EXPECT_EQ(run.panes.treeFilled, answer == IDYES ? 1 : 0);
    // Kept selected, the short channel still widens the plot area but adds
    // nothing to any node.
    EXPECT_EQ(run.doc.m_DataExtent.m_dLon, answer == IDYES ? 150 : 300);
    const size_t right = static_cast<size_t>(run.doc.m_nGridCols - 1) * run.doc.m_nGridRows;
    if (answer == IDNO) {
      EXPECT_EQ(run.doc.m_OverlayGrid[right], 0);
    }
  }
}

TEST(CoverageThread, CancelDropsTheContoursAndKeepsOlderPictures) {
  CoverageRun run;
  run.Add(0, 0, 150, 150, -35, -20, RGB(200, 0, 0));
  run.Add(0, 150, 150, 150, -35, -20, RGB(0, 0, 200)).m_LocalMeans.resize(20);
  auto* older = new QImage(3, 3, QImage::Format_RGB32);
  run.doc.m_pSnrBitmap = older;
  run.doc.m_PowerBands.resize(4);
  run.doc.m_bCoverageValid = run.doc.m_bCoverageComputed = TRUE;
  run.doc.m_bShowLegend = TRUE;
  // The tree is refilled after the progress dialog was reset: Cancel
  // pressed there is seen by the calculation.
  struct CancellingPanes : RecordingPanes {
    void FillChannelTree() override { viewProgress.m_bCancel = true; }
  } panes;
  run.doc.m_pPanes = &panes;
  platform::ModalScript script;
  script.OnDialog(CancelDialog).Answer(IDYES);
  EXPECT_EQ(run.Run(), 1u);
  EXPECT_FALSE(run.doc.m_bCoverageComputed);
  EXPECT_FALSE(run.doc.m_bCoverageValid);
  EXPECT_TRUE(run.doc.m_PowerBands.empty());
  EXPECT_EQ(run.doc.m_pSnrBitmap, older);
  EXPECT_FALSE(run.doc.m_bShowLegend);
  EXPECT_FALSE(panes.viewProgress.IsShown());
  EXPECT_GE(panes.viewInvalidated, 1);
}

TEST(CoverageThread, PlotAreaWithoutWidthIsRefused) {
  CoverageRun run;
  run.Add(0, 0, 150, 0, -35, -20, RGB(200, 0, 0));  // means on one line
  platform::ModalScript script;
  script.OnDialog(CancelDialog).Answer(IDOK);
  EXPECT_EQ(run.Run(), 0u);
  const auto messages = script.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("lie on one line"), std::string::npos);
  EXPECT_FALSE(run.doc.m_bCoverageComputed);
  EXPECT_TRUE(run.doc.m_PowerGrid.empty());
}

TEST(CoverageThread, ZeroCellSizeGivesTheFinestGrid) {
  CoverageRun run;
  run.Add(0, 0, 150, 150, -35, -20, RGB(200, 0, 0));
  run.doc.m_dGridResX = 0;   // never set: the quotient is infinite
  run.doc.m_dGridResY = -0.0;
  platform::ModalScript script;
  script.OnDialog(CancelDialog);
  ASSERT_EQ(run.Run(), 0u);
  EXPECT_EQ(run.doc.m_nGridCols, 400);
  EXPECT_EQ(run.doc.m_nGridRows, 50);
}

TEST(CoverageThread, UncoveredGroundTakesNoSignalToNoiseBand) {
  // Weak channels heard by many readings: their signal-to-noise values lie
  // below the -125 that marks uncovered nodes. The strip between the two
  // boxes (x 100..200) must stay free of bands all the same.
  CoverageRun run;
  run.Add(0, 0, 150, 100, -30, -50, RGB(200, 0, 0), 40);
  run.Add(0, 200, 150, 100, -30, -50, RGB(0, 0, 200), 40);
  run.doc.m_dGridResX = run.doc.m_dGridResY = 3;
  platform::ModalScript script;
  script.OnDialog(CancelDialog);
  ASSERT_EQ(run.Run(), 0u);
  ASSERT_LT(run.doc.m_dSnrMin, -125);
  // Rows of cells wholly above a level merge into one rectangle, so a band
  // may span the strip with no corner inside it.
  auto inGap = [](const CData_Area& a) {
    double lo = a.m_dX[0], hi = a.m_dX[0];
    for (int k = 1; k < a.m_nPoints; ++k) lo = std::min(lo, a.m_dX[k]), hi = std::max(hi, a.m_dX[k]);
    return lo < 190 && hi > 110;
  };
  for (const CData_Area& a : run.doc.m_SnrBands) ASSERT_FALSE(inGap(a));
  for (const CData_Area& a : run.doc.m_SnrContourLow) ASSERT_FALSE(inGap(a));
  EXPECT_FALSE(run.doc.m_SnrBands.empty());
}
