// The analysis side of a load (sorting into channels, the track merge, the
// site clustering and every channel's local means) on seeded random and
// degenerate surveys, held to digests of every result field as this code
// first produced them. A digest covers each double's bits, so any change in
// a channel list, its order, a sample, a local mean, the track or a colour
// shows; the cases are built to reach every shortcut the pipeline takes
// (shared positions, repeated coordinates, channels heard at some points
// only, sites far apart) and the limits where its comparisons tie.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/plenvardoc.h"
#include "bench/simulated_survey.h"

namespace {

// FNV-1a over the exact bits of what it is given.
class Digest {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) m_value = (m_value ^ p[i]) * 0x100000001b3ull;
  }
  void Double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes(&bits, sizeof bits);
  }
  void Int(int64_t v) { Bytes(&v, sizeof v); }
  void Text(const std::string& s) {
    Int(static_cast<int64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  void Data(const std::vector<CData>& list) {
    Int(static_cast<int64_t>(list.size()));
    for (const CData& d : list) {
      Double(d.m_dLat);
      Double(d.m_dLon);
      Double(d.m_dValue);
      Int(d.m_nCount);
      Double(d.m_dStat);
    }
  }
  template <typename T>
  void Ints(const std::vector<T>& list) {
    Int(static_cast<int64_t>(list.size()));
    for (T v : list) Int(static_cast<int64_t>(v));
  }
  uint64_t Value() const { return m_value; }

 private:
  uint64_t m_value = 0xcbf29ce484222325ull;
};

uint64_t DigestOf(const CPlenvarDoc& doc) {
  Digest d;
  d.Int(static_cast<int64_t>(doc.m_ApList.size()));
  for (const CAPInfo& ap : doc.m_ApList) {
    d.Double(ap.m_dFreq);
    d.Text(ap.m_strName);
    d.Int(ap.m_nChannel);
    d.Int(ap.m_crColor);
    d.Int(ap.m_bSelected);
    d.Int(ap.m_nState);
    d.Double(ap.m_geoOrigin.m_dLat);
    d.Double(ap.m_geoOrigin.m_dLon);
    d.Double(ap.m_geoSize.m_dLat);
    d.Double(ap.m_geoSize.m_dLon);
    d.Data(ap.m_Data);
    d.Data(ap.m_LocalMeans);
  }
  d.Data(doc.m_Track);
  d.Ints(doc.m_TrackGpsFix);
  d.Ints(doc.m_Altitude);
  d.Ints(doc.m_Velocity);
  d.Ints(doc.m_TrackCountPerFile);
  d.Ints(doc.m_FileColors);
  d.Int(doc.m_nHue);
  d.Int(doc.m_bProjected);
  d.Int(static_cast<int64_t>(doc.m_ApFiles.size()));
  d.Int(doc.m_nSelectedAp);
  return d.Value();
}

// Metres along a meridian as degrees, on the survey sphere.
constexpr double kMetresPerDegree = 6378137.0 * 3.14159265 / 180;
// Map metres per degree of the cases on a map.
constexpr double kMapScale = 4096;

// How a case walks.
enum class Walk {
  kStreets,     // back and forth along a few streets, revisiting them, with stops and jumps
  kMeridian,    // north along one meridian: every longitude the same
  kParallel,    // east along one parallel: every latitude the same
  kOneSpot,     // every point at one position
  kThresholds,  // steps at the merging, spacing and window distances, and site jumps
  kEveryChannel,  // streets where every point hears every channel once, in one order
  kWild,          // streets with positions that are no numbers, infinite or far out of range
};

struct Case {
  const char* name;
  unsigned seed;
  Walk walk;
  int files;
  bool merge;
  bool projected;  // through a map whose metres are the walk's own
  bool oddFrequencies;  // a frequency that is no number, and neighbours at the tolerance
  uint64_t expected;
};

// A random source that gives the same numbers everywhere.
class Source {
 public:
  explicit Source(unsigned seed) : m_engine(seed) {}
  uint64_t Below(uint64_t n) { return m_engine() % n; }
  double Unit() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 m_engine;
};

void Build(CPlenvarDoc& doc, const Case& c) {
  Source random(c.seed);
  doc.m_bMergeData = c.merge;
  if (c.projected) {
    // x = longitude value, y = latitude value, times kMapScale metres: the
    // walk's own metres, exactly (a power of two), from positions on the
    // globe.
    doc.m_nMapPictureSize = 1;
    doc.m_dMapTransform = {};
    doc.m_dMapTransform[1] = 1;
    doc.m_dMapTransform[4] = -1;
    doc.m_dPixelScaleX = kMapScale;
    doc.m_dPixelScaleY = kMapScale;
    doc.m_nMapHeight = 0;
  }
  std::vector<double> frequencies = {2400, 2412, 2437, 2462, 5180, 870.5};
  if (c.oddFrequencies)
    frequencies.insert(frequencies.end(), {2412.00001, 2412.000005, 2411.999991, std::nan("")});
  // Metres north and east of the start.
  double north = 0, east = 0;
  const double startLat = c.projected ? 0 : 54.45, startLon = c.projected ? 0 : -2.05;
  // A step's length in metres; in map metres a grid of halves, so that
  // distances meet the limits exactly.
  auto step = [&](double metres) { return c.projected ? std::round(metres * 2) / 2 : metres; };
  for (int file = 0; file < c.files; ++file) {
    CDataFile f;
    f.m_strTitle = "f" + std::to_string(file) + ".MRX";
    f.m_bSelected = file != 1;
    doc.m_DataFiles.push_back(f);
    const int points = 400 + static_cast<int>(random.Below(400));
    for (int p = 0; p < points; ++p) {
      switch (c.walk) {
        case Walk::kStreets:
        case Walk::kEveryChannel:
        case Walk::kWild: {
          const uint64_t kind = random.Below(20);
          if (kind == 0) {
            // stand still
          } else if (kind == 1) {
            north += step(3000 * (random.Below(2) ? 1 : -1));  // another site
          } else if (kind == 2) {
            north = step(100.0 * static_cast<double>(random.Below(4)));  // back onto a street
            east = step(random.Unit() * 60);
          } else {
            east += step(0.5 + random.Unit() * 2.5);
            if (east > 60) east = 0;
          }
          break;
        }
        case Walk::kMeridian:
          north += random.Below(4) == 0 ? 0 : step(random.Unit() * 3);
          if (random.Below(50) == 0) north = step(random.Unit() * 20);
          break;
        case Walk::kParallel:
          east += random.Below(4) == 0 ? 0 : step(random.Unit() * 3);
          if (random.Below(50) == 0) east = step(random.Unit() * 20);
          break;
        case Walk::kOneSpot:
          break;
        case Walk::kThresholds: {
          const double steps[] = {0, 0.001, 0.0009999, 0.0010001, 0.0475, 0.05, 5, 4.9999, 5.0001,
                                  500, 1500, 2000, 2500};
          north += steps[random.Below(std::size(steps))] * (random.Below(3) == 0 ? -1 : 1);
          if (random.Below(10) == 0) east += steps[random.Below(std::size(steps))];
          break;
        }
      }
      CDataPoint point;
      point.m_Header.m_dLat = c.projected ? north / kMapScale : startLat + north / kMetresPerDegree;
      point.m_Header.m_dLon = c.projected ? east / kMapScale : startLon + east / kMetresPerDegree;
      if (c.walk == Walk::kWild && random.Below(8) == 0) {
        const double wild[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300, 4.6e18, -3e15};
        (random.Below(2) ? point.m_Header.m_dLat : point.m_Header.m_dLon) = wild[random.Below(std::size(wild))];
      }
      point.m_Header.m_nFixMode = static_cast<uint8_t>(random.Below(3));
      point.m_Header.m_nAltitude = static_cast<int32_t>(random.Below(90000)) - 1000;
      point.m_Header.m_nVelocity = static_cast<uint16_t>(random.Below(400));
      // Most points hear most channels, in varying order; some hear none.
      const bool every = c.walk == Walk::kEveryChannel;
      const int heard = every                     ? static_cast<int>(frequencies.size())
                        : random.Below(12) == 0 ? 0
                                                : static_cast<int>(random.Below(frequencies.size() + 1));
      for (int s = 0; s < heard; ++s) {
        CDssData sample;
        sample.m_dFreq = frequencies[every ? static_cast<size_t>(s) : random.Below(frequencies.size())];
        sample.m_nRssi = static_cast<int16_t>(-30 - static_cast<int>(random.Below(90)));
        sample.m_nCount = static_cast<uint16_t>(random.Below(4));
        sample.m_nChannel = static_cast<int16_t>(1 + random.Below(13));
        point.m_Samples.push_back(sample);
      }
      point.m_Header.m_nSamples = static_cast<uint16_t>(point.m_Samples.size());
      // A header that claims fewer samples than were read.
      if (!every && !point.m_Samples.empty() && random.Below(40) == 0) point.m_Header.m_nSamples -= 1;
      doc.m_Points.push_back(std::move(point));
    }
    doc.m_PointCountPerFile.push_back(points);
  }
}

}  // namespace

TEST(LoadPipeline, ResultsMatchTheirDigests) {
  const Case cases[] = {
      {"streets", 1, Walk::kStreets, 1, true, false, false, 0x280a977eb2454844},
      {"streets, three files merged", 2, Walk::kStreets, 3, true, false, true, 0x40c06ff694bca61c},
      {"streets, three files apart", 3, Walk::kStreets, 3, false, false, true, 0xc39d44ab81923ede},
      {"streets on a map", 4, Walk::kStreets, 2, true, true, false, 0x168b0a5354cf92c0},
      {"meridian", 5, Walk::kMeridian, 1, true, false, false, 0xf9b4691a3995d7de},
      {"parallel", 6, Walk::kParallel, 2, false, false, true, 0x7fb85ef10323afcf},
      {"one spot", 7, Walk::kOneSpot, 2, true, false, true, 0xf2ebfa3b37006596},
      {"one spot on a map", 8, Walk::kOneSpot, 1, true, true, false, 0x16005faf15a9d4dd},
      {"thresholds", 9, Walk::kThresholds, 2, true, false, false, 0x5199548f797f48a1},
      {"thresholds on a map", 10, Walk::kThresholds, 2, true, true, true, 0xb90985c6213d2f05},
      {"meridian on a map", 11, Walk::kMeridian, 1, false, true, false, 0x3163eeb917bd7d96},
      {"every channel everywhere", 12, Walk::kEveryChannel, 1, true, false, false, 0x7137d50908390a88},
      {"wild positions", 14, Walk::kWild, 2, true, false, false, 0x7ee4caf9afdf8f72},
      {"wild positions on a map", 15, Walk::kWild, 2, false, true, true, 0xf2e590f4cc764492},
      {"every channel everywhere, two files", 13, Walk::kEveryChannel, 2, true, false, false, 0xe57fbc85286ff933},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlenvarDoc doc;
    Build(doc, c);
    doc.SortData();
    for (size_t ap = 0; ap < doc.m_ApList.size(); ++ap) doc.AverageLocalMeans(static_cast<int>(ap));
    EXPECT_EQ(DigestOf(doc), c.expected) << std::hex << "0x" << DigestOf(doc);
  }
}

// Simulated surveys whose area grows with their samples, from the receiver
// log through every channel's fit: station search, no-signal fill, path
// loss and predicted grid.
TEST(LoadPipeline, AreaSurveysProcessToTheirDigests) {
  const struct {
    int fixes;
    uint64_t expected;
  } cases[] = {{1500, 0xca97696280279973}, {4000, 0x51b9fb522044ff1c}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixes);
    QTemporaryDir dir;
    const std::unique_ptr<CPlenvarDoc> doc =
        benchsurvey::ReadLog(benchsurvey::WriteLog(dir, nullptr, benchsurvey::AreaScenario(c.fixes)));
    benchsurvey::DropReadingsBelow(*doc, -65);
    doc->SortData();
    for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) doc->AverageLocalMeans(static_cast<int>(ap));
    Digest d;
    d.Int(static_cast<int64_t>(DigestOf(*doc)));
    std::vector<ChannelFitInput> inputs;
    for (const CAPInfo& ap : doc->m_ApList) inputs.push_back(ChannelFitInputOf(ap));
    // The channels are fitted side by side and must come back in order.
    int next = 0;
    FitChannels(inputs, doc->m_Track, doc->m_bProjected != 0, {}, [&](int k, ChannelFit& fit, const std::vector<int>&) {
      EXPECT_EQ(k, next++);
      d.Int(fit.fitted);
      d.Int(fit.addedPoints);
      for (double v : {fit.station.m_dLat, fit.station.m_dLon, fit.savedStation.m_dLat,
                       fit.savedStation.m_dLon, fit.meanLevel, fit.meanLevel2, fit.slope, fit.intercept,
                       fit.shadowStd, fit.gridMax, fit.gridMin})
        d.Double(v);
      for (double v : fit.grid) d.Double(v);
    });
    EXPECT_EQ(next, static_cast<int>(doc->m_ApList.size()));
    EXPECT_EQ(d.Value(), c.expected) << std::hex << "0x" << d.Value();
  }
}
