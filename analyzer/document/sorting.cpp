// Sorting the readings of the loaded files into channels, and the track.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/geodesy.h"

namespace {

// Frequencies closer than this are one channel.
constexpr double kSameFrequency = 0.00001;  // MHz

// The raw track is merged a batch at a time, so that a long file never holds
// a raw entry for every one of its samples. A batch of at least this many
// entries ends only where the path moves on by more than twice the merging
// distance (raw entries within 1 mm of a run's first are one path sample):
// there the merging closes its run anyway, so the path comes out the same.
constexpr size_t kMergeBatch = size_t{1} << 16;
constexpr double kBatchBreak = 0.0025;  // m

// Where a sample of frequency f goes among the channels [first, end) of the
// list: the first channel within kSameFrequency of f (matched), or else the
// place after every channel of a lower frequency. Channels are only ever
// put at that place, so a file's channels stand in order of frequency and
// both answers are found by halving, whatever the number of channels. A
// frequency that is not a number compares with nothing and breaks that
// order: such a list is searched one channel at a time, as it always was.
size_t FindChannel(const std::vector<CAPInfo>& list, size_t first, double f, bool ordered, bool& matched) {
  matched = false;
  if (!ordered || std::isnan(f)) {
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
  const auto begin = list.begin() + static_cast<std::ptrdiff_t>(first);
  // A margin of twice the tolerance: no channel outside it can match.
  const double below = f - 2 * kSameFrequency, above = f + 2 * kSameFrequency;
  auto it = std::partition_point(begin, list.end(), [&](const CAPInfo& ap) { return ap.m_dFreq < below; });
  for (; it != list.end() && it->m_dFreq <= above; ++it)
    if (std::fabs(it->m_dFreq - f) < kSameFrequency) {
      matched = true;
      return static_cast<size_t>(it - list.begin());
    }
  it = std::partition_point(begin, list.end(), [&](const CAPInfo& ap) { return ap.m_dFreq < f; });
  return static_cast<size_t>(it - list.begin());
}

std::vector<CData> Pick(const std::vector<CData>& data, const std::vector<int32_t>& members) {
  std::vector<CData> picked;
  picked.reserve(members.size());
  for (int32_t m : members) picked.push_back(data[static_cast<size_t>(m)]);
  return picked;
}

}  // namespace

void CPlenvarDoc::SortData() {
  m_WorkContourLines.clear();
  m_WorkContourLineIndex.clear();
  m_ApList.clear();
  m_Track.clear();
  m_RawTrack.clear();
  m_WorkBands.clear();
  m_WorkContourLow.clear();
  m_WorkContourHigh.clear();
  m_PowerBands.clear();
  m_SnrBands.clear();
  m_OverlayBands.clear();
  m_PowerBandIndex.clear();
  m_SnrBandIndex.clear();
  m_OverlayBandIndex.clear();
  if (m_Points.empty()) return;

  // Every sort hands out the same colours in the same order.
  m_nHue = 122;
  m_RawGpsFix.clear();
  m_RawTrack.clear();

  const size_t files = m_PointCountPerFile.size();
  m_TrackCountPerFile.assign(files, 0);
  m_FileColors.assign(files, 0);
  std::vector<size_t> selected;
  for (size_t i = 0; i < m_DataFiles.size(); ++i)
    if (m_DataFiles[i].m_bSelected) selected.push_back(i);
  const bool nameByFile = !m_bMergeData && selected.size() != 1;

  std::vector<CData> allTrack;
  std::vector<int32_t> allFix, allAltitude, allVelocity;
  size_t next = 0;  // first point of the current file
  bool ordered = true;  // the channels searched stand in order of frequency
  for (size_t k = 0; k < files; ++k) {
    m_FileColors[k] = ::NextColor(m_nHue);
    m_RawTrack.clear();
    m_Track.clear();
    m_TrackGpsFix.clear();
    m_RawGpsFix.clear();
    m_RawAltitude.clear();
    m_Altitude.clear();
    m_RawVelocity.clear();
    m_Velocity.clear();

    // Without merging a file only meets the channels it created itself.
    const size_t firstOfFile = m_bMergeData ? 0 : m_ApList.size();
    if (!m_bMergeData) ordered = true;
    const std::string fileName =
        k < selected.size() ? ":" + m_DataFiles[selected[k]].m_strTitle : std::string(":");

    const size_t count =
        std::min(static_cast<size_t>(std::max(m_PointCountPerFile[k], 0)), m_Points.size() - next);
    size_t trackOfFile = 0;
    auto mergeBatch = [&] {
      MergeSamples();
      trackOfFile += m_Track.size();
      allTrack.insert(allTrack.end(), m_Track.begin(), m_Track.end());
      allFix.insert(allFix.end(), m_TrackGpsFix.begin(), m_TrackGpsFix.end());
      allAltitude.insert(allAltitude.end(), m_Altitude.begin(), m_Altitude.end());
      allVelocity.insert(allVelocity.end(), m_Velocity.begin(), m_Velocity.end());
      m_Track.clear();
      m_Altitude.clear();
      m_Velocity.clear();
    };
    for (size_t p = next; p < next + count; ++p) {
      const CDataPoint& point = m_Points[p];
      const PointHeader& h = point.m_Header;
      const size_t n = std::min<size_t>(h.m_nSamples, point.m_Samples.size());
      if (m_RawTrack.size() >= kMergeBatch &&
          GreatCircleDistance(h.m_dLat, h.m_dLon, m_RawTrack.back().m_dLat, m_RawTrack.back().m_dLon) > kBatchBreak) {
        mergeBatch();
        m_RawTrack.clear();
        m_RawGpsFix.clear();
        m_RawAltitude.clear();
        m_RawVelocity.clear();
      }

      CData entry;
      entry.m_dLat = h.m_dLat;
      entry.m_dLon = h.m_dLon;
      if (n == 0) {
        // A point without samples still marks the path; it carries no
        // reading (count 0), which keeps it out of the path's level mean.
        m_RawTrack.push_back(entry);
        m_RawGpsFix.push_back(h.m_nFixMode);
        m_RawAltitude.push_back(h.m_nAltitude);
        m_RawVelocity.push_back(h.m_nVelocity);
        continue;
      }
      for (size_t s = 0; s < n; ++s) {
        const CDssData& sample = point.m_Samples[s];
        entry.m_dValue = sample.m_nRssi;
        entry.m_nCount = sample.m_nCount;
        m_RawTrack.push_back(entry);
        m_RawGpsFix.push_back(h.m_nFixMode);
        m_RawAltitude.push_back(h.m_nAltitude);
        m_RawVelocity.push_back(h.m_nVelocity);

        bool matched = false;
        const size_t at = FindChannel(m_ApList, firstOfFile, sample.m_dFreq, ordered, matched);
        if (matched) {
          m_ApList[at].m_Data.push_back(entry);
          continue;
        }
        if (std::isnan(sample.m_dFreq)) ordered = false;

        CAPInfo ap;
        ap.m_dFreq = sample.m_dFreq;
        if (nameByFile) ap.m_strName = fileName;
        ap.m_bSelected = 0;
        ap.m_nState = 1;
        ap.m_crColor = ::NextColor(m_nHue);
        ap.m_nChannel = sample.m_nChannel;
        ap.m_Data.push_back(entry);
        m_ApList.insert(m_ApList.begin() + static_cast<std::ptrdiff_t>(at), std::move(ap));
      }
    }
    next += count;

    mergeBatch();
    m_TrackCountPerFile[k] = static_cast<int32_t>(trackOfFile);
  }
  m_Track = std::move(allTrack);
  m_TrackGpsFix = std::move(allFix);
  m_Velocity = std::move(allVelocity);
  m_Altitude = std::move(allAltitude);

  if (m_nMapPictureSize > 0) {
    auto project = [this](CData& d) {
      double x = 0, y = 0;
      MapTransform(d.m_dLat, d.m_dLon, x, y, true);
      d.m_dLon = x;
      d.m_dLat = y;
    };
    for (CData& d : m_Track) project(d);
    for (CAPInfo& ap : m_ApList)
      for (CData& d : ap.m_Data) project(d);
    m_bProjected = TRUE;
  }

  m_nLastBsAnalysis = 1;
  m_nBsAnalysis = 1;
  m_nGraphType = 1;
  m_nColorMode = 0;
  m_RawTrack.clear();

  for (CAPInfo& ap : m_ApList) UpdateAreaBox(ap);

  // One frequency heard at several distant sites becomes one channel per
  // site.
  std::vector<double> xs, ys;
  for (size_t e = 0; e < m_ApList.size(); ++e) {
    const CAPInfo& ap = m_ApList[e];
    const size_t n = ap.m_Data.size();
    if (n == 0) continue;
    xs.resize(n);
    ys.resize(n);
    // The distances along the origin's parallel and meridian. Each shares
    // the origin's latitude or longitude, so its haversine term has one
    // sine that is not of zero and needs the origin's cosine only (the other
    // term is multiplied by zero): the same values as GreatCircleDistance
    // with a third of its trigonometry.
    // A receiver standing still, or walking along a parallel or a
    // meridian, repeats a coordinate: its distance is the one before.
    const geodesy::Position origin = geodesy::MakePosition(ap.m_geoOrigin.m_dLat, ap.m_geoOrigin.m_dLon);
    for (size_t i = 0; i < n; ++i) {
      const CData& d = ap.m_Data[i];
      if (m_bProjected) {
        xs[i] = d.m_dLon;
        ys[i] = d.m_dLat;
        continue;
      }
      const CData* before = i > 0 ? &ap.m_Data[i - 1] : nullptr;
      if (before && before->m_dLon == d.m_dLon) {
        xs[i] = xs[i - 1];
      } else {
        const double lon = geodesy::Radians(d.m_dLon);
        xs[i] = geodesy::DistanceFromHaversine(
            geodesy::Haversine(origin.lat, origin.lon, origin.cosLat, origin.lat, lon, origin.cosLat));
      }
      if (before && before->m_dLat == d.m_dLat) {
        ys[i] = ys[i - 1];
      } else {
        const double lat = geodesy::Radians(d.m_dLat);
        ys[i] = geodesy::DistanceFromHaversine(
            geodesy::Haversine(origin.lat, origin.lon, origin.cosLat, lat, origin.lon, origin.cosLat));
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
      std::vector<CData> data = std::move(head.m_Data);
      std::vector<CData> means = std::move(head.m_LocalMeans);
      head.m_Data.clear();
      head.m_LocalMeans.clear();
      original = head;  // the assignment rules of a channel copy
      head.m_strName = "BS #1";
      head.m_crColor = ::NextColor(m_nHue);
      head.m_Data = Pick(data, m_Clusters[0].m_Members);
      head.m_LocalMeans = std::move(means);
      head.m_bSelected = 1;

      std::vector<CAPInfo> further;
      further.reserve(m_Clusters.size() - 1);
      for (size_t j = 1; j < m_Clusters.size(); ++j) {
        CAPInfo copy;
        copy = original;
        copy.m_crColor = ::NextColor(m_nHue);
        copy.m_LocalMeans.clear();
        copy.m_Data = Pick(data, m_Clusters[j].m_Members);
        char name[32];
        std::snprintf(name, sizeof name, "BS #%d", static_cast<int>(j + 1));
        copy.m_strName = name;
        copy.m_bSelected = 1;
        further.push_back(std::move(copy));
      }
      m_ApList.insert(m_ApList.begin() + static_cast<std::ptrdiff_t>(e + 1),
                      std::make_move_iterator(further.begin()), std::make_move_iterator(further.end()));
    }
    e += m_Clusters.size() - 1;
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
  if (ap.m_Data.empty()) return;
  double minLat = ap.m_Data.front().m_dLat, maxLat = minLat;
  double minLon = ap.m_Data.front().m_dLon, maxLon = minLon;
  for (const CData& d : ap.m_Data) {
    minLat = std::min(minLat, d.m_dLat);
    maxLat = std::max(maxLat, d.m_dLat);
    minLon = std::min(minLon, d.m_dLon);
    maxLon = std::max(maxLon, d.m_dLon);
  }
  ap.m_geoOrigin = CDataGeo(minLat, minLon);
  ap.m_geoSize = CDataGeo(maxLat - minLat, maxLon - minLon);
}
