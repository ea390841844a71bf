#include "analyzer/records/sampleaveraging.h"

#include <algorithm>
#include <cmath>

#include "analyzer/records/geodesy.h"

namespace sampleaveraging {

namespace {

// Metres that geodesy::GreatCircleDistance of the same degrees surely
// exceeds, or 0 when that is not cheaply told. The haversine's terms are
// bounded from below term by term, from the very differences the exact
// distance takes its sines of:
//   sin^2 t >= t^2 (1 - t^2 / 3)                      for |t| <= 1,
//   cos t >= 1 - t^2 / 2 + t^4 / 24 - t^6 / 720         for |t| <= 2 (the
//     series' next term is positive and the terms shrink from there on),
//   asin s >= s.
// The relative margin of 1e-9 lies far above the rounding of either
// computation (a few units in the 16th digit).
double DistanceLowerBound(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = geodesy::Radians(lat1);
  const double phi2 = geodesy::Radians(lat2);
  const double x = (phi2 - phi1) / 2;
  const double y = (geodesy::Radians(lon2) - geodesy::Radians(lon1)) / 2;
  // Also false for a NaN.
  if (!(std::fabs(x) <= 1 && std::fabs(y) <= 1 && std::fabs(phi1) <= 2 && std::fabs(phi2) <= 2)) return 0;
  const auto cosBelow = [](double t) {
    const double t2 = t * t;
    return std::max(0.0, 1 - t2 / 2 + t2 * t2 / 24 - t2 * t2 * t2 / 720 - 1e-12);
  };
  const double x2 = x * x;
  const double y2 = y * y;
  const double h = x2 * (1 - x2 / 3) + cosBelow(phi1) * cosBelow(phi2) * (y2 * (1 - y2 / 3));
  return 2 * geodesy::kEarthRadius * std::sqrt(h) * (1 - 1e-9);
}

// A list of samples as averaging reads its readings.
struct SampleList {
  const std::vector<CDssData>& samples;
  size_t size() const { return samples.size(); }
  uint16_t Channel(size_t i) const { return static_cast<uint16_t>(samples[i].m_nChannel); }
  int Level(size_t i) const { return samples[i].m_nRssi; }
  CDssData Sample(size_t i) const { return samples[i]; }
};

}  // namespace

Walk::Walk(double lat1, double lon1, double lat2, double lon2)
    : m_lat1(lat1), m_lon1(lon1), m_lat2(lat2), m_lon2(lon2),
      // A receiver standing still: the exact distance's sines and arc
      // tangent all come out +0 (also for -0 against +0).
      m_known(lat1 == lat2 && lon1 == lon2) {}

double Walk::Metres() {
  if (!m_known) {
    m_metres = geodesy::GreatCircleDistance(m_lat1, m_lon1, m_lat2, m_lon2);
    m_known = true;
  }
  return m_metres;
}

bool Walk::WithinWorkedOut(double reach) {
  if (m_known) return reach > m_metres;
  if (m_lowerBound < 0) m_lowerBound = DistanceLowerBound(m_lat1, m_lon1, m_lat2, m_lon2);
  if (reach < m_lowerBound) return false;
  return reach > Metres();
}

void ChannelAverager::Average(std::vector<CDssData>& samples, double walked, SkipRule skip, KeepRule keep) {
  Walk walk(walked);
  Average(SampleList{samples}, walk, skip, keep, m_out);
  samples.swap(m_out);
}

}  // namespace sampleaveraging
