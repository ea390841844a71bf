// Both decoders average a point's readings per channel over the distance
// walked. Their loops differ (the receiver's skips ahead), so check both
// against the plain statement of the rule: readings 0, k, 2k, ... with k the
// smallest whole number for which k readings span more than the fading
// window, or all readings when they are spread wider than the window.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/tolvane.h"

namespace {

std::vector<CDssData> Expected(const std::vector<CDssData>& samples, double walked) {
  std::vector<CDssData> out;
  std::vector<uint16_t> order;
  std::map<uint16_t, std::vector<int>> levels;
  for (const CDssData& s : samples) {
    const auto channel = static_cast<uint16_t>(s.m_nChannel);
    if (!levels.count(channel)) {
      order.push_back(channel);
      out.push_back(s);
    }
    levels[channel].push_back(s.m_nRssi);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const std::vector<int>& l = levels[order[i]];
    const auto n = static_cast<int>(l.size());
    const double window = 114.0 / out[i].m_dFreq;
    const double spacing = walked / n;
    std::vector<int> used;
    if (n * window > walked) {
      int k = 1;
      while (!(k * spacing > window) && k < n) ++k;
      if (!(k * spacing > window)) k = n;  // readings too close: only the first
      for (int j = 0; j < n; j += k) used.push_back(l[static_cast<size_t>(j)]);
    } else {
      used = l;
    }
    long sum = 0;
    for (int v : used) sum += v;
    out[i].m_nRssi = static_cast<int16_t>(sum / static_cast<long>(used.size()));
    out[i].m_nCount = static_cast<uint16_t>(used.size());
  }
  return out;
}

}  // namespace

TEST(PointAveraging, BothDecodersFollowTheWindowRule) {
  std::mt19937 rng(99);
  const double freqs[] = {114.0, 450.0, 900.25, 2437.0};
  for (int round = 0; round < 300; ++round) {
    std::vector<CDssData> samples;
    const int count = 2 + static_cast<int>(rng() % 200);
    for (int i = 0; i < count; ++i) {
      CDssData s;
      const size_t c = rng() % 4;
      s.m_nChannel = static_cast<int16_t>(c * 7 + 1);
      s.m_dFreq = freqs[c];
      s.m_nRssi = static_cast<int16_t>(-30 - static_cast<int>(rng() % 90));
      s.m_nCount = 1;
      samples.push_back(s);
    }
    // From standing still to a brisk walk over the second between fixes.
    const double metres = (round % 5 == 0) ? 0 : std::ldexp(1.0, static_cast<int>(rng() % 12) - 6) * (1 + rng() % 7);
    const double lat = 40.0;
    const double lat2 = lat + metres / (6378137.0 * 3.14159265 / 180.0);
    const double walked = CReceiverLogDecoder::GreatCircleDistance(lat, 8, lat2, 8);
    const auto expected = Expected(samples, walked);

    CReceiverLogDecoder receiver;
    receiver.m_CurrentPoint.m_Header.m_dLat = lat;
    receiver.m_CurrentPoint.m_Header.m_dLon = 8;
    receiver.m_dFixLat = lat2;
    receiver.m_dFixLon = 8;
    receiver.m_CurrentPoint.m_Samples = samples;
    receiver.AverageSamples();
    EXPECT_EQ(receiver.m_CurrentPoint.m_Samples, expected) << "round " << round << ", " << metres << " m";

    CTolvane logger;
    logger.m_CurrentPoint.m_Header.m_dLat = lat;
    logger.m_CurrentPoint.m_Header.m_dLon = 8;
    logger.m_dFixLat = lat2;
    logger.m_dFixLon = 8;
    logger.m_CurrentPoint.m_Samples = samples;
    logger.AverageSamples();
    EXPECT_EQ(logger.m_CurrentPoint.m_Samples, expected) << "round " << round;
    EXPECT_EQ(logger.m_nSampleCount, static_cast<int16_t>(expected.size()));
  }
}

TEST(PointAveraging, ManyChannelNumbersKeepTheirFirstAppearanceOrder) {
  // Hundreds of channel numbers over the whole 16-bit range, negative ones
  // included, repeated in a shuffled order; and the next point must not see
  // any channel of the one before.
  std::mt19937 rng(4);
  CReceiverLogDecoder receiver;
  for (int round = 0; round < 20; ++round) {
    std::vector<CDssData> samples;
    const int channels = 1 + static_cast<int>(rng() % 600);
    std::vector<int16_t> numbers;
    for (int c = 0; c < channels; ++c) numbers.push_back(static_cast<int16_t>(rng()));
    for (int i = 0; i < 3000; ++i) {
      CDssData s;
      s.m_nChannel = numbers[rng() % numbers.size()];
      s.m_dFreq = 400 + static_cast<uint16_t>(s.m_nChannel) * 0.05;
      s.m_nRssi = static_cast<int16_t>(-30 - static_cast<int>(rng() % 80));
      s.m_nCount = 1;
      samples.push_back(s);
    }
    const double walked = CReceiverLogDecoder::GreatCircleDistance(40, 8, 40.00001, 8);
    receiver.m_CurrentPoint.m_Header.m_dLat = 40;
    receiver.m_CurrentPoint.m_Header.m_dLon = 8;
    receiver.m_dFixLat = 40.00001;
    receiver.m_dFixLon = 8;
    receiver.m_CurrentPoint.m_Samples = samples;
    receiver.AverageSamples();
    EXPECT_EQ(receiver.m_CurrentPoint.m_Samples, Expected(samples, walked)) << "round " << round;
  }
}
