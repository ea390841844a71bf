// Local east/north metres around an origin, and the latitude and longitude
// the survey files carry.
//
// The plane scales latitude and longitude with the WGS84 radii of curvature
// at the origin: distances on it are true to about 1 part in 10,000 over a
// survey a few kilometres across, and a projection map can later be drawn
// on the same plane.
#pragma once

#include <cstdint>

namespace simulator {

class LocalFrame {
 public:
  LocalFrame(double originLat, double originLon);

  // Degrees of a point east and north of the origin, in metres.
  void ToGeo(double east, double north, double& lat, double& lon) const;
  void ToLocal(double lat, double lon, double& east, double& north) const;

 private:
  double m_lat0;
  double m_lon0;
  double m_metresPerDegreeLat;
  double m_metresPerDegreeLon;
};

// Angles as the log files store them: signed milliarcseconds, rounded.
int32_t ToMilliArcSeconds(double degrees);
// Degrees of a stored angle, whole degrees and remainder taken apart the way
// the analysis program reads them back.
double FromMilliArcSeconds(int32_t mas);

}  // namespace simulator
