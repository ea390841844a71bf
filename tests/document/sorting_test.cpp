// Sorting the points of the loaded files into channels and the track.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/plenvardoc.h"
#include "tests/support/testsupport.h"

namespace {

struct Reading {
  double freq;
  int rssi;
  int count = 1;
  int channel = 1;
};

CDataPoint Point(double lat, double lon, std::vector<Reading> readings, int fix = 2, int altitude = 0,
                 int speed = 0) {
  CDataPoint p;
  p.m_Header.m_dLat = lat;
  p.m_Header.m_dLon = lon;
  p.m_Header.m_nFixMode = static_cast<uint8_t>(fix);
  p.m_Header.m_nAltitude = altitude;
  p.m_Header.m_nVelocity = static_cast<uint16_t>(speed);
  for (const Reading& r : readings) {
    CDssData s;
    s.m_dFreq = r.freq;
    s.m_nRssi = static_cast<int16_t>(r.rssi);
    s.m_nCount = static_cast<uint16_t>(r.count);
    s.m_nChannel = static_cast<int16_t>(r.channel);
    p.m_Samples.push_back(s);
  }
  p.m_Header.m_nSamples = static_cast<uint16_t>(p.m_Samples.size());
  return p;
}

CDataFile File(const std::string& title, bool selected = true) {
  CDataFile f;
  f.m_strTitle = title;
  f.m_strPath = "/survey/" + title;
  f.m_bSelected = selected;
  return f;
}

// Adds one loaded file with its points.
void AddFile(CPlenvarDoc& doc, const std::string& title, std::vector<CDataPoint> points) {
  doc.m_DataFiles.push_back(File(title));
  doc.m_PointCountPerFile.push_back(static_cast<int32_t>(points.size()));
  for (CDataPoint& p : points) doc.m_Points.push_back(std::move(p));
}

std::vector<double> Frequencies(const CPlenvarDoc& doc) {
  std::vector<double> f;
  for (const CAPInfo& ap : doc.m_ApList) f.push_back(ap.m_dFreq);
  return f;
}

// Metres north or east of the equator at longitude 0 as degrees.
constexpr double kMetresPerDegree = 6378137.0 * 3.14159265 / 180;
double Deg(double metres) { return metres / kMetresPerDegree; }

}  // namespace

TEST(SortData, SameFrequencyOfTwoFilesMergesOrSplitsByFile) {
  struct Case {
    bool merge;
    bool secondSelected;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{true, true, {""}}, Case{false, true, {":a.MRX", ":b.MRX"}}}) {
    SCOPED_TRACE(c.merge);
    CPlenvarDoc doc;
    doc.m_bMergeData = c.merge;
    AddFile(doc, "a.MRX", {Point(0, 0, {{2412.0, -60}})});
    AddFile(doc, "b.MRX", {Point(0, Deg(10), {{2412.000005, -70}})});
    doc.SortData();

    std::vector<std::string> names;
    for (const CAPInfo& ap : doc.m_ApList) names.push_back(ap.m_strName);
    EXPECT_EQ(names, c.names);
    size_t samples = 0;
    for (const CAPInfo& ap : doc.m_ApList) samples += ap.m_Data.size();
    EXPECT_EQ(samples, 2u);
  }
}

TEST(SortData, OneSelectedFileWithoutMergingKeepsNamesEmpty) {
  CPlenvarDoc doc;
  doc.m_bMergeData = FALSE;
  AddFile(doc, "a.MRX", {Point(0, 0, {{2412, -60}, {2437, -70}})});
  doc.m_DataFiles.push_back(File("skipped.MRX", false));
  doc.SortData();
  ASSERT_EQ(doc.m_ApList.size(), 2u);
  for (const CAPInfo& ap : doc.m_ApList) EXPECT_EQ(ap.m_strName, "");
}

TEST(SortData, ChannelsOrderedByFrequencyWithColoursInCreationOrder) {
  CPlenvarDoc doc;
  doc.m_nHue = 7;  // whatever was left: every sort restarts the sequence
  AddFile(doc, "a.MRX",
          {Point(0, 0, {{2437, -60, 1, 6}, {2412, -61, 1, 1}}),
           Point(0, Deg(5), {{2462, -62, 2, 11}, {2412.00001, -63, 1, 1}, {2437, -64, 3, 6}})});
  doc.SortData();

  // 2412.00001 lies exactly the tolerance away from 2412: a channel of its
  // own.
  EXPECT_EQ(Frequencies(doc), (std::vector<double>{2412, 2412.00001, 2437, 2462}));
  int hue = 122;
  const COLORREF fileColour = NextColor(hue);
  const COLORREF c2437 = NextColor(hue), c2412 = NextColor(hue), c2462 = NextColor(hue),
                 c241201 = NextColor(hue);
  EXPECT_EQ(doc.m_FileColors, std::vector<COLORREF>{fileColour});
  EXPECT_EQ(doc.m_ApList[0].m_crColor, c2412);
  EXPECT_EQ(doc.m_ApList[1].m_crColor, c241201);
  EXPECT_EQ(doc.m_ApList[2].m_crColor, c2437);
  EXPECT_EQ(doc.m_ApList[3].m_crColor, c2462);

  const CAPInfo& ch6 = doc.m_ApList[2];
  EXPECT_EQ(ch6.m_nChannel, 6);
  EXPECT_EQ(ch6.m_nState, 1);
  ASSERT_EQ(ch6.m_Data.size(), 2u);
  EXPECT_DOUBLE_EQ(ch6.m_Data[1].m_dValue, -64);
  EXPECT_EQ(ch6.m_Data[1].m_nCount, 3);
  for (const CAPInfo& ap : doc.m_ApList) EXPECT_EQ(ap.m_bSelected, 0);
  EXPECT_EQ(doc.m_nSelectedAp, -1);
  EXPECT_EQ(doc.m_nBsAnalysis, 1);
  EXPECT_EQ(doc.m_nLastBsAnalysis, 1);
  EXPECT_EQ(doc.m_nGraphType, 1);
  EXPECT_EQ(doc.m_nColorMode, 0);
}

TEST(SortData, TrackListsStayParallelAndCountPerFile) {
  CPlenvarDoc doc;
  AddFile(doc, "a.MRX",
          {Point(0, 0, {{2412, -60}, {2437, -70}}, 2, 300, 40),
           // No samples: still a place on the path, with its fix, altitude
           // and speed.
           Point(0, Deg(3), {}, 0, 310, 50), Point(0, Deg(6), {{2412, -80}}, 1, 320, 60)});
  AddFile(doc, "empty.MRX", {});
  AddFile(doc, "c.MRX", {Point(Deg(9), 0, {{2412, -50}}, 2, 400, 0)});
  doc.SortData();

  EXPECT_EQ(doc.m_TrackCountPerFile, (std::vector<int32_t>{3, 0, 1}));
  ASSERT_EQ(doc.m_Track.size(), 4u);
  EXPECT_EQ(doc.m_TrackGpsFix, (std::vector<int32_t>{2, 0, 1, 2}));
  EXPECT_EQ(doc.m_Altitude, (std::vector<int32_t>{300, 310, 320, 400}));
  EXPECT_EQ(doc.m_Velocity, (std::vector<int32_t>{40, 50, 60, 0}));
  // The samples of a point are one path sample with their mean level.
  EXPECT_DOUBLE_EQ(doc.m_Track[0].m_dValue, -65);
  EXPECT_EQ(doc.m_Track[1].m_nCount, 0);
  EXPECT_DOUBLE_EQ(doc.m_Track[3].m_dLat, Deg(9));
  EXPECT_EQ(doc.m_FileColors.size(), 3u);
  // The track is merged as the points are read: no raw list is left over.
  EXPECT_TRUE(doc.m_RawTrack.empty());
  EXPECT_TRUE(doc.m_RawGpsFix.empty());
  EXPECT_TRUE(doc.m_RawAltitude.empty());
  EXPECT_TRUE(doc.m_RawVelocity.empty());
}

TEST(SortData, SitesFarApartBecomeChannelsOfTheirOwn) {
  CPlenvarDoc doc;
  // Three sites: samples 0 and 1 at the first, 2 at one 3 km north, 3 at
  // one 6 km north, then back at the first.
  AddFile(doc, "a.MRX",
          {Point(0, 0, {{2412, -60}}), Point(0, Deg(50), {{2412, -61}, {2437, -40}}),
           Point(Deg(3000), 0, {{2412, -62}}), Point(Deg(6000), 0, {{2412, -63}}),
           Point(Deg(20), Deg(20), {{2412, -64}})});
  doc.m_ApFiles.resize(5);
  doc.m_ApFiles[0].m_strNotes = "left from the last project";
  doc.SortData();

  ASSERT_EQ(doc.m_ApList.size(), 4u);
  const std::vector<std::string> names{"BS #1", "BS #2", "BS #3", ""};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(doc.m_ApList[i].m_strName, names[i]);
  EXPECT_EQ(Frequencies(doc), (std::vector<double>{2412, 2412, 2412, 2437}));

  std::vector<double> levels;
  for (const CData& d : doc.m_ApList[0].m_Data) levels.push_back(d.m_dValue);
  EXPECT_EQ(levels, (std::vector<double>{-60, -61, -64}));
  ASSERT_EQ(doc.m_ApList[1].m_Data.size(), 1u);
  EXPECT_DOUBLE_EQ(doc.m_ApList[1].m_Data[0].m_dValue, -62);

  // Each site has its own box.
  EXPECT_DOUBLE_EQ(doc.m_ApList[0].m_geoOrigin.m_dLat, 0);
  EXPECT_DOUBLE_EQ(doc.m_ApList[0].m_geoSize.m_dLat, Deg(20));
  EXPECT_DOUBLE_EQ(doc.m_ApList[0].m_geoSize.m_dLon, Deg(50));
  EXPECT_DOUBLE_EQ(doc.m_ApList[2].m_geoOrigin.m_dLat, Deg(6000));
  EXPECT_DOUBLE_EQ(doc.m_ApList[2].m_geoSize.m_dLat, 0);

  // Colours: file, 2412, 2437, then the three sites in order.
  int hue = 122;
  for (int i = 0; i < 3; ++i) NextColor(hue);
  EXPECT_EQ(doc.m_ApList[0].m_crColor, NextColor(hue));
  EXPECT_EQ(doc.m_ApList[1].m_crColor, NextColor(hue));
  EXPECT_EQ(doc.m_ApList[2].m_crColor, NextColor(hue));

  for (const CAPInfo& ap : doc.m_ApList) EXPECT_EQ(ap.m_bSelected, 0);
  EXPECT_TRUE(doc.m_Clusters.empty());
  // One empty site record per channel; none survives from before.
  ASSERT_EQ(doc.m_ApFiles.size(), 4u);
  for (const CApFile& f : doc.m_ApFiles) EXPECT_EQ(f.m_strNotes, "");
}

// Split channels between channels that keep their samples: each channel's
// sites follow it, in the order of the channels.
TEST(SortData, EachChannelsSitesFollowIt) {
  CPlenvarDoc doc;
  AddFile(doc, "a.MRX",
          {Point(0, 0, {{2400, -60}, {2412, -70}, {2437, -80}}), Point(0, Deg(50), {{2412, -71}}),
           Point(Deg(5000), 0, {{2400, -61}, {2437, -81}}),
           Point(Deg(10000), 0, {{2437, -82}})});
  doc.SortData();
  std::vector<std::string> channels;
  for (const CAPInfo& ap : doc.m_ApList) {
    std::string levels;
    for (const CData& d : ap.m_Data) levels += " " + std::to_string(static_cast<int>(d.m_dValue));
    channels.push_back(std::to_string(static_cast<int>(ap.m_dFreq)) + " " + ap.m_strName + levels);
  }
  EXPECT_EQ(channels, (std::vector<std::string>{"2400 BS #1 -60", "2400 BS #2 -61", "2412  -70 -71",
                                                "2437 BS #1 -80", "2437 BS #2 -81", "2437 BS #3 -82"}));
}

TEST(SortData, SitesAreMeasuredEastAlongTheOriginsParallel) {
  // Two spots on the parallel of 52 degrees; the second is a jump away
  // (start of a new cluster) whose centre lies 1900 or 2100 m east by the
  // origin's latitude: one site below 2 km, two above. By metres at the
  // equator both would lie over 3 km apart.
  for (const double metres : {1900.0, 2100.0}) {
    const double dLon = metres / (6378137.0 * 3.14159265 / 180 * std::cos(52 * 3.14159265 / 180));
    const double east = testsupport::WrittenDistance(52, 0.5, 52, 0.5 + dLon);
    ASSERT_NEAR(east, metres, 1);
    ASSERT_GT(testsupport::WrittenDistance(0, 0.5, 0, 0.5 + dLon), 3000);
    CPlenvarDoc doc;
    AddFile(doc, "a.MRX",
            {Point(52, 0.5, {{2412, -60}}), Point(52, 0.5 + dLon, {{2412, -61}}), Point(52, 0.5, {{2412, -62}})});
    doc.SortData();
    std::vector<std::string> names;
    for (const CAPInfo& ap : doc.m_ApList) names.push_back(ap.m_strName);
    const std::vector<std::string> expected =
        metres < 2000 ? std::vector<std::string>{""} : std::vector<std::string>{"BS #1", "BS #2"};
    EXPECT_EQ(names, expected) << metres;
  }
}

TEST(SortData, PointsOffTheGlobeHaveNoFix) {
  // Latitudes past a pole and longitudes past the date line, as a damaged
  // fix gives them, mark no path and hear nothing; the edges themselves are
  // on the globe.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CPlenvarDoc doc;
  AddFile(doc, "a.MRX",
          {Point(52, 0.5, {{2412, -60}}), Point(596, 0.5, {{2412, -61}}), Point(-95, 0.5, {{2437, -62}}),
           Point(52, 200, {{2412, -63}}), Point(52, -596, {}), Point(nan, 0.5, {{2412, -64}}),
           Point(90, 180, {{2412, -65}}), Point(-90, -180, {{2412, -66}})});
  doc.SortData();
  ASSERT_EQ(doc.m_TrackCountPerFile, (std::vector<int32_t>{3}));
  std::vector<double> levels;
  for (const CAPInfo& ap : doc.m_ApList) {
    EXPECT_EQ(ap.m_dFreq, 2412);
    for (const CData& d : ap.m_Data) levels.push_back(d.m_dValue);
  }
  std::sort(levels.begin(), levels.end());
  EXPECT_EQ(levels, (std::vector<double>{-66, -65, -60}));
}

TEST(SortData, MapPutsPositionsOnThePlaneInMetres) {
  CPlenvarDoc doc;
  // 100 pixels per degree each way, 2 m per pixel, picture 1000 pixels
  // high: x = 200 lon, y = 2 (1000 - (500 - 100 lat)) = 1000 + 200 lat.
  doc.m_nMapPictureSize = 1;
  doc.m_nMapHeight = 1000;
  doc.m_dPixelScaleX = 2;
  doc.m_dPixelScaleY = 2;
  doc.m_dMapTransform = {};
  doc.m_dMapTransform[1] = 100;
  doc.m_dMapTransform[4] = -100;
  doc.m_dMapTransform[7] = 500;
  // Sites 3 km apart on the plane (15 degrees of longitude).
  AddFile(doc, "a.MRX",
          {Point(1, 2, {{2412, -60}}), Point(1, 2.5, {{2412, -61}}), Point(1, 17, {{2412, -62}})});
  doc.SortData();

  EXPECT_TRUE(doc.m_bProjected);
  ASSERT_EQ(doc.m_Track.size(), 3u);
  EXPECT_DOUBLE_EQ(doc.m_Track[0].m_dLon, 400);
  EXPECT_DOUBLE_EQ(doc.m_Track[0].m_dLat, 1200);
  ASSERT_EQ(doc.m_ApList.size(), 2u);
  EXPECT_EQ(doc.m_ApList[0].m_strName, "BS #1");
  EXPECT_DOUBLE_EQ(doc.m_ApList[0].m_geoOrigin.m_dLon, 400);
  EXPECT_DOUBLE_EQ(doc.m_ApList[0].m_geoSize.m_dLon, 100);
  EXPECT_DOUBLE_EQ(doc.m_ApList[1].m_Data[0].m_dLon, 3400);
  EXPECT_DOUBLE_EQ(doc.m_ApList[1].m_geoOrigin.m_dLat, 1200);
}

TEST(SortData, NoPointsLeavesNoChannelsOrTrack) {
  CPlenvarDoc doc;
  doc.m_ApList.resize(2);
  doc.m_Track.resize(3);
  doc.m_PowerBands.resize(1);
  doc.SortData();
  EXPECT_TRUE(doc.m_ApList.empty());
  EXPECT_TRUE(doc.m_Track.empty());
  EXPECT_TRUE(doc.m_PowerBands.empty());
}

// A long file's path is merged as its points are read, without a raw track.
// It must come out as one merge of the whole raw track gives it: among
// points at one place, steps just below and above the merging distance, and
// jumps.
TEST(SortData, LongFileMergesItsPathAsOneRawTrack) {
  std::mt19937 random(12);
  const double steps[] = {0, 0, 0.0004, 0.0009, 0.0011, 0.0024, 0.0026, 1.0};  // metres
  std::vector<CDataPoint> points;
  double north = 0;
  for (int i = 0; i < 150000; ++i) {
    north += steps[random() % std::size(steps)];
    std::vector<Reading> readings;
    const int n = static_cast<int>(random() % 3);  // 0: a place without readings
    for (int r = 0; r < n; ++r)
      readings.push_back({2412.0 + 5 * r, -40 - static_cast<int>(random() % 70), 1 + static_cast<int>(random() % 3)});
    points.push_back(Point(45 + Deg(north), 8, readings, static_cast<int>(random() % 3),
                           static_cast<int>(random() % 500), static_cast<int>(random() % 90)));
  }

  // The plain statement: every sample a raw entry, then one merge.
  CPlenvarDoc whole;
  for (const CDataPoint& p : points) {
    const PointHeader& h = p.m_Header;
    CData entry;
    entry.m_dLat = h.m_dLat;
    entry.m_dLon = h.m_dLon;
    const size_t entries = std::max<size_t>(p.m_Samples.size(), 1);
    for (size_t e = 0; e < entries; ++e) {
      if (!p.m_Samples.empty()) {
        entry.m_dValue = p.m_Samples[e].m_nRssi;
        entry.m_nCount = p.m_Samples[e].m_nCount;
      }
      whole.m_RawTrack.push_back(entry);
      whole.m_RawGpsFix.push_back(h.m_nFixMode);
      whole.m_RawAltitude.push_back(int32_t{h.m_nAltitude});  // a copy: the header is packed
      whole.m_RawVelocity.push_back(h.m_nVelocity);
    }
  }
  whole.MergeSamples();

  CPlenvarDoc doc;
  AddFile(doc, "long.MRX", std::move(points));
  doc.SortData();
  EXPECT_EQ(doc.m_TrackCountPerFile, std::vector<int32_t>{static_cast<int32_t>(whole.m_Track.size())});
  ASSERT_EQ(doc.m_Track.size(), whole.m_Track.size());
  for (size_t i = 0; i < doc.m_Track.size(); ++i) {
    ASSERT_EQ(doc.m_Track[i].m_dLat, whole.m_Track[i].m_dLat) << i;
    ASSERT_EQ(doc.m_Track[i].m_dValue, whole.m_Track[i].m_dValue) << i;
    ASSERT_EQ(doc.m_Track[i].m_nCount, whole.m_Track[i].m_nCount) << i;
  }
  EXPECT_EQ(doc.m_TrackGpsFix, whole.m_TrackGpsFix);
  EXPECT_EQ(doc.m_Altitude, whole.m_Altitude);
  EXPECT_EQ(doc.m_Velocity, whole.m_Velocity);
}

namespace {

// Channels as the readings reach them, one channel at a time: the first
// channel in the list within 1e-5 MHz takes the reading, or a new channel
// goes after every channel of a lower frequency.
struct OracleChannel {
  double freq;
  std::vector<double> levels;
};

void OracleSort(std::vector<OracleChannel>& list, size_t first, const Reading& r) {
  size_t insertAt = first;
  for (size_t c = first; c < list.size(); ++c) {
    if (std::fabs(list[c].freq - r.freq) < 0.00001) {
      list[c].levels.push_back(r.rssi);
      return;
    }
    if (list[c].freq < r.freq) insertAt = c + 1;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(insertAt), OracleChannel{r.freq, {double(r.rssi)}});
}

}  // namespace

// Many distinct frequencies, neighbours just inside and just outside the
// tolerance, repeats, infinities, huge values and (in some runs) frequencies
// that are not numbers: the channels and the order of their readings are
// those of the one-by-one search, with and without merging the files.
TEST(SortData, ChannelSearchMatchesTheOneByOneSearch) {
  const double inf = std::numeric_limits<double>::infinity();
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<double> pool;
    for (int i = 0; i < 300; ++i) {
      const double f = 2400 + std::uniform_int_distribution<int>(0, 2000)(random) * 0.05;
      pool.insert(pool.end(), {f, f + 0.9e-5, f - 0.9e-5, f + 1.1e-5, f + 2e-5});
    }
    pool.insert(pool.end(), {inf, -inf, 1e12, 1e12 + 1e-4, 0, -0.0});
    if (seed % 3 == 0) pool.push_back(std::nan(""));
    const bool merge = seed % 2 == 0;

    CPlenvarDoc doc;
    doc.m_bMergeData = merge;
    std::vector<OracleChannel> oracle;
    for (int file = 0; file < 2; ++file) {
      const size_t first = merge ? 0 : oracle.size();
      std::vector<CDataPoint> points;
      for (int p = 0; p < 400; ++p) {
        std::vector<Reading> readings;
        for (int s = 0; s < 5; ++s) {
          const double f = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
          readings.push_back({f, -40 - static_cast<int>(random() % 60)});
          OracleSort(oracle, first, readings.back());
        }
        // One place: no site splits a channel.
        points.push_back(Point(54.45, -2.05, readings));
      }
      AddFile(doc, "f" + std::to_string(file) + ".MRX", std::move(points));
    }
    doc.SortData();

    ASSERT_EQ(doc.m_ApList.size(), oracle.size());
    for (size_t c = 0; c < oracle.size(); ++c) {
      const CAPInfo& ap = doc.m_ApList[c];
      if (std::isnan(oracle[c].freq)) {
        EXPECT_TRUE(std::isnan(ap.m_dFreq)) << c;
      } else {
        EXPECT_EQ(ap.m_dFreq, oracle[c].freq) << c;
      }
      std::vector<double> levels;
      for (const CData& d : ap.m_Data) levels.push_back(d.m_dValue);
      EXPECT_EQ(levels, oracle[c].levels) << c;
    }
  }
}
