#include "analyzer/records/sampleaveraging.h"

#include <cstdint>
#include <span>

namespace sampleaveraging {

namespace {

// Readings closer together than the fading window (114 / f metres, about
// 0.38 wavelength) are correlated: when n readings over the distance walked
// lie closer than that, only readings one window apart are used. Otherwise
// every reading counts.
bool ReadingsWithinWindow(int n, double window, double walked) { return n * window > walked; }

// The level and count of one channel from its readings in arrival order,
// when they lie within the fading window of each other.
void WindowedLevel(std::span<const int16_t> levels, double window, double walked, SkipRule skip, int16_t& level,
                   uint16_t& count) {
  const auto n = static_cast<int>(levels.size());
  const double spacing = walked / n;
  const int step = skip(window, spacing);
  int64_t sum = levels[0];
  int taken = 1;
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
  level = static_cast<int16_t>(sum / taken);
  count = static_cast<uint16_t>(taken);
}

}  // namespace

void ChannelAverager::Average(std::vector<CDssData>& samples, double walked, SkipRule skip, KeepRule keep) {
  if (m_bucketOfChannel.empty()) m_bucketOfChannel.assign(size_t{UINT16_MAX} + 1, -1);

  // One pass: each reading to its channel's bucket, buckets numbered in
  // order of first appearance, adding up as it goes. A sweep gives runs of
  // one channel, hence the shortcut for a repeated channel.
  m_buckets.clear();
  const size_t count = samples.size();
  const CDssData* const data = samples.data();
  Bucket* bucket = nullptr;
  int32_t channel = -1;  // none yet
  for (size_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint16_t>(data[i].m_nChannel);
    if (c != channel) {
      channel = c;
      int32_t& index = m_bucketOfChannel[c];
      if (index < 0) {
        index = static_cast<int32_t>(m_buckets.size());
        m_buckets.push_back({static_cast<uint32_t>(i), 0, 0, 0, false});
      }
      bucket = &m_buckets[static_cast<size_t>(index)];
    }
    ++bucket->readings;
    bucket->sum += data[i].m_nRssi;
  }

  // Channels whose readings lie within the fading window of each other
  // need their readings in order; gather those alone, in a second pass.
  bool gather = false;
  for (Bucket& b : m_buckets) {
    b.window = 114.0 / data[b.first].m_dFreq;  // the fading window, about 0.38 wavelength
    b.windowed = ReadingsWithinWindow(static_cast<int>(b.readings), b.window, walked);
    gather = gather || b.windowed;
  }
  if (gather) {
    if (m_levels.size() < m_buckets.size()) m_levels.resize(m_buckets.size());
    for (size_t i = 0; i < count; ++i) {
      const auto index = static_cast<size_t>(m_bucketOfChannel[static_cast<uint16_t>(data[i].m_nChannel)]);
      if (m_buckets[index].windowed) m_levels[index].push_back(data[i].m_nRssi);
    }
  }

  // In place: the average of bucket b goes to an index no later than b,
  // and b's first sample lies at b or after, so no first sample is
  // overwritten before it is read.
  size_t out = 0;
  for (size_t b = 0; b < m_buckets.size(); ++b) {
    const Bucket& bucket = m_buckets[b];
    CDssData average = samples[bucket.first];
    m_bucketOfChannel[static_cast<uint16_t>(average.m_nChannel)] = -1;
    int16_t level = 0;
    uint16_t taken = 0;
    if (bucket.windowed) {
      WindowedLevel(m_levels[b], bucket.window, walked, skip, level, taken);
      m_levels[b].clear();  // keeps its room for the next point
    } else {
      level = static_cast<int16_t>(bucket.sum / static_cast<int64_t>(bucket.readings));
      taken = static_cast<uint16_t>(bucket.readings);
    }
    average.m_nRssi = level;
    average.m_nCount = taken;
    if (keep(average)) samples[out++] = average;
  }
  samples.resize(out);
}

}  // namespace sampleaveraging
