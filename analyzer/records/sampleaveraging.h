#pragma once

// Averaging of the readings a receiver took while walking from one position
// fix to the next. Both receiver formats reduce a point's samples to one
// reading per channel the same way; they differ only in how many readings
// they pass over after each one they keep and in which averages they keep.

#include <functional>
#include <vector>

#include "analyzer/records/data.h"

namespace sampleaveraging {

// How many readings to pass over after each one taken, given the fading
// window and the distance between readings (both in metres).
using SkipRule = std::function<int(double window, double spacing)>;

// Which channel averages survive.
using KeepRule = std::function<bool(const CDssData& average)>;

// One entry per channel, in the order the channels first appear, holding the
// channel's first sample with its level set to the mean of the readings
// taken and its count to how many were taken. `walked` is the distance
// covered while the samples were taken.
std::vector<CDssData> AverageByChannel(const std::vector<CDssData>& samples, double walked, const SkipRule& skip,
                                       const KeepRule& keep);

}  // namespace sampleaveraging
