// Record streams of both log formats, of every shape: common drives, and
// the damaged and odd streams that push the decoders off their fast road.
// A stream is a list of records (receiver) or messages (logger) as they
// stand in a log, each without its length.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "analyzer/records/data.h"
#include "platform/binaryio.h"

namespace logstreams {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- generators

// How a generated stream looks. Probabilities are per record or per point.
struct Shape {
  const char* name;
  int points;
  int sweepsPerPoint;  // of each receiver
  bool fixedWidths;    // every sweep of a receiver of one width
  int still;           // percent of fixes that do not move
  int maxStepMas;      // largest move between fixes in milliarcseconds
  int gapPercent;      // fixes after a gap of 0 or 3..9 seconds
  int tablePercent;    // slot tables and receiver information mid-point
  int singlesPercent;  // triplets / quadruplets (receiver); pending modes (logger)
  int junkPercent;     // unknown kinds, cut records, fixes off the globe
  int channelPool;     // absolute channels (receiver) or channel numbers (logger) to pick from
};

inline constexpr Shape kShapes[] = {
    // name                 pts sw  fixed still step gap table single junk pool
    {"steady drive", 60, 10, true, 0, 120, 0, 0, 0, 0, 8},
    {"standing still", 40, 10, true, 100, 0, 0, 0, 0, 0, 8},
    {"creeping past the window", 80, 6, true, 30, 30, 0, 0, 0, 0, 6},
    {"sweeps of every width", 60, 6, false, 20, 60, 5, 0, 0, 0, 8},
    {"tables change mid-point", 60, 6, true, 20, 60, 5, 30, 0, 0, 6},
    {"shared channels", 60, 6, true, 20, 40, 0, 10, 0, 0, 2},
    {"single readings", 60, 4, true, 20, 60, 5, 10, 40, 0, 6},
    {"hostile", 80, 5, false, 30, 80, 20, 20, 20, 25, 5},
};

class Gen {
 public:
  Gen(const Shape& shape, unsigned seed) : s(shape), rng(seed) {}

  int Pct() { return static_cast<int>(rng() % 100); }
  int Below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // A level in dBm around the receiver's noise floor.
  uint8_t Level() { return static_cast<uint8_t>(static_cast<int8_t>(-30 - Below(98))); }

  // The next fix's position and second.
  void Step() {
    if (Pct() >= s.still) {
      lat += Below(2 * s.maxStepMas + 1) - s.maxStepMas;
      lon += Below(2 * s.maxStepMas + 1) - s.maxStepMas;
    }
    second = (second + (Pct() < s.gapPercent ? (Pct() < 30 ? 0 : 3 + Below(7)) : 1)) % 60;
  }

  const Shape& s;
  std::mt19937 rng;
  int32_t lat = 196020000, lon = -7380000;  // 54.45 N, 2.05 W
  int second = 10;
};

// `offGlobe`: a position off the globe or on its edge.
inline Bytes ReceiverGps(Gen& g, bool offGlobe) {
  platform::BinaryWriter w;
  w.U8(0);
  w.U32BE(0);
  w.U8(7);
  w.U8(14);
  w.U16BE(2006);
  w.U8(9);
  w.U8(static_cast<uint8_t>(g.Below(60)));
  w.U8(static_cast<uint8_t>(g.second));
  w.Zeros(4);
  // Off the globe, or on its very edge (a pole, the date line) or a hair past it.
  constexpr int32_t kEdges[][2] = {{91 * 3600000, 0},          {90 * 3600000 + 1, 0}, {90 * 3600000, 0},
                                   {-90 * 3600000, 5},         {0, 180 * 3600000},   {0, -180 * 3600000 - 1},
                                   {-90 * 3600000 - 1, 7}};
  const auto& edge = kEdges[g.Below(7)];
  w.I32BE(offGlobe ? edge[0] : g.lat);
  w.I32BE(offGlobe ? edge[1] : g.lon);
  w.I32BE(g.Below(2000) - 100);
  w.Zeros(20);
  w.U16BE(static_cast<uint16_t>(g.rng()));
  w.U16BE(static_cast<uint16_t>(g.rng()));
  w.U16BE(static_cast<uint16_t>(g.rng()));
  w.Zeros(1 + 129 - w.Size());
  w.U8(g.Pct() < 80 ? 0xE0 : 0xC0);
  w.Zeros(1 + 135 - w.Size());
  w.U32BE(static_cast<uint32_t>(g.rng()));
  w.Zeros(1 + 152 - w.Size());
  return w.Take();
}

// A receiver configuration record of the 26 bytes its kind needs (as long
// as a sweep of 24 slots): both receivers on one plan.
inline Bytes ReceiverConfig(uint32_t first, uint16_t spacing, uint16_t flags = 0) {
  platform::BinaryWriter w;
  w.U8(1);
  w.U8(3);
  for (int r = 0; r < 2; ++r) {
    w.U32LE(first);
    w.U32LE(first + 16000);
    w.U16LE(spacing);
    w.U16LE(flags);
  }
  return w.Take();
}

// Receiver information: the first 16 slots of each receiver on its channel.
inline Bytes ReceiverInfo(uint32_t absolute0, uint32_t absolute1) {
  platform::BinaryWriter w;
  w.U8(5);
  w.U32LE(absolute0);
  w.U32LE(absolute1);
  return w.Take();
}

// A sweep of `width` levels from `level` down, then the byte that is not one.
inline Bytes ReceiverSweep(int receiver, size_t width, int level) {
  Bytes sweep{static_cast<uint8_t>(2 + receiver)};
  for (size_t i = 0; i < width; ++i) sweep.push_back(static_cast<uint8_t>(level - static_cast<int>(i % 40)));
  sweep.push_back(0x5A);
  return sweep;
}

inline std::vector<Bytes> ReceiverStream(Gen& g) {
  const Shape& s = g.s;
  std::vector<Bytes> out;
  std::vector<uint32_t> pool;
  for (int i = 0; i < s.channelPool; ++i) pool.push_back(480000 + static_cast<uint32_t>(g.Below(16000)));
  const auto config = [&] {
    platform::BinaryWriter w;
    w.U8(1);
    w.U8(3);
    for (int r = 0; r < 2; ++r) {
      w.U32LE(480000 - static_cast<uint32_t>(g.Below(40)));
      w.U32LE(496000);
      // Spacing 0 leaves slots without a frequency; others give 100 MHz to 3 GHz.
      const int pick = g.Below(10);
      w.U16LE(pick == 0 ? 0 : static_cast<uint16_t>(pick < 5 ? 1280 : 60 + g.Below(1400)));
      w.U16LE(static_cast<uint16_t>(g.Below(2)));
    }
    out.push_back(w.Take());
  };
  const auto info = [&] {
    platform::BinaryWriter w;
    w.U8(5);
    w.U32LE(pool[static_cast<size_t>(g.Below(s.channelPool))]);
    w.U32LE(pool[static_cast<size_t>(g.Below(s.channelPool))]);
    out.push_back(w.Take());
  };
  const auto table = [&] {
    platform::BinaryWriter w;
    w.U8(6);
    for (int e = 0; e < 20; ++e) w.U32LE(pool[static_cast<size_t>(g.Below(s.channelPool))]);
    out.push_back(w.Take());
  };
  config();
  info();
  table();
  // Sweeps before the first fix belong to no point.
  out.push_back({2, g.Level(), g.Level(), 0});

  std::array<size_t, 2> width{4, 4};
  for (int p = 0; p < s.points; ++p) {
    g.Step();
    if (g.Pct() < s.junkPercent) out.push_back(ReceiverGps(g, true));
    out.push_back(ReceiverGps(g, false));
    if (g.Pct() < 10) width = {1 + static_cast<size_t>(g.Below(34)), 1 + static_cast<size_t>(g.Below(34))};
    // One point in a few dozen long enough for a count past 16 bits.
    const int sweeps = (p == s.points / 2 && g.Pct() < 15) ? 1200 : s.sweepsPerPoint;
    for (int k = 0; k < 2 * sweeps; ++k) {
      const int r = (g.Pct() < 10) ? g.Below(2) : k % 2;
      const size_t levels = s.fixedWidths ? width[static_cast<size_t>(r)] : static_cast<size_t>(g.Below(36));
      Bytes sweep{static_cast<uint8_t>(2 + r)};
      for (size_t i = 0; i < levels; ++i) sweep.push_back(g.Level());
      sweep.push_back(0x5A);  // not a level
      out.push_back(sweep);
      if (g.Pct() < s.tablePercent / 4) {
        const int which = g.Below(3);
        if (which == 0) table();
        if (which == 1) info();
        if (which == 2) config();
      }
      if (g.Pct() < s.singlesPercent / 4) {
        Bytes single{static_cast<uint8_t>(g.Pct() < 50 ? 7 : 9)};
        for (int i = 0; i < 16; ++i)
          single.push_back(static_cast<uint8_t>(i % (single[0] == 7 ? 3 : 4) == 0 ? g.Below(3) : g.rng()));
        single.resize(static_cast<size_t>(1 + g.Below(17)));
        out.push_back(single);
      }
      if (g.Pct() < s.junkPercent / 4) {
        Bytes junk(static_cast<size_t>(g.Below(200)));
        for (uint8_t& b : junk) b = static_cast<uint8_t>(g.rng());
        if (!junk.empty() && g.Pct() < 50) junk[0] = static_cast<uint8_t>(g.Below(10));
        out.push_back(junk);
      }
    }
  }
  g.Step();
  out.push_back(ReceiverGps(g, false));
  return out;
}

// Points as a decoding leaves them, bit for bit: each header, its sample
// count and its samples.
template <class Points>
Bytes PointBytes(const Points& points) {
  platform::BinaryWriter w;
  for (const CDataPoint& p : points) {
    p.m_Header.Write(w);
    w.U32LE(static_cast<uint32_t>(p.m_Samples.size()));
    for (const CDssData& s : p.m_Samples) s.Write(w);
  }
  return w.Take();
}

inline Bytes LoggerHeader(Gen& g, char kind, bool offGlobe, const std::array<bool, 4>& present) {
  platform::BinaryWriter w;
  w.U8(static_cast<uint8_t>(kind));
  w.U8(0);
  w.U8(static_cast<uint8_t>(g.second));
  w.U8(static_cast<uint8_t>(g.Below(60)));
  w.U8(9);
  w.U8(14);
  w.U8(7);
  w.U8(6);
  w.U8(static_cast<uint8_t>(g.rng()));
  w.I32BE(offGlobe ? -90 * 3600000 - g.Below(2) : g.lat);
  w.I32BE(offGlobe && g.Pct() < 50 ? 180 * 3600000 + g.Below(2) : g.lon);
  w.I32BE(g.Below(100000) - 5000);
  w.U16BE(static_cast<uint16_t>(g.rng()));
  w.Zeros(9);
  for (bool p : present) w.U8(p ? 1 : 0);
  return w.Take();
}

inline std::vector<Bytes> LoggerStream(Gen& g) {
  const Shape& s = g.s;
  std::vector<Bytes> out;
  const auto plan = [&](platform::BinaryWriter& w) {
    w.U8(static_cast<uint8_t>(g.Below(256)));
    // A start of 0 MHz puts channels below the first at or under 0 MHz.
    w.U16LE(static_cast<uint16_t>(g.Pct() < 20 ? 0 : 100 + g.Below(3000)));
    w.U16LE(static_cast<uint16_t>(g.Below(10000)));
    w.U16LE(static_cast<uint16_t>(g.Below(60000)));
    w.U16LE(static_cast<uint16_t>(1 + g.Below(3)));
    w.U16LE(static_cast<uint16_t>(s.channelPool + g.Below(3)));
    w.U8(static_cast<uint8_t>(g.Below(256)));
  };
  // `offGlobe`: a position off the globe or on its edge.
  const auto header = [&](bool offGlobe) {
    std::array<bool, 4> present{g.Pct() < 90, g.Pct() < 70, g.Pct() < 30, g.Pct() < 30};
    if (g.Pct() < 60) {
      Bytes m = LoggerHeader(g, 'F', offGlobe, present);
      for (int r = 0; r < 4; ++r) {
        platform::BinaryWriter w;
        w.U16LE(static_cast<uint16_t>(g.Below(s.channelPool + 4)));
        plan(w);
        w.U8(static_cast<uint8_t>(g.rng()));
        w.U8(static_cast<uint8_t>(g.rng()));
        w.Zeros(6);
        const int around = 30 + g.Below(90);
        const int spread = 1 + g.Below(20);
        for (int i = 0; i < 512; ++i) w.U8(static_cast<uint8_t>(around + i * 7 % spread));
        w.Zeros(174);
        m.insert(m.end(), w.Bytes().begin(), w.Bytes().end());
      }
      out.push_back(m);
    } else {
      Bytes m = LoggerHeader(g, 'S', offGlobe, present);
      platform::BinaryWriter w;
      for (int r = 0; r < 4; ++r) plan(w);
      m.insert(m.end(), w.Bytes().begin(), w.Bytes().end());
      out.push_back(m);
    }
  };
  // Readings before the first header belong to no point.
  out.push_back({'c', 0, 1, 0, 70, 0x11, 0});
  for (int p = 0; p < s.points; ++p) {
    g.Step();
    // A header off the globe changes the plans without a new point.
    if (g.Pct() < s.junkPercent) header(true);
    header(false);
    const int readings = (p == s.points / 2 && g.Pct() < 15) ? 70000 : 8 * s.sweepsPerPoint;
    for (int k = 0; k < readings; ++k) {
      static constexpr char kKinds[] = {'c', 'v', 'r', 's'};
      const char kind = kKinds[g.Below(4)];
      const int r = g.Pct() < s.junkPercent ? 4 + g.Below(2) : g.Below(4);
      const int mode = g.Pct() < s.singlesPercent ? g.Below(4) : 0;
      const auto channel = static_cast<uint16_t>(g.Below(s.channelPool + 2));
      Bytes m{static_cast<uint8_t>(kind), static_cast<uint8_t>(r)};
      if (kind == 'r' || kind == 's') m.insert(m.end(), {static_cast<uint8_t>(mode), 0});
      m.insert(m.end(), {static_cast<uint8_t>(channel), static_cast<uint8_t>(channel >> 8),
                         static_cast<uint8_t>(30 + g.Below(100))});
      m.insert(m.end(), {0x11, 0x22});
      if (kind == 's') m.push_back(0x33);
      if (g.Pct() < s.junkPercent / 4) m.resize(static_cast<size_t>(g.Below(static_cast<int>(m.size()))));
      out.push_back(m);
      if (g.Pct() < s.tablePercent / 8) header(true);
      if (g.Pct() < s.junkPercent / 8) out.push_back({static_cast<uint8_t>(g.rng()), 1, 2, 3});
    }
  }
  g.Step();
  header(false);
  return out;
}

}  // namespace logstreams
