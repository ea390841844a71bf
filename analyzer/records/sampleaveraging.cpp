#include "analyzer/records/sampleaveraging.h"

#include <cstdint>
#include <span>

namespace sampleaveraging {

namespace {

// The level and count of one channel from its readings in arrival order.
void AverageLevels(std::span<const int16_t> levels, double window, double walked, SkipRule skip, int16_t& level,
                   uint16_t& count) {
  const auto n = static_cast<int>(levels.size());
  const double spacing = walked / n;
  int64_t sum = 0;
  int taken = 0;
  // Readings closer together than the fading window (114 / f metres, about
  // 0.38 wavelength) are correlated: use only readings one window apart.
  if (n * window > walked) {
    const int step = skip(window, spacing);
    sum = levels[0];
    taken = 1;
    int last = 0;
    // With no skip, j == 0 is never taken: nothing lies beyond a window
    // zero metres away.
    for (int j = step; j < n; ++j) {
      if ((j - last) * spacing > window) {
        sum += levels[static_cast<size_t>(j)];
        ++taken;
        last = j;
        j += step;
      }
    }
  } else {
    for (int16_t l : levels) sum += l;
    taken = n;
  }
  level = static_cast<int16_t>(sum / taken);
  count = static_cast<uint16_t>(taken);
}

}  // namespace

void ChannelAverager::Average(std::vector<CDssData>& samples, double walked, SkipRule skip, KeepRule keep) {
  if (m_bucketOfChannel.empty()) m_bucketOfChannel.assign(size_t{UINT16_MAX} + 1, -1);

  // One pass: each level to its channel's bucket, buckets numbered in order
  // of first appearance. A sweep gives runs of one channel, hence the
  // shortcut for a repeated channel.
  m_first.clear();
  std::vector<int16_t>* levels = nullptr;
  uint16_t channel = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto c = static_cast<uint16_t>(samples[i].m_nChannel);
    if (!levels || c != channel) {
      channel = c;
      int32_t& bucket = m_bucketOfChannel[c];
      if (bucket < 0) {
        bucket = static_cast<int32_t>(m_first.size());
        m_first.push_back(static_cast<uint32_t>(i));
        if (m_levels.size() < m_first.size()) m_levels.emplace_back();
      }
      levels = &m_levels[static_cast<size_t>(bucket)];
    }
    levels->push_back(samples[i].m_nRssi);
  }

  // In place: the average of bucket b goes to an index no later than b,
  // and b's first sample lies at b or after, so no first sample is
  // overwritten before it is read.
  size_t out = 0;
  for (size_t b = 0; b < m_first.size(); ++b) {
    CDssData average = samples[m_first[b]];
    m_bucketOfChannel[static_cast<uint16_t>(average.m_nChannel)] = -1;
    AverageLevels(m_levels[b], 114.0 / average.m_dFreq, walked, skip, average.m_nRssi, average.m_nCount);
    m_levels[b].clear();  // keeps its room for the next point
    if (keep(average)) samples[out++] = average;
  }
  samples.resize(out);
}

}  // namespace sampleaveraging
