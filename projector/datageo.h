// The projector's position record.
//
// The projector's types live in namespace projector: the analysis program
// has a record of the same name with another layout, and both programs link
// the shared records library.
#pragma once

namespace projector {

// Two geographic values and a position on the picture.
//
// For a reference point geo1 is the latitude and geo2 the longitude in
// arc-seconds (north and east positive); for the map's extent records they
// are degrees. x and y are in the units of the map's extent: for pictures
// the fractions of the width from the left edge and of the height from the
// BOTTOM edge (y grows upwards here, unlike raster rows).
class CDataGeo {
 public:
  CDataGeo() = default;
  CDataGeo(double geo1, double geo2, double x = 0, double y = 0)
      : m_dGeo1(geo1), m_dGeo2(geo2), m_dX(x), m_dY(y) {}
  virtual ~CDataGeo() = default;

  double m_dGeo1 = 0;
  double m_dGeo2 = 0;
  double m_dX = 0;
  double m_dY = 0;
};

}  // namespace projector
