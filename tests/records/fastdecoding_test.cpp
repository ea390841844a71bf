// Both decoders hold an open point's readings in a compact form of their own
// and average them from there. A plain decoding here, sample by sample as
// the formats describe, must give the very same points, bit for bit, for
// record streams of every shape: common drives, and the damaged and odd
// streams that push the decoders off their fast road mid-point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "analyzer/records/geodesy.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/tolvane.h"
#include "platform/binaryio.h"
#include "tests/records/logstreams.h"

namespace {

using logstreams::Bytes;
using logstreams::Gen;
using logstreams::kShapes;
using logstreams::LoggerStream;
using logstreams::ReceiverStream;
using logstreams::Shape;

// ----------------------------------------------------------------- plain rule

// A point's samples reduced to one per channel, the channels in order of
// first appearance; `skip` readings passed over after each one taken.
template <class Skip, class Keep>
std::vector<CDssData> PlainAverage(const std::vector<CDssData>& samples, double walked, Skip skip, Keep keep) {
  std::vector<uint16_t> order;
  std::map<uint16_t, std::vector<int>> levels;
  std::map<uint16_t, CDssData> first;
  for (const CDssData& s : samples) {
    const auto c = static_cast<uint16_t>(s.m_nChannel);
    if (!levels.count(c)) {
      order.push_back(c);
      first[c] = s;
    }
    levels[c].push_back(s.m_nRssi);
  }
  std::vector<CDssData> out;
  for (uint16_t c : order) {
    const std::vector<int>& l = levels[c];
    const auto n = static_cast<int>(l.size());
    const double window = 114.0 / first[c].m_dFreq;
    int64_t sum = 0;
    int taken = 0;
    if (n * window > walked) {
      const double spacing = walked / n;
      const int step = skip(window, spacing);
      sum = l[0];
      taken = 1;
      for (int j = step, last = 0; j < n; ++j) {
        if ((j - last) * spacing > window) {
          sum += l[static_cast<size_t>(j)];
          ++taken;
          last = j;
          j += step;
        }
      }
    } else {
      for (int v : l) sum += v;
      taken = n;
    }
    CDssData a = first[c];
    a.m_nRssi = static_cast<int16_t>(sum / taken);
    a.m_nCount = static_cast<uint16_t>(taken);
    if (keep(a)) out.push_back(a);
  }
  return out;
}

uint32_t U32LE(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int32_t I32BE(const Bytes& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

// The state both plain decoders share: the open point and what they hand
// over.
struct PlainPoints {
  std::vector<CDataPoint> points;
  CDataPoint current;
  bool open = false;
  int16_t count = 0;
  int skipped = 0;
  double fixLat = 0, fixLon = 0;

  void Add(int16_t channel, int level, double freq) {
    current.m_Samples.push_back({channel, static_cast<int16_t>(level), freq, 1});
    ++count;
  }
  // Closes the open point when the new fix (second `second`) is at most
  // two seconds later; then empties it.
  template <class Skip, class Keep>
  void Close(int second, Skip skip, Keep keep) {
    if (open && static_cast<uint8_t>((second == 0 ? 60 : second) - current.m_Header.m_nSecond) < 3) {
      if (current.m_Samples.size() > 1) {
        const double walked =
            geodesy::GreatCircleDistance(current.m_Header.m_dLat, current.m_Header.m_dLon, fixLat, fixLon);
        current.m_Samples = PlainAverage(current.m_Samples, walked, skip, keep);
        count = static_cast<int16_t>(current.m_Samples.size());
      }
      current.m_Header.m_nSamples = static_cast<uint16_t>(count);
      points.push_back(current);
    }
    current.m_Samples.clear();
    count = 0;
    open = true;
  }
};

// ------------------------------------------------------------ plain receiver

int ReceiverSkip(double window, double spacing) {
  if (spacing < 0.000001) return 512;
  const double s = std::floor(window / spacing) - 1;
  return s >= 512 ? 512 : (s > 0 ? static_cast<int>(s) : 0);
}

struct PlainReceiver : PlainPoints {
  std::array<ChannelPlan, 2> plans;
  int16_t channel[2][32] = {};
  double freq[2][32] = {};
  int8_t level[2][32] = {};
  CGpsMessage gps;
  bool receiverInfo = false;

  void AddIfHeard(int16_t c, int8_t l, double f) {
    if (f > 0.01) Add(c, l, f);
  }
  void Assign(int r, int slot, uint32_t absolute) {
    channel[r][slot] = plans[static_cast<size_t>(r)].ChannelNumber(absolute);
    freq[r][slot] = plans[static_cast<size_t>(r)].ReceiverFrequency(absolute);
  }

  void Record(const Bytes& b) {
    const size_t n = b.size();
    if (n == 0) return;
    switch (b[0]) {
      case 0: {
        if (n < 153) return;
        CGpsMessage g;
        g.Parse(std::span<const uint8_t>(b).subspan(1, 152));
        if (!geodesy::OnTheGlobe(g.m_dLat, g.m_dLon)) {
          ++skipped;
          return;
        }
        gps = g;
        fixLat = g.m_dLat;
        fixLon = g.m_dLon;
        Close(g.m_nSecond, ReceiverSkip, [](const CDssData& a) { return a.m_nRssi >= -120; });
        PointHeader& h = current.m_Header;
        h.m_dLat = g.m_dLat;
        h.m_dLon = g.m_dLon;
        h.m_nMonth = static_cast<uint8_t>(g.m_nMonth);
        h.m_nDay = static_cast<uint8_t>(g.m_nDay);
        h.m_nYear = static_cast<uint16_t>(g.m_nYear);
        h.m_nHour = static_cast<uint8_t>(g.m_nHour);
        h.m_nMinute = static_cast<uint8_t>(g.m_nMinute);
        h.m_nSecond = static_cast<uint8_t>(g.m_nSecond);
        h.m_dwReceiverWord = static_cast<uint32_t>(g.m_nTailWord) & 0xFF;
        h.m_nAltitude = static_cast<int32_t>(g.m_dHeight);
        h.m_nVelocity = g.m_nSpeed;
        h.m_nReceiverWord1 = g.m_nWord1;
        h.m_nReceiverWord2 = g.m_nWord2;
        h.m_nFixMode = CGpsMessage::FixModeFromByte(g.m_nFixStatus);
        return;
      }
      case 1:
        if (n < 26) return;
        plans[0].SetConfig(std::span<const uint8_t>(b).subspan(2, 12));
        plans[1].SetConfig(std::span<const uint8_t>(b).subspan(14, 12));
        return;
      case 2:
      case 3:
        if (n < 2) return;
        for (size_t i = 0; i < std::min<size_t>(n - 2, 32); ++i) {
          const int r = b[0] - 2;
          level[r][i] = static_cast<int8_t>(b[1 + i]);
          AddIfHeard(channel[r][i], level[r][i], freq[r][i]);
        }
        return;
      case 5:
        if (n < 9) return;
        receiverInfo = true;
        for (int r = 0; r < 2; ++r)
          for (int e = 0; e < 16; ++e) Assign(r, e, U32LE(b, 1 + 4 * static_cast<size_t>(r)));
        return;
      case 6:
        if (n < 81) return;
        for (int r = 0; r < 2; ++r)
          for (int e = 0; e < 10; ++e) Assign(r, e, U32LE(b, 1 + 40 * static_cast<size_t>(r) + 4 * static_cast<size_t>(e)));
        return;
      case 7:
        for (size_t j = 0; j < 5 && 4 + 3 * j <= n; ++j) {
          const int r = b[1 + 3 * j], slot = b[2 + 3 * j];
          if (r >= 2 || slot >= 32) continue;
          level[r][slot] = static_cast<int8_t>(b[3 + 3 * j]);
          AddIfHeard(channel[r][slot], level[r][slot], freq[r][slot]);
        }
        return;
      case 9:
        if (n < 17) return;
        std::memset(channel, 0, sizeof channel);
        for (size_t i = 0; i < 4; ++i) {
          const int r = b[1 + 4 * i];
          if (r >= 2) continue;
          const auto c = static_cast<uint16_t>(b[3 + 4 * i] * 256 + b[2 + 4 * i] + 1);
          const auto l = static_cast<int8_t>(b[4 + 4 * i]);
          channel[r][i] = static_cast<int16_t>(c);
          level[r][i] = l;
          const ChannelPlan& p = plans[static_cast<size_t>(r)];
          const uint32_t product = (c + p.m_nFirstChannel - 1) * static_cast<uint32_t>(p.m_nSpacing);
          if (c <= static_cast<uint16_t>(channel[r][4]) || l >= level[r][4]) {
            channel[r][4] = static_cast<int16_t>(c);
            level[r][4] = l;
          }
          AddIfHeard(static_cast<int16_t>(c), l, product / 256000.0);
        }
        return;
      default:
        return;
    }
  }
};

// -------------------------------------------------------------- plain logger

struct PlainLogger : PlainPoints {
  std::array<ChannelPlan, 4> plans;
  struct Pending {
    bool held = false;
    uint16_t channel = 0;
    uint8_t level = 0;
  };
  std::array<Pending, 4> pendingR, pendingS;
  bool fast = false;
  Bytes header;

  void AddReading(int r, uint16_t channel, uint8_t magnitude) {
    Add(static_cast<int16_t>(channel), -magnitude, plans[static_cast<size_t>(r)].Frequency(channel));
  }

  void Position(const Bytes& b) {
    const double lat = I32BE(b, 9) / 3600000.0, lon = I32BE(b, 13) / 3600000.0;
    if (!geodesy::OnTheGlobe(lat, lon)) {
      ++skipped;
      return;
    }
    header.assign(b.begin(), b.begin() + 38);
    fixLat = lat;
    fixLon = lon;
    Close(b[2], [](double, double) { return 0; }, [](const CDssData&) { return true; });
    PointHeader h;
    h.m_dLat = lat;
    h.m_dLon = lon;
    h.m_nSecond = b[2];
    h.m_nMinute = b[3];
    h.m_nHour = b[4];
    h.m_nDay = b[5];
    h.m_nMonth = b[6];
    h.m_nYear = b[7];
    h.m_nFixMode = (b[8] & 0x80) ? 2 : (b[8] & 0x40) ? 1 : 0;
    h.m_nAltitude = I32BE(b, 17) / 100;
    h.m_nVelocity = static_cast<uint16_t>(uint32_t{static_cast<uint16_t>(b[21] << 8 | b[22])} * 22356 / 1000000);
    current.m_Header = h;
  }

  void Message(const Bytes& b) {
    const size_t n = b.size();
    if (n == 0) return;
    const int r = n > 1 ? b[1] : 0;
    const uint16_t channel = n > 3 ? static_cast<uint16_t>(b[2] | b[3] << 8) : 0;
    switch (b[0]) {
      case 'F':
        if (n < CTolvane::kFastMessageSize) return;
        Position(b);
        for (size_t k = 0; k < 4; ++k) {
          if (b[32 + k] == 0) continue;
          const size_t at = CTolvane::kFastBlockOffset + CTolvane::kFastBlockSize * k;
          plans[k].SetLoggerBlock(std::span<const uint8_t>(b).subspan(at, 14));
          const auto c = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
          if (c > plans[k].m_LoggerPlan.m_nLoggerLast || c < plans[k].m_LoggerPlan.m_nLoggerFirst) break;
          uint32_t sum = 0;
          for (size_t i = 0; i < 512; ++i) sum += b[at + 22 + i];
          AddReading(static_cast<int>(k), c, static_cast<uint8_t>(sum / 512));
        }
        fast = true;
        return;
      case 'S':
        if (n < CTolvane::kConfigMessageSize) return;
        Position(b);
        for (size_t k = 0; k < 4; ++k) plans[k].SetLoggerPlan(std::span<const uint8_t>(b).subspan(36 + 12 * k, 12));
        return;
      case 'c':
      case 'v':
        if (n < 7 || r >= 4) return;
        AddReading(r, channel, b[4]);
        return;
      case 'r':
      case 's': {
        if (b[0] == 'r' && !fast) return;
        if (n < (b[0] == 'r' ? 7u : 8u) || r >= 4) return;
        const auto mode = static_cast<int16_t>(b[2] | b[3] << 8);
        const Pending own{true, static_cast<uint16_t>(b[4] | b[5] << 8), b[6]};
        Pending& pending = (b[0] == 'r' ? pendingR : pendingS)[static_cast<size_t>(r)];
        const auto add = [&](const Pending& p) {
          if (b[0] == 's' || plans[static_cast<size_t>(r)].Frequency(p.channel) > 0) AddReading(r, p.channel, p.level);
        };
        if (mode == 1) {
          if (b[0] == 'r' && pending.held) add(pending);
          pending = own;
          return;
        }
        if (mode == 2) pending.held = false;
        add(own);
        return;
      }
      default:
        return;
    }
  }
};

// --------------------------------------------------------------- comparison

Bytes Serialised(const std::vector<CDataPoint>& points) { return logstreams::PointBytes(points); }

// The first point whose header or samples differ, bit for bit.
std::string FirstDifference(const PointList& list, const std::vector<CDataPoint>& want) {
  const std::vector<CDataPoint> got(list.begin(), list.end());
  if (got.size() != want.size())
    return std::to_string(got.size()) + " points instead of " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (Serialised({got[i]}) != Serialised({want[i]})) {
      std::string text = "point " + std::to_string(i) + " differs; samples (channel level freq count):";
      for (const auto* list : {&got[i].m_Samples, &want[i].m_Samples}) {
        text += "\n ";
        for (const CDssData& s : *list)
          text += " " + std::to_string(s.m_nChannel) + "/" + std::to_string(s.m_nRssi) + "/" +
                  std::to_string(s.m_dFreq) + "/" + std::to_string(s.m_nCount);
      }
      return text + "\n  (got, then wanted); headers' samples " + std::to_string(got[i].m_Header.m_nSamples) +
             " and " + std::to_string(want[i].m_Header.m_nSamples);
    }
  }
  return {};
}

// The seeds: enough streams of each shape to meet every road many times.
constexpr unsigned kSeeds = 12;

// The stream framed as a log file holds it (an empty message ends a file,
// so none is framed), walked by ParseFramed the way the file reader walks
// it: in blocks of random sizes, a message cut by a block's end waiting at
// the front for the next block.
void ParseFramedInBlocks(CTolvane& parser, const std::vector<Bytes>& stream, unsigned seed) {
  Bytes file;
  for (const Bytes& message : stream) {
    if (message.empty()) continue;
    file.push_back(static_cast<uint8_t>(message.size()));
    file.push_back(static_cast<uint8_t>(message.size() >> 8));
    file.insert(file.end(), message.begin(), message.end());
  }
  std::mt19937 rng(seed);
  Bytes block;
  size_t at = 0, fed = 0;
  while (true) {
    const CTolvane::FramedWalk walk = parser.ParseFramed(std::span<const uint8_t>(block).subspan(at), UINT64_MAX);
    ASSERT_EQ(walk.stop, CTolvane::FrameStop::NeedMore);
    at += walk.used;
    if (fed == file.size()) break;
    // Mostly blocks of a few messages, now and then one that cuts a
    // message or its length.
    const size_t n = std::min<size_t>(file.size() - fed, rng() % 4 == 0 ? 1 + rng() % 3 : 1 + rng() % 6000);
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at));
    at = 0;
    block.insert(block.end(), file.begin() + static_cast<std::ptrdiff_t>(fed),
                 file.begin() + static_cast<std::ptrdiff_t>(fed + n));
    fed += n;
  }
  EXPECT_EQ(at, block.size()) << "the stream's last message was left unparsed";
}

}  // namespace

namespace {

// Decodes the stream on every road a reader takes, record by record, in a
// run, and framed (in blocks of any size, a record cut by a block's end
// decoded whole with the next, and in one block), and expects each to give
// what the plain decoding gives.
// Returns the plain decoding's points.
std::vector<CDataPoint> ExpectReceiverRoadsAsPlain(const std::vector<Bytes>& stream, unsigned seed) {
  PlainReceiver plain;
  CReceiverLogDecoder run, single, framed, whole;
  Bytes file;
  for (const Bytes& record : stream) {
    plain.Record(record);
    run.DecodeInRun(record);
    single.DecodeRecord(std::span<const uint8_t>(record));
    file.push_back(static_cast<uint8_t>(record.size()));
    file.push_back(static_cast<uint8_t>(record.size() >> 8));
    file.insert(file.end(), record.begin(), record.end());
  }
  std::mt19937 cuts(seed);
  for (size_t at = 0, end = 0; at < file.size();) {
    end = std::min(file.size(), end + 1 + cuts() % 300);
    const size_t used = framed.DecodeRecords(std::span<const uint8_t>(file).subspan(at, end - at), SIZE_MAX, 4096);
    if (used == 0 && end == file.size()) break;
    at += used;
  }
  EXPECT_EQ(framed.DecodeRecords(std::span<const uint8_t>(file).subspan(file.size()), SIZE_MAX, 4096), 0u);
  EXPECT_EQ(whole.DecodeRecords(file, SIZE_MAX, 4096), file.size());
  for (const CReceiverLogDecoder* d : {&run, &single, &framed, &whole}) {
    EXPECT_EQ(FirstDifference(d->m_Points, plain.points), "");
    EXPECT_EQ(d->m_nSkippedFixes, plain.skipped);
    EXPECT_EQ(static_cast<bool>(d->m_bReceiverInfo), plain.receiverInfo);
    EXPECT_EQ(static_cast<bool>(d->m_bPointOpen), plain.open);
    EXPECT_EQ(d->m_Gps.m_nSecond, plain.gps.m_nSecond);
    EXPECT_EQ(d->m_Gps.m_nMinute, plain.gps.m_nMinute);
  }
  // Settled, the open point and the slot levels are as the plain decoding
  // left them.
  for (CReceiverLogDecoder* d : {&run, &framed, &whole}) {
    d->Settle();
    EXPECT_EQ(Serialised({d->m_CurrentPoint}), Serialised({plain.current}));
    EXPECT_EQ(d->m_nSampleCount, plain.count);
    EXPECT_EQ(std::memcmp(d->m_Level, plain.level, sizeof plain.level), 0);
  }
  return plain.points;
}

// A fix `metres` north of the drive's start, at `second`.
Bytes FixAt(int second, double metres) {
  Gen g(kShapes[0], 1);
  g.second = second;
  g.lat += static_cast<int32_t>(std::lround(metres / (6378137.0 * 3.14159265 / 180) * 3600000));
  return logstreams::ReceiverGps(g, false);
}

}  // namespace

TEST(FastDecoding, ReceiverPointsAreThoseOfThePlainDecoding) {
  for (const Shape& shape : kShapes) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
      Gen gen(shape, seed);
      ExpectReceiverRoadsAsPlain(ReceiverStream(gen), seed);
    }
  }
}

// The sweeps of a run are found by their length and kind alone. A record
// of any other kind, as long as the sweeps of both receivers before it, is
// still decoded as what it is: a configuration after 24-slot sweeps changes
// the plans, and none of them adds readings.
TEST(FastDecoding, ARecordAsLongAsTheSweepsBeforeItIsNoSweep) {
  platform::BinaryWriter table;
  table.U8(6);
  for (uint32_t e = 0; e < 20; ++e) table.U32LE(480000 + 7 * e);
  const struct {
    const char* name;
    Bytes record;
  } others[] = {
      {"configuration", logstreams::ReceiverConfig(479990, 1300)},
      {"receiver information", logstreams::ReceiverInfo(481000, 482000)},
      {"slot table", table.Take()},
      {"fix", FixAt(12, 5)},
      {"triplets", {7, 0, 1, 0xD4, 1, 2, 0xD3, 0, 3, 0xD2, 1, 4, 0xD1, 0, 5, 0xD0}},
      {"quadruplets", {9, 0, 4, 0, 0xCE, 1, 5, 0, 0xCD, 0, 6, 0, 0xCC, 1, 7, 0, 0xCB}},
      {"kind 4", {4, 1, 2, 3, 4, 5, 6, 7}},
      {"unknown kind", {8, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& other : others) {
    const size_t width = other.record.size() - 2;
    for (int last : {0, 1}) {
      SCOPED_TRACE(std::string(other.name) + " after a sweep of receiver " + std::to_string(last));
      std::vector<Bytes> stream = {logstreams::ReceiverConfig(480000, 1280), logstreams::ReceiverInfo(480005, 480009),
                                   others[2].record};
      for (int p = 0; p < 6; ++p) {
        stream.push_back(FixAt(10 + p, 2.0 * p));
        for (int k = 0; k < 5; ++k) stream.push_back(logstreams::ReceiverSweep((k + last) % 2, width, -40 - k - p));
        stream.push_back(other.record);
        for (int k = 0; k < 3; ++k) stream.push_back(logstreams::ReceiverSweep(k % 2, width, -60 - k));
        // Tables the records after the configuration are read under.
        stream.push_back(logstreams::ReceiverInfo(480005 + static_cast<uint32_t>(p), 480009));
      }
      stream.push_back(FixAt(16, 12));
      EXPECT_FALSE(ExpectReceiverRoadsAsPlain(stream, 5).empty());
    }
  }
}

// How a point's sweeps make up channels is kept from one point to the next
// while the tables stay. New frequencies under the same channel numbers (a
// plan of another spacing, or an absolute channel 65536 further on, where
// the number keeps 16 bits) make them anew: the next point's average takes
// the new frequency and its fading window. Twelve readings over 3 m: at
// 2280 MHz (a window of 5 cm) all twelve are averaged, at 114 MHz (1 m) one
// in five, at 441.68 MHz (26 cm) one in two.
TEST(FastDecoding, NewFrequenciesUnderTheSameChannelNumbersAreAveragedAnew) {
  using logstreams::ReceiverConfig;
  using logstreams::ReceiverInfo;
  const struct {
    const char* name;
    std::vector<Bytes> tables, change;
    double before, after;
    uint16_t countBefore, countAfter;
  } cases[] = {
      {"another spacing", {ReceiverConfig(22800, 25600), ReceiverInfo(22800, 22800)},
       {ReceiverConfig(22800, 1280), ReceiverInfo(22800, 22800)}, 2280, 114, 12, 3},
      {"an absolute channel 65536 on", {ReceiverConfig(22800, 1280), ReceiverInfo(22800, 22800)},
       {ReceiverInfo(22800 + 65536, 22800)}, 114, 441.68, 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> stream = c.tables;
    for (int p = 0; p < 3; ++p) {
      stream.push_back(FixAt(10 + p, 3.0 * p));
      if (p == 1) stream.insert(stream.end(), c.change.begin(), c.change.end());
      for (int k = 0; k < 12; ++k) stream.push_back(logstreams::ReceiverSweep(0, 1, -50 - 3 * k));
    }
    stream.push_back(FixAt(13, 9));
    const std::vector<CDataPoint> points = ExpectReceiverRoadsAsPlain(stream, 3);
    ASSERT_EQ(points.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
      ASSERT_EQ(points[p].m_Samples.size(), 1u);
      const CDssData& sample = points[p].m_Samples[0];
      EXPECT_EQ(sample.m_nChannel, 1);
      EXPECT_DOUBLE_EQ(sample.m_dFreq, p == 0 ? c.before : c.after) << p;
      EXPECT_EQ(sample.m_nCount, p == 0 ? c.countBefore : c.countAfter) << p;
    }
  }
}

TEST(FastDecoding, LoggerPointsAreThoseOfThePlainDecoding) {
  for (const Shape& shape : kShapes) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
      Gen gen(shape, seed);
      const std::vector<Bytes> stream = LoggerStream(gen);

      PlainLogger plain;
      CTolvane run, single, framed;
      for (const Bytes& message : stream) {
        plain.Message(message);
        run.ParseInRun(message);
        single.ParseMessage(std::span<const uint8_t>(message));
      }
      ParseFramedInBlocks(framed, stream, seed);
      for (const CTolvane* t : {&run, &single, &framed}) {
        EXPECT_EQ(FirstDifference(t->m_Points, plain.points), "");
        EXPECT_EQ(t->m_nSkippedFixes, plain.skipped);
        EXPECT_EQ(static_cast<bool>(t->m_bFastData), plain.fast);
        EXPECT_EQ(static_cast<bool>(t->m_bPointOpen), plain.open);
        EXPECT_EQ(Bytes(t->m_Header.begin(), t->m_Header.end()), plain.header.empty() ? Bytes(38, 0) : plain.header);
      }
      for (CTolvane* t : {&run, &framed}) {
        t->Settle();
        EXPECT_EQ(Serialised({t->m_CurrentPoint}), Serialised({plain.current}));
        EXPECT_EQ(t->m_nSampleCount, plain.count);
      }
    }
  }
}
