#include "analyzer/records/sampleaveraging.h"

#include <algorithm>
#include <cstdint>

namespace sampleaveraging {

namespace {

bool SameChannel(const CDssData& a, const CDssData& b) {
  return static_cast<uint16_t>(a.m_nChannel) == static_cast<uint16_t>(b.m_nChannel);
}

}  // namespace

std::vector<CDssData> AverageByChannel(const std::vector<CDssData>& samples, double walked, const SkipRule& skip,
                                       const KeepRule& keep) {
  std::vector<CDssData> channels;  // first sample of each channel, in order
  for (const CDssData& s : samples) {
    const bool known =
        std::any_of(channels.begin(), channels.end(), [&](const CDssData& c) { return SameChannel(c, s); });
    if (!known) channels.push_back(s);
  }

  std::vector<CDssData> averaged;
  std::vector<int> levels;
  for (const CDssData& c : channels) {
    levels.clear();
    for (const CDssData& s : samples) {
      if (SameChannel(s, c)) levels.push_back(s.m_nRssi);
    }
    const auto n = static_cast<int>(levels.size());
    // Readings closer together than the fading window (114 / f metres, about
    // 0.38 wavelength) are correlated: use only readings one window apart.
    const double window = 114.0 / c.m_dFreq;
    const double spacing = walked / n;

    int64_t sum = 0;
    int taken = 0;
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
      for (int level : levels) sum += level;
      taken = n;
    }

    CDssData out = c;
    out.m_nRssi = static_cast<int16_t>(sum / taken);
    out.m_nCount = static_cast<uint16_t>(taken);
    if (keep(out)) averaged.push_back(out);
  }
  return averaged;
}

}  // namespace sampleaveraging
