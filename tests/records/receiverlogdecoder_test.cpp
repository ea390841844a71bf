#include "analyzer/records/receiverlogdecoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/binaryio.h"
#include "tests/records/logstreams.h"
#include "tests/support/testsupport.h"

namespace {

using Record = std::vector<uint8_t>;
using logstreams::ReceiverConfig;
using logstreams::ReceiverInfo;

struct Fix {
  int second = 0;
  double lat = -33.5;
  double lon = 151.25;
  uint8_t status = 0xE0;
  int32_t height = 0;
};

Record GpsRecord(const Fix& f) {
  platform::BinaryWriter w;
  w.U8(0);
  w.U32BE(0);  // message header
  w.U8(7);     // month
  w.U8(14);    // day
  w.U16BE(2006);
  w.U8(9);     // hour
  w.U8(5);     // minute
  w.U8(static_cast<uint8_t>(f.second));
  w.U32BE(0);
  w.I32BE(static_cast<int32_t>(std::lround(f.lat * 3600000)));
  w.I32BE(static_cast<int32_t>(std::lround(f.lon * 3600000)));
  w.I32BE(f.height);
  w.Zeros(20);
  w.U16BE(41);      // speed
  w.U16BE(0x0304);
  w.U16BE(0x0506);
  w.Zeros(76);
  w.U8(f.status);
  w.Zeros(5);
  w.U32BE(0x11223344);
  w.Zeros(13);
  w.U8(0);  // check byte of the record
  return w.Take();
}

Record SlotTable(const std::vector<uint32_t>& r0, const std::vector<uint32_t>& r1) {
  platform::BinaryWriter w;
  w.U8(6);
  for (const auto* table : {&r0, &r1}) {
    for (size_t e = 0; e < 10; ++e) w.U32LE(e < table->size() ? (*table)[e] : 0);
  }
  w.U8(0);
  return w.Take();
}

// A level sweep: one level per slot from slot 0, then the record's last byte.
Record Sweep(int receiver, const std::vector<int>& levels) {
  Record r{static_cast<uint8_t>(2 + receiver)};
  for (int level : levels) r.push_back(static_cast<uint8_t>(level));
  r.push_back(0);
  return r;
}

Record Bytes(std::initializer_list<int> bytes) {
  Record r;
  for (int b : bytes) r.push_back(static_cast<uint8_t>(b));
  return r;
}

// 2400 MHz at 5 kHz spacing and 114 MHz, where the fading window is 1 m.
constexpr uint32_t k2400 = 480000;
constexpr uint32_t k114 = 22800;

void Feed(CReceiverLogDecoder& d, const std::vector<Record>& records) {
  for (const Record& r : records) d.DecodeRecord(std::span<const uint8_t>(r));
}

std::vector<Record> Preamble() { return {ReceiverConfig(0, 1280, 0), ReceiverInfo(k2400, k114)}; }

double MetresOfLatitude(double metres) { return metres / (6378137.0 * 3.14159265 / 180.0); }

}  // namespace

TEST(ReceiverLogDecoder, OpensAndClosesPointsAtEachFix) {
  CReceiverLogDecoder d;
  Feed(d, Preamble());
  EXPECT_TRUE(d.m_bReceiverInfo);
  EXPECT_DOUBLE_EQ(d.m_Freq[0][15], 2400.0);
  EXPECT_EQ(d.m_Freq[0][16], 0.0);
  EXPECT_DOUBLE_EQ(d.m_Freq[1][0], 114.0);
  EXPECT_EQ(d.m_Channel[0][0], d.m_Channel[0][15]);

  Feed(d, {GpsRecord({.second = 10, .height = -17})});
  ASSERT_TRUE(d.m_bPointOpen);
  for (int i = 0; i < 6; ++i) Feed(d, {Sweep(0, std::vector<int>(16, -60 - i))});
  EXPECT_EQ(d.m_CurrentPoint.m_Samples.size(), 96u);
  Feed(d, {Sweep(1, {-70, -71})});
  EXPECT_EQ(d.m_nSampleCount, 98);

  // Same position one second later: each channel keeps its first reading.
  Feed(d, {GpsRecord({.second = 11})});
  ASSERT_EQ(d.m_Points.size(), 1u);
  const CDataPoint& p = d.m_Points[0];
  const PointHeader& h = p.m_Header;
  EXPECT_DOUBLE_EQ(h.m_dLat, -33.5);
  EXPECT_DOUBLE_EQ(h.m_dLon, 151.25);
  EXPECT_EQ(h.m_nYear, 2006);
  EXPECT_EQ(h.m_nMonth, 7);
  EXPECT_EQ(h.m_nDay, 14);
  EXPECT_EQ(h.m_nHour, 9);
  EXPECT_EQ(h.m_nMinute, 5);
  EXPECT_EQ(h.m_nSecond, 10);
  EXPECT_EQ(h.m_nAltitude, -17);
  EXPECT_EQ(h.m_nVelocity, 41);
  EXPECT_EQ(h.m_nReceiverWord1, 0x0304);
  EXPECT_EQ(h.m_nReceiverWord2, 0x0506);
  EXPECT_EQ(h.m_dwReceiverWord, 0x44u);
  EXPECT_EQ(h.m_nFixMode, 2);
  EXPECT_EQ(h.m_nSamples, 2);
  ASSERT_EQ(p.m_Samples.size(), 2u);
  EXPECT_EQ(p.m_Samples[0].m_nChannel, static_cast<int16_t>(k2400 + 1));
  EXPECT_EQ(p.m_Samples[0].m_nRssi, -60);
  EXPECT_EQ(p.m_Samples[0].m_nCount, 1);
  EXPECT_DOUBLE_EQ(p.m_Samples[0].m_dFreq, 2400.0);
  EXPECT_EQ(p.m_Samples[1].m_nRssi, -70);
  EXPECT_DOUBLE_EQ(p.m_Samples[1].m_dFreq, 114.0);

  // Three seconds later: the second point is dropped; the last point of a
  // file is never kept.
  Feed(d, {Sweep(0, std::vector<int>(16, -50)), GpsRecord({.second = 14, .status = 0xC0})});
  EXPECT_EQ(d.m_Points.size(), 1u);
  EXPECT_EQ(d.m_CurrentPoint.m_Header.m_nFixMode, 1);
  EXPECT_TRUE(d.m_CurrentPoint.m_Samples.empty());
}

TEST(ReceiverLogDecoder, KeepsAPointOnlyWhenTheNextFixIsAtMostTwoSecondsLater) {
  const struct {
    int previous, next;
    bool kept;
  } cases[] = {{58, 0, true}, {59, 1, false}, {0, 0, false}, {5, 5, true}, {10, 12, true}, {10, 13, false}, {30, 29, false}};
  for (const auto& c : cases) {
    CReceiverLogDecoder d;
    Feed(d, Preamble());
    Feed(d, {GpsRecord({.second = c.previous}), Sweep(0, {-80}), GpsRecord({.second = c.next})});
    ASSERT_EQ(d.m_Points.size(), c.kept ? 1u : 0u) << c.previous << " -> " << c.next;
    if (c.kept) {
      EXPECT_EQ(d.m_Points[0].m_Header.m_nSecond, c.previous);  // 0 is stored as 0
      EXPECT_EQ(d.m_Points[0].m_Samples.size(), 1u);
    }
  }
}

TEST(ReceiverLogDecoder, AveragesOverTheDistanceWalked) {
  // 114 MHz: window 1 m. Ten readings over about 4.5 m are 0.45 m apart, so
  // readings 0, 3, 6 and 9 are used; over 100 m all ten are.
  const std::vector<int> levels = {-50, -90, -90, -52, -90, -90, -57, -90, -90, -60};
  const struct {
    double metres;
    int16_t level;
    uint16_t count;
  } cases[] = {{0, -50, 1}, {4.5, -54, 4}, {100, -75, 10}};  // -219/4 and -759/10, truncated
  for (const auto& c : cases) {
    CReceiverLogDecoder d;
    Feed(d, Preamble());
    Feed(d, {GpsRecord({.second = 20, .lat = 10.0})});
    for (int level : levels) Feed(d, {Sweep(1, {level})});
    Feed(d, {GpsRecord({.second = 21, .lat = 10.0 + MetresOfLatitude(c.metres)})});
    ASSERT_EQ(d.m_Points.size(), 1u);
    ASSERT_EQ(d.m_Points[0].m_Samples.size(), 1u) << c.metres;
    EXPECT_EQ(d.m_Points[0].m_Samples[0].m_nRssi, c.level) << c.metres;
    EXPECT_EQ(d.m_Points[0].m_Samples[0].m_nCount, c.count) << c.metres;
  }
}

TEST(ReceiverLogDecoder, DropsWeakAveragesButNotASingleReading) {
  CReceiverLogDecoder d;
  Feed(d, Preamble());
  Feed(d, {GpsRecord({.second = 1}), Sweep(0, {-125}), GpsRecord({.second = 2})});
  Feed(d, {Sweep(0, {-121}), Sweep(0, {-121}), Sweep(1, {-120}), GpsRecord({.second = 3})});
  ASSERT_EQ(d.m_Points.size(), 2u);
  ASSERT_EQ(d.m_Points[0].m_Samples.size(), 1u);
  EXPECT_EQ(d.m_Points[0].m_Samples[0].m_nRssi, -125);
  ASSERT_EQ(d.m_Points[1].m_Samples.size(), 1u);  // -121 removed, -120 stays
  EXPECT_EQ(d.m_Points[1].m_Samples[0].m_nRssi, -120);
  EXPECT_EQ(d.m_Points[1].m_Header.m_nSamples, 1);
}

TEST(ReceiverLogDecoder, FixOffTheGlobeIsNoFix) {
  // A fix between two good ones, a second apart each: off the globe it
  // neither closes the first point nor opens one, so the point runs on to
  // the third fix (two seconds after it) and keeps both sweeps; on the
  // globe's edge it is an ordinary fix and the survey has two points.
  for (const testsupport::FixPosition& c : testsupport::FixesAroundTheGlobe()) {
    CReceiverLogDecoder d;
    Feed(d, Preamble());
    Feed(d, {GpsRecord({.second = 10}), Sweep(0, {-60}), GpsRecord({.second = 11, .lat = c.lat, .lon = c.lon}),
             Sweep(0, {-70}), GpsRecord({.second = 12})});
    SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
    EXPECT_EQ(d.m_nSkippedFixes, c.offTheGlobe ? 1 : 0);
    ASSERT_EQ(d.m_Points.size(), c.offTheGlobe ? 1u : 2u);
    EXPECT_DOUBLE_EQ(d.m_Points[0].m_Header.m_dLat, -33.5);
    EXPECT_EQ(d.m_Points[0].m_Header.m_nSecond, 10);
    // Both sweeps at one position: the first reading stands for them.
    ASSERT_EQ(d.m_Points[0].m_Samples.size(), 1u);
    EXPECT_EQ(d.m_Points[0].m_Samples[0].m_nRssi, -60);
    EXPECT_EQ(d.m_Points[0].m_Samples[0].m_nCount, 1);
    EXPECT_DOUBLE_EQ(d.m_dFixLat, -33.5);
    EXPECT_EQ(d.m_Gps.m_nSecond, 12);
  }
}

TEST(ReceiverLogDecoder, GreatCircleDistanceUsesTheReceiversPi) {
  // A quarter meridian on its sphere, with pi as 3.14159265.
  EXPECT_NEAR(CReceiverLogDecoder::GreatCircleDistance(0, 0, 90, 0), 6378137.0 * 3.14159265 / 2, 1e-6);
  EXPECT_NEAR(CReceiverLogDecoder::GreatCircleDistance(10, 20, 10, 21),
              2 * 6378137.0 * std::asin(std::cos(10 * 3.14159265 / 180) * std::sin(0.5 * 3.14159265 / 180)), 1e-6);
  EXPECT_EQ(CReceiverLogDecoder::GreatCircleDistance(45, 7, 45, 7), 0.0);
}

TEST(ReceiverLogDecoder, SlotTablesAndSingleReadings) {
  CReceiverLogDecoder d;
  Feed(d, {ReceiverConfig(0, 1280, 1)});  // rotated numbering
  EXPECT_EQ(d.DecodeRecord(std::span<const uint8_t>(SlotTable({34, 33, k2400}, {k114}))), 3);
  EXPECT_FALSE(d.m_bReceiverInfo);  // only the receiver information record counts
  EXPECT_EQ(d.m_Channel[0][0], 1);
  EXPECT_EQ(d.m_Channel[0][1], 1024);
  EXPECT_EQ(d.m_Absolute[0][2], k2400);
  EXPECT_DOUBLE_EQ(d.m_Freq[1][0], 114.0);
  EXPECT_EQ(d.m_Freq[0][3], 0.0);

  // Triplets (receiver, slot, level); receiver 2 and slot 32 lie outside
  // the tables; slot 3 has no frequency yet and adds nothing.
  Feed(d, {GpsRecord({.second = 1}),
           Bytes({7, 0, 2, -40, 2, 0, -41, 0, 32, -42, 1, 0, -43, 0, 3, -44, 0})});
  const auto& s = d.m_CurrentPoint.m_Samples;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].m_nRssi, -40);
  EXPECT_DOUBLE_EQ(s[0].m_dFreq, 2400.0);
  EXPECT_EQ(s[1].m_nRssi, -43);
  EXPECT_EQ(d.m_Level[0][3], -44);

  // A record with only two whole triplets reads just those.
  Feed(d, {Bytes({7, 0, 2, -30, 1, 0, -31, 0})});
  EXPECT_EQ(s.size(), 4u);
  EXPECT_EQ(s[3].m_nRssi, -31);
}

TEST(ReceiverLogDecoder, QuadrupletsCarryTheirOwnChannel) {
  CReceiverLogDecoder d;
  Feed(d, {ReceiverConfig(k2400, 1280, 0), ReceiverInfo(k2400, k2400), GpsRecord({.second = 1})});
  EXPECT_NE(d.m_Channel[1][10], 0);
  // (receiver, channel low, channel high, level): channel numbers count
  // from 1 at the plan's first channel.
  Feed(d, {Bytes({9, 0, 9, 0, -60, 1, 0x2B, 0x01, -61, 2, 5, 0, -62, 0, 0, 0, 20, 0})});
  const auto& s = d.m_CurrentPoint.m_Samples;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].m_nChannel, 10);
  EXPECT_DOUBLE_EQ(s[0].m_dFreq, 2400.0 + 9 * 0.005);
  EXPECT_EQ(s[1].m_nChannel, 300);
  EXPECT_DOUBLE_EQ(s[1].m_dFreq, 2400.0 + 299 * 0.005);
  EXPECT_EQ(s[2].m_nChannel, 1);
  EXPECT_EQ(s[2].m_nRssi, 20);
  EXPECT_EQ(d.m_Channel[1][10], 0);  // every channel entry is cleared first
  EXPECT_EQ(d.m_Channel[0][0], 10);
  EXPECT_EQ(d.m_Channel[0][3], 1);
  // Slot 4 holds the strongest entry: -60 lost against the level 0 the slot
  // still held, the later +20 won.
  EXPECT_EQ(d.m_Channel[0][4], 1);
  EXPECT_EQ(d.m_Level[0][4], 20);
}

TEST(ReceiverLogDecoder, IgnoresOtherKindsAndEarlySamples) {
  CReceiverLogDecoder d;
  // Before any slot assignment every frequency is 0: sweeps add nothing.
  Feed(d, {ReceiverConfig(0, 1280, 0), Sweep(0, {-50, -50})});
  EXPECT_TRUE(d.m_CurrentPoint.m_Samples.empty());
  Feed(d, {ReceiverInfo(k2400, k2400), Sweep(0, {-50})});
  EXPECT_EQ(d.m_CurrentPoint.m_Samples.size(), 1u);  // belongs to no fix yet
  Feed(d, {GpsRecord({.second = 5})});
  EXPECT_TRUE(d.m_CurrentPoint.m_Samples.empty());

  const auto before = d.m_CurrentPoint.m_Samples.size();
  for (int kind : {4, 8, 200}) {
    EXPECT_EQ(d.DecodeRecord(std::span<const uint8_t>(Bytes({kind, 1, 2, 3, 4, 5, 6, 7, 8, 9}))), 0);
  }
  EXPECT_EQ(d.m_CurrentPoint.m_Samples.size(), before);
  EXPECT_EQ(d.m_Freq[0][0], 2400.0);
}

TEST(ReceiverLogDecoder, LongSweepStaysInsideItsReceiversTable) {
  CReceiverLogDecoder d;
  Feed(d, Preamble());
  Feed(d, {Sweep(1, std::vector<int>(32, -11))});
  Feed(d, {Sweep(0, std::vector<int>(60, -22))});
  for (int slot = 0; slot < 32; ++slot) {
    EXPECT_EQ(d.m_Level[0][slot], -22);
    EXPECT_EQ(d.m_Level[1][slot], -11) << slot;
  }
  // Slots 16-31 have no frequency: 16 + 16 samples in all.
  EXPECT_EQ(d.m_CurrentPoint.m_Samples.size(), 32u);
}

TEST(ReceiverLogDecoder, EveryTruncationOfARecordStream) {
  std::vector<Record> stream = Preamble();
  stream.push_back(SlotTable({k2400 + 5, k114}, {k2400}));
  for (int second : {10, 11, 12, 13}) {
    stream.push_back(GpsRecord({.second = second, .lat = 1.0 + second * 1e-5}));
    stream.push_back(Sweep(0, {-50, -51, -52, -53}));
    stream.push_back(Sweep(1, std::vector<int>(33, -60)));
    stream.push_back(Bytes({7, 0, 0, -70, 1, 0, -71, 0, 1, -72, 0, 2, -73, 1, 3, -74, 0}));
    stream.push_back(Bytes({9, 0, 1, 0, -80, 1, 2, 0, -81, 0, 3, 0, -82, 1, 4, 0, -83, 0}));
    stream.push_back(Bytes({4, 1, 2, 3, 4, 5, 6, 7, 0}));
  }
  CReceiverLogDecoder full;
  Feed(full, stream);
  ASSERT_EQ(full.m_Points.size(), 3u);

  for (size_t last = 0; last < stream.size(); ++last) {
    for (size_t cut = 0; cut < stream[last].size(); ++cut) {
      CReceiverLogDecoder d;
      Feed(d, std::vector<Record>(stream.begin(), stream.begin() + static_cast<long>(last)));
      // An exact-size heap copy, so that a read past its end is reported.
      const Record partial(stream[last].begin(), stream[last].begin() + static_cast<long>(cut));
      d.m_nRecordLength = static_cast<uint16_t>(partial.size());
      d.DecodeRecord(partial.empty() ? nullptr : partial.data());
      // A cut record can only add less, never close a point or invent one.
      ASSERT_LE(d.m_Points.size(), full.m_Points.size());
      for (size_t i = 0; i < d.m_Points.size(); ++i) {
        ASSERT_EQ(d.m_Points[i].m_Header, full.m_Points[i].m_Header) << last << "/" << cut;
        ASSERT_EQ(d.m_Points[i].m_Samples, full.m_Points[i].m_Samples) << last << "/" << cut;
      }
      const size_t needed = stream[last][0] == 0 ? 153 : stream[last][0] == 5 ? 9 : 0;
      if (cut < needed) {
        CReceiverLogDecoder before;
        Feed(before, std::vector<Record>(stream.begin(), stream.begin() + static_cast<long>(last)));
        EXPECT_EQ(d.m_bPointOpen, before.m_bPointOpen);
        EXPECT_EQ(d.m_bReceiverInfo, before.m_bReceiverInfo);
      }
    }
  }
}
