// The three coverage metrics. The document (CPlenvarDoc::m_nGraphType), the
// work-space file and the panel keep a metric as its number, so the numbers
// are fixed.
#pragma once

#include <cstdint>

enum Metric : int32_t {
  kMetricSignalPower = 1,
  kMetricSignalToNoise = 2,
  kMetricOverlap = 3,  // the number of channels covering a node
};
