/*
 * Checks ChannelPlan against blocks packed here by hand, a 12-byte receiver configuration and a
 * 14-byte logger block. The tests cover the zeroed start, receiver numbering and frequency from
 * SetConfig, logger frequencies and flag bits from SetLoggerBlock or SetLoggerPlan, and the
 * refusal of a block one byte short, which must leave earlier settings standing.
 */
#include "analyzer/records/channelplan.h"

#include <gtest/gtest.h>

#include "platform/binaryio.h"

namespace {

std::vector<uint8_t> ConfigBlock(uint32_t first, uint32_t last, uint16_t spacing, uint16_t flags) {
  platform::BinaryWriter w;
  w.U32LE(first);
  w.U32LE(last);
  w.U16LE(spacing);
  w.U16LE(flags);
  return w.Take();
}

// SetLoggerPlan is handed this block without its two-byte channel word, leaving the 12 bytes from
// flags to flags2.
std::vector<uint8_t> LoggerBlock(uint16_t channel, uint8_t flags, uint16_t mhz, uint16_t fraction, uint16_t step,
                                 uint16_t first, uint16_t last, uint8_t flags2) {
  platform::BinaryWriter w;
  w.U16LE(channel);
  w.U8(flags);
  w.U16LE(mhz);
  w.U16LE(fraction);
  w.U16LE(step);
  w.U16LE(first);
  w.U16LE(last);
  w.U8(flags2);
  return w.Take();
}

}  // namespace

TEST(ChannelPlan, StartsZeroedSoEarlySamplesHaveNoFrequency) {
  ChannelPlan plan;
  EXPECT_EQ(plan.ReceiverFrequency(480000), 0.0);
  EXPECT_EQ(plan.Frequency(6), 0.0);
  EXPECT_FALSE(plan.HasExtraBytes());
}

TEST(ChannelPlan, ReceiverNumberingAndFrequency) {
  ChannelPlan plan;
  ASSERT_TRUE(plan.SetConfig(ConfigBlock(0, 1023, 1280, 1)));
  EXPECT_EQ(plan.m_nLastChannel, 1023u);
  // 2400 is 480000 × 1280 / 256000.
  EXPECT_DOUBLE_EQ(plan.ReceiverFrequency(480000), 2400.0);

  struct Case {
    uint32_t first;
    uint16_t flags;
    uint32_t absolute;
    int16_t number;
  } cases[] = {
      {0, 1, 34, 1},       // n 35 -> 1
      {0, 1, 33, 1024},    // n 34 -> 1024
      {0, 1, 0, 991},
      {0, 0, 0, 1},
      {0, 0xFFFE, 0, 1},   // only bit 0 rotates
      {100, 0, 149, 50},
      {100, 0, 10, 0},     // below the first channel: clamped to 0
      {100, 1, 10, 901},   // n -89 rotated to 901 before the clamp
  };
  // The cases fit n = absolute − first + 1, shifted down by 34 when flag bit 0 is set and wrapped
  // into 1..1024, otherwise clamped at 0: absolute 33 gives n 34, shifted to 0 and wrapped to
  // 1024.
  for (const Case& c : cases) {
    ASSERT_TRUE(plan.SetConfig(ConfigBlock(c.first, 0, 1280, c.flags)));
    EXPECT_EQ(plan.ChannelNumber(c.absolute), c.number) << c.first << "/" << c.flags << "/" << c.absolute;
  }
}

TEST(ChannelPlan, LoggerFrequencyAndFlags) {
  ChannelPlan plan;
  ASSERT_TRUE(plan.SetLoggerBlock(LoggerBlock(7, 0x40, 2412, 0, 50000, 1, 13, 0x80)));
  EXPECT_EQ(plan.m_nLoggerChannel, 7);
  // The values fit start MHz plus fraction plus (channel − first) × step, fraction and step in
  // units of 100 Hz: channel 6 is 2412 + 5 × 5 = 2437.
  EXPECT_DOUBLE_EQ(plan.Frequency(1), 2412.0);
  EXPECT_DOUBLE_EQ(plan.Frequency(6), 2437.0);
  EXPECT_DOUBLE_EQ(plan.Frequency(0), 2407.0);  // below the first channel
  // These answers match bit 0x40 of the first flags byte and bits 0x40 and 0x80 of the second,
  // here and after the plan below.
  EXPECT_TRUE(plan.HasExtraBytes());
  EXPECT_FALSE(plan.ExtraToFirstPair());
  EXPECT_TRUE(plan.ExtraToSecondPair());

  const auto block = LoggerBlock(0, 0, 5180, 2500, 20000, 36, 64, 0x40);
  ASSERT_TRUE(plan.SetLoggerPlan(std::span(block).subspan(2)));
  EXPECT_EQ(plan.m_nLoggerChannel, 7);  // the plan alone leaves the channel word
  EXPECT_DOUBLE_EQ(plan.Frequency(40), 5180.25 + 4 * 2.0);
  // Any one number of the plan changed on its own moves the frequencies.
  plan.m_LoggerPlan.m_nStartFraction = 5000;
  EXPECT_DOUBLE_EQ(plan.Frequency(40), 5180.5 + 4 * 2.0);
  plan.m_LoggerPlan.m_nStep = 10000;
  EXPECT_DOUBLE_EQ(plan.Frequency(40), 5180.5 + 4 * 1.0);
  plan.m_LoggerPlan.m_nStartMHz = 5000;
  EXPECT_DOUBLE_EQ(plan.Frequency(40), 5000.5 + 4 * 1.0);
  EXPECT_FALSE(plan.HasExtraBytes());
  EXPECT_TRUE(plan.ExtraToFirstPair());
}

TEST(ChannelPlan, RefusesShortBlocks) {
  ChannelPlan plan;
  ASSERT_TRUE(plan.SetConfig(ConfigBlock(5, 6, 7, 0)));
  ASSERT_TRUE(plan.SetLoggerBlock(LoggerBlock(1, 0, 2412, 0, 50000, 1, 13, 0)));
  const auto config = ConfigBlock(1, 2, 3, 1);
  const auto logger = LoggerBlock(9, 0x40, 5000, 0, 1, 2, 3, 0);
  // Each span is one byte short of its block.
  EXPECT_FALSE(plan.SetConfig(std::span(config).first(11)));
  EXPECT_FALSE(plan.SetLoggerBlock(std::span(logger).first(13)));
  EXPECT_FALSE(plan.SetLoggerPlan(std::span(logger).subspan(2, 11)));
  EXPECT_EQ(plan.m_nFirstChannel, 5u);
  EXPECT_EQ(plan.m_nSpacing, 7);
  EXPECT_EQ(plan.m_nLoggerChannel, 1);
  EXPECT_DOUBLE_EQ(plan.Frequency(1), 2412.0);
}
