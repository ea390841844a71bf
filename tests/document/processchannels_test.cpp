#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "analysisfixture.h"
#include "stationreference.h"
#include "analyzer/document/analysisthreads.h"
#include "platform/thread.h"
#include "tools/simulator/geo.h"
#include "tools/simulator/random.h"
#include "tools/simulator/survey.h"

TEST(ProcessChannels, NoiseFreeSurveyGivesBackItsStationAndLine) {
  // Lattice 200..800 m; the strongest mean (500, 500) centres a window of
  // +-150 m in steps of 10 m, on which the station (510, 490) lies.
  const ChannelFit fit = FitOf(FitInputOf(LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30)));
  ASSERT_TRUE(fit.fitted);
  EXPECT_TRUE(fit.searched);
  EXPECT_EQ(fit.station.m_dLat, 510);
  EXPECT_EQ(fit.station.m_dLon, 490);
  EXPECT_EQ(fit.savedStation.m_dLat, 510);
  // Tolerances: 1e-9 dB, the rounding of sums over 441 means; the line
  // itself is exact.
  EXPECT_NEAR(fit.slope, -35, 1e-9);
  EXPECT_NEAR(fit.intercept, -30, 1e-9);
  EXPECT_NEAR(fit.shadowStd, 0, 1e-9);
  EXPECT_EQ(fit.areaOrigin.m_dLat, 200);
  EXPECT_EQ(fit.areaExtent.m_dLon, 600);
  ASSERT_EQ(fit.grid.size(), 2500u);
  EXPECT_EQ(fit.nx, 50);
  // Node (0, 0) lies on a local mean: the nearest sample all but decides
  // the interpolated part, and the blend follows the true line there.
  const double truth = -30 - 35 * std::log10(std::hypot(310.0, 290.0));
  // Tolerance: a micro-dB, far below the 0.1 dB a receiver reports.
  EXPECT_NEAR(fit.grid[0], truth, 1e-6);
  EXPECT_GE(fit.gridMax, fit.grid[0]);
}

TEST(ProcessChannels, NoiseFreeSurveyOnDegrees) {
  // The same lattice put on latitude and longitude: the search runs on a
  // local plane, so the station is found to within the candidate spacing.
  const simulator::LocalFrame frame(51.5, -1.25);
  std::vector<CData> means = LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30);
  double bsLat = 0, bsLon = 0;
  frame.ToGeo(490, 510, bsLat, bsLon);
  for (CData& m : means) {
    double lat = 0, lon = 0;
    frame.ToGeo(m.m_dLon, m.m_dLat, lat, lon);
    m.m_dLat = lat;
    m.m_dLon = lon;
    m.m_dValue = -30 - 35 * std::log10(CPlenvarDoc::GreatCircleDistance(lat, lon, bsLat, bsLon));
  }
  const ChannelFit fit = FitOf(FitInputOf(means), false);
  ASSERT_TRUE(fit.fitted);
  const double error =
      CPlenvarDoc::GreatCircleDistance(fit.station.m_dLat, fit.station.m_dLon, bsLat, bsLon);
  // Tolerances: the candidate spacing on degrees is about 10 m (a quarter
  // of the box over 15 steps), and a station off by up to that much bends
  // the line by up to 1 dB per decade.
  EXPECT_LT(error, 10.0);
  EXPECT_NEAR(fit.slope, -35, 1.0);
}

TEST(ProcessChannels, NoisySurveyFromTheSimulator) {
  // A walk in lanes 60 m apart over 600 x 600 m; every fifth fix a local
  // mean of 20 Rayleigh-faded readings on top of 6 dB shadowing, each
  // reading reported no lower than the receiver's floor.
  simulator::Scenario scenario;
  scenario.seed = 2024;
  scenario.speed = 1.4;
  scenario.receiverLog = scenario.loggerLog = false;
  for (int lane = 0; lane <= 10; ++lane) {
    const double north = lane * 60.0;
    scenario.path.push_back({lane % 2 ? 600.0 : 0.0, north});
    scenario.path.push_back({lane % 2 ? 0.0 : 600.0, north});
  }
  enum Kind { kInside, kByStrongest, kOutside, kWeak };
  struct Truth {
    Kind kind;
    double east, north, power, slope;
  };
  const Truth truths[] = {
      {kInside, 250, 310, -20, -32}, {kInside, 450, 120, -15, -38},
      // The strongest mean, on the window's centre candidate, lies 3 m
      // from the transmitter: that candidate's line, without the mean it
      // stands on, is the best.
      {kByStrongest, 120, 480, -25, -28},
      // 100 m east of the area and strong (10 W): the strongest local mean
      // lies above -20 dBm, so the window is at most 80 m wide each way
      // around it and cannot reach the station.
      {kOutside, 700, 300, 40, -30},
      // So weak that most local means are near the floor of -127 dBm:
      // fewer than 500 lie above -116 dBm, so all of them take part, and
      // they flatten every candidate's line.
      {kWeak, 300, 300, -55, -35},
  };
  for (const Truth& t : truths) {
    simulator::Transmitter tx;
    tx.east = t.east, tx.north = t.north, tx.power = t.power, tx.slope = t.slope;
    tx.shadowing = 6;
    tx.correlation = 50;
    scenario.transmitters.push_back(tx);
  }
  const simulator::Survey survey = simulator::Simulate(scenario);
  const simulator::RadioField field(survey.scenario);
  simulator::Random fading(99);
  const double floorMw = std::pow(10.0, scenario.floor / 10.0);

  std::printf("| transmitter | truth (east, north) | found | station error | slope truth | slope found | slope error |\n");
  for (size_t t = 0; t < std::size(truths); ++t) {
    std::vector<CData> means;
    for (size_t f = 0; f < survey.walk.size(); f += 5) {
      const simulator::Fix& fix = survey.walk[f];
      const double level = field.MeanLevel(t, fix.east, fix.north);
      double power = 0;
      for (int r = 0; r < 20; ++r)
        power += std::max(std::pow(10.0, level / 10) * fading.Exponential(), floorMw);
      CData m;
      m.m_dLat = fix.north;
      m.m_dLon = fix.east;
      m.m_dValue = 10 * std::log10(power / 20);
      m.m_nCount = 20;
      means.push_back(m);
    }
    const ChannelFit fit = FitOf(FitInputOf(means));
    ASSERT_TRUE(fit.fitted);
    // The stations and the line are the rules' own.
    const reference::Outcome want = reference::Fit(means, true);
    EXPECT_EQ(fit.savedStation.m_dLat, want.searched.m_dLat) << t;
    EXPECT_EQ(fit.savedStation.m_dLon, want.searched.m_dLon) << t;
    EXPECT_EQ(fit.station.m_dLat, want.station.m_dLat) << t;
    EXPECT_EQ(fit.station.m_dLon, want.station.m_dLon) << t;
    // A station on a mean has the line of the others, which the reference
    // does not fit.
    if (!std::isnan(want.slope)) {
      EXPECT_EQ(fit.slope, want.slope) << t;
    }
    const double error = std::hypot(fit.station.m_dLon - truths[t].east,
                                    fit.station.m_dLat - truths[t].north);
    const double slopeError = fit.slope - truths[t].slope;
    std::printf("| %zu | (%.0f, %.0f) | (%.1f, %.1f) | %.1f m | %.1f | %.2f | %+.2f |\n", t + 1,
                truths[t].east, truths[t].north, fit.station.m_dLon, fit.station.m_dLat, error,
                truths[t].slope, fit.slope, slopeError);
    size_t strongest = 0, above = 0;
    for (size_t k = 0; k < means.size(); ++k) {
      if (means[k].m_dValue > means[strongest].m_dValue) strongest = k;
      if (means[k].m_dValue > -116) ++above;
    }
    switch (truths[t].kind) {
      case kInside:
        // What the search achieves under 6 dB of shadowing correlated over
        // 50 m: within 42 m and 2.1 dB per decade on this survey.
        EXPECT_LT(error, 50.0) << t;
        EXPECT_LT(std::fabs(slopeError), 3.0) << t;
        EXPECT_NEAR(fit.shadowStd, 6.0, 2.5) << t;
        break;
      case kByStrongest:
        ASSERT_GT(want.leftOut[480], 0) << "the case needs the strongest mean on the centre";
        EXPECT_EQ(fit.station.m_dLat, means[strongest].m_dLat) << t;
        EXPECT_EQ(fit.station.m_dLon, means[strongest].m_dLon) << t;
        EXPECT_LT(error, 5.0) << t;
        EXPECT_LT(std::fabs(slopeError), 3.0) << t;
        break;
      case kOutside: {
        // The documented limit, not the truth: the station stays in the
        // window around the strongest mean, +-50 m above -10 dBm and
        // +-80 m above -20 dBm, so at least 20 m short of the truth.
        const double level = means[strongest].m_dValue;
        ASSERT_GT(level, -20) << "the case needs a strong channel";
        const double h = level > -10 ? 50 : 80;
        EXPECT_LE(std::fabs(fit.station.m_dLon - means[strongest].m_dLon), h + 1e-9);
        EXPECT_LE(std::fabs(fit.station.m_dLat - means[strongest].m_dLat), h + 1e-9);
        EXPECT_GE(error, truths[t].east - 600 - h);
        break;
      }
      case kWeak: {
        // All local means take part, the floor's too: no candidate's line
        // falls steeper than -19 dB per decade, and after 961 passes the
        // refinement runs out and goes back to the searched station, 8 m
        // from the transmitter; the last candidate it tried, the window's
        // corner, lies 211 m away. The same on latitude and longitude.
        ASSERT_LT(above, 500u) << "the case needs fewer than 500 above -116 dBm";
        EXPECT_EQ(want.passes, 961);
        EXPECT_EQ(fit.station.m_dLat, fit.savedStation.m_dLat);
        EXPECT_EQ(fit.station.m_dLon, fit.savedStation.m_dLon);
        EXPECT_LT(error, 20.0);
        EXPECT_GT(fit.slope, -19);
        const simulator::LocalFrame frame(scenario.originLat, scenario.originLon);
        std::vector<CData> geo = means;
        for (CData& m : geo) frame.ToGeo(m.m_dLon, m.m_dLat, m.m_dLat, m.m_dLon);
        double lat = 0, lon = 0;
        frame.ToGeo(truths[t].east, truths[t].north, lat, lon);
        const ChannelFit onDegrees = FitOf(FitInputOf(geo), false);
        ASSERT_TRUE(onDegrees.fitted);
        const reference::Outcome wantOnDegrees = reference::Fit(geo, false);
        EXPECT_EQ(wantOnDegrees.passes, 961);
        EXPECT_EQ(onDegrees.station.m_dLat, onDegrees.savedStation.m_dLat);
        EXPECT_EQ(onDegrees.station.m_dLon, onDegrees.savedStation.m_dLon);
        EXPECT_EQ(onDegrees.station.m_dLat, wantOnDegrees.station.m_dLat);
        EXPECT_EQ(onDegrees.station.m_dLon, wantOnDegrees.station.m_dLon);
        EXPECT_EQ(onDegrees.slope, wantOnDegrees.slope);
        const double errorOnDegrees =
            CPlenvarDoc::GreatCircleDistance(onDegrees.station.m_dLat, onDegrees.station.m_dLon, lat, lon);
        std::printf("| %zu in degrees | | | %.1f m | | %.2f | |\n", t + 1, errorOnDegrees, onDegrees.slope);
        EXPECT_LT(errorOnDegrees, 20.0);
        break;
      }
    }
  }
}

// Two small channels fit in the budget side by side, a large one exceeds
// it alone. The first two small fits are held until both have begun; the
// large one is held a moment for any fit that would wrongly join it.
TEST(ProcessChannels, FitsRunSideBySideAsFarAsTheirMemoryBudgetHolds) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor runs one fit at a time";
  const ChannelFitInput small = FitInputOf(LatticeMeans(200, 200, 30, 6, 510, 490, -35, -30));
  const ChannelFitInput large = FitInputOf(LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30));
  const CDataList track;
  const size_t budget = FitWorkingBytes(small, track) * 5 / 2;
  ASSERT_GT(FitWorkingBytes(large, track), budget);
  std::vector<ChannelFitInput> inputs = {small, small, large, small, small};
  const std::vector<ChannelFitInput> kept = inputs;

  std::mutex mutex;
  std::condition_variable began;
  int starts = 0;
  bool largeRunning = false;
  std::vector<int> runningAtStart(inputs.size(), 0), joinedLarge;
  const int freeThreads = FreeFitThreads();
  SetFitMemoryBudget(budget);
  std::vector<ChannelFit> fits(inputs.size());
  const FitRun run = FitChannels(
      inputs, track, true, {}, [&](int k, ChannelFit& fit, const std::vector<int>&) { fits[size_t(k)] = fit; },
      [&](int k, int running) {
        std::unique_lock<std::mutex> lock(mutex);
        runningAtStart[size_t(k)] = running;
        if (largeRunning) joinedLarge.push_back(k);
        ++starts;
        began.notify_all();
        if (k < 2) {
          began.wait_for(lock, std::chrono::seconds(10), [&] { return starts >= 2; });
        } else if (k == 2) {
          largeRunning = true;
          began.wait_for(lock, std::chrono::milliseconds(200), [&] { return starts > 3; });
          largeRunning = false;
        }
      });
  SetFitMemoryBudget(0);

  EXPECT_EQ(run.budget, budget);
  EXPECT_EQ(run.from, FitBudgetFrom::Given);
  // The threads held while fits waited for memory are all given back.
  EXPECT_EQ(FreeFitThreads(), freeThreads);
  EXPECT_EQ(run.threads, 2u);
  EXPECT_EQ(run.mostAtOnce, 2);
  EXPECT_EQ(runningAtStart[2], 1);
  EXPECT_TRUE(joinedLarge.empty());
  EXPECT_EQ(std::max(runningAtStart[0], runningAtStart[1]), 2);
  // Side by side each fit gives what it gives alone.
  for (size_t k = 0; k < kept.size(); ++k) {
    const ChannelFit alone = FitOf(kept[k]);
    EXPECT_EQ(fits[k].slope, alone.slope) << k;
    EXPECT_EQ(fits[k].intercept, alone.intercept) << k;
    EXPECT_EQ(fits[k].grid, alone.grid) << k;
  }
}

// With no budget given the fits take a quarter of what the process may
// take (the machine's available memory, or its control group's room where
// that is less), or a quarter of the survey where the system says
// nothing; and a run of more channels than threads gives back every
// thread its channels and their loops took.
TEST(ProcessChannels, FitBudgetIsAQuarterOfTheMemoryTheProcessMayTake) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  constexpr size_t kMiB = size_t{1} << 20;
  const std::pair<std::string, std::string> machine = {"proc/meminfo", "MemAvailable: 8388608 kB\n"};
  const struct {
    const char* name;
    Files files;
    size_t budget;  // 0: the survey's share, not known here
    FitBudgetFrom from;
  } cases[] = {
      {"machine", {machine}, 2048 * kMiB, FitBudgetFrom::Machine},
      {"control group",
       {machine, {"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/job/memory.current", "268435456\n"}},
       192 * kMiB, FitBudgetFrom::ControlGroup},
      {"nothing readable", {}, 0, FitBudgetFrom::Survey},
  };
  const ChannelFitInput small = FitInputOf(LatticeMeans(200, 200, 30, 6, 510, 490, -35, -30));
  const CDataList track;
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "fit-budget-root";
  for (const auto& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [path, text] : c.files) {
      std::filesystem::create_directories((root / path).parent_path());
      std::ofstream(root / path) << text;
    }
    std::vector<ChannelFitInput> inputs(12, small);
    const int freeThreads = FreeFitThreads();
    SetFitMemoryRoot(root.string());
    int fitted = 0;
    const FitRun run = FitChannels(inputs, track, true, {}, [&](int, ChannelFit& fit, const std::vector<int>&) {
      fitted += fit.fitted ? 1 : 0;
    });
    SetFitMemoryRoot("");
    EXPECT_EQ(fitted, 12) << c.name;
    EXPECT_EQ(run.from, c.from) << c.name;
    if (c.budget != 0) {
      EXPECT_EQ(run.budget, c.budget) << c.name;
    }
    EXPECT_GT(run.budget, 0u) << c.name;
    EXPECT_LT(run.threads, inputs.size()) << c.name;
    EXPECT_EQ(FreeFitThreads(), freeThreads) << c.name;
  }
  std::filesystem::remove_all(root);
}

TEST(ProcessChannels, ChannelsOfTwentyLocalMeansOrFewerGetNoModel) {
  for (int n : {20, 21}) {
    std::vector<CData> means = LatticeMeans(0, 0, 10, 5, 12, 13, -30, -20);
    means.resize(static_cast<size_t>(n));
    const ChannelFit fit = FitOf(FitInputOf(means));
    EXPECT_EQ(fit.fitted, n == 21) << n;
    EXPECT_EQ(fit.grid.empty(), n == 20) << n;
    EXPECT_EQ(fit.areaExtent.m_dLat, n == 20 ? 30 : 40) << n;
  }
}

TEST(ProcessChannels, StrongestMeanSetsTheWidthOfTheSearch) {
  // A lattice 0..1000 m from a station at (500, 500), and one far mean at
  // (700, 700) stronger than all: the window is centred there, +-50 m when
  // it is very strong, a quarter of the box when it is not.
  struct Case {
    double strongest;
    double halfWidth;
  };
  for (const Case& c : {Case{-5, 50}, Case{-45, 250}}) {
    std::vector<CData> means = LatticeMeans(0, 0, 50, 21, 500, 500, -35, -30);
    for (CData& m : means)
      if (m.m_dLat == 700 && m.m_dLon == 700) m.m_dValue = c.strongest;
    const ChannelFit fit = FitOf(FitInputOf(means));
    ASSERT_TRUE(fit.fitted);
    EXPECT_LE(std::fabs(fit.savedStation.m_dLat - 700), c.halfWidth);
    EXPECT_LE(std::fabs(fit.savedStation.m_dLon - 700), c.halfWidth);
    if (c.halfWidth > 200) {
      // The wide window reaches the station.
      EXPECT_LT(std::hypot(fit.station.m_dLat - 500, fit.station.m_dLon - 500), 60);
    }
  }
}

TEST(ProcessChannels, StationOnALocalMeanAndAGridNodeAndAMeanCloserThanAMetre) {
  // The station typed in at the box's corner: it stands on a local mean and
  // on grid node (0, 0), where the distance is zero. The mean there has a
  // level no line could give; another mean 0.5 m from the station follows
  // the line. A zero distance takes no part in the line and every other
  // distance is used as it is, so the line comes back exactly.
  std::vector<CData> means = LatticeMeans(200, 200, 30, 21, 200, 200, -35, -30);
  means[0].m_dValue = -12;
  CData close = means[1];
  close.m_dLat = 200.3;
  close.m_dLon = 200.4;
  close.m_dValue = -30 - 35 * std::log10(0.5);
  means.push_back(close);
  ChannelFitInput in = FitInputOf(means);
  in.bsInput = true;
  in.bs = CDataGeo(200, 200);
  const ChannelFit fit = FitOf(in);
  ASSERT_TRUE(fit.fitted);
  EXPECT_FALSE(fit.searched);
  EXPECT_EQ(fit.station.m_dLat, 200);
  EXPECT_EQ(fit.savedStation.m_dLon, 200);
  // Tolerances: 1e-9 dB, the rounding of sums over 442 means.
  EXPECT_NEAR(fit.slope, -35, 1e-9);
  EXPECT_NEAR(fit.intercept, -30, 1e-9);
  EXPECT_NEAR(fit.shadowStd, 0, 1e-9);
  // The node on the station takes the measured level there alone (the mean
  // at zero distance all but decides the interpolation).
  EXPECT_NEAR(fit.grid[0], -12, 1e-9);
}

TEST(ProcessChannels, FitThatIsNotFiniteIsRefused) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    std::vector<CData> means = LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30);
    means[7].m_dValue = bad;
    const ChannelFit fit = FitOf(FitInputOf(means));
    EXPECT_FALSE(fit.fitted);
    EXPECT_TRUE(fit.grid.empty());
  }
}

TEST(ProcessChannels, UnheardTrackSamplesJoinTheFitAsNoSignal) {
  const std::vector<CData> means = LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30);
  ChannelFitInput in = FitInputOf(means);
  in.sampleCount = 1;
  std::vector<CData> track(4);
  track[0].m_dLat = 200, track[0].m_dLon = 200;  // on a local mean: heard
  track[1].m_dLat = 215, track[1].m_dLon = 215;  // between four
  track[2].m_dLat = 785, track[2].m_dLon = 500;
  track[3].m_dLat = 900, track[3].m_dLon = 500;  // outside the box
  const ChannelFit fit = FitOf(in, true, track);
  ASSERT_TRUE(fit.fitted);
  EXPECT_EQ(fit.addedPoints, 2);
  double sum = -250;
  for (const CData& m : means) sum += m.m_dValue;
  EXPECT_NEAR(fit.meanLevel, sum / (means.size() + 2), 1e-9);
  EXPECT_GT(fit.shadowStd, 0.1);  // noise-free means alone fit exactly

  // With as many channel samples as track samples nothing is missing.
  in.sampleCount = 4;
  EXPECT_EQ(FitOf(in, true, track).addedPoints, 0);
}

// At 2400 MHz on a map a track sample farther than 2.5 m (east plus north)
// from every local mean and every no-signal point added before it is one
// more no-signal point; the lattice's means are 30 m apart from 200 to 800.
TEST(ProcessChannels, NoSignalFillTakesTrackSamplesFromTheLimitOn) {
  const std::vector<CData> means = LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30);
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> track;  // north, east
    int added;
  } cases[] = {
      {"at the limit east", {{200, 202.5}}, 1},
      {"just inside it", {{200, 202.4999}}, 0},
      {"at the limit on both axes", {{201.25, 201.25}}, 1},
      {"just inside on both axes", {{201.25, 201.2499}, {798.75, 798.7501}}, 0},
      {"near an added point, then at its limit", {{215, 215}, {215, 216}, {215, 217.5}}, 2},
      {"across cells from an added point", {{400.5, 415}, {402.4, 415}, {415, 415}, {416, 414}}, 2},
      {"corners of the box", {{200, 200}, {800, 800}, {200, 800}, {800, 200}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelFitInput in = FitInputOf(means);
    in.sampleCount = 0;
    std::vector<CData> track;
    for (const auto& [north, east] : c.track) {
      CData t;
      t.m_dLat = north, t.m_dLon = east;
      track.push_back(t);
    }
    EXPECT_EQ(FitOf(in, true, track).addedPoints, c.added);
  }
}

// One run over two channels: the first of 441 local means is fitted, the
// second of 20 is passed over; the track is longer than the channels'
// samples, so a no-signal fill runs.
class ProcessedProject : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.m_pPanes = &panes;
    doc.m_bProjected = TRUE;
    doc.m_dUnitFactor = 1.0;
    doc.m_nBsAnalysis = 1;
    for (int k = 0; k < 2; ++k) {
      CAPInfo ap;
      ap.m_bSelected = 1;
      ap.m_dFreq = 2412;
      ap.m_LocalMeans = k == 0 ? LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30)
                               : LatticeMeans(100, 100, 10, 5, 120, 120, -30, -20);
      if (k == 1) ap.m_LocalMeans.resize(20);
      ap.m_Data.resize(5);
      doc.m_ApList.push_back(std::move(ap));
    }
    for (size_t i = 0; i < 10; ++i) {
      CData t;
      t.m_dLat = 215 + 60.0 * static_cast<double>(i);
      t.m_dLon = 215;
      doc.m_Track.push_back(t);
    }
    doc.m_PowerBands.resize(3);

    ASSERT_TRUE(doc.TryBeginWorker());
    EXPECT_EQ(StartProcessChannelsThread(doc), nullptr);  // one worker at a time
    doc.EndWorker();
    auto thread = StartProcessChannelsThread(doc);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Join(60000));
    EXPECT_EQ(thread->GetExitCode(), 0u);
    EXPECT_FALSE(doc.IsWorkerRunning());
  }

  CPlenvarDoc doc;
  RecordingPanes panes;
};

TEST_F(ProcessedProject, FittedChannelIsDeselectedWithItsGridAndWithoutTheNoSignalPoints) {
  const CAPInfo& fitted = doc.m_ApList[0];
  EXPECT_EQ(fitted.m_bSelected, 0);
  EXPECT_EQ(fitted.m_LocalMeans.size(), 441u);
  EXPECT_EQ(fitted.m_Grid.size(), 2500u);
  EXPECT_EQ(fitted.m_nGridRows, 50);
  EXPECT_EQ(fitted.m_geoBs.m_dLat, 510);
  EXPECT_GT(std::fabs(fitted.m_dSlope + 35), 0.01);  // the no-signal points took part
  EXPECT_EQ(doc.m_dSlope, fitted.m_dSlope);
}

TEST_F(ProcessedProject, ShortChannelKeepsItsSelectionAndGetsOnlyItsBox) {
  const CAPInfo& skipped = doc.m_ApList[1];
  EXPECT_EQ(skipped.m_bSelected, 1);
  EXPECT_TRUE(skipped.m_Grid.empty());
  EXPECT_EQ(skipped.m_geoOrigin.m_dLat, 100);
}

TEST_F(ProcessedProject, DocumentIsProcessedWithTheOldContoursGone) {
  EXPECT_TRUE(doc.m_PowerBands.empty());
  EXPECT_TRUE(doc.m_bProcessed);
  EXPECT_EQ(doc.m_nTransparency, 192);
  EXPECT_TRUE(doc.m_bShowCoverage && doc.m_bShowPath && doc.m_bShowBsMarkers);
  EXPECT_FALSE(doc.m_bCoverageComputed || doc.m_bCoverageValid || doc.m_bShowBands);
}

TEST_F(ProcessedProject, StillSelectedChannelSetsThePlotAreaAndAFiftiethCell) {
  // The short channel's box: 30 m high, 40 m wide.
  EXPECT_EQ(doc.m_DataExtent.m_dLat, 30);
  EXPECT_EQ(doc.m_DataExtent.m_dLon, 40);
  ASSERT_EQ(panes.ranges.size(), 2u);
  EXPECT_EQ(panes.ranges[0].unit, "Meter(X)");
  EXPECT_DOUBLE_EQ(panes.ranges[0].value, 40.0 / 50);
  EXPECT_EQ(panes.ranges[1].axis, 1);
  EXPECT_EQ(panes.ranges[1].unit, "Meter(Y)");
  EXPECT_DOUBLE_EQ(panes.ranges[1].value, 30.0 / 50);
  EXPECT_DOUBLE_EQ(panes.ranges[1].minimum, 30.0 / 400);
  EXPECT_DOUBLE_EQ(doc.m_dGridResY, 30.0 / 50);
  EXPECT_EQ(panes.latLon, 0);
}

TEST_F(ProcessedProject, PanelIsRebuiltAndTheProgressEnds) {
  EXPECT_EQ(panes.radios, 1);
  EXPECT_EQ(panes.treeFilled, 1);
  EXPECT_EQ(panes.imagesBuilt, 1);
  EXPECT_EQ(panes.sectionsClosed, 1);
  EXPECT_EQ(panes.memo, 50);  // where the second channel stopped
  ASSERT_FALSE(panes.viewportResets.empty());
  EXPECT_FALSE(panes.viewportResets.front());
  EXPECT_FALSE(panes.panelProgress.IsShown());
  EXPECT_EQ(panes.panelProgress.m_ctlProgress.GetPos(), 100);
}

TEST(ProcessChannelsThread, StoresTheRefinedStationAndKeepsTheSearchedOne) {
  // Levels straying by up to 3 dB from a -18.9 dB line: the search's line
  // is too flat, and the refinement moves the station to the next best
  // candidate. The channel keeps the station its model belongs to, the
  // document the search's.
  CPlenvarDoc doc;
  RecordingPanes panes;
  doc.m_pPanes = &panes;
  doc.m_bProjected = TRUE;
  doc.m_dUnitFactor = 1.0;
  CAPInfo ap;
  ap.m_bSelected = 1;
  ap.m_dFreq = 2412;
  std::vector<CData> means;
  for (int r = 0; r < 21; ++r) {
    for (int k = 0; k < 21; ++k) {
      const double y = r * 47 + (k % 2 ? 10 : 0), x = k * 47;
      const unsigned hash = static_cast<unsigned>(14000 + r * 21 + k) * 2654435761u;
      const double stray = static_cast<double>(hash % 1000u) / 500.0 - 1;
      means.push_back(MeanAt(y, x, -40 - 18.9 * std::log10(std::hypot(y - 510, x - 490)) + 3 * stray));
    }
  }
  ap.m_LocalMeans = means;
  doc.m_ApList.push_back(std::move(ap));
  auto thread = StartProcessChannelsThread(doc);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(thread->Join(60000));
  const reference::Outcome want = reference::Fit(means, true);
  ASSERT_EQ(want.passes, 1);
  EXPECT_EQ(doc.m_ApList[0].m_geoBs.m_dLat, want.station.m_dLat);
  EXPECT_EQ(doc.m_ApList[0].m_geoBs.m_dLon, want.station.m_dLon);
  EXPECT_EQ(doc.m_SavedBsPos.m_dLat, want.searched.m_dLat);
  EXPECT_EQ(doc.m_SavedBsPos.m_dLon, want.searched.m_dLon);
  EXPECT_LE(doc.m_ApList[0].m_dSlope, -19);
}
