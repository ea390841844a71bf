// Small hand-built channels whose station, line, deviation and grid can be
// worked out on paper, one table per rule of the per-channel fit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysisfixture.h"
#include "stationreference.h"
#include "analyzer/document/analysisthreads.h"

namespace {

// 256 local means (16 x 16, a power of two, so that their mean level is
// exact) all at one whole level: every candidate's line is flat and fits
// exactly, so every Err is 0 and the first candidate, the window's lower
// corner, is the station. That corner shows the window's half-widths.
std::vector<CData> FlatLattice(double y0, double x0, double step, double level) {
  return LatticeMeans(y0, x0, step, 16, 0, 0, 0, level);
}

}  // namespace

TEST(StationSearch, WindowHalfWidthFollowsTheStrongestLevel) {
  // Box 750 m square: a quarter of it is 187.5 m. The window is centred on
  // the first of the equal strongest means, (0, 0); the station comes out
  // at its lower corner (-h, -h). The half-width is the Lmax step's w only
  // when w is below 100 m and below the quarter box.
  struct Case {
    double level;
    double step;  // lattice spacing: the box is 15 steps
    double halfWidth;
  };
  for (const Case& c : {Case{-5, 50, 50}, Case{-10, 50, 80}, Case{-15, 50, 80},
                        Case{-20, 50, 187.5}, Case{-25, 50, 187.5}, Case{-45, 50, 187.5},
                        Case{-65, 50, 187.5},
                        Case{-5, 4, 15}}) {  // box 60 m: the quarter, 15 m, is less than w
    const ChannelFit fit = FitOf(FitInputOf(FlatLattice(0, 0, c.step, c.level)));
    ASSERT_TRUE(fit.fitted) << c.level;
    EXPECT_NEAR(fit.savedStation.m_dLat, -c.halfWidth, 1e-9) << c.level << " " << c.step;
    EXPECT_NEAR(fit.savedStation.m_dLon, -c.halfWidth, 1e-9) << c.level << " " << c.step;
  }
}

TEST(StationSearch, EqualStrongestLevelsCentreOnTheFirstMean) {
  // Flat levels except two equal peaks: the window (+-50 m at -5 dBm) lies
  // around the first of them in the list, wherever that stands.
  for (bool firstIsLower : {true, false}) {
    std::vector<CData> means = FlatLattice(0, 0, 50, -60);
    const size_t a = firstIsLower ? 17 : 238, b = firstIsLower ? 238 : 17;  // (50, 50), (700, 700)
    means[a].m_dValue = means[b].m_dValue = -5;
    // The peak first in the list is the centre.
    if (!firstIsLower) std::swap(means[a], means[b]);
    const ChannelFit fit = FitOf(FitInputOf(means));
    ASSERT_TRUE(fit.fitted);
    const double centre = means[std::min(a, b)].m_dLat;
    EXPECT_LE(std::fabs(fit.savedStation.m_dLat - centre), 50 + 1e-9) << firstIsLower;
    EXPECT_LE(std::fabs(fit.savedStation.m_dLon - means[std::min(a, b)].m_dLon), 50 + 1e-9);
  }
}

TEST(StationSearch, WindowOnDegreesIsTheMetreWindowScaledByTheBox) {
  // On degrees the half-width of 50 m (Lmax -5 dBm) is carried over by the
  // box's own scale, so the corner lies 50 m from the centre along the
  // meridian and along the box's lower parallel.
  std::vector<CData> means = FlatLattice(51.5, -1.25, 0.0005, -5);  // about 1.1 km by 0.7 km
  const ChannelFit fit = FitOf(FitInputOf(means), false);
  ASSERT_TRUE(fit.fitted);
  const double y = fit.savedStation.m_dLat, x = fit.savedStation.m_dLon;
  EXPECT_LT(y, 51.5);
  EXPECT_LT(x, -1.25);
  // Tolerance: a micrometre, the rounding of the degree arithmetic.
  EXPECT_NEAR(CPlenvarDoc::GreatCircleDistance(y, -1.25, 51.5, -1.25), 50, 1e-6);
  EXPECT_NEAR(CPlenvarDoc::GreatCircleDistance(51.5, x, 51.5, -1.25), 50, 1e-6);
}

TEST(StationSearch, WeakMeansLeaveTheSearchOnlyWhenFiveHundredAreStronger) {
  // 500 means on an exact line from (0, 0), in four copies turned by a
  // quarter, so at (0, 0) every residual is the same and the gradient sums
  // to zero: Err(0, 0) = 0. 40 means at exactly -116 dBm on one side,
  // some 25 dB under the line, pull the gradient off (0, 0) when they take
  // part.
  // The window is +-75 m in steps of 5 m around the strongest mean (5, 10),
  // so (0, 0) is a candidate.
  auto build = [](bool lastStrongAtFloor) {
    std::vector<CData> means;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 25; ++j) {
        const double x = 10 + 10 * i, y = 5 + 5 * j;
        const double level = -30 - 35 * std::log10(std::hypot(x, y));
        means.push_back(MeanAt(y, x, level));
        means.push_back(MeanAt(x, -y, level));
        means.push_back(MeanAt(-y, -x, level));
        means.push_back(MeanAt(-x, y, level));
      }
    }
    if (lastStrongAtFloor) means.back().m_dValue = -116;
    // Two of them widen the box to -125 .. 175 on both axes.
    for (int k = 0; k < 38; ++k) means.push_back(MeanAt(40 + k, 60, -116));
    means.push_back(MeanAt(175, 175, -116));
    means.push_back(MeanAt(175, 174, -116));
    return means;
  };
  struct Case {
    bool lastStrongAtFloor;  // then 499 lie above -116 dBm
    bool atStation;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    const ChannelFit fit = FitOf(FitInputOf(build(c.lastStrongAtFloor)));
    ASSERT_TRUE(fit.fitted);
    const bool at = std::fabs(fit.savedStation.m_dLat) < 1e-9 && std::fabs(fit.savedStation.m_dLon) < 1e-9;
    EXPECT_EQ(at, c.atStation) << c.lastStrongAtFloor << ": (" << fit.savedStation.m_dLat << ", "
                               << fit.savedStation.m_dLon << ")";
  }
}

TEST(NoSignalFill, ThresholdOnMapMetresIsSixThousandOverTheFrequency) {
  // 2400 MHz: 2.5 m, measured as |dY| + |dX| to the nearest local mean;
  // a track sample at exactly 2.5 m is not near.
  struct Case {
    double dy, dx;
    int added;
  };
  for (const Case& c : {Case{0, 2.4, 0}, Case{1.2, 1.2, 0}, Case{0, 2.5, 1}, Case{1.5, 1.0, 1},
                        Case{0, 2.6, 1}}) {
    ChannelFitInput in = FitInputOf(LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30));
    in.sampleCount = 0;
    std::vector<CData> track(1);
    track[0].m_dLat = 500 + c.dy;
    track[0].m_dLon = 500 + c.dx;
    const ChannelFit fit = FitOf(in, true, track);
    EXPECT_EQ(fit.addedPoints, c.added) << c.dy << "," << c.dx;
  }
}

TEST(NoSignalFill, ThresholdOnDegreesIsTheMetreRuleScaledByTheBox) {
  // At 3192 MHz on a square box at the equator the threshold is
  // 2 x 2d / (sqrt(2) x d m per degree) = 2 sqrt(2) m = 2.83 m, in degrees.
  const double metre = 180 / (std::numbers::pi * 6378137.0);  // degrees per metre there
  struct Case {
    double metres;
    int added;
  };
  for (const Case& c : {Case{2.7, 0}, Case{2.95, 1}}) {
    ChannelFitInput in = FitInputOf(LatticeMeans(0, 0, 30 * metre, 21, 10 * metre, 10 * metre, -35, -30));
    in.freqMHz = 3192;
    in.sampleCount = 0;
    std::vector<CData> track(1);
    track[0].m_dLat = 300 * metre + c.metres * metre;
    track[0].m_dLon = 300 * metre;
    EXPECT_EQ(FitOf(in, false, track).addedPoints, c.added) << c.metres;
  }
}

TEST(NoSignalFill, BoxEdgesCountsAndPointsAddedSoFar) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> track;
    size_t samples;  // the channel's own samples
    int added;
  };
  const Case cases[] = {
      {"on the box's lower edges", {{200, 215}, {215, 200}}, 0, 2},
      {"on the upper edges", {{800, 785}, {785, 800}}, 0, 2},
      {"just outside", {{199.9, 215}, {215, 800.1}}, 0, 0},
      {"two close together: the second is near the first", {{215, 215}, {215, 216}}, 0, 1},
      // The fill runs only with more track samples in the box than the
      // channel has samples; track samples outside do not count.
      {"as many inside as samples", {{215, 215}, {245, 245}, {900, 900}}, 2, 0},
      {"one more inside", {{215, 215}, {245, 245}, {900, 900}}, 1, 2},
  };
  for (const Case& c : cases) {
    ChannelFitInput in = FitInputOf(LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30));
    in.sampleCount = c.samples;
    std::vector<CData> track;
    for (const auto& [y, x] : c.track) track.push_back(MeanAt(y, x, 0));
    EXPECT_EQ(FitOf(in, true, track).addedPoints, c.added) << c.what;
  }
}

TEST(ChannelLine, NoSignalPointsTakePartInSlopeInterceptAndDeviation) {
  // Typed station (0, 0); the rings' means are 22 at 100 m (log10 2), half
  // at -39 and half at -41 dBm, and one track sample unheard at (6, 8),
  // 10 m from the station (log10 1), becomes a -125 dBm point. Two
  // distances only, so the line runs through the two groups' means:
  // b = (-40 - -125) / (2 - 1) = 85, a = -125 - 85 = -210; residuals +-1
  // on the 22 means and 0 on the no-signal point: deviation
  // sqrt(22 / (23 - 1)) = 1 exactly. Without the no-signal point it would
  // be sqrt(22 / 21).
  std::vector<CData> means = TwoRings(0, 0);
  means.erase(means.begin(), means.begin() + 12);  // the outer ring only
  means.push_back(MeanAt(100, 0, 0));
  means.push_back(MeanAt(0, -100, 0));
  for (size_t k = 0; k < means.size(); ++k) means[k].m_dValue = k % 2 ? -39 : -41;
  ChannelFitInput in = FitInputOf(means);
  in.bsInput = true;
  in.bs = CDataGeo(0, 0);
  in.sampleCount = 0;
  const ChannelFit fit = FitOf(in, true, {MeanAt(6, 8, 0)});
  ASSERT_TRUE(fit.fitted);
  EXPECT_FALSE(fit.searched);
  EXPECT_EQ(fit.addedPoints, 1);
  // Tolerances: a few units in the last place of sums over 23 terms.
  EXPECT_NEAR(fit.slope, 85, 1e-9);
  EXPECT_NEAR(fit.intercept, -210, 1e-9);
  EXPECT_NEAR(fit.shadowStd, 1, 1e-12);
  EXPECT_NEAR(fit.meanLevel, (22 * -40.0 - 125) / 23, 1e-12);
}

TEST(ChannelGrid, BlendsLineAndInterpolationOnlyForAFallingLine) {
  // The rings with a typed station at their centre fit exactly: b = L100 -
  // L10 per decade. Node (0, 0) is the corner (-100, -100), 141.42 m from
  // the station (log10 = 2.150515); its three nearest means are on the
  // outer ring, so the interpolated level there is L100.
  struct Case {
    double inner, outer;
    double node;  // worked out below
  };
  const double logCorner = std::log10(std::sqrt(20000.0));  // 2.150515
  const Case cases[] = {
      // b = -35, a = -5: 0.6 x (-5 - 35 x 2.150515) + 0.4 x -75 = -78.1608
      {-40, -75, 0.6 * (-5 - 35 * logCorner) + 0.4 * -75},
      // b = +35: no path loss, the interpolation alone
      {-75, -40, -40},
  };
  for (const Case& c : cases) {
    ChannelFitInput in = FitInputOf(TwoRings(c.inner, c.outer));
    in.bsInput = true;
    in.bs = CDataGeo(0, 0);
    const ChannelFit fit = FitOf(in);
    ASSERT_TRUE(fit.fitted);
    EXPECT_NEAR(fit.slope, c.outer - c.inner, 1e-9);
    ASSERT_EQ(fit.grid.size(), 2500u);
    // Tolerance: 1e-9 dB, the rounding of a 32-term fit.
    EXPECT_NEAR(fit.grid[0], c.node, 1e-9) << c.inner;
  }
  EXPECT_NEAR(0.6 * (-5 - 35 * logCorner) + 0.4 * -75, -78.1608, 1e-4);  // the figure above
}

TEST(StationSearch, ErrWeighsEachResidualByItsDirectionAlone) {
  // 500 means on an exact line from (0, 0) in 250 pairs along the axes,
  // and 200 at -125 dBm that stay out of the search but lower by some
  // 10 dB the mean level that every candidate's intercept is taken from. At (0, 0) every
  // taking part residual is therefore the same offset, and Err(0, 0) is
  // that offset times the sum of the unit vectors towards the means: zero
  // when the pair's second mean lies opposite the first (at twice the
  // distance, which a weight of 1/d^2 would not cancel), not zero when it
  // lies on the same side. The window is +-150 m in steps of 10 m around
  // the strongest mean (0, 10), so (0, 0) is a candidate.
  for (bool opposite : {true, false}) {
    std::vector<CData> means;
    const double side = opposite ? -2 : 2;
    auto level = [](double d) { return -30 - 35 * std::log10(d); };
    for (int k = 0; k < 125; ++k) {
      const double d = 10 + k;
      means.push_back(MeanAt(0, d, level(d)));
      means.push_back(MeanAt(0, side * d, level(2 * d)));
      means.push_back(MeanAt(d, 0, level(d)));
      means.push_back(MeanAt(side * d, 0, level(2 * d)));
    }
    // They also make the box -268 .. 332 (600 m) on both axes.
    for (int k = 0; k < 100; ++k) {
      means.push_back(MeanAt(332, 332, -125));
      means.push_back(MeanAt(-268, -268, -125));
    }
    const ChannelFit fit = FitOf(FitInputOf(means));
    ASSERT_TRUE(fit.fitted);
    const bool at = std::fabs(fit.savedStation.m_dLat) < 1e-9 && std::fabs(fit.savedStation.m_dLon) < 1e-9;
    EXPECT_EQ(at, opposite) << "(" << fit.savedStation.m_dLat << ", " << fit.savedStation.m_dLon << ")";
  }
}

// Surveys whose search meets local means on its candidates or whose
// refinement runs out, fitted as the reference above fits them, to the
// last bit: the searched station, the station the model is fitted at, its
// slope and intercept.
TEST(StationRefinement, SearchAndRefinementChooseAsTheReference) {
  // The strongest mean on the station: a noise-free lattice 0 .. 1000 m
  // falling from (500, 500), whose window (+-250 m in steps of 16.7 m)
  // puts every third candidate, the first and the centre among them, on a
  // mean. The centre's line, that of the other means, fits exactly, and
  // the search takes it. The station then stands on a mean: its line is
  // that of the others, and the refinement does not start, not even at
  // -18.5 dB per decade.
  const auto lattice = [](double slope) { return LatticeMeans(0, 0, 50, 21, 500, 500, slope, -30); };
  // Levels straying from a line by up to 6 dB (the same strays for the
  // same seed) on a 21 x 21 lattice `apart` metres apart from the origin,
  // falling from a transmitter at (ty, tx); in degrees (not projected)
  // the lattice is laid near 45 N 7 E.
  const auto straying = [](unsigned seed, double apart, double slope, double ty, double tx, bool projected) {
    std::vector<CData> means;
    for (int r = 0; r < 21; ++r) {
      for (int k = 0; k < 21; ++k) {
        const double y = r * apart, x = k * apart;
        const unsigned hash = static_cast<unsigned>(seed + r * 21 + k) * 2654435761u;
        const double stray = static_cast<double>(hash % 1000u) / 500.0 - 1;
        const double level = -40 + slope * std::log10(std::hypot(y - ty, x - tx)) + 6 * stray;
        means.push_back(projected ? MeanAt(y, x, level) : MeanAt(45 + y * 1e-5, 7 + x * 1.4e-5, level));
      }
    }
    return means;
  };
  // Levels straying from a -30 dB line on a lattice 50 m apart, from a
  // transmitter 0.78 m from the strongest mean (500, 500): the search
  // takes the window's centre. Were a candidate on a mean given no error,
  // the nearest the search could come is 16.7 m.
  const auto byTheStrongest = [&] { return straying(9000, 50, -30, 500.6, 499.5, true); };
  // A lattice rising from (510, 500) with (500, 500) lifted to be the
  // strongest: the window is +-50 m around it in steps of 3.3 m, and the
  // lifted mean bends the line of every candidate near it. At 25.7 dB per
  // decade the searched station (496.7, 500) has a line of 15.1: no path
  // loss, yet not in the window that the refinement passes over, so it is
  // not refined, though candidates of 20 dB per decade and more lie in
  // the window. At 20.9 the searched station's line lies in the window;
  // the candidates tried are passed over up to the 26th, (533.3, 510), in
  // an odd row, the second of a block of two by two, whose line of 15.05
  // ends the refinement.
  const auto lifted = [](double slope, double lift) {
    std::vector<CData> means = LatticeMeans(0, 0, 50, 21, 510, 500, slope, -60 - 3 * slope);
    means[10 * 21 + 10].m_dValue = lift;
    return means;
  };
  // Levels straying from a -18.5 dB line by up to 6 dB on a lattice 47 m
  // apart. On the map every candidate that would give a slope steeper
  // than -19 lies on a mean, so the refinement runs out after 961 passes
  // and goes back to the searched station. In degrees the search settles
  // on a candidate that lies on a mean in degrees though not on the plane
  // in metres that the errors are measured on: the line there would be no
  // number and the refinement does not start; the line is fitted without
  // that mean.
  const auto noisy = [&](bool projected) { return straying(14000, 47, -18.5, 510, 490, projected); };
  // Levels flat to within 3 dB around one stronger mean: no candidate
  // gives a line steeper than -19 dB per decade, and after 961 passes the
  // refinement runs out, on the map and in degrees alike.
  const auto flat = [](bool projected) {
    std::mt19937 random(5);
    std::vector<CData> means = LatticeMeans(0, 0, 50, 21, 0, 0, 0, -60);
    for (CData& m : means) {
      m.m_dValue += std::uniform_real_distribution<double>(-3, 3)(random);
      if (!projected) m.m_dLat = 45 + m.m_dLat * 1e-5, m.m_dLon = 7 + m.m_dLon * 1.4e-5;
    }
    means[230].m_dValue = -50;  // the strongest, (500, 1000)
    return means;
  };
  // A candidate tried on a mean that took no part in the search: 529 means
  // above -116 dBm on a lattice falling at -25 dB per decade from
  // (341, 319), a candidate, and two at -120 dBm that stay out of the
  // search. One, 1 m from the searched station (341, 319), flattens its
  // line into the window; the other lies on the first candidate the
  // refinement tries, (330, 319). There its distance plus 1e-20 m gives it
  // a logarithm of -20 and the line no path loss, so the refinement goes
  // on to (341, 330); without that mean the line there would end it at
  // once, and a logarithm of zero would make the line no number.
  const auto weakOnACandidate = [] {
    std::vector<CData> means = LatticeMeans(0, 0, 30, 23, 341, 319, -25, -30);
    means.push_back(MeanAt(342, 319, -120));
    means.push_back(MeanAt(330, 319, -120));
    return means;
  };
  struct Transmitter {
    double y, x;
  };
  const struct Case {
    std::string name;
    std::vector<CData> means;
    bool projected;
    bool centreOnMean;  // the centre and first candidates stand on means
    int passes;         // of the refinement
    bool steepish;      // the line it ends with lies in [15, 20)
    bool secondRow;     // it ends on a candidate in an odd row, after the first eight
    std::optional<Transmitter> transmitter;  // the station lies within 1 m of it
  } cases[] = {
      {"lattice at -19.5", lattice(-19.5), true, true, 0, false, false, Transmitter{500, 500}},
      {"lattice at -18.5", lattice(-18.5), true, true, 0, false, false, Transmitter{500, 500}},
      {"transmitter by the strongest mean", byTheStrongest(), true, true, 0, false, false, Transmitter{500.6, 499.5}},
      {"searched line of 15.1", lifted(25.7, 0), true, true, 0, true, false, {}},
      {"first plausible in a block's second row", lifted(20.9, 20), true, true, 26, true, true, {}},
      {"noisy on the map", noisy(true), true, true, 961, false, false, {}},
      {"flat levels", flat(true), true, true, 961, false, false, {}},
      {"flat levels in degrees", flat(false), false, false, 961, false, false, {}},
      {"noisy in degrees", noisy(false), false, false, 0, false, false, {}},
      {"weak mean on a tried candidate", weakOnACandidate(), true, false, 2, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const reference::Outcome want = reference::Fit(c.means, c.projected);
    // The fixture is the case it claims to be.
    EXPECT_EQ(want.leftOut[480] > 0 && want.leftOut[0] > 0, c.centreOnMean);
    EXPECT_EQ(want.passes, c.passes);
    EXPECT_EQ(want.slope >= 15 && want.slope < 20, c.steepish) << want.slope;
    EXPECT_EQ(want.passes > 8 && want.candidate / 31 % 2 == 1, c.secondRow) << want.candidate;
    const ChannelFit fit = FitOf(FitInputOf(c.means), c.projected);
    ASSERT_TRUE(fit.fitted);
    ASSERT_TRUE(fit.searched);
    if (c.passes == 961) {
      // Back at the searched station with its own line, not at the
      // window's corner that the last pass tried.
      EXPECT_EQ(fit.station.m_dLat, fit.savedStation.m_dLat);
      EXPECT_EQ(fit.station.m_dLon, fit.savedStation.m_dLon);
    }
    if (c.transmitter) {
      EXPECT_LT(std::hypot(fit.station.m_dLat - c.transmitter->y, fit.station.m_dLon - c.transmitter->x), 1.0);
    }
    EXPECT_EQ(fit.savedStation.m_dLat, want.searched.m_dLat);
    EXPECT_EQ(fit.savedStation.m_dLon, want.searched.m_dLon);
    EXPECT_EQ(fit.station.m_dLat, want.station.m_dLat);
    EXPECT_EQ(fit.station.m_dLon, want.station.m_dLon);
    if (!std::isnan(want.slope)) {
      EXPECT_EQ(fit.slope, want.slope);
      EXPECT_EQ(fit.intercept, want.intercept);
      continue;
    }
    // The station stands on a mean: the line of the others.
    std::vector<double> level, logs;
    for (const CData& m : c.means) {
      const double d = c.projected ? std::hypot(m.m_dLat - want.station.m_dLat, m.m_dLon - want.station.m_dLon)
                                   : reference::Gcd(m.m_dLat, m.m_dLon, want.station.m_dLat, want.station.m_dLon);
      if (d == 0) continue;
      level.push_back(m.m_dValue);
      logs.push_back(std::log10(d));
    }
    ASSERT_EQ(level.size(), c.means.size() - 1);
    const double b = reference::Slope(level, logs);
    EXPECT_EQ(fit.slope, b);
    EXPECT_EQ(fit.intercept, reference::Mean(level) - b * reference::Mean(logs));
    EXPECT_TRUE(std::isfinite(fit.shadowStd));
  }
}
