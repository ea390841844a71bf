#include "analyzer/document/contour.h"

#include <algorithm>
#include <cmath>

#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/metric.h"
#include "analyzer/document/plenvardoc.h"

namespace {

// The side of the level a vertex lies on, as an index into the case tables.
enum Side : uint8_t { kBelow, kOn, kAbove };

// A corner or the centre of a cell, its height above the level and the side
// of the level it lies on.
struct Vertex {
  double x = 0;
  double y = 0;
  double h = 0;
  Side s = kOn;
};

struct Point {
  double x;
  double y;
};

Point Cross(const Vertex& p, const Vertex& q) {
  const double d = q.h - p.h;
  return {(q.h * p.x - p.h * q.x) / d, (q.h * p.y - p.h * q.y) / d};
}

Point At(const Vertex& v) { return {v.x, v.y}; }

bool GridFits(std::span<const double> grid, int nx, int ny, std::span<const double> x,
              std::span<const double> y) {
  if (nx < 2 || ny < 2) return false;
  return grid.size() >= static_cast<size_t>(nx) * static_cast<size_t>(ny) &&
         x.size() >= static_cast<size_t>(nx) && y.size() >= static_cast<size_t>(ny);
}

// The corner values of cell (i, j), counter-clockwise from (i, j), with
// their least and greatest. False for a cell with a missing (NaN) corner.
struct CellCorners {
  double d[4];
  double dmin, dmax;
};

bool LoadCorners(std::span<const double> grid, int ny, int i, int j, CellCorners& c) {
  const size_t base = static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j);
  c.d[0] = grid[base];
  c.d[1] = grid[base + static_cast<size_t>(ny)];
  c.d[2] = grid[base + static_cast<size_t>(ny) + 1];
  c.d[3] = grid[base + 1];
  if (std::isnan(c.d[0]) || std::isnan(c.d[1]) || std::isnan(c.d[2]) || std::isnan(c.d[3])) return false;
  c.dmin = std::min(std::min(c.d[0], c.d[1]), std::min(c.d[2], c.d[3]));
  c.dmax = std::max(std::max(c.d[0], c.d[1]), std::max(c.d[2], c.d[3]));
  return true;
}

// The cell's vertices against level z: v[1..4] the corners, v[0] the
// centre. Only cells the level passes through need them.
void LoadVertices(std::span<const double> x, std::span<const double> y, int i, int j, const CellCorners& c,
                  double z, Vertex (&v)[5]) {
  v[1] = {x[i], y[j], c.d[0] - z, kOn};
  v[2] = {x[i + 1], y[j], c.d[1] - z, kOn};
  v[3] = {x[i + 1], y[j + 1], c.d[2] - z, kOn};
  v[4] = {x[i], y[j + 1], c.d[3] - z, kOn};
  v[0] = {(x[i] + x[i + 1]) * 0.5, (y[j] + y[j + 1]) * 0.5,
          (v[1].h + v[2].h + v[3].h + v[4].h) * 0.25, kOn};
  for (Vertex& w : v) w.s = w.h > 0 ? kAbove : (w.h < 0 ? kBelow : kOn);
}

// The segment of a triangle (m1, m2, m3) where the level crosses it.
enum LineCase : uint8_t {
  kNoLine,
  kSideM1M2,  // two vertices on the level: the side joining them
  kSideM2M3,
  kSideM3M1,
  kM1ToCrossM2M3,  // one vertex on the level, the other two on either side
  kM2ToCrossM3M1,
  kM3ToCrossM1M2,
  kCrossM1M2ToCrossM2M3,  // one vertex alone on its side of the level
  kCrossM2M3ToCrossM3M1,
  kCrossM3M1ToCrossM1M2,
};

// The line case follows from the sides alone:
// - all three on the level (a flat triangle): the side m3-m1. m1 and m3 are
//   corners of the cell and m2 its centre, so a cell lying flat on the level
//   is outlined by its four sides and none of its inner diagonals;
// - two on the level: the side joining them;
// - one on the level: from it to the crossing of the opposite side when the
//   other two lie on either side of the level, else nothing (a touch);
// - none on the level: between the two crossings around the vertex that is
//   alone on its side, or nothing when all three lie on one side.
constexpr LineCase LineCaseOf(Side s1, Side s2, Side s3) {
  const int on = (s1 == kOn) + (s2 == kOn) + (s3 == kOn);
  if (on == 3) return kSideM3M1;
  if (on == 2) return s3 != kOn ? kSideM1M2 : (s1 != kOn ? kSideM2M3 : kSideM3M1);
  if (on == 1) {
    if (s1 == kOn) return s2 != s3 ? kM1ToCrossM2M3 : kNoLine;
    if (s2 == kOn) return s3 != s1 ? kM2ToCrossM3M1 : kNoLine;
    return s1 != s2 ? kM3ToCrossM1M2 : kNoLine;
  }
  if (s1 == s2 && s2 == s3) return kNoLine;
  if (s1 == s3) return kCrossM1M2ToCrossM2M3;  // m2 alone
  if (s1 == s2) return kCrossM2M3ToCrossM3M1;  // m3 alone
  return kCrossM3M1ToCrossM1M2;                // m1 alone
}

struct LineTable {
  LineCase at[3][3][3] = {};
  constexpr LineTable() {
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c)
          at[a][b][c] = LineCaseOf(static_cast<Side>(a), static_cast<Side>(b), static_cast<Side>(c));
  }
};
constexpr LineTable kLineCases;

// The part of a triangle (A, M, B) at or above the level, as corners in
// drawing order. X_PQ is where the level crosses the side P-Q.
enum BandCase : uint8_t {
  kNoBand,
  kWhole,     // A, M, B
  kAXmbB,     // A, X_MB, B
  kAMXmb,     // A, M, X_MB
  kXmbXabB,   // X_MB, X_AB, B
  kMXabB,     // M, X_AB, B
  kXamMXmb,   // X_AM, M, X_MB
  kBXamM,     // B, X_AM, M
  kXabXamMB,  // X_AB, X_AM, M, B
  kXabXamA,   // X_AB, X_AM, A
  kAXamB,     // A, X_AM, B
  kAXamXmbB,  // A, X_AM, X_MB, B
  kAMXab,     // A, M, X_AB
  kAMXmbXab,  // A, M, X_MB, X_AB
};

struct BandRow {
  Side a, m, b;
  BandCase band;
};

// One row per combination of sides. The corner orders are those the stored
// bands have always had (their turning sense varies from case to case), so
// they are listed rather than derived. Corners on the level count as inside
// and a part without area gives no polygon; a triangle lying flat on the
// level (all three on it) is covered whole, so the band of a level includes
// ground that sits exactly at it.
constexpr BandRow kBandRows[] = {
    // A       M        B
    {kBelow, kBelow, kBelow, kNoBand},
    {kBelow, kBelow, kOn, kNoBand},       // B touches the level
    {kBelow, kBelow, kAbove, kXmbXabB},   // B alone above
    {kBelow, kOn, kBelow, kNoBand},       // M touches the level
    {kBelow, kOn, kOn, kNoBand},          // side M-B on the level: no area
    {kBelow, kOn, kAbove, kMXabB},
    {kBelow, kAbove, kBelow, kXamMXmb},   // M alone above
    {kBelow, kAbove, kOn, kBXamM},
    {kBelow, kAbove, kAbove, kXabXamMB},  // A alone below
    {kOn, kBelow, kBelow, kNoBand},       // A touches the level
    {kOn, kBelow, kOn, kNoBand},          // side B-A on the level: no area
    {kOn, kBelow, kAbove, kAXmbB},
    {kOn, kOn, kBelow, kNoBand},          // side A-M on the level: no area
    {kOn, kOn, kOn, kWhole},              // flat on the level
    {kOn, kOn, kAbove, kWhole},
    {kOn, kAbove, kBelow, kAMXmb},
    {kOn, kAbove, kOn, kWhole},
    {kOn, kAbove, kAbove, kWhole},
    {kAbove, kBelow, kBelow, kXabXamA},   // A alone above
    {kAbove, kBelow, kOn, kAXamB},
    {kAbove, kBelow, kAbove, kAXamXmbB},  // M alone below
    {kAbove, kOn, kBelow, kAMXab},
    {kAbove, kOn, kOn, kWhole},
    {kAbove, kOn, kAbove, kWhole},
    {kAbove, kAbove, kBelow, kAMXmbXab},  // B alone below
    {kAbove, kAbove, kOn, kWhole},
    {kAbove, kAbove, kAbove, kWhole},
};

struct BandTable {
  BandCase at[3][3][3] = {};
  constexpr BandTable() {
    for (const BandRow& row : kBandRows) at[row.a][row.m][row.b] = row.band;
  }
};
constexpr BandTable kBandCases;

// Every combination of sides stands once, in order, so none is missing.
constexpr bool BandRowsComplete() {
  int k = 0;
  for (const BandRow& row : kBandRows)
    if (row.a * 9 + row.m * 3 + row.b != k++) return false;
  return k == 27;
}
static_assert(BandRowsComplete());

void AppendSegment(std::vector<CData_Contour>& out, Point a, Point b) {
  CData_Contour c;
  c.m_dX[0] = a.x;
  c.m_dY[0] = a.y;
  c.m_dX[1] = b.x;
  c.m_dY[1] = b.y;
  out.push_back(c);
}

void AppendPolygon(std::vector<CData_Area>& out, std::initializer_list<Point> corners) {
  CData_Area a;
  int k = 0;
  for (const Point& p : corners) {
    a.m_dX[k] = p.x;
    a.m_dY[k] = p.y;
    ++k;
  }
  a.m_nPoints = k;
  out.push_back(a);
}

void AppendRun(std::vector<CData_Pos>& runs, int count, const ContourColor& colour) {
  CData_Pos run;
  run.m_nCount = count;
  run.m_nRed = colour.m_nRed;
  run.m_nGreen = colour.m_nGreen;
  run.m_nBlue = colour.m_nBlue;
  runs.push_back(run);
}

// A colour fraction as a 0..255 component, truncated.
int32_t Component(float fraction) {
  const double c = static_cast<double>(fraction) * 255.0;
  if (!(c > 0)) return 0;
  if (c >= 255) return 255;
  return static_cast<int32_t>(c);
}

}  // namespace

ContourColor LevelColor(double z, double lo, double hi) {
  double t;
  if (hi != lo) {
    t = (z - lo) / (hi - lo);
  } else {
    t = z >= hi ? 1.0 : 0.0;
  }
  // Keeps a level far outside the range (or an infinite one) from turning
  // into a NaN hue.
  t = std::clamp(std::isnan(t) ? 0.0 : t, -1e6, 1e6);
  const float tf = static_cast<float>(t);
  const float hue = 240.0f - 180.0f * tf;
  const float saturation = (1.0f - tf) / 2.0f + 0.5f;
  const float value = tf / 2.0f + 0.5f;
  float r = 0, g = 0, b = 0;
  HsvToRgb(r, g, b, hue, saturation, value);
  return {Component(r), Component(g), Component(b)};
}

int TraceContourLines(std::span<const double> grid, int nx, int ny,
                      std::span<const double> x, std::span<const double> y, double z,
                      const ContourColor& colour, std::vector<CData_Contour>& segments,
                      std::vector<CData_Pos>& runs) {
  int count = 0;
  if (GridFits(grid, nx, ny, x, y)) {
    Vertex v[5];
    for (int j = 0; j < ny - 1; ++j) {
      for (int i = 0; i < nx - 1; ++i) {
        CellCorners corners;
        if (!LoadCorners(grid, ny, i, j, corners)) continue;
        if (!(corners.dmin <= z && z <= corners.dmax)) continue;
        LoadVertices(x, y, i, j, corners, z, v);
        for (int m = 1; m <= 4; ++m) {
          const Vertex& m1 = v[m];
          const Vertex& m2 = v[0];
          const Vertex& m3 = v[m == 4 ? 1 : m + 1];
          Point a{}, b{};
          switch (kLineCases.at[m1.s][m2.s][m3.s]) {
            case kNoLine: continue;
            case kSideM1M2: a = At(m1); b = At(m2); break;
            case kSideM2M3: a = At(m2); b = At(m3); break;
            case kSideM3M1: a = At(m3); b = At(m1); break;
            case kM1ToCrossM2M3: a = At(m1); b = Cross(m2, m3); break;
            case kM2ToCrossM3M1: a = At(m2); b = Cross(m3, m1); break;
            case kM3ToCrossM1M2: a = At(m3); b = Cross(m1, m2); break;
            case kCrossM1M2ToCrossM2M3: a = Cross(m1, m2); b = Cross(m2, m3); break;
            case kCrossM2M3ToCrossM3M1: a = Cross(m2, m3); b = Cross(m3, m1); break;
            case kCrossM3M1ToCrossM1M2: a = Cross(m3, m1); b = Cross(m1, m2); break;
          }
          AppendSegment(segments, a, b);
          ++count;
        }
      }
    }
  }
  AppendRun(runs, count, colour);
  return count;
}

int FillContourBands(std::span<const double> grid, int nx, int ny,
                     std::span<const double> x, std::span<const double> y, double z,
                     const ContourColor& colour, std::vector<CData_Area>& polygons,
                     std::vector<CData_Pos>& runs) {
  int count = 0;
  if (GridFits(grid, nx, ny, x, y)) {
    Vertex v[5];
    bool merge = false;
    for (int j = 0; j < ny - 1; ++j) {
      for (int i = 0; i < nx - 1; ++i) {
        CellCorners corners;
        if (!LoadCorners(grid, ny, i, j, corners)) {
          merge = false;
          continue;
        }
        if (corners.dmin > z) {
          if (merge) {
            CData_Area& last = polygons.back();
            last.m_dX[2] = x[i + 1];
            last.m_dY[2] = y[j + 1];
            last.m_dX[3] = x[i + 1];
            last.m_dY[3] = y[j];
          } else {
            AppendPolygon(polygons, {{x[i], y[j]}, {x[i], y[j + 1]}, {x[i + 1], y[j + 1]},
                                     {x[i + 1], y[j]}});
            ++count;
          }
          // A rectangle never runs over into the next row.
          merge = i != nx - 2;
          continue;
        }
        merge = false;
        if (corners.dmax < z) continue;
        LoadVertices(x, y, i, j, corners, z, v);
        for (int m = 1; m <= 4; ++m) {
          const Vertex& a = v[m];
          const Vertex& c = v[0];
          const Vertex& b = v[m == 4 ? 1 : m + 1];
          switch (kBandCases.at[a.s][c.s][b.s]) {
            case kNoBand: continue;
            case kWhole: AppendPolygon(polygons, {At(a), At(c), At(b)}); break;
            case kAXmbB: AppendPolygon(polygons, {At(a), Cross(c, b), At(b)}); break;
            case kAMXmb: AppendPolygon(polygons, {At(a), At(c), Cross(c, b)}); break;
            case kXmbXabB: AppendPolygon(polygons, {Cross(c, b), Cross(a, b), At(b)}); break;
            case kMXabB: AppendPolygon(polygons, {At(c), Cross(a, b), At(b)}); break;
            case kXamMXmb: AppendPolygon(polygons, {Cross(a, c), At(c), Cross(c, b)}); break;
            case kBXamM: AppendPolygon(polygons, {At(b), Cross(a, c), At(c)}); break;
            case kXabXamMB:
              AppendPolygon(polygons, {Cross(a, b), Cross(a, c), At(c), At(b)});
              break;
            case kXabXamA: AppendPolygon(polygons, {Cross(a, b), Cross(a, c), At(a)}); break;
            case kAXamB: AppendPolygon(polygons, {At(a), Cross(a, c), At(b)}); break;
            case kAXamXmbB:
              AppendPolygon(polygons, {At(a), Cross(a, c), Cross(c, b), At(b)});
              break;
            case kAMXab: AppendPolygon(polygons, {At(a), At(c), Cross(a, b)}); break;
            case kAMXmbXab:
              AppendPolygon(polygons, {At(a), At(c), Cross(c, b), Cross(a, b)});
              break;
          }
          ++count;
        }
      }
    }
  }
  AppendRun(runs, count, colour);
  return count;
}

namespace {

// The colour of a level within the range of the metric on display; the
// number of covering channels runs 0..9. Any other metric number is taken
// as signal power, the metric shown by default.
ContourColor RunColor(const CPlenvarDoc& doc, double z) {
  switch (doc.m_nGraphType) {
    case kMetricSignalToNoise: return LevelColor(z, doc.m_dSnrMin, doc.m_dSnrMax);
    case kMetricOverlap: return LevelColor(z, 0, 9);
    default: return LevelColor(z, doc.m_dPowerMin, doc.m_dPowerMax);
  }
}

}  // namespace

int CPlenvarDoc::ContourLines(std::span<const double> grid, int nx, int ny,
                              std::span<const double> x, std::span<const double> y, double z) {
  return TraceContourLines(grid, nx, ny, x, y, z, RunColor(*this, z), m_WorkContourLines,
                           m_WorkContourLineIndex);
}

void CPlenvarDoc::ContourBands(std::span<const double> grid, int nx, int ny,
                               std::span<const double> x, std::span<const double> y, double z) {
  FillContourBands(grid, nx, ny, x, y, z, RunColor(*this, z), m_WorkBands, m_WorkBandIndex);
}
