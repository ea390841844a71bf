/*
 * Fits a line of level against log distance, and for each grid node picks the three nearest
 * samples with inverse-square weights plus its log distance to a station. Coordinates are either
 * planar (projected) or latitude and longitude in degrees, compared as chords on the unit sphere.
 * NearestIndex sorts samples into a uniform grid of cells, and Pick searches rings of cells
 * outward until no unvisited cell can hold a nearer sample. Pick falls back to Scan's full pass
 * when the grid was not built or the node lies where the cell bound fails. Pick's final ranking
 * and weights follow NearestThree::Exact, so both agree on ties and weights.
 */
#include "analyzer/document/propagation.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "analyzer/document/plenvardoc.h"

namespace propagation {

namespace {

// The entries of a line fit whose distance is not zero: the spans as given
// when that is all of them (the usual case, at no cost), else copies.
class LineEntries {
 public:
  // Keeps the given spans when no log entry is AtZeroDistance; otherwise copies the other pairs in
  // order and points the spans at the copies. level is read at every index of logs, so it must be
  // at least as long.
  LineEntries(std::span<const double> level, std::span<const double> logs) : m_level(level), m_logs(logs) {
    if (std::none_of(logs.begin(), logs.end(), AtZeroDistance)) return;
    for (size_t k = 0; k < logs.size(); ++k) {
      if (AtZeroDistance(logs[k])) continue;
      m_keptLevel.push_back(level[k]);
      m_keptLogs.push_back(logs[k]);
    }
    m_level = m_keptLevel;
    m_logs = m_keptLogs;
  }
  // Copying is deleted because a copy's spans would still point into the source's kept vectors.
  LineEntries(const LineEntries&) = delete;
  LineEntries& operator=(const LineEntries&) = delete;

  const double* Level() const { return m_level.data(); }
  const double* Logs() const { return m_logs.data(); }
  int Count() const { return static_cast<int>(m_logs.size()); }

 private:
  std::span<const double> m_level, m_logs;
  // Own the copies when entries had to be dropped; empty otherwise.
  BigVector<double> m_keptLevel, m_keptLogs;
};

}  // namespace

// Least-squares slope of y on x from sums taken about the given means. Example: x = {1,2,3} and y
// = {2,4,6} with means 2 and 4 give sxy = 4 and sxx = 2, so the slope is 2. Returns 0 for no
// entries, or when sxx is 0 (all x equal to their mean).
double SlopeAboutMeans(const double* y, const double* x, int count, double yMean, double xMean) {
  if (count <= 0) return 0;
  double sxy = 0;
  double sxx = 0;
  for (int i = 0; i < count; ++i) {
    sxy += (y[i] - yMean) * x[i];
    sxx += (x[i] - xMean) * x[i];
  }
  if (sxx == 0) return 0;
  return sxy / sxx;
}

// Regresses level on logs. LineIntercept and LineDeviation drop the same entries through
// LineEntries, so all three describe one fit.
double LineSlope(std::span<const double> level, std::span<const double> logs) {
  const LineEntries e(level, logs);
  return CPlenvarDoc::LeastSquaresSlope(e.Level(), e.Logs(), e.Count());
}

double LineIntercept(std::span<const double> level, std::span<const double> logs, double slope) {
  const LineEntries e(level, logs);
  // The line passes through the point of means: mean level minus slope times mean log.
  return CPlenvarDoc::MeanDouble(e.Level(), e.Count()) - slope * CPlenvarDoc::MeanDouble(e.Logs(), e.Count());
}

double LineDeviation(std::span<const double> level, std::span<const double> logs, double slope,
                     double intercept) {
  const LineEntries e(level, logs);
  // Residuals are level minus the fitted line; their spread from CPlenvarDoc::StdDev is the
  // result.
  BigVector<double> residual(static_cast<size_t>(e.Count()));
  for (int k = 0; k < e.Count(); ++k) residual[static_cast<size_t>(k)] = e.Level()[k] - slope * e.Logs()[k] - intercept;
  return CPlenvarDoc::StdDev(residual.data(), e.Count());
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// vzeroupper zeroes the upper halves of the AVX registers; the target attribute lets only this
// function use AVX.
__attribute__((target("avx"))) void ClearUpperVectorState() { __builtin_ia32_vzeroupper(); }
}  // namespace

void PrepareVectorUnit() {
  // Runs only when the CPU reports AVX, since the instruction is absent otherwise.
  if (__builtin_cpu_supports("avx")) ClearUpperVectorState();
}
#else
void PrepareVectorUnit() {}
#endif

GeoPoint MakeGeoPoint(double latDegrees, double lonDegrees) {
  // The same pi and the same order of operations as the document's
  // great-circle distance, so the distances agree to the last bit.
  constexpr double kPi = geodesy::kPi;
  GeoPoint p;
  p.lat = latDegrees * kPi / 180;
  p.lon = lonDegrees * kPi / 180;
  p.cosLat = std::cos(p.lat);
  return p;
}

// Picks the k nearest of n distances already in m_distance. Each bubble pass swaps when the right
// value is larger, carrying the smallest remaining distance to slot n-i-1. Equal distances are not
// swapped, so the later sample reaches the end first and wins the tie. The distances are left
// permuted, and k must not exceed n.
IdwPicks NearestThree::Exact(int n, int k) {
  double* d = m_distance.data();
  int* index = m_index.data();
  for (int i = 0; i < n; ++i) index[i] = i;
  constexpr int p = 2;
  IdwPicks picks;
  picks.count = k;
  for (int i = 0; i < k; ++i) {
    for (int j = 1; j < n - i; ++j) {
      if (d[j] > d[j - 1]) {
        std::swap(d[j - 1], d[j]);
        std::swap(index[j - 1], index[j]);
      }
    }
    // The 1e-10 offset keeps a zero distance from giving an infinite weight; Weight uses the same
    // offset and power.
    d[n - i - 1] += 1e-10;
    picks.weight[i] = std::pow(d[n - i - 1], -p);
    picks.index[i] = index[n - i - 1];
    picks.weightSum += picks.weight[i];
  }
  return picks;
}

NodePoint MakeNode(double y, double x, bool projected) {
  NodePoint node;
  node.y = y;
  node.x = x;
  // Geographic nodes also get a unit vector, the form Build stores for samples, so chord keys
  // compare directly.
  if (!projected) {
    node.geo = MakeGeoPoint(y, x);
    node.unit[0] = node.geo.cosLat * std::cos(node.geo.lon);
    node.unit[1] = node.geo.cosLat * std::sin(node.geo.lon);
    node.unit[2] = std::sin(node.geo.lat);
  }
  return node;
}

namespace {

constexpr double kSamplesPerCell = 3;
constexpr int kMostCellsPerAxis = 4096;
// Where the cells in degrees still bound the distance simply: away from the
// poles, and no two longitudes more than half a turn apart.
constexpr double kHighestLatitude = 85;
constexpr double kWidestLongitudes = 90;
constexpr double kDegree = geodesy::kPi / 180;  // as in MakeGeoPoint
// The margins of the search, far above the rounding they cover: the chord
// and twice the root of the haversine term differ by some 1e-15 on the unit
// sphere, equal distances differ in their keys by parts in 1e16, and a
// sample lies in its cell to within parts in 1e13 of a cell.
constexpr double kChordMargin = 1e-12;  // unit sphere (6 micrometres)
constexpr double kRelativeMargin = 1e-12;
constexpr double kCellMargin = 1e-6;  // of a cell
constexpr double kInf = std::numeric_limits<double>::infinity();

// Cell index of v, clamped into 0..count-1; NaN and values below v0 go to cell 0 because !(f > 0)
// holds for them. Example: v0 = 0, cell = 2.5, count = 4: v = 7 gives cell 2; v = 12 gives f = 4,
// clamped to 3.
int CellOf(double v, double v0, double cell, int count) {
  const double f = std::floor((v - v0) / cell);
  if (!(f > 0)) return 0;
  if (f >= count - 1) return count - 1;
  return static_cast<int>(f);
}

double Weight(double d) {
  constexpr int p = 2;
  return std::pow(d + 1e-10, -p);
}

}  // namespace

// xs is read at every index of ys, so it must be at least as long.
NearestIndex::NearestIndex(std::span<const double> ys, std::span<const double> xs, bool projected)
    : m_projected(projected), m_count(ys.size()) {
  if (projected) {
    m_y.assign(ys.begin(), ys.end());
    m_x.assign(xs.begin(), xs.end());
  } else {
    m_geo.reserve(m_count);
    for (size_t i = 0; i < m_count; ++i) m_geo.push_back(MakeGeoPoint(ys[i], xs[i]));
  }
  Build(ys, xs);
}

void NearestIndex::Build(std::span<const double> ys, std::span<const double> xs) {
  const size_t n = m_count;
  if (n == 0) return;
  double ymin = kInf, ymax = -kInf, xmin = kInf, xmax = -kInf;
  for (size_t i = 0; i < n; ++i) {
    // Returning here or below leaves m_indexed false, which sends every Pick to Scan.
    if (!std::isfinite(ys[i]) || !std::isfinite(xs[i])) return;
    if (!m_projected && std::fabs(ys[i]) > kHighestLatitude) return;
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
  }
  const double spanY = ymax - ymin, spanX = xmax - xmin;
  if (!std::isfinite(spanY) || !std::isfinite(spanX)) return;
  if (!m_projected && spanX > kWidestLongitudes) return;
  // Cells about square on the ground, a few samples to a cell on average.
  const double groundX = m_projected ? spanX : spanX * std::cos((ymin + ymax) / 2 * kDegree);
  const double cells = std::max(1.0, static_cast<double>(n) / kSamplesPerCell);
  double side = 1;
  if (spanY > 0 && groundX > 0) side = std::sqrt(groundX * spanY / cells);
  else if (spanY > 0 || groundX > 0) side = std::max(spanY, groundX) / cells;
  auto count = [&](double length) {
    if (!(length > 0) || !(side > 0)) return 1;
    return static_cast<int>(std::clamp(std::ceil(length / side), 1.0, double(kMostCellsPerAxis)));
  };
  m_nx = count(groundX);
  m_ny = count(spanY);
  m_x0 = xmin;
  m_y0 = ymin;
  // Cells are counted from ground width but measured in stored units, so a geographic cell's width
  // is in degrees of longitude.
  m_cellX = spanX > 0 ? spanX / m_nx : 1;
  m_cellY = spanY > 0 ? spanY / m_ny : 1;
  m_lonMin = xmin;
  m_lonMax = xmax;

  const size_t cellCount = static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny);
  BigVector<int> cellOf(n);
  // Counting sort: m_start[c+1] counts cell c, the prefix sum makes m_start[c]..m_start[c+1] the
  // slots of cell c, and fill advances each cell's cursor. Example: cells {2, 0, 2} over 3 cells
  // give m_start {0, 1, 1, 3}, so sample 1 takes slot 0 and samples 0 and 2 take slots 1 and 2.
  m_start.assign(cellCount + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    cellOf[i] = CellOf(ys[i], m_y0, m_cellY, m_ny) * m_nx + CellOf(xs[i], m_x0, m_cellX, m_nx);
    ++m_start[static_cast<size_t>(cellOf[i]) + 1];
  }
  for (size_t c = 0; c < cellCount; ++c) m_start[c + 1] += m_start[c];
  BigVector<int> fill(m_start.begin(), m_start.end() - 1);
  m_sample.resize(n);
  m_a.resize(n);
  m_b.resize(n);
  // Slots hold coordinates in cell order, y and x or the unit vector; m_sample maps a slot back to
  // its sample.
  if (!m_projected) m_c.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t slot = static_cast<size_t>(fill[static_cast<size_t>(cellOf[i])]++);
    m_sample[slot] = static_cast<int>(i);
    if (m_projected) {
      m_a[slot] = ys[i];
      m_b[slot] = xs[i];
    } else {
      const GeoPoint& g = m_geo[i];
      m_a[slot] = g.cosLat * std::cos(g.lon);
      m_b[slot] = g.cosLat * std::sin(g.lon);
      m_c[slot] = std::sin(g.lat);
      // The smallest cosine of latitude bounds how short a longitude gap can be as a chord.
      m_cosMin = std::min(m_cosMin, g.cosLat);
    }
  }
  m_indexed = true;
}

// Exact distance for ranking and weighting the final picks: planar Euclidean, or
// DistanceFromHaversine of the haversine term.
double NearestIndex::Distance(int index, const NodePoint& node) const {
  const size_t t = static_cast<size_t>(index);
  if (m_projected) {
    const double dy = m_y[t] - node.y;
    const double dx = m_x[t] - node.x;
    return std::sqrt(dy * dy + dx * dx);
  }
  return DistanceFromHaversine(Haversine(m_geo[t], node.geo));
}

IdwPicks NearestIndex::Scan(const NodePoint& node, NearestScratch& scratch) const {
  const int n = size();
  if (m_projected) {
    auto key = [&](int t) {
      const double dy = m_y[static_cast<size_t>(t)] - node.y;
      const double dx = m_x[static_cast<size_t>(t)] - node.x;
      return dy * dy + dx * dx;
    };
    // The key, the squared distance here or the haversine term below, orders the samples; the
    // exact distance is passed for the picks.
    return scratch.scan.Pick(n, key, [&](int t) { return std::sqrt(key(t)); });
  }
  auto key = [&](int t) { return Haversine(m_geo[static_cast<size_t>(t)], node.geo); };
  return scratch.scan.Pick(n, key, [&](int t) { return DistanceFromHaversine(key(t)); });
}

IdwPicks NearestIndex::Pick(const NodePoint& node, NearestScratch& scratch) const {
  const int n = size();
  if (n == 0) return IdwPicks{};
  if (!m_indexed || !std::isfinite(node.x) || !std::isfinite(node.y)) return Scan(node, scratch);
  // Nodes off the globe or more than 90 degrees of longitude outside the samples also scan, so no
  // longitude difference exceeds half a turn.
  if (!m_projected && (std::fabs(node.y) > 90 || node.x < m_lonMin - kWidestLongitudes ||
                       node.x > m_lonMax + kWidestLongitudes))
    return Scan(node, scratch);
  const int k = std::min(n, 3);

  // Every sample whose key is at or below this may share the k-th nearest
  // distance, or come before it.
  auto threshold = [&](double key) {
    // Projected keys are squared distances, widened relatively; geographic keys are squared
    // chords, so the chord is widened by both margins, then squared.
    if (m_projected) return key * (1 + kRelativeMargin);
    const double chord = std::sqrt(key);
    const double reach = chord + 2 * kChordMargin + kRelativeMargin * chord;
    return reach * reach;
  };
  double best[3] = {kInf, kInf, kInf};
  int found = 0;
  double keep = kInf;
  std::vector<NearestScratch::Candidate>& candidates = scratch.candidates;
  candidates.clear();
  const double ny0 = node.unit[0], ny1 = node.unit[1], ny2 = node.unit[2];
  auto visit = [&](int i, int j) {
    const size_t c = static_cast<size_t>(j) * static_cast<size_t>(m_nx) + static_cast<size_t>(i);
    const int end = m_start[c + 1];
    for (int slot = m_start[c]; slot < end; ++slot) {
      const size_t s = static_cast<size_t>(slot);
      double key;
      if (m_projected) {
        const double dy = m_a[s] - node.y;
        const double dx = m_b[s] - node.x;
        key = dy * dy + dx * dx;
      } else {
        const double d0 = m_a[s] - ny0, d1 = m_b[s] - ny1, d2 = m_c[s] - ny2;
        key = d0 * d0 + d1 * d1 + d2 * d2;
      }
      // keep is infinite until k samples are seen, then the widened key of the current k-th best;
      // candidates may still hold entries a later, smaller keep excludes.
      if (!(key <= keep)) continue;
      candidates.push_back({key, m_sample[s]});
      // best holds the k smallest keys, ascending, by insertion.
      if (key < best[k - 1]) {
        int at = k - 1;
        while (at > 0 && key < best[at - 1]) {
          best[at] = best[at - 1];
          --at;
        }
        best[at] = key;
      }
      if (++found >= k) keep = threshold(best[k - 1]);
    }
  };

  // Clamped to -1..count: a node outside the grid starts just beyond its edge, so ring 0 visits
  // nothing and later rings reach inward.
  const double fx = std::clamp(std::floor((node.x - m_x0) / m_cellX), -1.0, double(m_nx));
  const double fy = std::clamp(std::floor((node.y - m_y0) / m_cellY), -1.0, double(m_ny));
  const int ci = static_cast<int>(fx), cj = static_cast<int>(fy);
  const double cosMin = std::min(m_cosMin, node.geo.cosLat);
  // Cell edges and the node's offsets are rounded at the scale of the
  // coordinates, not only of the cells.
  const double slackX = kCellMargin * m_cellX + 1e-14 * (std::fabs(m_x0) + std::fabs(node.x) + m_nx * m_cellX);
  const double slackY = kCellMargin * m_cellY + 1e-14 * (std::fabs(m_y0) + std::fabs(node.y) + m_ny * m_cellY);
  // Each ring visits its bottom and top rows, then its side columns without corners, so each cell
  // is visited once.
  for (int r = 0;; ++r) {
    const int iLo = std::max(ci - r, 0), iHi = std::min(ci + r, m_nx - 1);
    const int jLo = std::max(cj - r, 0), jHi = std::min(cj + r, m_ny - 1);
    if (iLo <= iHi && jLo <= jHi) {
      if (cj - r >= 0)
        for (int i = iLo; i <= iHi; ++i) visit(i, cj - r);
      if (r > 0 && cj + r < m_ny)
        for (int i = iLo; i <= iHi; ++i) visit(i, cj + r);
      const int rowLo = std::max(cj - r + 1, 0), rowHi = std::min(cj + r - 1, m_ny - 1);
      if (r > 0 && ci - r >= 0)
        for (int j = rowLo; j <= rowHi; ++j) visit(ci - r, j);
      if (r > 0 && ci + r < m_nx)
        for (int j = rowLo; j <= rowHi; ++j) visit(ci + r, j);
    }
    // How near a sample outside the rings searched so far can come.
    const double left = ci - r <= 0 ? kInf : node.x - (m_x0 + (ci - r) * m_cellX);
    const double right = ci + r >= m_nx - 1 ? kInf : m_x0 + (ci + r + 1) * m_cellX - node.x;
    const double down = cj - r <= 0 ? kInf : node.y - (m_y0 + (cj - r) * m_cellY);
    const double up = cj + r >= m_ny - 1 ? kInf : m_y0 + (cj + r + 1) * m_cellY - node.y;
    // Each side is the distance to the searched square's outer edge, infinite where the square
    // meets the grid edge; slack keeps rounding from enlarging the gap.
    const double gapX = std::min(left, right) - slackX;
    const double gapY = std::min(down, up) - slackY;
    if (gapX == kInf && gapY == kInf) break;  // every cell searched
    // No stop before k samples are found, since keep is still infinite.
    if (found < k) continue;
    if (m_projected) {
      const double gap = std::max(0.0, std::min(gapX, gapY));
      // Any unvisited sample is at least the smaller gap away, so once keep is below that gap
      // squared none can be among the k nearest.
      if (keep < gap * gap * (1 - kRelativeMargin)) break;
    } else {
      // A latitude gap g bounds the chord by 2 sin(g/2), a longitude gap by 2 cosMin sin(g/2); the
      // search stops when keep's widened chord falls short of both.
      const double byLat =
          gapY == kInf ? kInf : 2 * std::sin(std::clamp(gapY * kDegree, 0.0, geodesy::kPi) / 2);
      const double byLon =
          gapX == kInf ? kInf : 2 * cosMin * std::sin(std::clamp(gapX * kDegree, 0.0, geodesy::kPi) / 2);
      const double reach = std::sqrt(keep);
      if (reach + 2 * kChordMargin < std::min(byLat, byLon) * (1 - kRelativeMargin)) break;
    }
  }

  // The exact distances of the few left; among equal distances the later
  // sample comes first.
  int index[3] = {0, 0, 0};
  double d[3] = {kInf, kInf, kInf};
  int picked = 0;
  // Candidates above the final keep are dropped and the rest ranked by exact distance, ties going
  // to the later sample as in Exact.
  for (const NearestScratch::Candidate& c : candidates) {
    if (!(c.key <= keep)) continue;
    const double dc = Distance(c.index, node);
    auto before = [&](int at) { return dc < d[at] || (dc == d[at] && c.index > index[at]); };
    // A full list rejects anything not ahead of its last entry.
    if (picked == k && !before(k - 1)) continue;
    int at = picked < k ? picked++ : k - 1;
    while (at > 0 && before(at - 1)) {
      d[at] = d[at - 1];
      index[at] = index[at - 1];
      --at;
    }
    d[at] = dc;
    index[at] = c.index;
  }
  IdwPicks picks;
  // picked reaches k: the k best keys were all stored and none exceeds the final keep.
  picks.count = picked;
  for (int i = 0; i < picked; ++i) {
    picks.index[i] = index[i];
    picks.weight[i] = Weight(d[i]);
    picks.weightSum += picks.weight[i];
  }
  return picks;
}

GridNodeSampler::GridNodeSampler(std::span<const double> ys, std::span<const double> xs, bool projected,
                                 double stationY, double stationX)
    : m_projected(projected), m_stationY(stationY), m_stationX(stationX),
      m_station(MakeGeoPoint(stationY, stationX)), m_index(ys, xs, projected) {}

GridNodeSampler::Node GridNodeSampler::At(const NodePoint& node, NearestScratch& scratch) const {
  Node out;
  if (m_projected) {
    const double sy = node.y - m_stationY, sx = node.x - m_stationX;
    // A node exactly at the station gives log10(0), negative infinity.
    out.logDistance = std::log10(std::sqrt(sy * sy + sx * sx));
  } else {
    out.logDistance = std::log10(GeoDistance(node.geo, m_station));
  }
  // Pick clears and refills scratch.candidates, so one scratch must not serve two calls at once.
  out.picks = m_index.Pick(node, scratch);
  return out;
}

}  // namespace propagation
