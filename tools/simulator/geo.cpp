/*
 * Converts between a flat east/north metre plane and latitude/longitude by scaling degree offsets
 * from the origin with metres-per-degree factors fixed at construction, and converts degrees to
 * and from stored milliarcseconds.
 */
#include "tools/simulator/geo.h"

#include <cmath>

namespace simulator {

namespace {
constexpr double kA = 6378137.0;
constexpr double kE2 = 6.69437999014e-3;
constexpr double kDegree = 3.14159265358979323846 / 180.0;
}  // namespace

// The meridian and prime-vertical radii at the origin latitude give the two factors; at latitude 0
// they come to about 110574 m per degree north and 111319 m per degree east.
LocalFrame::LocalFrame(double originLat, double originLon) : m_lat0(originLat), m_lon0(originLon) {
  const double s = std::sin(originLat * kDegree);
  const double w = std::sqrt(1.0 - kE2 * s * s);
  const double meridian = kA * (1.0 - kE2) / (w * w * w);
  const double normal = kA / w;
  m_metresPerDegreeLat = meridian * kDegree;
  m_metresPerDegreeLon = normal * std::cos(originLat * kDegree) * kDegree;
}

void LocalFrame::ToGeo(double east, double north, double& lat, double& lon) const {
  lat = m_lat0 + north / m_metresPerDegreeLat;
  lon = m_lon0 + east / m_metresPerDegreeLon;
}

void LocalFrame::ToLocal(double lat, double lon, double& east, double& north) const {
  north = (lat - m_lat0) * m_metresPerDegreeLat;
  east = (lon - m_lon0) * m_metresPerDegreeLon;
}

int32_t ToMilliArcSeconds(double degrees) {
  return static_cast<int32_t>(std::llround(degrees * 3600000.0));
}

// Integer division truncates toward zero, so 5400000 gives 1 + 0.5 and -5400000 gives -1 - 0.5.
double FromMilliArcSeconds(int32_t mas) {
  return mas / 3600000 + (mas % 3600000) / 3600000.0;
}

}  // namespace simulator
