#include "analyzer/document/propagation.h"

#include <utility>

namespace propagation {

#if defined(__x86_64__) || defined(__i386__)
namespace {
__attribute__((target("avx"))) void ClearUpperVectorState() { __builtin_ia32_vzeroupper(); }
}  // namespace

void PrepareVectorUnit() {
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
    d[n - i - 1] += 1e-10;
    picks.weight[i] = std::pow(d[n - i - 1], -p);
    picks.index[i] = index[n - i - 1];
    picks.weightSum += picks.weight[i];
  }
  return picks;
}

GridNodeSampler::GridNodeSampler(std::span<const double> ys, std::span<const double> xs, bool projected,
                                 double stationY, double stationX)
    : m_ys(ys), m_xs(xs), m_projected(projected), m_stationY(stationY), m_stationX(stationX),
      m_station(MakeGeoPoint(stationY, stationX)) {
  const size_t n = ys.size();
  if (!projected) {
    m_geo.reserve(n);
    for (size_t i = 0; i < n; ++i) m_geo.push_back(MakeGeoPoint(ys[i], xs[i]));
  }
  m_nearest.Reserve(n);
}

GridNodeSampler::Node GridNodeSampler::At(double y, double x) {
  const int n = static_cast<int>(m_ys.size());
  Node node;
  if (m_projected) {
    const double sy = y - m_stationY, sx = x - m_stationX;
    node.logDistance = Log10Distance(std::sqrt(sy * sy + sx * sx));
    auto key = [&](int t) {
      const double dy = m_ys[static_cast<size_t>(t)] - y;
      const double dx = m_xs[static_cast<size_t>(t)] - x;
      return dy * dy + dx * dx;
    };
    node.picks = m_nearest.Pick(n, key, [&](int t) { return std::sqrt(key(t)); });
  } else {
    const GeoPoint at = MakeGeoPoint(y, x);
    node.logDistance = Log10Distance(GeoDistance(at, m_station));
    auto key = [&](int t) { return Haversine(m_geo[static_cast<size_t>(t)], at); };
    node.picks = m_nearest.Pick(n, key, [&](int t) { return DistanceFromHaversine(key(t)); });
  }
  return node;
}

}  // namespace propagation
