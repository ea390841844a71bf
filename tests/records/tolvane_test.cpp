/*
 * Builds binary receiver messages byte by byte, feeds them to CTolvane and checks the points,
 * samples and per-receiver state it keeps. Header messages, 'F' for fast data with four receiver
 * blocks and 'S' for a configuration of four channel plans, carry time and position and open a new
 * current point. The previous point is kept in m_Points when the next header comes two seconds
 * later and dropped at three. 'c', 'v', 'r' and 's' messages add single readings to the open
 * point. Each test starts from a fresh CTolvane, so plans, held readings and the open point come
 * only from the messages it is fed, in order.
 */
#include "analyzer/records/tolvane.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/binaryio.h"
#include "tests/support/testsupport.h"

namespace {

using Message = std::vector<uint8_t>;

// Position, time and motion of one header; lat and lon are written scaled by 3600000 and rounded,
// so 51.5 and -0.125 survive exactly, and fixFlags picks the fix mode.
struct Fix {
  int second = 0;
  double lat = 51.5;
  double lon = -0.125;
  uint8_t fixFlags = 0x80;
  int32_t altitude = 12345;
  uint16_t speed = 1000;
};

// A receiver's channel plan; by the tests' expectations channel c lies at mhz + fraction/10000 +
// (c - first) * step/10000 MHz, so channel 6 of the default plan gives 2412 + 5 * 5 = 2437.
struct Plan {
  uint8_t flags = 0;
  uint16_t mhz = 2412;
  uint16_t fraction = 0;
  uint16_t step = 50000;  // 5 MHz
  uint16_t first = 1;
  uint16_t last = 13;
  uint8_t flags2 = 0;
};

// One receiver's part of a fast message; present goes into the header's four flag bytes, and an
// absent block is still written in full.
struct Block {
  bool present = false;
  uint16_t channel = 1;
  Plan plan;
  uint8_t extra1 = 0;
  uint8_t extra2 = 0;
  uint8_t level = 70;  // every one of the 512 level bytes
};

// Writes the 12 little-endian plan bytes used both inside fast blocks and in configuration
// messages.
void WritePlan(platform::BinaryWriter& w, const Plan& p) {
  w.U8(p.flags);
  w.U16LE(p.mhz);
  w.U16LE(p.fraction);
  w.U16LE(p.step);
  w.U16LE(p.first);
  w.U16LE(p.last);
  w.U8(p.flags2);
}

// Lays out the 36-byte header shared by 'F' and 'S': kind, a zero byte, seconds and a fixed date
// and time, fix flags, big-endian position, altitude and speed, nine zero bytes and one presence
// byte per receiver; with no blocks, as for 'S', all four presence bytes are 0.
void WriteHeader(platform::BinaryWriter& w, char kind, const Fix& f, const std::array<Block, 4>* blocks) {
  w.U8(static_cast<uint8_t>(kind));
  w.U8(0);
  w.U8(static_cast<uint8_t>(f.second));
  w.U8(5);   // minute
  w.U8(9);   // hour
  w.U8(4);   // day
  w.U8(7);   // month
  w.U8(6);   // year - 2000
  w.U8(f.fixFlags);
  w.I32BE(static_cast<int32_t>(std::lround(f.lat * 3600000)));
  w.I32BE(static_cast<int32_t>(std::lround(f.lon * 3600000)));
  w.I32BE(f.altitude);
  w.U16BE(f.speed);
  w.Zeros(9);
  for (int r = 0; r < 4; ++r) w.U8(blocks && (*blocks)[static_cast<size_t>(r)].present ? 1 : 0);
}

// The header plus four 708-byte blocks (channel, plan, two extra bytes, six zeros, 512 levels, 174
// zeros), 2868 bytes in all, which must match CTolvane::kFastMessageSize.
Message Fast(const Fix& f, const std::array<Block, 4>& blocks) {
  platform::BinaryWriter w;
  WriteHeader(w, 'F', f, &blocks);
  for (const Block& b : blocks) {
    w.U16LE(b.channel);
    WritePlan(w, b.plan);
    w.U8(b.extra1);
    w.U8(b.extra2);
    w.Zeros(6);
    for (int i = 0; i < 512; ++i) w.U8(b.level);
    w.Zeros(174);
  }
  EXPECT_EQ(w.Size(), CTolvane::kFastMessageSize);
  return w.Take();
}

// The header followed directly by four plans, 84 bytes, with no levels.
Message Config(const Fix& f, const std::array<Plan, 4>& plans) {
  platform::BinaryWriter w;
  WriteHeader(w, 'S', f, nullptr);
  for (const Plan& p : plans) WritePlan(w, p);
  return w.Take();
}

// 'c' and 'v': receiver, channel, level, two more bytes.
Message Single(char kind, int receiver, uint16_t channel, uint8_t magnitude, uint8_t extra1 = 0, uint8_t extra2 = 0) {
  // Seven bytes in all; the level byte reads back as a negative RSSI, so 55 becomes -55.
  platform::BinaryWriter w;
  w.U8(static_cast<uint8_t>(kind));
  w.U8(static_cast<uint8_t>(receiver));
  w.U16LE(channel);
  w.U8(magnitude);
  w.U8(extra1);
  w.U8(extra2);
  return w.Take();
}

// 'r' and 's': receiver, mode, channel, level (and an extra byte for 's').
Message Pending(char kind, int receiver, int16_t mode, uint16_t channel, uint8_t magnitude) {
  // Seven bytes for 'r' and eight for 's'; the signed mode decides, as PendingReadings checks,
  // whether a reading counts at once (0), is held (1) or replaces a held one (2).
  platform::BinaryWriter w;
  w.U8(static_cast<uint8_t>(kind));
  w.U8(static_cast<uint8_t>(receiver));
  w.I16LE(mode);
  w.U16LE(channel);
  w.U8(magnitude);
  if (kind == 's') w.U8(0);
  return w.Take();
}

// Each message goes through the span overload with its own length; the truncation test instead
// sets m_nRecordLength before the pointer overload.
void Feed(CTolvane& t, const std::vector<Message>& messages) {
  for (const Message& m : messages) t.ParseMessage(std::span<const uint8_t>(m));
}

// Only receiver 0 is present, on the default plan, so the defaults give one sample at channel 6,
// 2437 MHz and -70.
std::array<Block, 4> OnlyReceiver0(uint16_t channel = 6, uint8_t level = 70) {
  std::array<Block, 4> blocks{};
  blocks[0].present = true;
  blocks[0].channel = channel;
  blocks[0].level = level;
  return blocks;
}

// Receivers 0 and 2 keep the default plan; receiver 1 starts at channel 36 on 5180 MHz in 2 MHz
// steps, receiver 3 at channel 0 on 900.25 MHz in 0.2 MHz steps.
const std::array<Plan, 4> kPlans = {Plan{}, Plan{.mhz = 5180, .step = 200000 / 10, .first = 36, .last = 64},
                                    Plan{}, Plan{.mhz = 900, .fraction = 2500, .step = 2000, .first = 0, .last = 100}};

}  // namespace

TEST(Tolvane, FastMessagesOpenAndClosePoints) {
  CTolvane t;
  Feed(t, {Fast({.second = 58, .altitude = -12345}, OnlyReceiver0())});
  EXPECT_TRUE(t.m_bFastData);
  ASSERT_TRUE(t.m_bPointOpen);
  // A fast message alone opens the point with one sample per present block; m_Points stays empty
  // until a later header closes it.
  ASSERT_EQ(t.m_CurrentPoint.m_Samples.size(), 1u);
  const CDssData& s = t.m_CurrentPoint.m_Samples[0];
  EXPECT_EQ(s.m_nChannel, 6);
  EXPECT_EQ(s.m_nRssi, -70);  // 512 level bytes of 70
  EXPECT_DOUBLE_EQ(s.m_dFreq, 2437.0);
  EXPECT_EQ(s.m_nCount, 1);

  // Second 0 after 58 counts as 60: two seconds, the point is kept.
  const Message next = Fast({.second = 0, .lat = 51.6, .fixFlags = 0x40}, OnlyReceiver0());
  Feed(t, {next});
  ASSERT_EQ(t.m_Points.size(), 1u);
  const PointHeader& h = t.m_Points[0].m_Header;
  EXPECT_DOUBLE_EQ(h.m_dLat, 51.5);
  EXPECT_DOUBLE_EQ(h.m_dLon, -0.125);
  EXPECT_EQ(h.m_nSecond, 58);
  EXPECT_EQ(h.m_nMinute, 5);
  EXPECT_EQ(h.m_nHour, 9);
  EXPECT_EQ(h.m_nDay, 4);
  EXPECT_EQ(h.m_nMonth, 7);
  EXPECT_EQ(h.m_nYear, 6);
  EXPECT_EQ(h.m_nFixMode, 2);
  EXPECT_EQ(h.m_nAltitude, -123);
  EXPECT_EQ(h.m_nVelocity, 22);  // 1000 * 22356 / 1000000
  EXPECT_EQ(h.m_nSamples, 1);
  EXPECT_EQ(h.m_dwReceiverWord, 0u);
  // The closed point kept flags 0x80 (mode 2) while the newly opened one took 0x40 (mode 1).
  EXPECT_EQ(t.m_CurrentPoint.m_Header.m_nFixMode, 1);
  EXPECT_EQ(t.m_CurrentPoint.m_Header.m_nSecond, 0);
  // m_Header holds the bytes of the latest header, compared over m_Header's own length.
  EXPECT_TRUE(std::equal(t.m_Header.begin(), t.m_Header.end(), next.begin()));

  // Three seconds later the open point is dropped.
  Feed(t, {Fast({.second = 3}, OnlyReceiver0())});
  EXPECT_EQ(t.m_Points.size(), 1u);
}

TEST(Tolvane, FixModeFromTheHeaderFlags) {
  // Bit 0x80 gives mode 2 whatever bit 0x40 holds; without it 0x40 gives mode 1; the low six bits
  // play no part.
  const std::pair<uint8_t, uint8_t> cases[] = {{0x80, 2}, {0xC0, 2}, {0x40, 1}, {0x7F, 1}, {0x3F, 0}};
  for (auto [flags, mode] : cases) {
    CTolvane t;
    Feed(t, {Fast({.fixFlags = flags}, OnlyReceiver0())});
    EXPECT_EQ(t.m_CurrentPoint.m_Header.m_nFixMode, mode) << int(flags);
  }
}

TEST(Tolvane, FastBlockOutsideItsPlanStopsTheMessage) {
  std::array<Block, 4> blocks{};
  for (size_t r = 0; r < 4; ++r) {
    blocks[r].present = true;
    blocks[r].channel = static_cast<uint16_t>(2 + r);
    blocks[r].level = static_cast<uint8_t>(60 + r);
  }
  // Receiver 2 is switched off, and receiver 3's flag bytes and extras are set, showing they do
  // not stop its block from being read.
  blocks[2].present = false;
  blocks[3].plan.flags = 0x40;
  blocks[3].plan.flags2 = 0x40;
  blocks[3].extra1 = 0xAB;
  blocks[3].extra2 = 0xCD;
  CTolvane t;
  Feed(t, {Fast({}, blocks)});
  ASSERT_EQ(t.m_CurrentPoint.m_Samples.size(), 3u);  // receiver 2 is absent
  EXPECT_EQ(t.m_CurrentPoint.m_Samples[2].m_nRssi, -63);
  // For fast blocks the two extra bytes land in slots 0 and 2 of m_Extra.
  EXPECT_EQ(t.m_Blocks[3].m_Extra[0], 0xAB);
  EXPECT_EQ(t.m_Blocks[3].m_Extra[2], 0xCD);
  EXPECT_EQ(t.m_Blocks[3].m_Extra[1], 0);

  const struct {
    size_t bad;
    uint16_t channel;
    size_t samples;
  } cases[] = {{0, 14, 0}, {0, 0, 0}, {1, 14, 1}, {3, 14, 2}};
  for (const auto& c : cases) {
    auto cut = blocks;
    cut[c.bad].channel = c.channel;
    CTolvane u;
    Feed(u, {Fast({}, cut)});
    EXPECT_EQ(u.m_CurrentPoint.m_Samples.size(), c.samples) << c.bad << "/" << c.channel;
    EXPECT_TRUE(u.m_bFastData);
  }
}

TEST(Tolvane, ConfigurationPlansAndSingleSamples) {
  CTolvane t;
  Feed(t, {Config({.second = 10}, kPlans)});
  EXPECT_FALSE(t.m_bFastData);
  // A configuration message also opens a point, without marking fast data.
  EXPECT_TRUE(t.m_bPointOpen);
  // Receiver 0's channel 0 lies below its plan yet is kept, unlike a fast block outside its plan.
  Feed(t, {Single('c', 1, 40, 55, 9), Single('v', 3, 10, 80, 1, 2), Single('c', 4, 1, 50), Single('v', 0, 0, 40)});
  const auto& s = t.m_CurrentPoint.m_Samples;
  ASSERT_EQ(s.size(), 3u);  // receiver 4 does not exist
  EXPECT_EQ(s[0].m_nChannel, 40);
  EXPECT_EQ(s[0].m_nRssi, -55);
  EXPECT_DOUBLE_EQ(s[0].m_dFreq, 5180.0 + 4 * 2.0);
  EXPECT_DOUBLE_EQ(s[1].m_dFreq, 900.25 + 10 * 0.2);
  EXPECT_DOUBLE_EQ(s[2].m_dFreq, 2407.0);  // below the first channel
  EXPECT_EQ(t.m_Blocks[1].m_nChannel, 40);
  EXPECT_EQ(t.m_Blocks[1].m_nLevel, 55);
  // A 'v' message puts its second extra byte into slot 1, which fast blocks leave at 0.
  EXPECT_EQ(t.m_Blocks[3].m_Extra[1], 2);

  Feed(t, {Config({.second = 11}, kPlans)});
  ASSERT_EQ(t.m_Points.size(), 1u);
  // A second configuration one second later closes the point, its header counting the three
  // samples.
  EXPECT_EQ(t.m_Points[0].m_Header.m_nSamples, 3);
}

TEST(Tolvane, OnlyPendingRReadingsNeedAFrequencyAboveZero) {
  // Receiver 3 has no plan: every channel of it comes out at 0 MHz.
  const struct {
    Message message;
    bool kept;
  } cases[] = {
      {Single('c', 3, 5, 60), true},
      {Single('v', 3, 5, 60), true},
      {Pending('s', 3, 0, 5, 60), true},
      {Pending('r', 3, 0, 5, 60), false},
  };
  for (const auto& c : cases) {
    CTolvane t;
    Feed(t, {Fast({}, OnlyReceiver0()), c.message});
    const auto& s = t.m_CurrentPoint.m_Samples;
    ASSERT_EQ(s.size(), c.kept ? 2u : 1u) << c.message[0];
    if (!c.kept) continue;
    EXPECT_DOUBLE_EQ(s[1].m_dFreq, 0.0);
    EXPECT_EQ(s[1].m_nRssi, -60);
  }
}

TEST(Tolvane, HeaderOffTheGlobeIsNoFix) {
  // A header between two good ones, a second apart each: off the globe it
  // neither closes the first point nor opens one, while its blocks still
  // count; on the globe's edge it is an ordinary fix.
  for (const testsupport::FixPosition& c : testsupport::FixesAroundTheGlobe()) {
    CTolvane t;
    Feed(t, {Fast({.second = 10}, OnlyReceiver0(6, 70)), Single('c', 0, 6, 60),
             Fast({.second = 11, .lat = c.lat, .lon = c.lon}, OnlyReceiver0(6, 80)), Single('c', 0, 7, 50),
             Fast({.second = 12}, OnlyReceiver0())});
    SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
    EXPECT_EQ(t.m_nSkippedFixes, c.offTheGlobe ? 1 : 0);
    ASSERT_EQ(t.m_Points.size(), c.offTheGlobe ? 1u : 2u);
    EXPECT_DOUBLE_EQ(t.m_Points[0].m_Header.m_dLat, 51.5);
    EXPECT_EQ(t.m_Points[0].m_Header.m_nSecond, 10);
    // Channel 6 three times (the first reading stands: no distance walked)
    // and channel 7 once; or channel 6 twice before the edge fix, far away
    // (their plain mean).
    const auto& s = t.m_Points[0].m_Samples;
    ASSERT_EQ(s.size(), c.offTheGlobe ? 2u : 1u);
    EXPECT_EQ(s[0].m_nRssi, c.offTheGlobe ? -70 : -65);
    if (c.offTheGlobe) {
      EXPECT_EQ(s[1].m_nChannel, 7);
    }
    EXPECT_DOUBLE_EQ(t.m_dFixLat, 51.5);
    EXPECT_EQ(t.m_Header[2], 12);
  }
}

TEST(Tolvane, PendingReadings) {
  CTolvane t;
  Feed(t, {Config({}, kPlans), Pending('r', 0, 0, 6, 50)});  // before any fast-mode message
  EXPECT_TRUE(t.m_CurrentPoint.m_Samples.empty());
  // Once a fast message has come, a mode-0 'r' reading counts at once.
  Feed(t, {Fast({}, OnlyReceiver0(1))});
  const auto& s = t.m_CurrentPoint.m_Samples;
  ASSERT_EQ(s.size(), 1u);
  Feed(t, {Pending('r', 0, 0, 6, 51)});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].m_nRssi, -51);

  // Mode 1 holds an 'r' reading back until the next one of its receiver.
  Feed(t, {Pending('r', 2, 1, 3, 61), Pending('r', 1, 1, 3, 99)});
  // Receiver 2's first mode-1 reading waits, and receiver 1's held 99 is never released here.
  EXPECT_EQ(s.size(), 2u);
  Feed(t, {Pending('r', 2, 1, 4, 62)});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2].m_nChannel, 3);
  EXPECT_EQ(s[2].m_nRssi, -61);
  // Mode 2 throws the held reading away and counts its own.
  Feed(t, {Pending('r', 2, 2, 5, 63), Pending('r', 2, 1, 6, 64)});
  ASSERT_EQ(s.size(), 4u);
  // The mode-1 64 that follows is held again and does not appear.
  EXPECT_EQ(s[3].m_nRssi, -63);

  // 's' never emits a held reading.
  Feed(t, {Pending('s', 0, 1, 7, 71)});
  EXPECT_EQ(s.size(), 4u);
  Feed(t, {Pending('s', 0, 1, 8, 72), Pending('s', 0, 2, 9, 73)});
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[4].m_nChannel, 9);
  EXPECT_EQ(s[4].m_nRssi, -73);
  Feed(t, {Pending('s', 0, 7, 10, 74), Pending('r', 5, 0, 1, 1)});
  EXPECT_EQ(s.size(), 6u);
}

TEST(Tolvane, HeldReadingsDoNotCrossIntoTheNextFile) {
  {
    CTolvane first;
    Feed(first, {Fast({}, OnlyReceiver0()), Pending('r', 0, 1, 2, 40), Pending('s', 0, 1, 2, 40)});
  }
  // The first CTolvane, left holding 'r' and 's' readings, is gone before this one starts; its
  // mode-1 readings stay held, so any extra sample could only have come across from the first.
  CTolvane second;
  Feed(second, {Fast({}, OnlyReceiver0())});
  Feed(second, {Pending('r', 0, 1, 3, 50), Pending('s', 0, 1, 3, 50)});
  EXPECT_EQ(second.m_CurrentPoint.m_Samples.size(), 1u);  // only the fast block's sample
}

TEST(Tolvane, KeepsWeakAverages) {
  CTolvane t;
  // Levels 130 and 131 on channel 6 at one position leave the first; channel 7 at 125 stands
  // alone.
  Feed(t, {Fast({.second = 1}, OnlyReceiver0(6, 130)), Single('c', 0, 6, 131), Single('c', 0, 7, 125),
           Fast({.second = 2}, OnlyReceiver0())});
  ASSERT_EQ(t.m_Points.size(), 1u);
  const auto& s = t.m_Points[0].m_Samples;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].m_nRssi, -130);  // same position: the first reading
  EXPECT_EQ(s[1].m_nRssi, -125);
}

// A closing configuration follows three seconds of fast, 'c', 'v', 'r', 's' and unknown 'x'
// messages after an opening one: 23 messages giving four points.
TEST(Tolvane, EveryTruncationOfAMessageStream) {
  std::vector<Message> stream = {Config({.second = 9}, kPlans)};
  for (int second : {10, 11, 12}) {
    auto blocks = OnlyReceiver0(static_cast<uint16_t>(second - 8));
    blocks[1].present = true;
    blocks[1].plan = kPlans[1];
    blocks[1].channel = 40;
    stream.push_back(Fast({.second = second, .lat = 51.5 + second * 1e-5}, blocks));
    stream.push_back(Single('c', 1, 44, 60));
    stream.push_back(Single('v', 3, 50, 61, 1, 2));
    stream.push_back(Pending('r', 2, 1, 5, 62));
    stream.push_back(Pending('r', 2, 0, 6, 63));
    stream.push_back(Pending('s', 0, 2, 7, 64));
    stream.push_back({'x', 1, 2, 3});
  }
  stream.push_back(Config({.second = 13}, kPlans));
  CTolvane full;
  Feed(full, stream);
  ASSERT_EQ(full.m_Points.size(), 4u);

  // For every message and cut length, earlier messages go in whole and the cut one by raw pointer
  // with m_nRecordLength set, null when empty; the points produced must be a prefix of the full
  // run's points.
  for (size_t last = 0; last < stream.size(); ++last) {
    for (size_t cut = 0; cut < stream[last].size(); ++cut) {
      CTolvane t;
      Feed(t, std::vector<Message>(stream.begin(), stream.begin() + static_cast<long>(last)));
      const Message partial(stream[last].begin(), stream[last].begin() + static_cast<long>(cut));
      t.m_nRecordLength = static_cast<uint16_t>(partial.size());
      t.ParseMessage(partial.empty() ? nullptr : partial.data());
      ASSERT_LE(t.m_Points.size(), full.m_Points.size());
      for (size_t i = 0; i < t.m_Points.size(); ++i) {
        ASSERT_EQ(t.m_Points[i].m_Header, full.m_Points[i].m_Header) << last << "/" << cut;
        ASSERT_EQ(t.m_Points[i].m_Samples, full.m_Points[i].m_Samples) << last << "/" << cut;
      }
    }
  }
}
