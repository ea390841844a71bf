/*
 * Owns a PROJ context and a UTM projection made in it, and uses the pair to turn UTM metres into
 * degrees. InitUtmProjection builds the projection from argv-style parameters in a fresh context
 * with logging off. UtmToGeographic inverts positions through it. FreeUtmProjection, which the
 * destructor and move assignment also call, releases the projection before its context.
 */
#include "projector/utmprojection.h"

#include <proj.h>

#include <cmath>
#include <string>

namespace projector {

void UtmProjection::ContextDeleter::operator()(pj_ctx* context) const { proj_context_destroy(context); }
void UtmProjection::ProjectionDeleter::operator()(PJconsts* projection) const { proj_destroy(projection); }

UtmProjection::UtmProjection() = default;
// Freeing releases the projection before its context, which is the order they must go in.
UtmProjection::~UtmProjection() { FreeUtmProjection(*this); }
UtmProjection::UtmProjection(UtmProjection&&) noexcept = default;
// The guard stops a self-move from freeing the holder's own projection. After freeing, both
// pointers are null, so taking the other's context first does no harm.
UtmProjection& UtmProjection::operator=(UtmProjection&& other) noexcept {
  if (this != &other) {
    FreeUtmProjection(*this);
    m_pContext = std::move(other.m_pContext);
    m_pProjection = std::move(other.m_pProjection);
  }
  return *this;
}

std::string EllipsoidOfDatum(int datum) {
  switch (datum) {
    case 0:
    case 6: return "WGS84";
    case 1: return "clrk66";
    case 5: return "WGS72";
    default: return "";
  }
}

bool InitUtmProjection(UtmProjection& holder, const std::string& ellipsoid, int zone, bool south) {
  // This runs first, so a failed make leaves the holder empty rather than holding the earlier
  // projection.
  FreeUtmProjection(holder);
  // Held by a unique_ptr so that the context is destroyed on either early return.
  std::unique_ptr<pj_ctx, UtmProjection::ContextDeleter> context(proj_context_create());
  if (!context) return false;
  proj_log_level(context.get(), PJ_LOG_NONE);
  // "south" is always built, but only counted when asked for. Zone 33 with no ellipsoid gives
  // proj=utm zone=33 ellps=WGS84 units=m.
  std::string arguments[] = {"proj=utm", "zone=" + std::to_string(zone),
                             ellipsoid.empty() ? std::string("ellps=WGS84") : "ellps=" + ellipsoid,
                             "units=m", "south"};
  // The pointers point into the strings above, which outlive the call; proj_create_argv takes
  // non-const char*.
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
                  arguments[4].data()};
  PJ* projection = proj_create_argv(context.get(), south ? 5 : 4, argv);
  if (projection == nullptr) return false;
  holder.m_pContext = std::move(context);
  holder.m_pProjection.reset(projection);
  return true;
}

bool UtmToGeographic(double easting, double northing, const UtmProjection& projection,
                     double& latitude, double& longitude) {
  if (!projection.m_pProjection) return false;
  PJ_COORD in = proj_coord(easting, northing, 0, 0);
  const PJ_COORD out = proj_trans(projection.m_pProjection.get(), PJ_INV, in);
  // A position PROJ cannot invert comes back non-finite; the outputs are then left alone.
  if (!std::isfinite(out.lp.lam) || !std::isfinite(out.lp.phi) || out.lp.lam == HUGE_VAL) return false;
  // PROJ's inverse gives radians (lam is longitude, phi latitude); the factor is 180/π, so 0.1 rad
  // becomes about 5.73°.
  longitude = out.lp.lam * 57.2957795129;
  latitude = out.lp.phi * 57.2957795129;
  return true;
}

void FreeUtmProjection(UtmProjection& holder) {
  holder.m_pProjection.reset();
  holder.m_pContext.reset();
}

}  // namespace projector
