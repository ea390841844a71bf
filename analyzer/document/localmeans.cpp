// Averaging: the path samples of a file's raw track, and a channel's local
// means, which average out the fast fading over a window of 40
// wavelengths.

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyzer/document/cellgrid.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"
#include "analyzer/document/trackmerge.h"
#include "analyzer/records/geodesy.h"

namespace {

// Window of a local mean (40 wavelengths) and the least spacing of the
// samples that enter it (0.38 wavelength), in metres for f in MHz.
constexpr double kWindowMetresMHz = 12000;
constexpr double kSpacingMetresMHz = 114;

// The position of an entry of a list and, in degrees, its angles.
struct Place {
  double lat = 0, lon = 0;
  geodesy::Position position;
};

// Distances between entries against a channel's window and spacing. In
// degrees each entry's angles are worked out once (its place), and most
// pairs are settled without the exact distance (see DistanceLimit); the
// answers are those of the exact distance.
class Nearness {
 public:
  Nearness(bool projected, double window, double spacing)
      : m_projected(projected), m_window(window), m_spacing(spacing) {}

  // The place of an entry, given the place of the entry just before it in
  // its list (null for the first): the cosine of a latitude met just
  // before is already known.
  Place PlaceOf(double lat, double lon, const Place* before) const {
    Place place;
    place.lat = lat;
    place.lon = lon;
    if (m_projected) return place;
    if (before && lat == before->lat) {
      place.position = before->position;
      place.position.lon = geodesy::Radians(lon);
    } else {
      place.position = geodesy::MakePosition(lat, lon);
    }
    return place;
  }

  bool WithinWindow(const Place& a, const Place& b) const {
    return m_projected ? PlaneDistance(a, b) < m_window.Metres() : m_window.Below(a.position, b.position);
  }
  bool BeyondSpacing(const Place& a, const Place& b) const {
    return m_projected ? PlaneDistance(a, b) > m_spacing.Metres() : m_spacing.Above(a.position, b.position);
  }

  // A position in space for the grid: map metres as they are; degrees as a
  // point on the sphere, whose straight distance to another never exceeds
  // the great-circle distance, so the grid misses no neighbour.
  void Spatial(const Place& place, double& x, double& y, double& z) const {
    if (m_projected) {
      x = place.lon;
      y = place.lat;
      z = 0;
      return;
    }
    const geodesy::Position& p = place.position;
    x = geodesy::kEarthRadius * p.cosLat * std::cos(p.lon);
    y = geodesy::kEarthRadius * p.cosLat * std::sin(p.lon);
    z = geodesy::kEarthRadius * std::sin(p.lat);
  }
  bool ThreeD() const { return !m_projected; }

 private:
  static double PlaneDistance(const Place& a, const Place& b) {
    const double dy = a.lat - b.lat;
    const double dx = a.lon - b.lon;
    return std::sqrt(dy * dy + dx * dx);
  }

  bool m_projected;
  geodesy::DistanceLimit m_window;
  geodesy::DistanceLimit m_spacing;
};

// A count-weighted level. Samples that carry no reading (count 0) have no
// weight; when none of them has one the plain mean stands in, so a level is
// never 0 / 0.
struct LevelSum {
  double weighted = 0;
  double total = 0;
  double plain = 0;
  int members = 0;

  void Add(double value, int32_t count) {
    weighted += count * value;
    total += count;
    plain += value;
    ++members;
  }
  double Level() const { return total > 0 ? weighted / total : plain / members; }
};

}  // namespace

void CPlenvarDoc::MergeSamples() {
  m_TrackGpsFix.clear();
  auto fixOf = [this](size_t i) -> int32_t { return i < m_RawGpsFix.size() ? m_RawGpsFix[i] : 0; };
  auto altitudeOf = [this](size_t i) -> int64_t { return i < m_RawAltitude.size() ? m_RawAltitude[i] : 0; };
  auto speedOf = [this](size_t i) -> int64_t { return i < m_RawVelocity.size() ? m_RawVelocity[i] : 0; };
  TrackMerge merge(m_Track, m_TrackGpsFix, m_Altitude, m_Velocity);
  for (size_t i = 0; i < m_RawTrack.size(); ++i) merge.Add(m_RawTrack[i], fixOf(i), altitudeOf(i), speedOf(i));
  merge.Finish();
}

void CPlenvarDoc::AverageLocalMeans(int ap) {
  if (ap < 0 || static_cast<size_t>(ap) >= m_ApList.size()) return;
  // The distances in degrees call the sines and cosines of the maths
  // library, slowed many times over by a vector unit left in its wide state.
  propagation::PrepareVectorUnit();
  CAPInfo& channel = m_ApList[static_cast<size_t>(ap)];
  channel.m_LocalMeans.clear();
  const CDataList& data = channel.m_Data;
  if (data.empty() || !(channel.m_dFreq > 0)) return;

  const double window = kWindowMetresMHz / channel.m_dFreq;
  const double spacing = kSpacingMetresMHz / channel.m_dFreq;
  const Nearness near(m_bProjected != 0, window, spacing);

  // A run's mean lies at its first sample, or halfway from there to the
  // sample that closed it (b); means of the survey's samples keep the
  // points, not the positions.
  struct Run {
    double lat = 0, lon = 0, value = 0;
    int32_t count = 0;
    uint32_t a = 0, b = CDataList::kNoPoint;
  };

  // First pass: runs along the samples. A run closes at the first sample a
  // window or more from its start; samples too close to the run's last one
  // are left out. The run still open at the end forms no mean.
  BigVector<Run> runs;
  runs.reserve(data.size());  // one run a sample at most; untouched room costs nothing
  {
    Place before, start, last;
    size_t startPoint = 0;
    LevelSum sum;
    int32_t countBefore = 0;
    bool first = true;
    data.ForEach([&](const CData& s, size_t point) {
      const Place here = near.PlaceOf(s.m_dLat, s.m_dLon, first ? nullptr : &before);
      before = here;
      if (first) {
        first = false;
        start = last = here;
        startPoint = point;
        sum.Add(s.m_dValue, s.m_nCount);
        countBefore = s.m_nCount;
        return;
      }
      const int32_t count = countBefore;
      countBefore = s.m_nCount;
      if (near.WithinWindow(start, here)) {
        if (near.BeyondSpacing(last, here)) {
          sum.Add(s.m_dValue, s.m_nCount);
          last = here;
        }
        return;
      }
      Run run;
      run.value = sum.Level();
      run.count = static_cast<int32_t>(sum.total);
      run.a = static_cast<uint32_t>(startPoint);
      if (count == sum.total) {
        run.lat = start.lat;
        run.lon = start.lon;
      } else {
        run.lat = (start.lat + s.m_dLat) / 2;
        run.lon = (start.lon + s.m_dLon) / 2;
        run.b = static_cast<uint32_t>(point);
      }
      runs.push_back(run);
      start = last = here;
      startPoint = point;
      sum = LevelSum();
      sum.Add(s.m_dValue, s.m_nCount);
    });
  }

  // Second pass: each run still open takes every later open run within a
  // window, in list order; those within the spacing are taken but not
  // counted. The grid only narrows the search; the candidates are handled
  // in list order as the all-pairs search would.
  const size_t m = runs.size();
  BigVector<Place> places(m);
  for (size_t i = 0; i < m; ++i) places[i] = near.PlaceOf(runs[i].lat, runs[i].lon, i > 0 ? &places[i - 1] : nullptr);
  const FixedCellGrid grid(window, near.ThreeD(), m, [&](size_t i, double& x, double& y, double& z) {
    near.Spatial(places[i], x, y, z);
  });
  const bool compact = data.NamesSamples();
  if (compact) channel.m_LocalMeans.UseMeans(data.Where());
  channel.m_LocalMeans.reserve(m);  // a mean for each run at most
  BigVector<char> taken(m, 0);
  std::vector<int> candidates;
  for (size_t a = 0; a < m; ++a) {
    if (taken[a]) continue;
    taken[a] = 1;
    const Run& head = runs[a];
    LevelSum sum;
    sum.Add(head.value, head.count);
    double x = 0, y = 0, z = 0;
    near.Spatial(places[a], x, y, z);
    candidates.clear();
    grid.ForCandidates(x, y, z, [&](int c) {
      if (!taken[static_cast<size_t>(c)]) candidates.push_back(c);
    });
    std::sort(candidates.begin(), candidates.end());
    for (int c : candidates) {
      const size_t b = static_cast<size_t>(c);
      if (!near.WithinWindow(places[b], places[a])) continue;
      taken[b] = 1;
      if (near.BeyondSpacing(places[b], places[a])) sum.Add(runs[b].value, runs[b].count);
    }
    if (compact) {
      channel.m_LocalMeans.AppendMean(head.a, head.b, sum.Level(), static_cast<int32_t>(sum.total));
      continue;
    }
    CData mean;
    mean.m_dLat = head.lat;
    mean.m_dLon = head.lon;
    mean.m_dValue = sum.Level();
    mean.m_nCount = static_cast<int32_t>(sum.total);
    channel.m_LocalMeans.push_back(mean);
  }
  // The means stay with the channel: no room kept beyond them.
  channel.m_LocalMeans.shrink_to_fit();
}
