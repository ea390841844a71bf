#include "analyzer/document/contour.h"
#include "analyzer/document/plenvardoc.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "tests/support/testsupport.h"

namespace {

// A field sampled on a grid laid out as the contour code expects it.
struct Grid {
  int nx = 0;
  int ny = 0;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> v;  // node (i, j) at i * ny + j
  double At(int i, int j) const { return v[static_cast<size_t>(i) * ny + j]; }
};

Grid Sample(int nx, int ny, std::vector<double> x, std::vector<double> y,
            const std::function<double(double, double)>& f) {
  Grid g{nx, ny, std::move(x), std::move(y), {}};
  g.v.resize(static_cast<size_t>(nx) * ny);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) g.v[static_cast<size_t>(i) * ny + j] = f(g.x[i], g.y[j]);
  return g;
}

std::vector<double> Even(int n, double start, double step) {
  std::vector<double> p(n);
  for (int k = 0; k < n; ++k) p[k] = start + k * step;
  return p;
}

// Columns given as listed, column-major.
Grid Small(std::vector<double> x, std::vector<double> y, std::vector<double> v) {
  Grid g;
  g.nx = static_cast<int>(x.size());
  g.ny = static_cast<int>(y.size());
  g.x = std::move(x);
  g.y = std::move(y);
  g.v = std::move(v);
  return g;
}

struct Lines {
  std::vector<CData_Contour> segments;
  std::vector<CData_Pos> runs;
  int count = 0;
};

Lines TraceLines(const Grid& g, double z) {
  Lines out;
  out.count = TraceContourLines(g.v, g.nx, g.ny, g.x, g.y, z, {1, 2, 3}, out.segments, out.runs);
  return out;
}

struct Bands {
  std::vector<CData_Area> polygons;
  std::vector<CData_Pos> runs;
  int count = 0;
};

Bands FillBands(const Grid& g, double z) {
  Bands out;
  out.count = FillContourBands(g.v, g.nx, g.ny, g.x, g.y, z, {1, 2, 3}, out.polygons, out.runs);
  return out;
}

using Seg = std::array<double, 4>;  // x0, y0, x1, y1

Seg SegOf(const CData_Contour& c) { return {c.m_dX[0], c.m_dY[0], c.m_dX[1], c.m_dY[1]}; }

using Corners = std::vector<std::pair<double, double>>;

Corners CornersOf(const CData_Area& a) {
  Corners c;
  for (int k = 0; k < a.m_nPoints; ++k) c.emplace_back(a.m_dX[k], a.m_dY[k]);
  return c;
}

// ---------------------------------------------------------------------------
// Small grids whose results can be worked out by hand.

// Column 0 at 0, column 1 at 10, a tall cell: the level 5 runs up its middle.
const Grid kStep = Small({0, 1}, {0, 2}, {0, 0, 10, 10});

TEST(ContourLines, StepCellGivesTheTwoCentreSegments) {
  const Lines l = TraceLines(kStep, 5);
  ASSERT_EQ(l.count, 2);
  ASSERT_EQ(l.segments.size(), 2u);
  EXPECT_EQ(SegOf(l.segments[0]), (Seg{0.5, 1, 0.5, 0}));
  EXPECT_EQ(SegOf(l.segments[1]), (Seg{0.5, 1, 0.5, 2}));
  ASSERT_EQ(l.runs.size(), 1u);
  EXPECT_EQ(l.runs[0].m_nCount, 2);
  EXPECT_EQ((ContourColor{l.runs[0].m_nRed, l.runs[0].m_nGreen, l.runs[0].m_nBlue}),
            (ContourColor{1, 2, 3}));
}

TEST(ContourLines, CornersOnTheLevel) {
  struct Case {
    const char* what;
    std::vector<double> values;  // (0,0), (0,1), (1,0), (1,1) of a unit cell
    std::vector<Seg> expected;
  };
  const Case cases[] = {
      // Triangle m yields the side from corner m + 1 back to corner m.
      {"flat cell", {0, 0, 0, 0}, {{1, 0, 0, 0}, {1, 1, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}}},
      {"edge, rest below", {0, -1, 0, -1}, {{1, 0, 0, 0}}},
      {"edge, rest above", {0, 1, 0, 1}, {{1, 0, 0, 0}}},
      {"one corner touching", {0, 1, 1, 1}, {}},
      // The centre lies on the level too: each triangle beside the diagonal
      // gives its half, so the diagonal comes twice.
      {"diagonal", {0, -1, 1, 0},
       {{0, 0, 0.5, 0.5}, {0.5, 0.5, 1, 1}, {1, 1, 0.5, 0.5}, {0.5, 0.5, 0, 0}}},
  };
  for (const Case& c : cases) {
    const Lines l = TraceLines(Small({0, 1}, {0, 1}, c.values), 0);
    std::vector<Seg> got;
    for (const CData_Contour& s : l.segments) got.push_back(SegOf(s));
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(l.count, static_cast<int>(c.expected.size())) << c.what;
  }
}

TEST(ContourLines, LevelOutsideTheFieldAppendsAnEmptyRunAfterEarlierOnes) {
  const Grid g = Sample(5, 4, Even(5, 0, 1), Even(4, 0, 1), [](double x, double y) { return x + y; });
  for (double z : {-0.5, 7.5}) {
    Lines l;
    l.segments.resize(3);
    l.runs.resize(2);
    l.runs[1].m_nCount = 3;
    EXPECT_EQ(TraceContourLines(g.v, g.nx, g.ny, g.x, g.y, z, {}, l.segments, l.runs), 0);
    EXPECT_EQ(l.segments.size(), 3u);
    ASSERT_EQ(l.runs.size(), 3u);
    EXPECT_EQ(l.runs[1].m_nCount, 3);
    EXPECT_EQ(l.runs[2].m_nCount, 0);
  }
}

TEST(ContourLines, CellsAreWalkedRowByRowFromTheBottom) {
  // A plane rising along x: each cell row gives its own segments at x = 1.5,
  // so the segment y values must rise with the walk.
  const Grid g = Sample(4, 4, Even(4, 0, 1), Even(4, 0, 1), [](double x, double) { return x; });
  const Lines l = TraceLines(g, 1.5);
  ASSERT_EQ(l.count, 6);  // two per row, in the middle cell of each row
  for (int k = 0; k < l.count; ++k) {
    const Seg s = SegOf(l.segments[k]);
    EXPECT_DOUBLE_EQ(s[0], 1.5);
    EXPECT_DOUBLE_EQ(s[2], 1.5);
    EXPECT_GE(std::min(s[1], s[3]), k / 2) << k;
    EXPECT_LE(std::max(s[1], s[3]), k / 2 + 1) << k;
  }
}

TEST(ContourBands, StepCellGivesTheWorkedPolygons) {
  const Bands b = FillBands(kStep, 5);
  ASSERT_EQ(b.count, 3);
  ASSERT_EQ(b.polygons.size(), 3u);
  EXPECT_EQ(CornersOf(b.polygons[0]), (Corners{{0.5, 1}, {0.5, 0}, {1, 0}}));
  EXPECT_EQ(CornersOf(b.polygons[1]), (Corners{{1, 0}, {0.5, 1}, {1, 2}}));
  EXPECT_EQ(CornersOf(b.polygons[2]), (Corners{{1, 2}, {0.5, 1}, {0.5, 2}}));
  for (const CData_Area& a : b.polygons) {
    EXPECT_EQ(a.m_dX[3], 0);
    EXPECT_EQ(a.m_dY[3], 0);
  }
  ASSERT_EQ(b.runs.size(), 1u);
  EXPECT_EQ(b.runs[0].m_nCount, 3);
}

TEST(ContourBands, LevelBelowTheFieldGivesOneRectanglePerRow) {
  const Grid g = Sample(6, 4, {0, 1, 3, 4, 7, 8}, {10, 11, 13, 14},
                        [](double x, double y) { return x * y; });
  const Bands b = FillBands(g, -1);
  ASSERT_EQ(b.count, 3);
  ASSERT_EQ(b.runs.back().m_nCount, 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(CornersOf(b.polygons[j]),
              (Corners{{0, g.y[j]}, {0, g.y[j + 1]}, {8, g.y[j + 1]}, {8, g.y[j]}}))
        << j;
  }
  EXPECT_EQ(FillBands(g, 1000).count, 0);
  EXPECT_TRUE(FillBands(g, 1000).polygons.empty());
}

TEST(ContourBands, CellTouchingTheLevelIsSplitAndStopsTheRowMerge) {
  // Row of four cells; node (2, 0) lies on the level, so the two middle
  // cells have their smallest corner on it.
  const Grid g = Small({0, 1, 2, 3, 4}, {0, 1}, {5, 5, 5, 5, 2, 5, 5, 5, 5, 5});
  const Bands b = FillBands(g, 2);
  // Rectangle, eight whole triangles, a new rectangle.
  ASSERT_EQ(b.count, 10);
  EXPECT_EQ(CornersOf(b.polygons[0]), (Corners{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
  EXPECT_EQ(CornersOf(b.polygons[1]), (Corners{{1, 0}, {1.5, 0.5}, {2, 0}}));
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(b.polygons[k].m_nPoints, 3) << k;
  EXPECT_EQ(CornersOf(b.polygons[9]), (Corners{{3, 0}, {3, 1}, {4, 1}, {4, 0}}));
}

TEST(Contour, MissingNodesLeaveTheirCellsOut) {
  Grid g = Sample(4, 3, Even(4, 0, 1), Even(3, 0, 1), [](double x, double y) { return x + y; });
  g.v[1 * 3 + 1] = std::nan("");  // node (1, 1): every cell of column 0 and 1 touches it
  const Lines l = TraceLines(g, 2.5);
  const Bands b = FillBands(g, 0.5);
  for (const CData_Contour& c : l.segments)
    for (double d : SegOf(c)) EXPECT_FALSE(std::isnan(d));
  for (const CData_Area& a : b.polygons) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_FALSE(std::isnan(a.m_dX[k]));
      EXPECT_GE(a.m_dX[k], 0);
    }
  }
  // Only the cells of the last column, x 2..3, are left.
  for (const CData_Area& a : b.polygons) EXPECT_GE(*std::min_element(a.m_dX, a.m_dX + a.m_nPoints), 2);
  EXPECT_GT(b.count, 0);
}

TEST(Contour, ShortOrTooSmallGridsGiveEmptyRuns) {
  const std::vector<double> v{1, 2, 3};
  const std::vector<double> p{0, 1};
  std::vector<CData_Contour> segments;
  std::vector<CData_Area> polygons;
  std::vector<CData_Pos> runs;
  EXPECT_EQ(TraceContourLines(v, 2, 2, p, p, 1.5, {}, segments, runs), 0);  // 3 of 4 values
  EXPECT_EQ(FillContourBands(v, 2, 2, p, p, 0, {}, polygons, runs), 0);
  EXPECT_EQ(TraceContourLines(v, 1, 3, p, v, 1.5, {}, segments, runs), 0);  // no cell
  EXPECT_TRUE(segments.empty());
  EXPECT_TRUE(polygons.empty());
  EXPECT_EQ(runs.size(), 3u);
}

// ---------------------------------------------------------------------------
// Run colours.

TEST(LevelColor, RunsFromDarkBlueToLightYellow) {
  struct Case {
    double z, lo, hi;
    ContourColor expected;
  };
  const Case cases[] = {
      {-120, -120, 0, {0, 0, 127}},    // hue 240, full saturation, value 0.5
      {0, -120, 0, {255, 255, 127}},   // hue 60, half saturation, value 1
      {4.5, 0, 9, {47, 191, 119}},     // hue 150, s 0.75, v 0.75
      {10, 10, 10, {255, 255, 127}},   // no width: the top colour at the top ...
      {9, 10, 10, {0, 0, 127}},        // ... and the bottom colour below it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelColor(c.z, c.lo, c.hi), c.expected) << c.z << " in " << c.lo << ".." << c.hi;
  }
}

TEST(LevelColor, LevelsOutsideTheRangeKeepByteComponents) {
  for (double z : {-1e308, -500.0, -121.0, 1.0, 60.0, 1e308, HUGE_VAL, -HUGE_VAL}) {
    const ContourColor c = LevelColor(z, -120, 0);
    for (int32_t component : {c.m_nRed, c.m_nGreen, c.m_nBlue}) {
      EXPECT_GE(component, 0) << z;
      EXPECT_LE(component, 255) << z;
    }
  }
}

TEST(DocumentContours, AppendToTheWorkListsInTheColourOfTheMetricOnDisplay) {
  struct Case {
    int metric;
    double z;
    ContourColor expected;
  };
  const Case cases[] = {
      {1, -120, {0, 0, 127}},    // bottom of the power range
      {1, 0, {255, 255, 127}},   // top of it
      {2, 30, {255, 255, 127}},  // top of the signal-to-noise range 10..30
      {3, 4.5, {47, 191, 119}},  // the middle of 0..9 covering channels
  };
  for (const Case& c : cases) {
    CPlenvarDoc doc;
    doc.m_dPowerMin = -120;
    doc.m_dPowerMax = 0;
    doc.m_dSnrMin = 10;
    doc.m_dSnrMax = 30;
    doc.m_nGraphType = c.metric;
    // The step cell scaled so that the level lies half-way up it.
    const std::vector<double> grid{c.z - 1, c.z - 1, c.z + 1, c.z + 1};
    EXPECT_EQ(doc.ContourLines(grid, 2, 2, kStep.x, kStep.y, c.z), 2);
    doc.ContourBands(grid, 2, 2, kStep.x, kStep.y, c.z);
    EXPECT_EQ(doc.m_WorkContourLines.size(), 2u);
    EXPECT_EQ(doc.m_WorkBands.size(), 3u);
    ASSERT_EQ(doc.m_WorkContourLineIndex.size(), 1u);
    ASSERT_EQ(doc.m_WorkBandIndex.size(), 1u);
    for (const CData_Pos& run : {doc.m_WorkContourLineIndex[0], doc.m_WorkBandIndex[0]}) {
      EXPECT_EQ((ContourColor{run.m_nRed, run.m_nGreen, run.m_nBlue}), c.expected) << c.metric;
    }
    EXPECT_EQ(doc.m_WorkBandIndex[0].m_nCount, 3);
  }
}

TEST(DocumentContours, RangeWithoutWidthGivesADefinedColour) {
  CPlenvarDoc doc;
  doc.m_nGraphType = 1;
  doc.m_dPowerMin = doc.m_dPowerMax = -80;
  const std::vector<double> grid{-81, -81, -79, -79};
  doc.ContourLines(grid, 2, 2, kStep.x, kStep.y, -80);
  doc.ContourLines(grid, 2, 2, kStep.x, kStep.y, -80.5);
  const CData_Pos& top = doc.m_WorkContourLineIndex[0];
  const CData_Pos& below = doc.m_WorkContourLineIndex[1];
  EXPECT_EQ((ContourColor{top.m_nRed, top.m_nGreen, top.m_nBlue}), (ContourColor{255, 255, 127}));
  EXPECT_EQ((ContourColor{below.m_nRed, below.m_nGreen, below.m_nBlue}), (ContourColor{0, 0, 127}));
}

// ---------------------------------------------------------------------------
// Fields shared by the checks against an independent tracer and against the
// exact superlevel area.

struct Field {
  const char* name;
  std::function<double(double, double)> f;
  bool linear;
};

// Grid of 23 x 19 nodes of 2.5 m from (1000, -500): square cells, as the
// ASCII grid format needs, and unequal sides so that a swapped axis shows.
constexpr int kNx = 23;
constexpr int kNy = 19;
constexpr double kX0 = 1000;
constexpr double kY0 = -500;
constexpr double kCell = 2.5;

std::vector<Field> Fields() {
  const double cx = kX0 + 27.3;
  const double cy = kY0 + 21.1;
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::array<double, 4>> waves;
  for (int k = 0; k < 4; ++k) waves.push_back({u(rng) * 0.3, u(rng) * 0.3, u(rng) * 6, 1 + u(rng)});
  return {
      {"plane", [](double x, double y) { return 0.37 * (x - kX0) - 0.81 * (y - kY0) + 3.1; }, true},
      {"cone",
       [=](double x, double y) { return std::hypot(x - cx, y - cy); }, false},
      {"saddle", [=](double x, double y) { return (x - cx) * (y - cy) / 40; }, false},
      {"waves",
       [=](double x, double y) {
         double s = 0;
         for (const auto& w : waves) s += w[3] * std::sin(w[0] * (x - kX0) + w[1] * (y - kY0) + w[2]);
         return s;
       },
       false},
  };
}

Grid FieldGrid(const Field& field) {
  return Sample(kNx, kNy, Even(kNx, kX0, kCell), Even(kNy, kY0, kCell), field.f);
}

// Levels spread over the field's range, none on a node value. The contour
// tool reads its levels to six decimals, so they are rounded to those.
std::vector<double> LevelsOf(const Grid& g, int n) {
  const auto [lo, hi] = std::minmax_element(g.v.begin(), g.v.end());
  std::vector<double> levels;
  for (int k = 1; k <= n; ++k) {
    const double z = std::round((*lo + (*hi - *lo) * (k - 0.5 + 0.01 * M_SQRT2) / n) * 1e6) / 1e6;
    EXPECT_EQ(std::find(g.v.begin(), g.v.end(), z), g.v.end()) << z;
    levels.push_back(z);
  }
  return levels;
}

std::string Number(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

using Polyline = std::vector<std::pair<double, double>>;

// Runs the GDAL contour tool over the grid (node values at cell centres of
// the raster) and returns its polylines per level.
std::map<double, std::vector<Polyline>> ReferenceContours(const Grid& g,
                                                           const std::vector<double>& levels) {
  testsupport::TempDir dir;
  const std::string in = dir.Path("field.asc");
  const std::string out = dir.Path("contours.geojson");
  std::string text = "ncols " + std::to_string(g.nx) + "\nnrows " + std::to_string(g.ny) +
                     "\nxllcenter " + Number(g.x[0]) + "\nyllcenter " + Number(g.y[0]) +
                     "\ncellsize " + Number(g.x[1] - g.x[0]) + "\n";
  // The raster's first row is the top one.
  for (int j = g.ny - 1; j >= 0; --j) {
    for (int i = 0; i < g.nx; ++i) text += Number(g.At(i, j)) + (i + 1 < g.nx ? " " : "\n");
  }
  QFile file(QString::fromStdString(in));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
  file.close();

  std::vector<std::string> args{"--config", "AAIGRID_DATATYPE", "Float64", "-q", "-a", "elev",
                                "-f", "GeoJSON", "-lco", "COORDINATE_PRECISION=15", "-fl"};
  for (double z : levels) args.push_back(Number(z));
  args.push_back(in);
  args.push_back(out);
  testsupport::RunTool("gdal_contour", args);

  QFile result(QString::fromStdString(out));
  EXPECT_TRUE(result.open(QIODevice::ReadOnly));
  const QJsonDocument doc = QJsonDocument::fromJson(result.readAll());
  std::map<double, std::vector<Polyline>> lines;
  for (const QJsonValue& feature : doc.object()["features"].toArray()) {
    const double elev = feature["properties"]["elev"].toDouble();
    // The attribute is written rounded: take the nearest level asked for.
    double level = levels.front();
    for (double z : levels)
      if (std::abs(z - elev) < std::abs(level - elev)) level = z;
    Polyline line;
    for (const QJsonValue& p : feature["geometry"]["coordinates"].toArray())
      line.emplace_back(p[0].toDouble(), p[1].toDouble());
    lines[level].push_back(std::move(line));
  }
  return lines;
}

double PointSegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

double DistanceToLines(double px, double py, const std::vector<Polyline>& lines) {
  double best = INFINITY;
  for (const Polyline& l : lines) {
    if (l.size() == 1) best = std::min(best, std::hypot(px - l[0].first, py - l[0].second));
    for (size_t k = 1; k < l.size(); ++k)
      best = std::min(best, PointSegmentDistance(px, py, l[k - 1].first, l[k - 1].second,
                                                 l[k].first, l[k].second));
  }
  return best;
}

double DistanceToSegments(double px, double py, const std::vector<CData_Contour>& segments,
                          size_t first, size_t count) {
  double best = INFINITY;
  for (size_t k = first; k < first + count; ++k) {
    const CData_Contour& s = segments[k];
    best = std::min(best, PointSegmentDistance(px, py, s.m_dX[0], s.m_dY[0], s.m_dX[1], s.m_dY[1]));
  }
  return best;
}

TEST(ContourLines, LieOnTheLinesOfAnIndependentTracer) {
  for (const Field& field : Fields()) {
    SCOPED_TRACE(field.name);
    const Grid g = FieldGrid(field);
    const std::vector<double> levels = LevelsOf(g, 7);
    const auto reference = ReferenceContours(g, levels);
    // On a linear field both tracers find the exact line; elsewhere they
    // interpolate differently inside a cell, never by more than the cell.
    const double tolerance = field.linear ? 1e-9 * kCell : kCell * M_SQRT2;

    std::vector<CData_Contour> segments;
    std::vector<CData_Pos> runs;
    for (double z : levels) TraceContourLines(g.v, g.nx, g.ny, g.x, g.y, z, {}, segments, runs);
    ASSERT_EQ(runs.size(), levels.size());

    size_t first = 0;
    for (size_t k = 0; k < levels.size(); ++k) {
      const double z = levels[k];
      const size_t count = static_cast<size_t>(runs[k].m_nCount);
      const auto found = reference.find(z);
      ASSERT_NE(found, reference.end()) << "no reference line at " << z;
      ASSERT_GT(count, 0u) << z;
      double worst = 0;
      for (size_t s = first; s < first + count; ++s)
        for (int e = 0; e < 2; ++e)
          worst = std::max(worst, DistanceToLines(segments[s].m_dX[e], segments[s].m_dY[e], found->second));
      EXPECT_LE(worst, tolerance) << "level " << z;

      // And no stretch of the reference line inside the grid is missing.
      double missing = 0;
      for (const Polyline& l : found->second) {
        for (const auto& [px, py] : l) {
          if (px < g.x.front() || px > g.x.back() || py < g.y.front() || py > g.y.back()) continue;
          missing = std::max(missing, DistanceToSegments(px, py, segments, first, count));
        }
      }
      EXPECT_LE(missing, tolerance) << "level " << z;
      first += count;
    }
    EXPECT_EQ(first, segments.size());
  }
}

// ---------------------------------------------------------------------------
// Bands against the exact area of the superlevel set of the field that is
// linear on each of the four triangles of every cell.

// Fraction of a triangle's area where the linear function with the given
// corner values is at or above z.
double FractionAtOrAbove(double a, double b, double c, double z) {
  double f[3] = {a, b, c};
  std::sort(f, f + 3);
  if (z <= f[0]) return 1;
  if (z > f[2]) return 0;
  if (z <= f[1]) return 1 - (z - f[0]) * (z - f[0]) / ((f[1] - f[0]) * (f[2] - f[0]));
  return (f[2] - z) * (f[2] - z) / ((f[2] - f[0]) * (f[2] - f[1]));
}

struct Tri {
  double x[3], y[3], v[3];
};

// The four triangles of cell (i, j): corner m, centre, corner m + 1.
std::array<Tri, 4> Triangles(const Grid& g, int i, int j) {
  const double cx[4] = {g.x[i], g.x[i + 1], g.x[i + 1], g.x[i]};
  const double cy[4] = {g.y[j], g.y[j], g.y[j + 1], g.y[j + 1]};
  const double cv[4] = {g.At(i, j), g.At(i + 1, j), g.At(i + 1, j + 1), g.At(i, j + 1)};
  const double mx = (cx[0] + cx[1]) / 2, my = (cy[0] + cy[2]) / 2;
  const double mv = (cv[0] + cv[1] + cv[2] + cv[3]) / 4;
  std::array<Tri, 4> t;
  for (int m = 0; m < 4; ++m) {
    const int n = (m + 1) % 4;
    t[m] = {{cx[m], mx, cx[n]}, {cy[m], my, cy[n]}, {cv[m], mv, cv[n]}};
  }
  return t;
}

double TriArea(const Tri& t) {
  return std::abs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) / 2;
}

double ExactAreaAtOrAbove(const Grid& g, double z) {
  double area = 0;
  for (int i = 0; i + 1 < g.nx; ++i)
    for (int j = 0; j + 1 < g.ny; ++j)
      for (const Tri& t : Triangles(g, i, j)) area += TriArea(t) * FractionAtOrAbove(t.v[0], t.v[1], t.v[2], z);
  return area;
}

// The piecewise-linear field at a point inside the grid.
double FieldAt(const Grid& g, double px, double py) {
  const int i = std::clamp(static_cast<int>(std::upper_bound(g.x.begin(), g.x.end(), px) - g.x.begin()) - 1, 0, g.nx - 2);
  const int j = std::clamp(static_cast<int>(std::upper_bound(g.y.begin(), g.y.end(), py) - g.y.begin()) - 1, 0, g.ny - 2);
  for (const Tri& t : Triangles(g, i, j)) {
    const double d = (t.y[1] - t.y[2]) * (t.x[0] - t.x[2]) + (t.x[2] - t.x[1]) * (t.y[0] - t.y[2]);
    const double l0 = ((t.y[1] - t.y[2]) * (px - t.x[2]) + (t.x[2] - t.x[1]) * (py - t.y[2])) / d;
    const double l1 = ((t.y[2] - t.y[0]) * (px - t.x[2]) + (t.x[0] - t.x[2]) * (py - t.y[2])) / d;
    const double l2 = 1 - l0 - l1;
    if (l0 >= -1e-12 && l1 >= -1e-12 && l2 >= -1e-12) return l0 * t.v[0] + l1 * t.v[1] + l2 * t.v[2];
  }
  ADD_FAILURE() << "no triangle holds " << px << ", " << py;
  return NAN;
}

double PolygonArea(const CData_Area& a) {
  double s = 0;
  for (int k = 0; k < a.m_nPoints; ++k) {
    const int n = (k + 1) % a.m_nPoints;
    s += a.m_dX[k] * a.m_dY[n] - a.m_dX[n] * a.m_dY[k];
  }
  return std::abs(s) / 2;
}

bool InPolygon(const CData_Area& a, double px, double py) {
  bool inside = false;
  for (int k = 0, l = a.m_nPoints - 1; k < a.m_nPoints; l = k++) {
    if ((a.m_dY[k] > py) != (a.m_dY[l] > py) &&
        px < (a.m_dX[l] - a.m_dX[k]) * (py - a.m_dY[k]) / (a.m_dY[l] - a.m_dY[k]) + a.m_dX[k])
      inside = !inside;
  }
  return inside;
}

TEST(ContourLines, EndpointsLieOnTheLevelOfTheCellTriangleField) {
  // The independent tracer interpolates inside a cell in its own way; this
  // pins the lines to the field that the bands cover.
  for (const Field& field : Fields()) {
    SCOPED_TRACE(field.name);
    const Grid g = FieldGrid(field);
    for (double z : LevelsOf(g, 7)) {
      const Lines l = TraceLines(g, z);
      double worst = 0;
      for (const CData_Contour& c : l.segments)
        for (int e = 0; e < 2; ++e) worst = std::max(worst, std::abs(FieldAt(g, c.m_dX[e], c.m_dY[e]) - z));
      EXPECT_LE(worst, 1e-9 * (1 + std::abs(z))) << "level " << z;
    }
  }
}

TEST(ContourBands, CoverExactlyTheAreaAtOrAboveTheLevel) {
  std::vector<Field> fields = Fields();
  // Integer steps put many nodes, centres and whole triangles exactly on the
  // levels, and give flat plateaus wholly above them.
  fields.push_back({"terraces",
                    [](double x, double y) {
                      return std::round(2.2 * std::sin((x - kX0) / 9) + 1.7 * std::cos((y - kY0) / 7));
                    },
                    false});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(0.05, 0.95);
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    // Uneven spacing: the bands take any ascending positions.
    std::vector<double> x{kX0}, y{kY0};
    for (int k = 1; k < kNx; ++k) x.push_back(x.back() + kCell * (0.5 + jitter(rng)));
    for (int k = 1; k < kNy; ++k) y.push_back(y.back() + kCell * (0.5 + jitter(rng)));
    const Grid g = Sample(kNx, kNy, x, y, field.f);
    const double plot = (x.back() - x.front()) * (y.back() - y.front());

    std::vector<double> levels = LevelsOf(g, 5);
    if (std::string(field.name) == "terraces") levels = {-3, -1, 0, 1, 2};
    for (double z : levels) {
      const Bands b = FillBands(g, z);
      ASSERT_EQ(b.runs.size(), 1u);
      ASSERT_EQ(b.runs[0].m_nCount, static_cast<int>(b.polygons.size()));

      double area = 0;
      for (const CData_Area& a : b.polygons) {
        ASSERT_TRUE(a.m_nPoints == 3 || a.m_nPoints == 4);
        area += PolygonArea(a);
      }
      EXPECT_NEAR(area, ExactAreaAtOrAbove(g, z), 1e-6 * plot) << "level " << z;

      // Equal areas could hide an overlap next to a gap: sample the union
      // directly. Polygons are bucketed by the cells their boxes touch.
      std::vector<std::vector<size_t>> buckets(static_cast<size_t>(kNx) * kNy);
      auto cellOf = [](const std::vector<double>& p, double v) {
        return std::clamp(static_cast<int>(std::upper_bound(p.begin(), p.end(), v) - p.begin()) - 1, 0,
                          static_cast<int>(p.size()) - 2);
      };
      for (size_t k = 0; k < b.polygons.size(); ++k) {
        const CData_Area& a = b.polygons[k];
        const auto [x0, x1] = std::minmax_element(a.m_dX, a.m_dX + a.m_nPoints);
        const auto [y0, y1] = std::minmax_element(a.m_dY, a.m_dY + a.m_nPoints);
        for (int i = cellOf(x, *x0); i <= cellOf(x, *x1); ++i)
          for (int j = cellOf(y, *y0); j <= cellOf(y, *y1); ++j) buckets[static_cast<size_t>(i) * kNy + j].push_back(k);
      }
      int wrong = 0;
      for (int s = 0; s < 150; ++s) {
        for (int t = 0; t < 120; ++t) {
          const double px = x.front() + (x.back() - x.front()) * (s + 0.37) / 150;
          const double py = y.front() + (y.back() - y.front()) * (t + 0.61) / 120;
          const double v = FieldAt(g, px, py);
          if (std::abs(v - z) < 1e-9) continue;  // on the boundary
          bool covered = false;
          for (size_t k : buckets[static_cast<size_t>(cellOf(x, px)) * kNy + cellOf(y, py)])
            covered = covered || InPolygon(b.polygons[k], px, py);
          if (covered != (v > z)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "level " << z;
    }
  }
}

TEST(ContourBands, EveryTriangleWithAVertexOnTheLevelCoversItsPartAtOrAbove) {
  // Triangle 1 of a unit cell, corner (0, 0) = A, centre = M, corner (1, 0)
  // = B, at level 0 with A, M and B each 2, 1 or 0 away from it on either
  // side (the other two corners set so that the centre mean comes out at M).
  // The part at or above the level is worked out from the three values
  // alone, and the triangle's polygon must be exactly that part.
  for (int a = -1; a <= 1; ++a) {
    for (int m = -1; m <= 1; ++m) {
      for (int b = -1; b <= 1; ++b) {
        if (a != 0 && m != 0 && b != 0) continue;
        const double vA = 2 * a, vM = m, vB = 2 * b, other = 2 * m - a - b;
        SCOPED_TRACE(testing::Message() << "A " << vA << ", M " << vM << ", B " << vB);
        const Grid g = Small({0, 1}, {0, 1}, {vA, other, vB, other});
        const Bands bands = FillBands(g, 0);
        // The linear field of triangle 1 at (x, y): A (1 - x - y) + B (x - y) + M 2y.
        auto field = [&](double x, double y) { return vA * (1 - x - y) + vB * (x - y) + vM * 2 * y; };
        std::vector<CData_Area> mine;
        for (const CData_Area& p : bands.polygons) {
          double cx = 0, cy = 0;
          for (int k = 0; k < p.m_nPoints; ++k) cx += p.m_dX[k] / p.m_nPoints, cy += p.m_dY[k] / p.m_nPoints;
          if (cy < cx && cy < 1 - cx) mine.push_back(p);
        }
        const double part = 0.25 * FractionAtOrAbove(vA, vM, vB, 0);
        ASSERT_EQ(mine.size(), part > 0 ? 1u : 0u);
        if (part == 0) continue;
        EXPECT_DOUBLE_EQ(PolygonArea(mine[0]), part);
        for (int k = 0; k < mine[0].m_nPoints; ++k) EXPECT_GE(field(mine[0].m_dX[k], mine[0].m_dY[k]), -1e-12) << k;
      }
    }
  }
}

}  // namespace
