#pragma once

// Averaging of the readings a receiver took while walking from one position
// fix to the next. Both receiver formats reduce a point's samples to one
// reading per channel the same way; they differ only in how many readings
// they pass over after each one they keep and in which averages they keep.

#include <cstdint>
#include <vector>

#include "analyzer/records/data.h"

namespace sampleaveraging {

// How many readings to pass over after each one taken, given the fading
// window and the distance between readings (both in metres).
using SkipRule = int (*)(double window, double spacing);

// Which channel averages survive.
using KeepRule = bool (*)(const CDssData& average);

// Averages points one after another, keeping its working memory from one
// point to the next: a decoder meets a point every second of a survey.
// Samples are put into per-channel buckets in one pass through a table
// indexed by channel number, so the cost grows with the samples and the
// channels, never with their product; only channels whose readings lie
// within the fading window of each other keep their readings in order.
class ChannelAverager {
 public:
  // Replaces `samples` by one entry per channel, in the order the channels
  // first appear, holding the channel's first sample with its level set to
  // the mean of the readings taken and its count to how many were taken.
  // `walked` is the distance covered while the samples were taken.
  void Average(std::vector<CDssData>& samples, double walked, SkipRule skip, KeepRule keep);

 private:
  struct Bucket {
    uint32_t first;     // index of the channel's first sample
    uint32_t readings;  // how many samples the channel has
    int64_t sum;        // of their levels
    double window;      // the fading window of the channel's frequency, metres
    bool windowed;      // the readings lie within the window of each other
  };

  std::vector<int32_t> m_bucketOfChannel;      // by channel number; -1: not in this point
  std::vector<Bucket> m_buckets;               // in order of first appearance
  std::vector<std::vector<int16_t>> m_levels;  // per windowed bucket: levels in arrival order
};

}  // namespace sampleaveraging
