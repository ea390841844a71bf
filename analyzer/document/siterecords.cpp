// The site records the user typed for the channels, kept through every
// reading of the same log files: a new map under the survey, a reload after
// a refused file was ticked again.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"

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

void CPlenvarDoc::SetSiteRecordsAside() {
  for (const auto& [frequency, indices] : ChannelsByFrequency(m_ApList)) {
    std::vector<CApFile> records;
    for (size_t i : indices) records.push_back(i < m_ApFiles.size() ? m_ApFiles[i] : CApFile());
    // Channels without records leave alone what an earlier reading set
    // aside for their frequency: those records wait for their channels.
    if (std::all_of(records.begin(), records.end(), IsEmpty)) continue;
    m_SiteRecordsAside[frequency] = std::move(records);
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
    // Another number of channels than the records were typed for: which
    // record is whose cannot be told, so none is given.
    if (aside == m_SiteRecordsAside.end() || aside->second.size() != indices.size()) continue;
    for (size_t k = 0; k < indices.size(); ++k) m_ApFiles[indices[k]] = std::move(aside->second[k]);
    m_SiteRecordsAside.erase(aside);
  }
}
