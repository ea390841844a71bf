// Distances on the survey's sphere. Every great-circle distance in both
// programs comes from here, so a position measured in one place (the decoder's
// averaging window, the document's local means, the ruler, the projector's
// read-out) gives the same metres in every other.
#pragma once

#include <algorithm>
#include <cmath>

namespace geodesy {

// The surveys' stored results were computed with this value of pi; a closer
// one would move every distance by a few parts in 10^9 and, through the
// averaging windows, the odd averaged level by a whole dB.
inline constexpr double kPi = 3.14159265;
inline constexpr double kEarthRadius = 6378137.0;  // metres

inline double Radians(double degrees) { return degrees * kPi / 180; }

// The haversine term of two positions in radians, given the cosines of their
// latitudes; the distance grows with it. Callers that meet one position many
// times compute its radians and cosine once.
inline double Haversine(double lat1, double lon1, double cosLat1, double lat2, double lon2, double cosLat2) {
  const double sLat = std::sin((lat2 - lat1) / 2);
  const double sLon = std::sin((lon2 - lon1) / 2);
  return sLat * sLat + cosLat1 * cosLat2 * sLon * sLon;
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

}  // namespace geodesy
