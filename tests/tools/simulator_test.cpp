#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>

#include "platform/binaryio.h"
#include "tests/support/testsupport.h"
#include "tools/simulator/random.h"
#include "projector/projectionfile.h"
#include "tools/simulator/geo.h"
#include "tools/simulator/scenario.h"
#include "tools/simulator/streetmap.h"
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

// Two equal transmitters on one channel, 100 m away on either side, no
// shadowing: the radio measures twice the power of one, +3.01 dB. The
// lone mean is -80.4 dBm, so the sum (-77.39) reads -77, where an average
// in dB would read -80 and a sum of amplitudes (+6.02 dB) -74.
TEST(Survey, CoChannelTransmittersAddTheirPowers) {
  Scenario s = Standing(0);
  s.transmitters[0].power = -20.4;
  Transmitter twin = s.transmitters[0];
  twin.name = "B";
  twin.east = -100;
  s.transmitters.push_back(twin);
  const RadioField field(s);
  const size_t both[] = {0, 1};
  EXPECT_NEAR(field.MeanLevel(0, 0, 0), -80.4, 1e-9);
  EXPECT_NEAR(field.ChannelLevel(both, 0, 0, nullptr), -80.4 + 10 * std::log10(2.0), 1e-9);

  s.fading = false;
  const Survey steady = Simulate(s);
  for (const LogFile* log : {&steady.receiverLog, &steady.loggerLog}) {
    SCOPED_TRACE(log->fileName);
    ASSERT_GT(Levels(*log).size(), 1000u);
    for (int level : Levels(*log)) ASSERT_EQ(level, -77);
    // One channel, one reading per sweep: the two share the receiver's slot.
    EXPECT_EQ(log->fixes[1].readings.size(), 10u);
  }

  // Faded independently, the two powers sum to a gamma variate of shape 2:
  // in dB its mean lies 10 / ln 10 * psi(2) = +1.836 dB above one mean
  // power and its deviation is 10 / ln 10 * sqrt(psi'(2)) = 3.488 dB (3.50
  // with whole-dB readings). One fade on the summed power would give
  // -2.507 and 5.57 dB instead.
  s.fading = true;
  std::vector<double> fade;
  for (int level : Levels(Simulate(s).receiverLog)) fade.push_back(level - (-80.4));
  ASSERT_GT(fade.size(), 1500u);
  double m = 0, sd = 0;
  MeanAndDeviation(fade, m, sd);
  EXPECT_NEAR(m, 1.836, 0.3);
  EXPECT_NEAR(sd, 3.50, 0.3);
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
  EXPECT_NE(out.find("larkmoor.mrj"), std::string::npos) << out;
  for (const char* name : {"larkmoor.MRX", "larkmoor.TVX", "larkmoor.mrj"}) {
    std::vector<uint8_t> made, stored;
    ASSERT_TRUE(platform::ReadWholeFile(dir.Path(name), made));
    ASSERT_TRUE(platform::ReadWholeFile(testsupport::SourcePath(std::string("samples/") + name), stored));
    EXPECT_TRUE(made == stored) << name << " differs from what samples/larkmoor.scenario makes";
  }
}

// The sample's street map, read back through the projector's reader: its
// matrix puts the path on the streets and spans the picture's metres as
// PROJ's geodesic measures them.
TEST(StreetMap, SampleMapPutsThePathOnItsStreets) {
  std::string error;
  const auto s = LoadScenario(testsupport::SourcePath("samples/larkmoor.scenario"), error);
  ASSERT_TRUE(s) << error;
  std::vector<uint8_t> file;
  ASSERT_TRUE(platform::ReadWholeFile(testsupport::SourcePath("samples/larkmoor.mrj"), file));
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0x20, 0x4A, 0x52, 0x4D}));
  projector::ProjectionMap map;
  ASSERT_EQ(projector::DecodePlainMap(file, map), projector::MapReadStatus::Ok);
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(map.picture.data(), static_cast<int>(map.picture.size()), "BMP"));
  // 1500 m x 1200 m of path with 150 m all round, at 3 m to the pixel.
  EXPECT_EQ(map.width, 600);
  EXPECT_EQ(map.height, 500);
  EXPECT_EQ(picture.size(), QSize(600, 500));
  EXPECT_TRUE(map.matrix.IsValid());

  const LocalFrame frame(s->originLat, s->originLon);
  auto pixelAt = [&](double east, double north) {
    double lat = 0, lon = 0;
    frame.ToGeo(east, north, lat, lon);
    const projector::RasterPoint p = map.matrix.ToRaster({lat, lon});
    return picture.pixel(static_cast<int>(p.column), static_cast<int>(p.row));
  };
  for (const Waypoint& w : s->path) EXPECT_EQ(pixelAt(w.east, w.north), kStreetColour) << w.east << "," << w.north;
  // Along the streets and between them.
  EXPECT_EQ(pixelAt(750, 0), kStreetColour);
  EXPECT_EQ(pixelAt(1500, 150), kStreetColour);
  EXPECT_EQ(pixelAt(0, 450), kStreetColour);
  EXPECT_EQ(pixelAt(750, 150), kLandColour);
  EXPECT_EQ(pixelAt(-100, 600), kLandColour);
  EXPECT_EQ(pixelAt(750, 11), kLandColour);  // beyond the kerb of a 15 m street

  // Across the picture through the scenario's origin (column 50, row 450),
  // where the plane is true to scale, measured on the ellipsoid.
  std::string input;
  const projector::RasterPoint ends[][2] = {{{0, 450}, {600, 450}}, {{50, 0}, {50, 500}}};
  for (const auto& [from, to] : ends) {
    const auto origin = map.matrix.ToGeo(from);
    const auto corner = map.matrix.ToGeo(to);
    ASSERT_TRUE(origin && corner);
    char line[160];
    std::snprintf(line, sizeof line, "%.10f %.10f %.10f %.10f\n", origin->latitude, origin->longitude,
                  corner->latitude, corner->longitude);
    input += line;
  }
  std::istringstream out(testsupport::RunTool("geod", {"+ellps=WGS84", "-I", "+units=m", "-f", "%.6f"}, input));
  const double expected[] = {1800, 1500};
  for (double metres : expected) {
    double az1 = 0, az2 = 0, distance = 0;
    out >> az1 >> az2 >> distance;
    EXPECT_NEAR(distance, metres, 1e-5 * metres);
  }

  // The scale bar's dark half is 250 m long, and the north arrow stands in
  // the top-right margin.
  int dark = 0;
  for (int x = 0; x < picture.width(); ++x) dark += picture.pixel(x, 490) == kInkColour;
  EXPECT_NEAR(dark, 250 / 3.0, 1.5);
  EXPECT_EQ(picture.pixel(576, 40), kInkColour);
}

// A bad map section is refused where it stands.
TEST(StreetMap, ScenarioRefusesAnUnusableMap) {
  std::string error;
  const std::string path = "[path]\npoint = 0, 0\npoint = 100, 0\n";
  EXPECT_FALSE(ParseScenario(path + "[map]\nscale = 0\n", error));
  EXPECT_NE(error.find("line 5"), std::string::npos) << error;
  EXPECT_FALSE(ParseScenario(path + "[map]\ncolour = red\n", error));
  EXPECT_FALSE(ParseScenario("[path]\npoint = 0, 0\npoint = 100000, 0\n[map]\nscale = 0.1\n", error));
  EXPECT_NE(error.find("million pixels"), std::string::npos) << error;
  EXPECT_TRUE(ParseScenario(path + "[map]\nscale = 2\n", error)) << error;
}
