// Sorting the readings of the loaded files into channels, and the track.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"
#include "analyzer/document/trackmerge.h"
#include "analyzer/records/geodesy.h"

namespace {

// Frequencies closer than this are one channel.
constexpr double kSameFrequency = 0.00001;  // MHz

// Where a sample of frequency f goes among the channels [first, end) of the
// list: the first channel within kSameFrequency of f (matched), or else the
// place after every channel of a lower frequency. While channels are only
// ever put at that place a file's channels stand in order of frequency,
// and FrequencyIndex answers for them by halving. A frequency that is not
// a number compares with nothing and breaks that order: such a list is
// searched here, one channel at a time, as it always was.
size_t FindChannel(const std::vector<CAPInfo>& list, size_t first, double f, bool& matched) {
  matched = false;
  size_t insertAt = first;
  for (size_t c = first; c < list.size(); ++c) {
    if (std::fabs(list[c].m_dFreq - f) < kSameFrequency) {
      matched = true;
      return c;
    }
    if (list[c].m_dFreq < f) insertAt = c + 1;
  }
  return insertAt;
}

// The answers the channel search gave for frequencies that matched a
// channel. The search's answer depends on the frequency, the channels and
// the range and order searched only, so it stands until one of those
// changes (Forget); a survey names its few frequencies over and over.
class MatchMemo {
 public:
  bool Recall(double f, size_t& at) const {
    const Slot& slot = m_slots[SlotOf(f)];
    if (slot.age != m_age || slot.bits != Bits(f)) return false;
    at = slot.at;
    return true;
  }
  void Note(double f, size_t at) { m_slots[SlotOf(f)] = Slot{Bits(f), at, m_age}; }
  void Forget() { ++m_age; }

 private:
  struct Slot {
    uint64_t bits = 0;
    size_t at = 0;
    uint64_t age = 0;  // 0: never noted
  };
  static uint64_t Bits(double f) {
    uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  static size_t SlotOf(double f) { return static_cast<size_t>((Bits(f) * 0x9E3779B97F4A7C15ull) >> 58); }

  std::array<Slot, 64> m_slots{};
  uint64_t m_age = 1;
};

// The channels made while the list searched stands in order of frequency,
// by frequency: it answers FindChannel's search as the list would, while
// the channels themselves are only appended to the list (putting each in
// its place there moved the list's tail once per channel) and take their
// places in one pass at the end (Place). Equal frequencies (only infinite
// ones: any other matches its equal) stand newest first, as the list
// puts a new channel before those not below it.
class FrequencyIndex {
 public:
  // The channel id within kSameFrequency of f that comes first in order of
  // frequency, as FindChannel finds it.
  bool Find(double f, uint32_t& id) const {
    const double below = f - 2 * kSameFrequency, above = f + 2 * kSameFrequency;
    for (auto it = m_byFrequency.lower_bound(below); it != m_byFrequency.end() && it->first <= above; ++it)
      if (std::fabs(it->first - f) < kSameFrequency) {
        id = it->second;
        return true;
      }
    return false;
  }
  void Add(double f, uint32_t id) { m_byFrequency.emplace_hint(m_byFrequency.lower_bound(f), f, id); }
  // Where channel id stands in the list until Place: the index's channels
  // follow the list's position first in the order they were made.
  size_t PositionOf(uint32_t id, size_t first) const { return first + (id - m_firstId); }
  // The channels appended since the list's position first, which are those
  // of this index, put in order of frequency; idAt follows them.
  void Place(std::vector<CAPInfo>& list, std::vector<uint32_t>& idAt, size_t first) {
    std::vector<CAPInfo> placed;
    placed.reserve(m_byFrequency.size());
    size_t at = first;
    for (const auto& [frequency, id] : m_byFrequency) {
      placed.push_back(std::move(list[PositionOf(id, first)]));
      idAt[at++] = id;
    }
    std::move(placed.begin(), placed.end(), list.begin() + static_cast<std::ptrdiff_t>(first));
    m_byFrequency.clear();
  }
  // Starts anew with channels from id on.
  void Restart(uint32_t id) {
    m_byFrequency.clear();
    m_firstId = id;
  }

 private:
  std::multimap<double, uint32_t> m_byFrequency;
  uint32_t m_firstId = 0;
};

// A point whose position lies off the globe has no fix: it gives neither
// track nor readings.
bool HasFix(const PointStore& points, size_t p) { return geodesy::OnTheGlobe(points.Lat(p), points.Lon(p)); }

// The samples of point p that count: as many as its header says, no more
// than were read.
size_t SamplesOf(const PointStore& points, size_t p) {
  if (!HasFix(points, p)) return 0;
  return std::min<size_t>(points.ClaimedSamples(p), points.SampleCount(p));
}

// Calls visit(entry, sample, number) for each sample of point p that
// counts, the entry at the point's position with the sample's level and
// count; number is the sample's place in the store.
template <typename Visit>
void ForEachEntry(const PointStore& points, size_t p, Visit&& visit) {
  CData entry;
  entry.m_dLat = points.Lat(p);
  entry.m_dLon = points.Lon(p);
  const size_t n = SamplesOf(points, p);
  const size_t first = points.FirstSample(p);
  for (size_t s = first; s < first + n; ++s) {
    const CDssData sample = points.Sample(s);
    entry.m_dValue = sample.m_nRssi;
    entry.m_nCount = sample.m_nCount;
    visit(entry, sample, s);
  }
}

// The channel each sample went to, by the order the channels were made in
// (their places in the list move as channels are put before them): a byte a
// sample while there are few channels, four bytes after.
class SampleChannels {
 public:
  explicit SampleChannels(size_t samples) : m_samples(samples) { m_narrow.reserve(samples); }

  void Push(uint32_t id) {
    if (m_wide.empty() && id <= UINT8_MAX) {
      m_narrow.push_back(static_cast<uint8_t>(id));
      return;
    }
    if (m_wide.empty()) {
      m_wide.reserve(m_samples);
      m_wide.assign(m_narrow.begin(), m_narrow.end());
      BigVector<uint8_t>().swap(m_narrow);
    }
    m_wide.push_back(id);
  }
  // Calls visit with the list of ids, whichever its width.
  template <typename Visitor>
  void Visit(Visitor&& visit) const {
    if (m_wide.empty())
      visit(m_narrow);
    else
      visit(m_wide);
  }

 private:
  size_t m_samples;
  BigVector<uint8_t> m_narrow;
  BigVector<uint32_t> m_wide;
};

// The box of a channel's samples, widened one sample at a time in list
// order.
class AreaBox {
 public:
  void Add(double lat, double lon) {
    if (m_empty) {
      m_minLat = m_maxLat = lat;
      m_minLon = m_maxLon = lon;
      m_empty = false;
      return;
    }
    m_minLat = std::min(m_minLat, lat);
    m_maxLat = std::max(m_maxLat, lat);
    m_minLon = std::min(m_minLon, lon);
    m_maxLon = std::max(m_maxLon, lon);
  }
  // A box without samples leaves the channel's as it was.
  void StoreIn(CAPInfo& ap) const {
    if (m_empty) return;
    ap.m_geoOrigin = CDataGeo(m_minLat, m_minLon);
    ap.m_geoSize = CDataGeo(m_maxLat - m_minLat, m_maxLon - m_minLon);
  }

 private:
  bool m_empty = true;
  double m_minLat = 0, m_maxLat = 0, m_minLon = 0, m_maxLon = 0;
};

// The distances of a channel's samples from its box's origin along the
// origin's parallel (x) and meridian (y). Each shares the origin's latitude
// or longitude, so its haversine term has one sine that is not of zero and
// needs the origin's cosine only (the other term is multiplied by zero):
// the same values as GreatCircleDistance with a third of its trigonometry.
class SiteAxes {
 public:
  explicit SiteAxes(const CDataGeo& origin)
      : m_originLat(origin.m_dLat), m_originLon(origin.m_dLon),
        m_origin(geodesy::MakePosition(origin.m_dLat, origin.m_dLon)) {}

  bool SameOrigin(const CDataGeo& other) const {
    return SameBits(m_originLat, other.m_dLat) && SameBits(m_originLon, other.m_dLon);
  }
  double X(double lon) const {
    return geodesy::DistanceFromHaversine(geodesy::Haversine(m_origin.lat, m_origin.lon, m_origin.cosLat, m_origin.lat,
                                                             geodesy::Radians(lon), m_origin.cosLat));
  }
  double Y(double lat) const {
    return geodesy::DistanceFromHaversine(geodesy::Haversine(m_origin.lat, m_origin.lon, m_origin.cosLat,
                                                             geodesy::Radians(lat), m_origin.lon, m_origin.cosLat));
  }

  static bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

 private:
  double m_originLat, m_originLon;
  geodesy::Position m_origin;
};

// The distances of the survey's points from one channel's origin, each
// worked out the first time a channel with that origin meets the point.
// Channels heard at the same points share their box, so that each point's
// distances are worked out once for all of them, and a channel's samples
// are not first matched against another channel's.
class PointAxes {
 public:
  explicit PointAxes(size_t points) : m_x(points), m_y(points), m_stamp(points, 0) {}

  // From now on the distances from origin; those known stay known while the
  // origin is the same.
  void From(const CDataGeo& origin) {
    if (m_axes && m_axes->SameOrigin(origin)) return;
    m_axes.emplace(origin);
    ++m_generation;
    m_lastLon = m_lastLat = false;
  }

  void Of(size_t point, double lat, double lon, double& x, double& y) {
    if (m_stamp[point] != m_generation) {
      // A receiver standing still, or walking along a parallel or a
      // meridian, repeats a coordinate: its distance is the one before.
      if (!(m_lastLon && lon == m_lon)) m_xOfLon = m_axes->X(lon);
      if (!(m_lastLat && lat == m_lat)) m_yOfLat = m_axes->Y(lat);
      m_lon = lon, m_lat = lat, m_lastLon = m_lastLat = true;
      m_x[point] = m_xOfLon;
      m_y[point] = m_yOfLat;
      m_stamp[point] = m_generation;
    }
    x = m_x[point];
    y = m_y[point];
  }

 private:
  std::optional<SiteAxes> m_axes;
  BigVector<double> m_x, m_y;
  BigVector<uint32_t> m_stamp;  // m_generation: the point's distances are known
  uint32_t m_generation = 0;
  bool m_lastLon = false, m_lastLat = false;  // the last coordinates worked out
  double m_lon = 0, m_lat = 0, m_xOfLon = 0, m_yOfLat = 0;
};

}  // namespace

void CPlenvarDoc::SortData() {
  m_WorkContourLines.clear();
  m_WorkContourLineIndex.clear();
  m_ApList.clear();
  m_Track.clear();
  m_WorkBands.clear();
  m_WorkContourLow.clear();
  m_WorkContourHigh.clear();
  m_PowerBands.clear();
  m_SnrBands.clear();
  m_OverlayBands.clear();
  m_PowerBandIndex.clear();
  m_SnrBandIndex.clear();
  m_OverlayBandIndex.clear();
  // The track is merged as the points are read: no raw entry is kept.
  std::vector<CData>().swap(m_RawTrack);
  std::vector<BYTE>().swap(m_RawGpsFix);
  std::vector<int32_t>().swap(m_RawAltitude);
  std::vector<int32_t>().swap(m_RawVelocity);
  if (m_Points.empty()) return;
  const PointStore& points = m_Points.Store();
  // The track's merging and the sites' distances call the sines and arc
  // tangents of the maths library, slowed many times over by a vector unit
  // left in its wide state.
  propagation::PrepareVectorUnit();

  // Every sort hands out the same colours in the same order.
  m_nHue = 122;

  const size_t files = m_PointCountPerFile.size();
  m_TrackCountPerFile.assign(files, 0);
  m_FileColors.assign(files, 0);
  std::vector<size_t> selected;
  for (size_t i = 0; i < m_DataFiles.size(); ++i)
    if (m_DataFiles[i].m_bSelected) selected.push_back(i);
  const bool nameByFile = !m_bMergeData && selected.size() != 1;

  // The points of each file: the file's count, within the points there are.
  std::vector<size_t> pointsOfFile(files);
  size_t samples = 0;
  size_t fixes = 0;  // points with a fix: the track has no more entries
  {
    size_t next = 0;
    for (size_t k = 0; k < files; ++k) {
      pointsOfFile[k] = std::min(static_cast<size_t>(std::max(m_PointCountPerFile[k], 0)), m_Points.size() - next);
      for (size_t p = next; p < next + pointsOfFile[k]; ++p) {
        samples += SamplesOf(points, p);
        fixes += HasFix(points, p) ? 1 : 0;
      }
      next += pointsOfFile[k];
    }
  }

  // First pass: the channels, each sample's channel and the track. Each
  // channel's samples are only gathered once its size is known, so that no
  // list grows by copying itself.
  SampleChannels channelOf(samples);
  std::vector<uint32_t> idAt;         // parallel to m_ApList: the channel's id
  std::vector<size_t> samplesOfId;    // by id
  // The channels and the track name their samples and points in the
  // points' store; on a map every point with a fix is converted once, for
  // the track and all its channels.
  const bool onMap = m_nMapPictureSize > 0;
  auto where = std::make_shared<SurveyPositions>();
  where->store = m_Points.Shared();
  if (onMap) {
    where->projected.assign(2 * points.Points(), 0.0);
    for (size_t p = 0; p < points.Points(); ++p) {
      if (HasFix(points, p))
        MapTransform(points.Lat(p), points.Lon(p), where->projected[2 * p + 1], where->projected[2 * p], true);
    }
  }
  // Every entry of a point lies at its one position, so each point opens
  // at most one run of the track.
  CDataList allTrack;
  allTrack.UseMeans(where);
  std::vector<int32_t> allFix, allAltitude, allVelocity;
  allTrack.reserve(fixes);
  allFix.reserve(fixes);
  allAltitude.reserve(fixes);
  allVelocity.reserve(fixes);
  size_t next = 0;  // first point of the current file
  bool ordered = true;  // the channels searched stand in order of frequency
  FrequencyIndex index;  // while ordered: the channels searched
  MatchMemo memo;
  for (size_t k = 0; k < files; ++k) {
    m_FileColors[k] = ::NextColor(m_nHue);

    // Without merging a file only meets the channels it created itself.
    const size_t firstOfFile = m_bMergeData ? 0 : m_ApList.size();
    if (!m_bMergeData) {
      ordered = true;
      index.Restart(static_cast<uint32_t>(samplesOfId.size()));
    }
    memo.Forget();
    const std::string fileName =
        k < selected.size() ? ":" + m_DataFiles[selected[k]].m_strTitle : std::string(":");

    const size_t trackBefore = allTrack.size();
    TrackMerge merge(allTrack, allFix, allAltitude, allVelocity);
    for (size_t p = next; p < next + pointsOfFile[k]; ++p) {
      if (!HasFix(points, p)) continue;
      const PointHeader h = points.Header(p);
      if (SamplesOf(points, p) == 0) {
        // A point without samples still marks the path; it carries no
        // reading (count 0), which keeps it out of the path's level mean.
        CData entry;
        entry.m_dLat = h.m_dLat;
        entry.m_dLon = h.m_dLon;
        merge.Add(entry, h.m_nFixMode, h.m_nAltitude, h.m_nVelocity, p);
        continue;
      }
      ForEachEntry(points, p, [&](const CData& entry, const CDssData& sample, size_t) {
        merge.Add(entry, h.m_nFixMode, h.m_nAltitude, h.m_nVelocity, p);

        size_t at = 0;
        bool matched = memo.Recall(sample.m_dFreq, at);
        if (!matched) {
          if (ordered && !std::isnan(sample.m_dFreq)) {
            uint32_t id = 0;
            matched = index.Find(sample.m_dFreq, id);
            // The index's channels stand in the list in the order made.
            at = matched ? index.PositionOf(id, firstOfFile) : m_ApList.size();
          } else {
            if (ordered) {
              // The order ends here: the channels take their places for
              // the search one at a time.
              index.Place(m_ApList, idAt, firstOfFile);
              memo.Forget();
              ordered = false;
            }
            at = FindChannel(m_ApList, firstOfFile, sample.m_dFreq, matched);
          }
          if (matched) memo.Note(sample.m_dFreq, at);
        }
        if (matched) {
          channelOf.Push(idAt[at]);
          ++samplesOfId[idAt[at]];
          return;
        }

        CAPInfo ap;
        ap.m_dFreq = sample.m_dFreq;
        if (nameByFile) ap.m_strName = fileName;
        ap.m_bSelected = 0;
        ap.m_nState = 1;
        ap.m_crColor = ::NextColor(m_nHue);
        ap.m_nChannel = sample.m_nChannel;
        m_ApList.insert(m_ApList.begin() + static_cast<std::ptrdiff_t>(at), std::move(ap));
        const auto id = static_cast<uint32_t>(samplesOfId.size());
        idAt.insert(idAt.begin() + static_cast<std::ptrdiff_t>(at), id);
        samplesOfId.push_back(1);
        channelOf.Push(id);
        if (ordered) index.Add(sample.m_dFreq, id);
        memo.Forget();
      });
    }
    // Without merging the next file's channels come after this file's.
    if (ordered && !m_bMergeData) index.Place(m_ApList, idAt, firstOfFile);
    merge.Finish();
    next += pointsOfFile[k];
    m_TrackCountPerFile[k] = static_cast<int32_t>(allTrack.size() - trackBefore);
  }
  if (ordered && m_bMergeData) index.Place(m_ApList, idAt, 0);
  // The track stays with the project: no room kept beyond it.
  m_Track = std::move(allTrack);
  m_TrackGpsFix = std::move(allFix);
  m_Velocity = std::move(allVelocity);
  m_Altitude = std::move(allAltitude);
  m_Track.shrink_to_fit();
  m_TrackGpsFix.shrink_to_fit();
  m_Velocity.shrink_to_fit();
  m_Altitude.shrink_to_fit();

  // Second pass: every sample into its channel, in the order read, and
  // the channels' boxes while the samples are at hand (in degrees: on a
  // map they are boxed once projected).
  std::vector<AreaBox> boxOfId(onMap ? 0 : samplesOfId.size());
  {
    std::vector<CDataList*> dataOfId(samplesOfId.size());
    for (size_t c = 0; c < m_ApList.size(); ++c) {
      CDataList& data = m_ApList[c].m_Data;
      data.UseSamples(where, samplesOfId[idAt[c]]);
      dataOfId[idAt[c]] = &data;
    }
    channelOf.Visit([&](const auto& ids) {
      size_t t = 0;
      for (size_t p = 0; p < next; ++p)
        ForEachEntry(points, p, [&](const CData& entry, const CDssData&, size_t number) {
          const auto id = ids[t++];
          dataOfId[id]->AppendSample(number);
          if (!onMap) boxOfId[id].Add(entry.m_dLat, entry.m_dLon);
        });
    });
    channelOf = SampleChannels(0);
  }

  if (onMap) m_bProjected = TRUE;

  m_nLastBsAnalysis = 1;
  m_nBsAnalysis = 1;
  m_nGraphType = 1;
  m_nColorMode = 0;

  for (size_t c = 0; c < m_ApList.size(); ++c) {
    if (onMap)
      UpdateAreaBox(m_ApList[c]);
    else
      boxOfId[idAt[c]].StoreIn(m_ApList[c]);
  }

  // One frequency heard at several distant sites becomes one channel per
  // site. The further sites of a channel follow it; they join the list in
  // one pass at the end, as putting each channel's into the list at once
  // moved the list's tail once per split channel.
  BigVector<double> xs, ys;
  std::optional<PointAxes> axesOfPoints;  // in degrees, once a channel needs them
  std::vector<std::pair<size_t, std::vector<CAPInfo>>> furtherSites;  // by channel, in list order
  size_t sites = m_ApList.size();
  for (size_t e = 0; e < m_ApList.size(); ++e) {
    const CAPInfo& ap = m_ApList[e];
    const size_t n = ap.m_Data.size();
    if (n == 0) continue;
    xs.resize(n);
    ys.resize(n);
    if (m_bProjected) {
      size_t i = 0;
      for (const CData& d : ap.m_Data) {
        xs[i] = d.m_dLon;
        ys[i++] = d.m_dLat;
      }
    } else if (ap.m_Data.NamesSamples()) {
      if (!axesOfPoints) axesOfPoints.emplace(points.Points());
      axesOfPoints->From(ap.m_geoOrigin);
      size_t i = 0;
      ap.m_Data.ForEach([&](const CData& d, size_t point) {
        axesOfPoints->Of(point, d.m_dLat, d.m_dLon, xs[i], ys[i]);
        ++i;
      });
    } else {
      const SiteAxes axes(ap.m_geoOrigin);
      size_t i = 0;
      for (const CData& d : ap.m_Data) {
        xs[i] = axes.X(d.m_dLon);
        ys[i++] = axes.Y(d.m_dLat);
      }
    }
    ClusterPoints(xs.data(), ys.data(), static_cast<int>(n));
    if (m_Clusters.size() <= 1) continue;

    // The further sites are copies of the channel as it was, each with its
    // own samples; copying the header alone avoids copying every sample
    // once per site.
    CAPInfo original;
    {
      CAPInfo& head = m_ApList[e];
      CDataList data = std::move(head.m_Data);
      CDataList means = std::move(head.m_LocalMeans);
      head.m_Data.clear();
      head.m_LocalMeans.clear();
      original = head;  // the assignment rules of a channel copy
      head.m_strName = "BS #1";
      head.m_crColor = ::NextColor(m_nHue);
      head.m_Data = data.Pick(m_Clusters[0].m_Members);
      head.m_LocalMeans = std::move(means);
      head.m_bSelected = 1;

      std::vector<CAPInfo> further;
      further.reserve(m_Clusters.size() - 1);
      for (size_t j = 1; j < m_Clusters.size(); ++j) {
        CAPInfo copy;
        copy = original;
        copy.m_crColor = ::NextColor(m_nHue);
        copy.m_LocalMeans.clear();
        copy.m_Data = data.Pick(m_Clusters[j].m_Members);
        char name[32];
        std::snprintf(name, sizeof name, "BS #%d", static_cast<int>(j + 1));
        copy.m_strName = name;
        copy.m_bSelected = 1;
        further.push_back(std::move(copy));
      }
      sites += further.size();
      furtherSites.emplace_back(e, std::move(further));
    }
  }
  if (!furtherSites.empty()) {
    std::vector<CAPInfo> all;
    all.reserve(sites);
    auto split = furtherSites.begin();
    for (size_t e = 0; e < m_ApList.size(); ++e) {
      all.push_back(std::move(m_ApList[e]));
      if (split == furtherSites.end() || split->first != e) continue;
      for (CAPInfo& site : split->second) all.push_back(std::move(site));
      ++split;
    }
    m_ApList = std::move(all);
  }

  m_Clusters.clear();
  for (CAPInfo& ap : m_ApList) {
    if (ap.m_bSelected) UpdateAreaBox(ap);
    ap.m_bSelected = 0;
  }

  // Site records belong to the channels of this sort; none is carried over
  // from an earlier project.
  m_ApFiles.assign(m_ApList.size(), CApFile());
  m_nSelectedAp = -1;
}

void CPlenvarDoc::UpdateAreaBox(CAPInfo& ap) {
  AreaBox box;
  for (const CData& d : ap.m_Data) box.Add(d.m_dLat, d.m_dLon);
  box.StoreIn(ap);
}
