// The inverse UTM projection of a GeoTIFF page's zone, through PROJ.
#pragma once

#include <memory>
#include <string>

struct PJconsts;
struct pj_ctx;

namespace projector {

// A UTM projection of one zone and ellipsoid; empty until made. Each holds
// its own PROJ context, so that PROJ's own logging stays quiet.
class UtmProjection {
 public:
  UtmProjection();
  ~UtmProjection();
  UtmProjection(UtmProjection&&) noexcept;
  UtmProjection& operator=(UtmProjection&&) noexcept;

  bool IsValid() const { return m_pProjection != nullptr; }

 private:
  friend bool InitUtmProjection(UtmProjection&, const std::string&, int, bool);
  friend bool UtmToGeographic(double, double, const UtmProjection&, double&, double&);
  friend void FreeUtmProjection(UtmProjection&);

  struct ContextDeleter {
    void operator()(pj_ctx* context) const;
  };
  struct ProjectionDeleter {
    void operator()(PJconsts* projection) const;
  };
  // The projection goes before its context.
  std::unique_ptr<pj_ctx, ContextDeleter> m_pContext;
  std::unique_ptr<PJconsts, ProjectionDeleter> m_pProjection;
};

// The ellipsoid of a GeoTIFF datum code: 0 and 6 "WGS84", 1 "clrk66",
// 5 "WGS72", anything else none.
std::string EllipsoidOfDatum(int datum);

// Frees any previous projection and makes the one of zone on the ellipsoid
// (WGS84 when none is named), of the southern hemisphere when south is
// set. False when PROJ refuses it.
bool InitUtmProjection(UtmProjection& holder, const std::string& ellipsoid, int zone, bool south = false);
// Latitude and longitude in degrees of a UTM position in metres. Without a
// projection, or when PROJ cannot invert the position, false and the
// outputs are left alone.
bool UtmToGeographic(double easting, double northing, const UtmProjection& projection,
                     double& latitude, double& longitude);
void FreeUtmProjection(UtmProjection& holder);

}  // namespace projector
