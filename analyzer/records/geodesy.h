// Distances on the survey's sphere. Every great-circle distance in both
// programs comes from here, so a position measured in one place (the decoder's
// averaging window, the document's local means, the ruler, the projector's
// read-out) gives the same metres in every other.
#pragma once

#include <algorithm>
#include <cmath>

namespace geodesy {

// Distances take pi as 3.14159265. Every averaging window, cluster and fit
// is decided in these metres, so the value is part of the results: a closer
// one would move every distance by a few parts in 10^9 and, through the
// averaging windows, the odd averaged level by a whole dB.
inline constexpr double kPi = 3.14159265;
inline constexpr double kEarthRadius = 6378137.0;  // metres

inline double Radians(double degrees) { return degrees * kPi / 180; }

// The haversine term of two positions in radians, given the cosines of their
// latitudes; the distance grows with it. Callers that meet one position many
// times compute its radians and cosine once.
//
// The term is cos1 cos2 (s s), the longitude's squared sine one factor, and
// that order is part of the distance here: cos1 cos2 s s rounds differently
// in the last bit for a few pairs in a hundred, and a distance on the edge
// of an averaging window would then take or leave a reading. Every distance
// of both programs is evaluated in this one order.
inline double Haversine(double lat1, double lon1, double cosLat1, double lat2, double lon2, double cosLat2) {
  const double sLat = std::sin((lat2 - lat1) / 2);
  const double sLon = std::sin((lon2 - lon1) / 2);
  return sLat * sLat + cosLat1 * cosLat2 * (sLon * sLon);
}

// A position given in degrees lies on the globe: -90..90 latitude and
// -180..180 longitude. A fix outside (or not a number) is no position at all.
inline bool OnTheGlobe(double latDegrees, double lonDegrees) {
  return latDegrees >= -90 && latDegrees <= 90 && lonDegrees >= -180 && lonDegrees <= 180;
}

inline double DistanceFromHaversine(double h) {
  // Rounding can carry h a hair past 1 for nearly antipodal positions, and
  // sqrt(1 - h) would then be NaN.
  h = std::clamp(h, 0.0, 1.0);
  return kEarthRadius * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

// Metres between two positions in decimal degrees (haversine).
inline double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = Radians(lat1);
  const double phi2 = Radians(lat2);
  return DistanceFromHaversine(
      Haversine(phi1, Radians(lon1), std::cos(phi1), phi2, Radians(lon2), std::cos(phi2)));
}

// A position in radians with the cosine of its latitude: what a distance
// needs of it, computed once for a position met many times.
struct Position {
  double lat = 0;
  double lon = 0;
  double cosLat = 0;
};

inline Position MakePosition(double latDegrees, double lonDegrees) {
  const double lat = Radians(latDegrees);
  return {lat, Radians(lonDegrees), std::cos(lat)};
}

// The same value as GreatCircleDistance of the positions' degrees.
inline double Distance(const Position& a, const Position& b) {
  return DistanceFromHaversine(Haversine(a.lat, a.lon, a.cosLat, b.lat, b.lon, b.cosLat));
}

// Whether Distance(a, b) lies below or above a limit, answered as the
// distance itself would answer it but mostly without its sines and arc
// tangent: for the short distances of a survey sin x is x to within x^2 / 3,
// so a trig-free stand-in settles every pair but those within a hair of the
// limit, which get the exact distance.
class DistanceLimit {
 public:
  explicit DistanceLimit(double metres) : m_metres(metres) {
    const double s = std::sin(metres / (2 * kEarthRadius));
    const double h = s * s;
    // Far above the rounding of either computation (a few units in the
    // last place of h): the exact distance decides whatever lies closer.
    m_below = h * (1 - 1e-9);
    m_above = h * (1 + 1e-9);
    // Near the antipode the distance hardly moves with h; and a negative or
    // NaN limit is left to the exact comparison.
    m_fast = metres > 0 && h < 0.01;
  }

  double Metres() const { return m_metres; }

  bool Below(const Position& a, const Position& b) const {
    const int side = Side(a, b);
    return side != 0 ? side < 0 : Distance(a, b) < m_metres;
  }
  bool Above(const Position& a, const Position& b) const {
    const int side = Side(a, b);
    return side != 0 ? side > 0 : Distance(a, b) > m_metres;
  }

 private:
  // -1 surely below, +1 surely above, 0 too close to call.
  int Side(const Position& a, const Position& b) const {
    if (!m_fast) return 0;
    const double x = (b.lat - a.lat) / 2;
    const double y = (b.lon - a.lon) / 2;
    const double x2 = x * x, y2 = y * y;
    // sin^2 t lies between t^2 (1 - t^2 / 3) and t^2.
    const double cosProduct = a.cosLat * b.cosLat;
    if (!(cosProduct >= 0)) return 0;  // a latitude past a pole
    const double upper = x2 + cosProduct * y2;
    if (upper < m_below) return -1;
    const double lower = upper * (1 - std::max(x2, y2) / 3);
    if (lower > m_above) return 1;
    return 0;  // also for NaN
  }

  double m_metres;
  double m_below = 0;
  double m_above = 0;
  bool m_fast = false;
};

}  // namespace geodesy
