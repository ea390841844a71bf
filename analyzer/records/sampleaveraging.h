#pragma once

// Averaging of the readings a receiver took while walking from one position
// fix to the next. Both receiver formats reduce a point's samples to one
// reading per channel the same way; they differ only in how many readings
// they pass over after each one they keep and in which averages they keep.
//
// The decoders reach the same averages by two roads: from a list of
// samples, and from readings they hold in a compact form of their own. Both
// roads end in AppendChannelAverage, so the rule is written once.

#include <cstdint>
#include <span>
#include <vector>

#include "analyzer/records/data.h"

namespace sampleaveraging {

// How many readings to pass over after each one taken, given the fading
// window and the distance between readings (both in metres).
using SkipRule = int (*)(double window, double spacing);

// Which channel averages survive.
using KeepRule = bool (*)(const CDssData& average);

// The distance walked over a point, worked out only when an average needs
// it. Most points are walked far wider than any channel's readings reach,
// and that is told from a cheap lower bound without the sines and arc
// tangent of the exact distance; the exact distance is the decoders'
// great-circle distance, bit for bit.
class Walk {
 public:
  // From the point's fix to the fix that closes it, in degrees.
  Walk(double lat1, double lon1, double lat2, double lon2);
  // A distance already worked out.
  explicit Walk(double metres) : m_metres(metres), m_known(true) {}

  double Metres();
  // Whether `reach` metres (n readings times their window) exceed the
  // distance walked, as `reach > Metres()` answers it. Asked for every
  // channel of every point: the common answers come without a call.
  bool Within(double reach) {
    if (m_known) return reach > m_metres;
    if (m_lowerBound >= 0 && reach < m_lowerBound) return false;
    return WithinWorkedOut(reach);
  }

 private:
  bool WithinWorkedOut(double reach);

  double m_lat1 = 0, m_lon1 = 0, m_lat2 = 0, m_lon2 = 0;
  double m_lowerBound = -1;  // metres the exact distance surely exceeds; < 0: not worked out yet
  double m_metres = 0;
  bool m_known = false;
};

// The fading window of a frequency in MHz: 114 / f metres, about 0.38
// wavelength. Readings closer together than that are correlated.
inline double FadingWindow(double freq) { return 114.0 / freq; }

// One channel of a point before averaging: its first reading as a sample,
// and how many readings it has with their sum.
struct ChannelTotal {
  CDssData first;
  uint32_t readings = 0;
  int64_t sum = 0;
};

// Whether a channel's readings lie closer together than its fading window
// over the distance walked, so that only readings one window apart count.
inline bool WithinWindow(const ChannelTotal& channel, Walk& walk) {
  return walk.Within(static_cast<int>(channel.readings) * FadingWindow(channel.first.m_dFreq));
}

// The mean level of one channel's n readings (their sum given) and how
// many readings it is the mean of. When the n readings over the distance
// walked lie closer than the fading window `window` (`within`, as
// WithinWindow tells it), only readings one window apart are used
// (readings 0, k, 2k, ...); otherwise every reading counts. `levelAt(j)`
// gives reading j in arrival order; it is asked only within the window.
struct ChannelMean {
  int16_t level;
  uint16_t count;
};
template <class LevelAt>
ChannelMean MeanOfReadings(uint32_t readings, int64_t sum, double window, bool within, Walk& walk, SkipRule skip,
                           LevelAt&& levelAt) {
  const auto n = static_cast<int>(readings);
  int taken = n;
  if (within) {
    const double walked = walk.Metres();
    const double spacing = walked / n;
    const int step = skip(window, spacing);
    sum = levelAt(0);
    taken = 1;
    int last = 0;
    // With no skip, j == 0 is never taken: nothing lies beyond a window
    // zero metres away.
    for (int j = step; j < n; ++j) {
      if ((j - last) * spacing > window) {
        sum += levelAt(j);
        ++taken;
        last = j;
        j += step;
      }
    }
  }
  // A 64-bit division costs several times a 32-bit one; a point meets one
  // per channel.
  const bool narrow = sum >= INT32_MIN && sum <= INT32_MAX;
  return {static_cast<int16_t>(taken == 1 ? sum : narrow ? static_cast<int32_t>(sum) / taken : sum / taken),
          static_cast<uint16_t>(taken)};
}

// The averaged sample of one channel, appended to `out` when `keep` accepts
// it: its first sample with the level set to MeanOfReadings and the count to
// how many readings that took.
template <class LevelAt>
void AppendChannelAverage(const ChannelTotal& channel, Walk& walk, SkipRule skip, KeepRule keep, LevelAt&& levelAt,
                          std::vector<CDssData>& out) {
  const ChannelMean mean = MeanOfReadings(channel.readings, channel.sum, FadingWindow(channel.first.m_dFreq),
                                          WithinWindow(channel, walk), walk, skip, levelAt);
  // Filled where it lies: the sample read back whole right after two of
  // its fields were written would wait for the writes.
  CDssData& average = out.emplace_back(channel.first);
  average.m_nRssi = mean.level;
  average.m_nCount = mean.count;
  if (!keep(average)) out.pop_back();
}

// Averages points one after another, keeping its working memory from one
// point to the next: a decoder meets a point every second of a survey.
// Readings are put into per-channel buckets in one pass through a table
// indexed by channel number, so the cost grows with the readings and the
// channels, never with their product; only channels whose readings lie
// within the fading window of each other keep their readings in order.
class ChannelAverager {
 public:
  // Replaces `samples` by one entry per channel, in the order the channels
  // first appear (channel numbers compared as unsigned 16-bit), each the
  // AppendChannelAverage of the channel. `walked` is the distance covered while
  // the samples were taken.
  void Average(std::vector<CDssData>& samples, double walked, SkipRule skip, KeepRule keep);

  // The same for readings held in another form: `readings.size()`,
  // `readings.Channel(i)` (uint16), `readings.Level(i)` (dBm) and
  // `readings.Sample(i)` (reading i as a one-reading sample); the averages
  // that `keep` accepts go to `out`.
  template <class Readings>
  void Average(const Readings& readings, Walk& walk, SkipRule skip, KeepRule keep, std::vector<CDssData>& out);

 private:
  struct Bucket {
    ChannelTotal total;
    uint32_t first;  // index of the channel's first reading
  };

  std::vector<int32_t> m_bucketOfChannel;      // by channel number; -1: not in this point
  std::vector<Bucket> m_buckets;               // in order of first appearance
  std::vector<std::vector<int16_t>> m_levels;  // per bucket within the window: levels in arrival order
  std::vector<uint8_t> m_windowed;             // per bucket: its readings lie within the window
  std::vector<CDssData> m_out;                 // the averages of Average(samples, ...), before they replace them
};

template <class Readings>
void ChannelAverager::Average(const Readings& readings, Walk& walk, SkipRule skip, KeepRule keep,
                              std::vector<CDssData>& out) {
  if (m_bucketOfChannel.empty()) m_bucketOfChannel.assign(size_t{UINT16_MAX} + 1, -1);

  // One pass: each reading to its channel's bucket, buckets numbered in
  // order of first appearance, adding up as it goes.
  m_buckets.clear();
  const size_t count = readings.size();
  int32_t* const bucketOf = m_bucketOfChannel.data();
  Bucket* buckets = m_buckets.data();
  int32_t bucketCount = 0;
  for (size_t i = 0; i < count; ++i) {
    int32_t& index = bucketOf[readings.Channel(i)];
    if (index < 0) {
      index = bucketCount++;
      m_buckets.push_back({{}, static_cast<uint32_t>(i)});
      buckets = m_buckets.data();
    }
    Bucket& bucket = buckets[index];
    ++bucket.total.readings;
    bucket.total.sum += readings.Level(i);
  }

  // Channels whose readings lie within the fading window of each other
  // need their readings in order. Standing still, only each channel's
  // first reading is asked for; anything further is gathered on the first
  // request, for all channels within the window in one second pass.
  bool gathered = false;
  m_windowed.assign(m_buckets.size(), 0);
  for (size_t b = 0; b < m_buckets.size(); ++b) {
    Bucket& k = m_buckets[b];
    k.total.first = readings.Sample(k.first);
    m_bucketOfChannel[static_cast<uint16_t>(k.total.first.m_nChannel)] = -1;
    m_windowed[b] = WithinWindow(k.total, walk);
  }
  const auto gather = [&] {
    if (m_levels.size() < m_buckets.size()) m_levels.resize(m_buckets.size());
    for (size_t b = 0; b < m_buckets.size(); ++b) {
      if (m_windowed[b]) m_bucketOfChannel[static_cast<uint16_t>(m_buckets[b].total.first.m_nChannel)] =
                             static_cast<int32_t>(b);
    }
    for (size_t i = 0; i < count; ++i) {
      const int32_t index = m_bucketOfChannel[readings.Channel(i)];
      if (index >= 0) m_levels[static_cast<size_t>(index)].push_back(static_cast<int16_t>(readings.Level(i)));
    }
    for (size_t b = 0; b < m_buckets.size(); ++b) {
      if (m_windowed[b]) m_bucketOfChannel[static_cast<uint16_t>(m_buckets[b].total.first.m_nChannel)] = -1;
    }
    gathered = true;
  };

  out.clear();
  for (size_t b = 0; b < m_buckets.size(); ++b) {
    // Only a channel within the window is asked for its readings.
    AppendChannelAverage(
        m_buckets[b].total, walk, skip, keep,
        [&](int j) -> int64_t {
          if (j == 0) return readings.Level(m_buckets[b].first);
          if (!gathered) gather();
          return m_levels[b][static_cast<size_t>(j)];
        },
        out);
  }
  if (gathered) {
    for (size_t b = 0; b < m_buckets.size(); ++b) m_levels[b].clear();  // keeps their room for the next point
  }
}

}  // namespace sampleaveraging
