// Path samples from the raw track, and a channel's local means.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "tests/support/testsupport.h"

namespace {

constexpr double kMetresPerDegree = 6378137.0 * 3.14159265 / 180;
double Deg(double metres) { return metres / kMetresPerDegree; }

CData At(double lat, double lon, double level = 0, int count = 1) {
  CData d;
  d.m_dLat = lat;
  d.m_dLon = lon;
  d.m_dValue = level;
  d.m_nCount = count;
  return d;
}

struct Raw {
  CData entry;
  int fix = 2;
  int altitude = 0;
  int speed = 0;
};

void SetRaw(CPlenvarDoc& doc, const std::vector<Raw>& raw) {
  for (const Raw& r : raw) {
    doc.m_RawTrack.push_back(r.entry);
    doc.m_RawGpsFix.push_back(static_cast<BYTE>(r.fix));
    doc.m_RawAltitude.push_back(r.altitude);
    doc.m_RawVelocity.push_back(r.speed);
  }
}

// A channel at f MHz holding the samples; positions in map metres when
// projected (y first, as the records keep them).
CPlenvarDoc& WithChannel(CPlenvarDoc& doc, double f, std::vector<CData> samples, bool projected) {
  doc.m_bProjected = projected;
  CAPInfo ap;
  ap.m_dFreq = f;
  ap.m_Data = std::move(samples);
  doc.m_ApList.push_back(std::move(ap));
  return doc;
}

// The local means exactly as described, with every pair compared: the
// reference for the indexed search.
std::vector<CData> ReferenceLocalMeans(const std::vector<CData>& data, double f, bool projected) {
  const double W = 12000 / f, w = 114 / f;
  auto dist = [&](const CData& a, const CData& b) {
    if (projected)
      return std::sqrt((a.m_dLat - b.m_dLat) * (a.m_dLat - b.m_dLat) +
                       (a.m_dLon - b.m_dLon) * (a.m_dLon - b.m_dLon));
    return CPlenvarDoc::GreatCircleDistance(a.m_dLat, a.m_dLon, b.m_dLat, b.m_dLon);
  };
  std::vector<CData> runs;
  size_t start = 0, last = 0;
  double sum = data[0].m_nCount * data[0].m_dValue, total = data[0].m_nCount;
  for (size_t i = 1; i < data.size(); ++i) {
    if (dist(data[start], data[i]) < W) {
      if (dist(data[last], data[i]) > w) {
        sum += data[i].m_nCount * data[i].m_dValue;
        total += data[i].m_nCount;
        last = i;
      }
      continue;
    }
    CData r = data[i - 1].m_nCount == total
                  ? At(data[start].m_dLat, data[start].m_dLon)
                  : At((data[start].m_dLat + data[i].m_dLat) / 2, (data[start].m_dLon + data[i].m_dLon) / 2);
    r.m_dValue = sum / total;
    r.m_nCount = static_cast<int>(total);
    runs.push_back(r);
    start = last = i;
    sum = data[i].m_nCount * data[i].m_dValue;
    total = data[i].m_nCount;
  }
  std::vector<CData> means;
  std::vector<bool> taken(runs.size(), false);
  for (size_t a = 0; a < runs.size(); ++a) {
    if (taken[a]) continue;
    taken[a] = true;
    double s = runs[a].m_nCount * runs[a].m_dValue, t = runs[a].m_nCount;
    for (size_t b = a + 1; b < runs.size(); ++b) {
      if (taken[b]) continue;
      const double d = dist(runs[b], runs[a]);
      if (d < W) {
        taken[b] = true;
        if (d > w) {
          s += runs[b].m_nCount * runs[b].m_dValue;
          t += runs[b].m_nCount;
        }
      }
    }
    CData m = At(runs[a].m_dLat, runs[a].m_dLon, s / t, static_cast<int>(t));
    means.push_back(m);
  }
  return means;
}

}  // namespace

TEST(MergeSamples, EntriesAtOnePlaceBecomeOnePathSample) {
  CPlenvarDoc doc;
  SetRaw(doc, {{At(10, 20, -60, 1), 2, 1000, 30},
               {At(10, 20, -70, 1), 1, 1001, 31},
               {At(10, 20, -80, 4), 2, 1003, 33},
               {At(10 + Deg(2), 20, -50, 3), 0, 7, 8}});
  doc.m_TrackGpsFix = {9, 9};  // emptied first
  doc.MergeSamples();

  ASSERT_EQ(doc.m_Track.size(), 2u);
  EXPECT_DOUBLE_EQ(doc.m_Track[0].m_dLat, 10);
  EXPECT_DOUBLE_EQ(doc.m_Track[0].m_dValue, -70);
  EXPECT_EQ(doc.m_Track[0].m_nCount, 2);  // 6 / 3
  EXPECT_EQ(doc.m_TrackGpsFix, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(doc.m_Altitude, (std::vector<int32_t>{1001, 7}));  // 3004 / 3, truncated
  EXPECT_EQ(doc.m_Velocity, (std::vector<int32_t>{31, 8}));
  EXPECT_DOUBLE_EQ(doc.m_Track[1].m_dValue, -50);
}

TEST(MergeSamples, OneMillimetreIsThePlaceLimit) {
  // Runs start at their first entry: each entry is compared with it, not
  // with the entry before.
  struct Case {
    double metres;
    size_t samples;
  };
  for (const Case& c : {Case{0.0009, 1}, Case{0.0011, 2}}) {
    CPlenvarDoc doc;
    SetRaw(doc, {{At(0, 0, -60)}, {At(0, Deg(c.metres), -62)}});
    doc.MergeSamples();
    EXPECT_EQ(doc.m_Track.size(), c.samples) << c.metres;
  }
  CPlenvarDoc doc;
  SetRaw(doc, {{At(0, 0)}, {At(0, Deg(0.0007))}, {At(0, Deg(0.0014))}});
  doc.MergeSamples();
  EXPECT_EQ(doc.m_Track.size(), 2u);
}

TEST(MergeSamples, EntryWithoutReadingsKeepsOutOfTheLevel) {
  CPlenvarDoc doc;
  // A point without samples (count 0) next to one with, and one alone.
  SetRaw(doc, {{At(0, 0, 0, 0)}, {At(0, 0, -80, 2)}, {At(1, 0, 0, 0)}});
  doc.MergeSamples();
  ASSERT_EQ(doc.m_Track.size(), 2u);
  EXPECT_DOUBLE_EQ(doc.m_Track[0].m_dValue, -80);
  EXPECT_EQ(doc.m_Track[0].m_nCount, 1);
  EXPECT_DOUBLE_EQ(doc.m_Track[1].m_dValue, 0);
  EXPECT_EQ(doc.m_Track[1].m_nCount, 0);
}

TEST(AverageLocalMeans, StraightWalkClosesAWindowFromEachStart) {
  // 2400 MHz: window 5 m, spacing 0.0475 m. A sample every 0.1 m over
  // 12 m; levels cycle so the weighting shows.
  std::vector<CData> samples;
  for (int i = 0; i <= 120; ++i) samples.push_back(At(0, i / 10.0, -50 - i % 3, 1 + i % 2));
  CPlenvarDoc doc;
  WithChannel(doc, 2400, samples, true).AverageLocalMeans(0);

  const std::vector<CData>& means = doc.m_ApList[0].m_LocalMeans;
  ASSERT_EQ(means.size(), 2u);  // the last 2 m form no mean
  auto expected = [&](int from, int to) {
    double s = 0, t = 0;
    for (int i = from; i < to; ++i) {
      s += samples[i].m_nCount * samples[i].m_dValue;
      t += samples[i].m_nCount;
    }
    return std::pair{s / t, static_cast<int>(t)};
  };
  EXPECT_DOUBLE_EQ(means[0].m_dLon, 2.5);  // between the start and the closing sample
  EXPECT_DOUBLE_EQ(means[0].m_dValue, expected(0, 50).first);
  EXPECT_EQ(means[0].m_nCount, expected(0, 50).second);
  EXPECT_DOUBLE_EQ(means[1].m_dLon, 7.5);
  EXPECT_DOUBLE_EQ(means[1].m_dValue, expected(50, 100).first);
}

TEST(AverageLocalMeans, NearbyRunsCombineAndASingleSpotHasNone) {
  CPlenvarDoc doc;
  // Run 1: samples at 0 and 0.5 m, closed by the one at 6 m, so it sits
  // midway at 3 m. Run 2: the 6 m sample alone, closed by the next, so it
  // sits at its start. 3 m apart: one mean at 3 m.
  WithChannel(doc, 2400, {At(0, 0, -60, 1), At(0, 0.5, -70, 1), At(0, 6, -80, 2), At(0, 0.5, -50, 1)}, true);
  // All within 5 m of the first: nothing closes.
  WithChannel(doc, 2400, {At(0, 0, -60), At(0, 1, -61), At(0, 4.9, -62)}, true);
  doc.AverageLocalMeans(0);
  doc.AverageLocalMeans(1);
  doc.AverageLocalMeans(2);  // no such channel
  doc.AverageLocalMeans(-1);

  const std::vector<CData>& means = doc.m_ApList[0].m_LocalMeans;
  ASSERT_EQ(means.size(), 1u);
  EXPECT_DOUBLE_EQ(means[0].m_dLon, 3);
  EXPECT_DOUBLE_EQ(means[0].m_dValue, (2 * -65.0 + 2 * -80.0) / 4);
  EXPECT_EQ(means[0].m_nCount, 4);
  EXPECT_TRUE(doc.m_ApList[1].m_LocalMeans.empty());
}

TEST(AverageLocalMeans, WindowAndSpacingOnEitherSideWorkedByHand) {
  // 2400 MHz on a map: window 5 m, spacing 0.0475 m. Samples (y, x, level),
  // count 1 each; a last sample far off closes the run before it and forms
  // no mean itself.
  struct Mean {
    double y, x, level;
    int count;
  };
  const struct {
    const char* what;
    std::vector<CData> samples;
    std::vector<Mean> expected;
  } cases[] = {
      // First pass, window: 4.99 m from the run's start joins the run,
      // which closes at 20 m and sits midway (its last sample is not all of
      // it); 5 or 5.01 m closes the run at the start's position.
      {"4.99 m within the window",
       {At(0, 0, -60), At(0, 4.99, -70), At(0, 20, -80)},
       {{0, 10, -65, 2}}},
      {"5 m closes the run", {At(0, 0, -60), At(0, 5, -70), At(0, 20, -80)}, {{0, 0, -60, 1}, {0, 5, -70, 1}}},
      {"5.01 m closes the run", {At(0, 0, -60), At(0, 5.01, -70), At(0, 20, -80)}, {{0, 0, -60, 1}, {0, 5.01, -70, 1}}},
      // First pass, spacing: 0.047 m from the run's last sample is left out
      // (and the run, being its first sample alone, sits at its start);
      // 0.048 m joins.
      {"0.047 m within the spacing", {At(0, 0, -60), At(0, 0.047, -70), At(0, 20, -80)}, {{0, 0, -60, 1}}},
      {"0.048 m beyond the spacing", {At(0, 0, -60), At(0, 0.048, -70), At(0, 20, -80)}, {{0, 10, -65, 2}}},
      // Second pass: runs at (0, 0), (6, 0) and (0, x). The third is taken
      // by the first when x is below the window and counted only beyond the
      // spacing; from 5 m on it is a mean of its own.
      {"second pass drops a run within the spacing",
       {At(0, 0, -60), At(6, 0, -70), At(0, 0.047, -80), At(0, 40, -90)},
       {{0, 0, -60, 1}, {6, 0, -70, 1}}},
      {"second pass counts a run beyond the spacing",
       {At(0, 0, -60), At(6, 0, -70), At(0, 0.048, -80), At(0, 40, -90)},
       {{0, 0, -70, 2}, {6, 0, -70, 1}}},
      {"second pass takes a run 4.99 m away",
       {At(0, 0, -60), At(6, 0, -70), At(0, 4.99, -80), At(0, 40, -90)},
       {{0, 0, -70, 2}, {6, 0, -70, 1}}},
      {"second pass leaves a run 5 m away",
       {At(0, 0, -60), At(6, 0, -70), At(0, 5, -80), At(0, 40, -90)},
       {{0, 0, -60, 1}, {6, 0, -70, 1}, {0, 5, -80, 1}}},
  };
  for (const auto& c : cases) {
    CPlenvarDoc doc;
    WithChannel(doc, 2400, c.samples, true).AverageLocalMeans(0);
    const std::vector<CData>& got = doc.m_ApList[0].m_LocalMeans;
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].m_dLat, c.expected[i].y) << c.what << " " << i;
      EXPECT_EQ(got[i].m_dLon, c.expected[i].x) << c.what << " " << i;
      EXPECT_EQ(got[i].m_dValue, c.expected[i].level) << c.what << " " << i;
      EXPECT_EQ(got[i].m_nCount, c.expected[i].count) << c.what << " " << i;
    }
  }
}

TEST(AverageLocalMeans, ReadingOnTheWindowsEdgeByTheWrittenDistance) {
  // Two fixes at latitude 52 whose distance the written formula and the
  // product taken in another order ((cos1 cos2) s) s round a bit apart. The
  // frequency puts the window exactly on the written distance, so the
  // second reading is not within it: it closes the first run and opens its
  // own, and two means stand where the other order would give one.
  const double lat1 = 52.0084539, lon1 = -0.9999484, lat2 = 52.0084599, lon2 = -0.9999264;
  const double d = testsupport::WrittenDistance(lat1, lon1, lat2, lon2);
  const double f = 12000 / d;
  ASSERT_EQ(12000 / f, d);
  auto radians = [](double degrees) { return degrees * 3.14159265 / 180; };
  const double s = std::sin((radians(lon2) - radians(lon1)) / 2), t = std::sin((radians(lat2) - radians(lat1)) / 2);
  const double h = t * t + std::cos(radians(lat1)) * std::cos(radians(lat2)) * s * s;
  ASSERT_LT(6378137.0 * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)), d);  // the other order: inside

  CPlenvarDoc doc;
  WithChannel(doc, f, {At(lat1, lon1, -60), At(lat2, lon2, -80), At(lat1 + 0.01, lon1, -70)}, false)
      .AverageLocalMeans(0);
  const std::vector<CData>& means = doc.m_ApList[0].m_LocalMeans;
  ASSERT_EQ(means.size(), 2u);
  EXPECT_EQ(means[0].m_dLat, lat1);
  EXPECT_EQ(means[0].m_dValue, -60);
  EXPECT_EQ(means[1].m_dLat, lat2);
  EXPECT_EQ(means[1].m_dValue, -80);
}

TEST(AverageLocalMeans, SamplesWithoutReadingsGiveAFiniteLevel) {
  CPlenvarDoc doc;
  WithChannel(doc, 2400, {At(0, 0, -60, 0), At(0, 1, -70, 0), At(0, 6, -80, 0), At(0, 12, -90, 0)}, true);
  doc.AverageLocalMeans(0);
  ASSERT_FALSE(doc.m_ApList[0].m_LocalMeans.empty());
  for (const CData& m : doc.m_ApList[0].m_LocalMeans) EXPECT_TRUE(std::isfinite(m.m_dValue));
  EXPECT_DOUBLE_EQ(doc.m_ApList[0].m_LocalMeans[0].m_dValue, -65);
}

TEST(AverageLocalMeans, MatchesTheAllPairsSearchOnRevisitedPaths) {
  // A walk that passes the same streets again and again, so runs of
  // different passes fall within a window of each other, in map metres
  // and in degrees (far north, where a degree of longitude is short).
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-1.5, 1.5);
  std::uniform_int_distribution<int> level(-110, -40), count(1, 6);
  for (bool projected : {true, false}) {
    for (double f : {900.0, 2412.0}) {
      std::vector<CData> samples;
      for (int pass = 0; pass < 6; ++pass)
        for (int i = 0; i < 400; ++i) {
          const double along = (pass % 2 ? 400 - i : i) * 0.7, across = jitter(random) + (pass % 3) * 2.0;
          samples.push_back(
              projected ? At(across + 100, along + 100, level(random), count(random))
                        : At(69.5 + Deg(across), 18.9 + Deg(along) * 2.9, level(random), count(random)));
        }
      CPlenvarDoc doc;
      WithChannel(doc, f, samples, projected).AverageLocalMeans(0);
      const std::vector<CData> expected = ReferenceLocalMeans(samples, f, projected);
      const std::vector<CData>& got = doc.m_ApList[0].m_LocalMeans;
      ASSERT_EQ(got.size(), expected.size()) << projected << " " << f;
      ASSERT_GE(got.size(), 10u);
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].m_dLat, expected[i].m_dLat);
        EXPECT_EQ(got[i].m_dLon, expected[i].m_dLon);
        EXPECT_EQ(got[i].m_dValue, expected[i].m_dValue);
        EXPECT_EQ(got[i].m_nCount, expected[i].m_nCount);
      }
    }
  }
}

TEST(AverageLocalMeans, MatchesTheAllPairsSearchOnDegenerateWalks) {
  // In degrees most distances are settled without the exact one; these walks
  // put samples on, or a rounding away from, the window and the spacing.
  const double f = 2400;  // W = 5 m, w = 0.0475 m
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(-110, -40);
  const struct {
    const char* name;
    double lat, lon;     // start
    double dLat, dLon;   // step in degrees
  } walks[] = {
      {"one spot", 47.0, 8.0, 0, 0},
      {"window steps on a meridian", 47.0, 8.0, Deg(5.0), 0},
      {"spacing steps on a meridian", 47.0, 8.0, Deg(0.0475), 0},
      {"window thirds on the equator", 0.0, 8.0, 0, Deg(5.0 / 3)},
      {"across the date line", -33.0, 179.99995, 0, Deg(0.5) * 1.2},
      {"next to the pole", 89.99999, 0.0, 0, 1.5},
  };
  for (const auto& walk : walks) {
    std::vector<CData> samples;
    for (int i = 0; i < 300; ++i) {
      // Every third sample repeats its predecessor's position.
      const int k = i - (i % 3 == 2);
      samples.push_back(At(walk.lat + k * walk.dLat, walk.lon + k * walk.dLon, level(random), 1 + i % 4));
    }
    CPlenvarDoc doc;
    WithChannel(doc, f, samples, false).AverageLocalMeans(0);
    const std::vector<CData> expected = ReferenceLocalMeans(samples, f, false);
    const std::vector<CData>& got = doc.m_ApList[0].m_LocalMeans;
    ASSERT_EQ(got.size(), expected.size()) << walk.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].m_dLat, expected[i].m_dLat) << walk.name;
      EXPECT_EQ(got[i].m_dLon, expected[i].m_dLon) << walk.name;
      EXPECT_EQ(got[i].m_dValue, expected[i].m_dValue) << walk.name;
      EXPECT_EQ(got[i].m_nCount, expected[i].m_nCount) << walk.name;
    }
  }
}
