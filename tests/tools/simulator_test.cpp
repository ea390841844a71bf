#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>

#include "platform/binaryio.h"
#include "tests/support/testsupport.h"
#include "tools/simulator/random.h"
#include "tools/simulator/scenario.h"
#include "tools/simulator/survey.h"

using namespace simulator;

namespace {

// A walk that stands still for a while at one place, one transmitter on
// each log; the tests change what they look at.
Scenario Standing(double shadowing) {
  std::string error;
  auto s = ParseScenario(R"(
seed = 5
origin = 54.45, -2.05
start = 2006-07-14 09:00:00
duration = 200
speed = 0
sweeps = 10
logger_rounds = 10
floor = -255
[path]
point = 0, 0
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[logger 0]
start = 2412
step = 5
first = 1
last = 13
[transmitter A]
position = 100, 0
frequency = 2412
power = -20
slope = -30
shadowing = )" + std::to_string(shadowing) + R"(
receiver = 0
logger = 0
)",
                         error);
  EXPECT_TRUE(s) << error;
  return *s;
}

std::vector<int> Levels(const LogFile& log) {
  std::vector<int> levels;
  for (const LoggedFix& f : log.fixes)
    for (const Reading& r : f.readings) levels.push_back(r.level);
  return levels;
}

void MeanAndDeviation(const std::vector<double>& v, double& mean, double& sd) {
  mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  sd = std::sqrt(ss / (v.size() - 1));
}

}  // namespace

TEST(Scenario, RefusesWhatItCannotUseAndSaysWhere) {
  const std::string good = "origin = 10, 20\n[path]\npoint = 0, 0\npoint = 100, 0\n";
  std::string error;
  auto s = ParseScenario(good, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->originLat, 10);
  EXPECT_EQ(s->path.size(), 2u);

  const struct {
    std::string text;
    std::string says;
  } bad[] = {
      {"colour = red\n", "line 1"},
      {"speed = fast\n", "line 1"},
      {"start = 2006-13-01 00:00:00\n", "line 1"},
      {"[path]\npoint = 1\n", "line 2"},
      {"[receiver 2]\n", "line 1"},
      {"[logger 1]\nstep = 0\n", "line 2"},
      {"[path]\n", "no point"},
      {"[path]\npoint = 0, 0\n", "duration"},
      {"[path]\npoint = 0, 0\npoint = 9, 9\n[transmitter X]\nreceiver = 1\n", "no plan"},
      {"[path]\npoint = 0, 0\npoint = 9, 9\n[receiver 0]\nfirst = 480000\nlast = 480100\nspacing = 1280\n"
       "[transmitter X]\nfrequency = 2437\nreceiver = 0\n",
       "outside the plan"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(ParseScenario(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(Random, SequenceIsFixedBySeed) {
  // xoshiro256** seeded through splitmix64, as computed by a separate
  // implementation of the two published algorithms.
  Random a(42), c(43);
  EXPECT_EQ(a.Next(), 0x15780b2e0c2ec716u);
  EXPECT_EQ(a.Next(), 0x6104d9866d113a7eu);
  EXPECT_EQ(a.Next(), 0xae17533239e499a1u);
  EXPECT_NE(c.Next(), 0x15780b2e0c2ec716u);
  std::vector<double> normal;
  for (int i = 0; i < 200000; ++i) normal.push_back(a.Normal());
  double mean = 0, sd = 0;
  MeanAndDeviation(normal, mean, sd);
  EXPECT_NEAR(mean, 0, 0.01);
  EXPECT_NEAR(sd, 1, 0.01);
}

// Positions on the local plane against PROJ's geodesic on the ellipsoid.
TEST(LocalFrame, OffsetsMatchGeodesicDistances) {
  const LocalFrame frame(54.45, -2.05);
  const double offsets[][2] = {{1000, 0}, {0, 1000}, {-1500, 800}, {300, -1200}};
  std::string input;
  for (const auto& o : offsets) {
    double lat = 0, lon = 0;
    frame.ToGeo(o[0], o[1], lat, lon);
    char line[120];
    std::snprintf(line, sizeof line, "54.45 -2.05 %.10f %.10f\n", lat, lon);
    input += line;
    double east = 0, north = 0;
    frame.ToLocal(lat, lon, east, north);
    EXPECT_NEAR(east, o[0], 1e-6);
    EXPECT_NEAR(north, o[1], 1e-6);
  }
  std::istringstream out(testsupport::RunTool("geod", {"+ellps=WGS84", "-I", "+units=m", "-f", "%.6f"}, input));
  for (const auto& o : offsets) {
    double az1 = 0, az2 = 0, distance = 0;
    out >> az1 >> az2 >> distance;
    // Parallels shorten away from the origin: 1 part in 10,000 over 2 km.
    EXPECT_NEAR(distance, std::hypot(o[0], o[1]), 1e-4 * distance);
    // The plane's north is the origin's meridian; the geodesic's azimuth
    // differs by the convergence of the meridians, below 0.02 degrees here.
    EXPECT_NEAR(az1, std::atan2(o[0], o[1]) * 180 / M_PI, 0.02);
  }
}

TEST(Survey, FixesFollowThePathAndTheClock) {
  std::string error;
  auto s = ParseScenario(R"(
start = 2006-12-31 23:59:58
origin = 54.45, -2.05
fix_interval = 0.5
speed = 10
[path]
point = 0, 0
point = 20, 0
point = 20, 10
)",
                         error);
  ASSERT_TRUE(s) << error;
  const Survey survey = Simulate(*s);
  ASSERT_EQ(survey.walk.size(), 7u);  // 30 m at 10 m/s, every half second
  const struct {
    size_t fix;
    double east, north;
    int year, month, day, hour, minute, second;
    uint32_t nanos;
  } cases[] = {
      {0, 0, 0, 2006, 12, 31, 23, 59, 58, 0},
      {1, 5, 0, 2006, 12, 31, 23, 59, 58, 500000000},
      {4, 20, 0, 2007, 1, 1, 0, 0, 0, 0},
      {6, 20, 10, 2007, 1, 1, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const Fix& f = survey.walk[c.fix];
    EXPECT_NEAR(f.east, c.east, 1e-9) << c.fix;
    EXPECT_NEAR(f.north, c.north, 1e-9) << c.fix;
    EXPECT_EQ(std::make_tuple(f.when.year, f.when.month, f.when.day, f.when.hour, f.when.minute, f.when.second),
              std::make_tuple(c.year, c.month, c.day, c.hour, c.minute, c.second))
        << c.fix;
    EXPECT_EQ(f.nanos, c.nanos);
    EXPECT_DOUBLE_EQ(f.lat, f.latMas / 3600000 + (f.latMas % 3600000) / 3600000.0);
  }
  EXPECT_EQ(survey.walk[1].headingDeci, 900);   // east
  EXPECT_EQ(survey.walk[5].headingDeci, 0);     // north
  EXPECT_EQ(survey.walk[6].speedCms, 0);        // arrived
}

// Without shadowing the readings around the local mean are Rayleigh faded:
// in dB their mean lies 10 * Euler's gamma / ln 10 = 2.507 dB below the
// mean power and their deviation is 5.57 dB.
TEST(Survey, ReadingsAreRayleighFadedAroundThePathLoss) {
  const Scenario s = Standing(0);
  const Survey survey = Simulate(s);
  const double mean = -20 - 30 * std::log10(100.0);
  for (const LogFile* log : {&survey.receiverLog}) {
    std::vector<double> fade;
    for (int level : Levels(*log)) fade.push_back(level - mean);
    ASSERT_GT(fade.size(), 1500u);
    double m = 0, sd = 0;
    MeanAndDeviation(fade, m, sd);
    EXPECT_NEAR(m, -2.507, 0.35);
    EXPECT_NEAR(sd, 5.57, 0.35);
  }
  // The logger's fast-mode sample is the mean of 512 faded magnitudes.
  const LoggedFix& first = survey.loggerLog.fixes.front();
  ASSERT_FALSE(first.readings.empty());
  EXPECT_NEAR(first.readings.front().level, mean - 2.507, 1.5);
}

TEST(Survey, ShadowingHasTheScenarioDeviation) {
  Scenario s = Standing(8);
  const RadioField field(s);
  // Correlation of the shadowing between places d metres apart, over many
  // places: alike a few metres apart, unrelated a kilometre apart.
  auto correlation = [&](double d) {
    std::vector<double> a, b;
    for (int x = 0; x < 60; ++x)
      for (int y = 0; y < 60; ++y) {
        a.push_back(field.Shadowing(0, x * 97.0, y * 89.0));
        b.push_back(field.Shadowing(0, x * 97.0 + d, y * 89.0));
      }
    double ma = 0, sa = 0, mb = 0, sb = 0, cov = 0;
    MeanAndDeviation(a, ma, sa);
    MeanAndDeviation(b, mb, sb);
    for (size_t i = 0; i < a.size(); ++i) cov += (a[i] - ma) * (b[i] - mb);
    EXPECT_NEAR(ma, 0, 1.0);
    EXPECT_NEAR(sa, 8, 1.0);
    return cov / (a.size() - 1) / (sa * sb);
  };
  EXPECT_GT(correlation(2), 0.95);
  EXPECT_LT(std::fabs(correlation(1000)), 0.15);
}

TEST(Survey, SameSeedSameFilesOtherSeedOtherFiles) {
  Scenario s = Standing(6);
  const Survey a = Simulate(s);
  const Survey b = Simulate(s);
  EXPECT_EQ(a.receiverLog.bytes, b.receiverLog.bytes);
  EXPECT_EQ(a.loggerLog.bytes, b.loggerLog.bytes);
  s.seed = 6;
  const Survey c = Simulate(s);
  EXPECT_NE(a.receiverLog.bytes, c.receiverLog.bytes);
  // Turning one log off leaves the other as it was.
  s.seed = 5;
  s.loggerLog = false;
  EXPECT_EQ(Simulate(s).receiverLog.bytes, a.receiverLog.bytes);
}

TEST(Survey, MemoryCardImageIsLongerThanItsData) {
  Scenario s = Standing(6);
  s.cardSize = 1 << 20;
  const LogFile log = Simulate(s).receiverLog;
  ASSERT_EQ(log.bytes.size(), s.cardSize);
  platform::BinaryReader in(log.bytes);
  EXPECT_NE(in.I32LE(), 0);
  const uint16_t offset = in.U16LE();
  const int32_t sectors = in.I32LE();
  EXPECT_EQ(uint64_t(sectors) * 512 + offset, log.dataSize);
  EXPECT_TRUE(log.memoryCard);
  EXPECT_GT(log.bytes.size(), log.dataSize + 3);
  EXPECT_EQ(log.bytes[log.dataSize], 0xFF);
  // The plain file holds the same records after its six-byte header.
  s.cardSize = 0;
  const LogFile plain = Simulate(s).receiverLog;
  EXPECT_TRUE(std::equal(plain.bytes.begin() + 6, plain.bytes.end(), log.bytes.begin() + 10));
}

TEST(Survey, ChannelPlansNumberAndPlaceChannels) {
  ReceiverPlan r{true, 0, 2000, 1280, true};
  const struct {
    uint32_t absolute;
    int16_t number;
  } rotated[] = {{34, 1}, {33, 1024}, {0, 991}};
  for (const auto& c : rotated) EXPECT_EQ(ReceiverChannelNumber(r, c.absolute), c.number) << c.absolute;
  EXPECT_DOUBLE_EQ(ReceiverFrequency(r, 480000), 2400.0);
  LoggerPlan l{true, 2412, 5, 1, 13};
  EXPECT_DOUBLE_EQ(LoggerFrequency(l, 6), 2437.0);
  EXPECT_EQ(LoggerChannel(l, 2437), 6);
}

// The stored sample survey is exactly what its scenario makes, through the
// command-line program.
TEST(Simulate, ProgramRemakesTheStoredSamples) {
  testsupport::TempDir dir;
  const std::string out = testsupport::RunTool(
      LARKMOOR_SIMULATE, {testsupport::SourcePath("samples/larkmoor.scenario"), "-o", dir.Path("")});
  EXPECT_NE(out.find("larkmoor.MRX"), std::string::npos) << out;
  for (const char* name : {"larkmoor.MRX", "larkmoor.TVX"}) {
    std::vector<uint8_t> made, stored;
    ASSERT_TRUE(platform::ReadWholeFile(dir.Path(name), made));
    ASSERT_TRUE(platform::ReadWholeFile(testsupport::SourcePath(std::string("samples/") + name), stored));
    EXPECT_TRUE(made == stored) << name << " differs from what samples/larkmoor.scenario makes";
  }
}
