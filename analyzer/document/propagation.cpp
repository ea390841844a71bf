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
  constexpr double kPi = 3.14159265;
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

}  // namespace propagation
