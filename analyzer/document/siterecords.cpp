// What the user typed for the channels (site records, names, stations),
// kept through every reading of the same log files: a new map under the
// survey, a reload after a refused file was ticked again.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/transformationmatrix.h"

namespace {

bool IsEmpty(const CApFile& site) {
  return site.m_strDirection.empty() && site.m_strAntennaHeight.empty() && site.m_strAntennaGain.empty() &&
         site.m_strNotes.empty() && site.m_strTransPower.empty();
}

// The channel indices of each frequency, in list order. A frequency that is
// no number keys nothing.
std::map<double, std::vector<size_t>> ChannelsByFrequency(const std::vector<CAPInfo>& channels) {
  std::map<double, std::vector<size_t>> groups;
  for (size_t i = 0; i < channels.size(); ++i)
    if (std::isfinite(channels[i].m_dFreq)) groups[channels[i].m_dFreq].push_back(i);
  return groups;
}

}  // namespace

void CPlenvarDoc::SetSiteRecordsAside(bool positionsInMetres) {
  const projector::TransformationMatrix matrix{m_dMapTransform};
  for (const auto& [frequency, indices] : ChannelsByFrequency(m_ApList)) {
    std::vector<TypedChannel> typed;
    for (size_t i : indices) {
      const CAPInfo& ap = m_ApList[i];
      TypedChannel channel;
      if (i < m_ApFiles.size()) channel.site = m_ApFiles[i];
      channel.name = ap.m_strName;
      if (ap.m_bBsInput && !positionsInMetres) {
        channel.stationTyped = true;
        channel.stationDegrees = ap.m_geoBs;
      } else if (ap.m_bBsInput && m_dPixelScaleX > 0 && m_dPixelScaleY > 0) {
        // Map metres (y up from the bottom edge) back to the pixel, and
        // through the map's matrix to degrees.
        const std::optional<projector::GeoPoint> geo = matrix.ToGeo(
            {ap.m_geoBs.m_dLon / m_dPixelScaleX, m_nMapHeight - ap.m_geoBs.m_dLat / m_dPixelScaleY});
        if (geo) {
          channel.stationTyped = true;
          channel.stationDegrees = CDataGeo(geo->latitude, geo->longitude);
        }
      }
      typed.push_back(std::move(channel));
    }
    // Channels with nothing typed but their names leave alone what an
    // earlier reading set aside for their frequency: that waits for its
    // channels.
    const bool nothing = std::all_of(typed.begin(), typed.end(),
                                     [](const TypedChannel& c) { return IsEmpty(c.site) && !c.stationTyped; });
    if (nothing && m_SiteRecordsAside.count(frequency) != 0) continue;
    m_SiteRecordsAside[frequency] = std::move(typed);
  }
}

void CPlenvarDoc::AdoptSiteRecordFiles(const std::vector<CDataFile>& files) {
  std::vector<std::string> paths;
  for (const CDataFile& f : files) paths.push_back(f.m_strPath);
  if (paths == m_SiteRecordFiles) return;
  m_SiteRecordFiles = std::move(paths);
  m_SiteRecordsAside.clear();
}

void CPlenvarDoc::PlaceSiteRecords() {
  m_ApFiles.resize(m_ApList.size());
  for (const auto& [frequency, indices] : ChannelsByFrequency(m_ApList)) {
    const auto aside = m_SiteRecordsAside.find(frequency);
    // Another number of channels than there were: which is whose cannot be
    // told, so none takes anything.
    if (aside == m_SiteRecordsAside.end() || aside->second.size() != indices.size()) continue;
    for (size_t k = 0; k < indices.size(); ++k) {
      TypedChannel& typed = aside->second[k];
      CAPInfo& ap = m_ApList[indices[k]];
      m_ApFiles[indices[k]] = std::move(typed.site);
      ap.m_strName = std::move(typed.name);
      if (!typed.stationTyped) continue;
      if (m_bProjected) {
        double x = 0, y = 0;
        MapTransform(typed.stationDegrees.m_dLat, typed.stationDegrees.m_dLon, x, y, true);
        ap.m_geoBs = CDataGeo(y, x);
      } else {
        ap.m_geoBs = typed.stationDegrees;
      }
      ap.m_bBsInput = 1;
    }
    m_SiteRecordsAside.erase(aside);
  }
}
