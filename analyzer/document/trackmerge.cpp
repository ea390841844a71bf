/*
 * Groups consecutive raw track entries into runs and writes each closed run as one sample to four
 * parallel output lists. Add measures each entry against the run's first position with the 1 mm
 * limit, and closes the run and opens the next when the entry lies farther. Finish averages the
 * run's sums and appends them. Callers must call Finish after the last entry, since Add never
 * writes.
 */
#include "analyzer/document/trackmerge.h"

#include <algorithm>
#include <cstring>

namespace {

// Raw entries closer than this are one place.
constexpr double kSamePlace = 0.001;  // m

// Compares bit patterns, so a NaN matches itself and -0.0 differs from 0.0, unlike ==; the cache
// below is reused only for identical input.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TrackMerge::TrackMerge(CDataList& track, std::vector<int32_t>& fix, std::vector<int32_t>& altitude,
                       std::vector<int32_t>& velocity)
    : m_track(track), m_fix(fix), m_altitude(altitude), m_velocity(velocity), m_samePlace(kSamePlace) {}

const geodesy::Position& TrackMerge::PositionOf(double lat, double lon) {
  if (!m_lastKnown || !SameBits(lat, m_lastLat) || !SameBits(lon, m_lastLon)) {
    m_lastPosition = geodesy::MakePosition(lat, lon);
    m_lastLat = lat;
    m_lastLon = lon;
    m_lastKnown = true;
  }
  return m_lastPosition;
}

void TrackMerge::Add(const CData& e, int32_t fix, int64_t altitude, int64_t speed, size_t point) {
  if (m_open) {
    // The samples of one point share its position: no distance to work out.
    const bool samePosition = e.m_dLat == m_run.lat && e.m_dLon == m_run.lon;
    if (!samePosition) {
      if (!m_runPositionKnown) {
        // Built only once an entry at another position arrives, so a run of one point never builds
        // it.
        m_runPosition = geodesy::MakePosition(m_run.lat, m_run.lon);
        m_runPositionKnown = true;
      }
      // The entry's distance from the run's first, as the exact distance
      // answers it.
      const geodesy::Position& here = PositionOf(e.m_dLat, e.m_dLon);
      if (m_samePlace.Above(here, m_runPosition)) {
        Finish();
        // Set after Finish, which clears the flag: the entry that closed the run starts the next,
        // so its position is reused.
        m_runPosition = here;
        m_runPositionKnown = true;
      }
    }
  }
  if (!m_open) {
    m_run = Run();
    m_run.lat = e.m_dLat;
    m_run.lon = e.m_dLon;
    m_run.point = point;
    m_run.fix = fix;
    m_open = true;
  }
  // Entries with zero count are left out of levelSum; with -60 (count 2) and -80 (count 0), level
  // is -60 and count 1.
  if (e.m_nCount > 0) {
    m_run.levelSum += e.m_dValue;
    ++m_run.levelEntries;
  }
  m_run.anyLevelSum += e.m_dValue;
  m_run.countSum += e.m_nCount;
  ++m_run.entries;
  m_run.fix = std::min(m_run.fix, fix);
  m_run.altitudeSum += altitude;
  m_run.speedSum += speed;
}

void TrackMerge::Finish() {
  if (!m_open) return;
  const Run& r = m_run;
  const double level = r.levelEntries > 0 ? r.levelSum / r.levelEntries : r.anyLevelSum / r.entries;
  // The sum is truncated to an integer before dividing, so the mean rounds toward zero.
  const auto count = static_cast<int32_t>(static_cast<int64_t>(r.countSum) / r.entries);
  if (m_track.NamesMeans()) {
    m_track.AppendMean(r.point, CDataList::kNoPoint, level, count);
  } else {
    CData d;
    d.m_dLat = r.lat;
    d.m_dLon = r.lon;
    d.m_dValue = level;
    d.m_nCount = count;
    m_track.push_back(d);
  }
  m_fix.push_back(r.fix);
  m_altitude.push_back(static_cast<int32_t>(r.altitudeSum / r.entries));
  m_velocity.push_back(static_cast<int32_t>(r.speedSum / r.entries));
  m_open = false;
  m_runPositionKnown = false;
}
