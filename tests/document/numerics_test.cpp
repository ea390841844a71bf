#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analyzer/document/plenvardoc.h"

using Doc = CPlenvarDoc;

TEST(Statistics, SmallSamples) {
  const double rising[] = {1, 2, 3};
  const double dips[] = {3, 1, 1};
  EXPECT_DOUBLE_EQ(Doc::MeanDouble(rising, 3), 2.0);
  EXPECT_DOUBLE_EQ(Doc::StdDev(rising, 3), 1.0);
  EXPECT_EQ(Doc::ArgMinDouble(dips, 3), 1);
  EXPECT_DOUBLE_EQ(MaxDouble(dips, 3), 3.0);
  EXPECT_DOUBLE_EQ(MaxDouble(dips + 1, 1), 1.0);

  const double y[] = {1, 3, 5};
  const double x[] = {0, 1, 2};
  EXPECT_DOUBLE_EQ(Doc::LeastSquaresSlope(y, x, 3), 2.0);
  // A propagation-like fit: levels against log distance, with noise that
  // cancels in pairs, still gives the slope back.
  const double logd[] = {1, 1, 2, 2, 3, 3};
  const double level[] = {-50.5, -49.5, -85.5, -84.5, -120.5, -119.5};
  EXPECT_NEAR(Doc::LeastSquaresSlope(level, logd, 6), -35.0, 1e-12);
}

TEST(Statistics, DegenerateInputGivesDefinedResults) {
  const double one[] = {4.5};
  const double same[] = {2, 2, 2};
  const double y[] = {1, 2, 3};
  EXPECT_EQ(Doc::MeanDouble(one, 0), 0.0);
  EXPECT_EQ(MaxDouble(one, 0), 0.0);
  EXPECT_EQ(Doc::ArgMinDouble(one, 0), -1);
  // A value that is no number is never the smallest or the largest, also
  // when it comes first; when all are, the first is taken.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> values;
    int argMin;
    double max;
  } gaps[] = {{{nan, 3, 1, nan, 1}, 2, 3}, {{2, nan, 5, 1}, 3, 5}, {{nan, nan}, 0, nan}};
  for (const auto& g : gaps) {
    const int n = static_cast<int>(g.values.size());
    EXPECT_EQ(Doc::ArgMinDouble(g.values.data(), n), g.argMin);
    if (std::isnan(g.max))
      EXPECT_TRUE(std::isnan(MaxDouble(g.values.data(), n)));
    else
      EXPECT_EQ(MaxDouble(g.values.data(), n), g.max);
  }
  EXPECT_EQ(Doc::StdDev(one, 1), 0.0);
  EXPECT_EQ(Doc::StdDev(one, 0), 0.0);
  EXPECT_EQ(Doc::LeastSquaresSlope(y, same, 3), 0.0);
  EXPECT_EQ(Doc::LeastSquaresSlope(y, same, 0), 0.0);
}

TEST(Linspace, EndsMidpointAndNothing) {
  double out[5] = {-1, -1, -1, -1, -1};
  Doc::Linspace(out, 0.0, 1.0, 5);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[2], 0.5);
  EXPECT_EQ(out[4], 1.0);

  double mid[2] = {-1, -1};
  Doc::Linspace(mid, 2.0, 5.0, 1);
  EXPECT_EQ(mid[0], 3.5);
  EXPECT_EQ(mid[1], -1);

  double none[1] = {-1};
  Doc::Linspace(none, 2.0, 5.0, 0);
  Doc::Linspace(none, 2.0, 5.0, -3);
  EXPECT_EQ(none[0], -1);
}

TEST(InverseDistanceWeight, PicksTheNearestAndWeightsThem) {
  const double d[] = {8, 1, 4, 2};
  const double v[] = {40, 10, 30, 20};
  // Nearest three: weights 1, 1/4, 1/16.
  EXPECT_NEAR(Doc::InverseDistanceWeight(d, v, 4, 3, 2), (10 + 20 / 4.0 + 30 / 16.0) / 1.3125,
              1e-9);
  EXPECT_DOUBLE_EQ(Doc::InverseDistanceWeight(d, v, 4, 1, 2), 10);
  // The inputs are left as they were.
  EXPECT_EQ(d[0], 8);
  EXPECT_EQ(v[0], 40);

  const double even[] = {3, 3};
  const double ev[] = {-60, -80};
  EXPECT_DOUBLE_EQ(Doc::InverseDistanceWeight(even, ev, 2, 2, 2), -70);
  // Among equal distances the later sample is the nearer.
  const double tie[] = {1, 1, 5};
  const double tv[] = {10, 20, 30};
  EXPECT_EQ(Doc::InverseDistanceWeight(tie, tv, 3, 1, 2), 20);
  // A sample at the point itself dominates instead of dividing by zero.
  const double at[] = {0, 1, 1};
  const double av[] = {-40, -90, -90};
  EXPECT_NEAR(Doc::InverseDistanceWeight(at, av, 3, 3, 2), -40, 1e-9);
}

TEST(InverseDistanceWeight, CountOutsideTheSamplesIsHeld) {
  const double d[] = {8, 1, 4};
  const double v[] = {40, 10, 30};
  EXPECT_EQ(Doc::InverseDistanceWeight(d, v, 3, 0, 2), Doc::InverseDistanceWeight(d, v, 3, 1, 2));
  EXPECT_EQ(Doc::InverseDistanceWeight(d, v, 3, 7, 2), Doc::InverseDistanceWeight(d, v, 3, 3, 2));
  EXPECT_EQ(Doc::InverseDistanceWeight(d, v, 0, 3, 2), 0.0);
}

TEST(Erfc, RectangleSumValues) {
  EXPECT_EQ(Doc::Erfc(0), 1.0);
  EXPECT_EQ(Doc::Erfc(2.5), 0.0);
  EXPECT_EQ(Doc::Erfc(-3), 2.0);
  // A fit without shadowing divides by a zero deviation: the limits, not NaN.
  EXPECT_EQ(Doc::Erfc(std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(Doc::Erfc(-std::numeric_limits<double>::infinity()), 2.0);
  EXPECT_NEAR(Doc::Erfc(1), 0.157313, 5e-7);
  EXPECT_NEAR(Doc::Erfc(2), 0.004647, 5e-7);
  EXPECT_NEAR(Doc::Erfc(-1), 2 - 0.157313, 5e-7);
}

TEST(Erfc, FollowsTheLibraryFunctionWithinTheSumsError) {
  // The rectangle sum over-weights its end points by about a / 10^4 and
  // jumps to 0 or 2 at |x| = 2.5, where the exact value is still 4e-4 off.
  for (int i = -245; i <= 245; i += 5) {
    const double x = i / 100.0;
    EXPECT_NEAR(Doc::Erfc(x), std::erfc(x), 1e-4) << x;
  }
  for (double x : {2.5, 3.0, -2.5, -4.0}) EXPECT_NEAR(Doc::Erfc(x), std::erfc(x), 5e-4) << x;
}

TEST(InverseErf, ValuesSymmetryAndLimits) {
  EXPECT_EQ(Doc::InverseErf(0), 0.0);
  EXPECT_NEAR(Doc::InverseErf(0.5), 0.476298, 5e-7);
  for (double y : {0.1, 0.5, 0.9, 0.99})
    EXPECT_EQ(Doc::InverseErf(-y), -Doc::InverseErf(y)) << y;
  // Below about 0.00056 the first sample already passes the target.
  EXPECT_EQ(Doc::InverseErf(0.0005), 0.0);
  EXPECT_GT(Doc::InverseErf(0.0007), 0.0);
  // Above about 1.0002 the sum never gets there.
  EXPECT_GT(Doc::InverseErf(1.0001), 0.0);
  EXPECT_EQ(Doc::InverseErf(1.0005), 0.0);
}

TEST(InverseErf, InvertsTheLibraryErrorFunctionCoarsely) {
  // The walk moves in steps of 5 / 9999 and its scale is off by 1 in 10^4,
  // so the result lands within about a step of the exact inverse.
  for (int i = 1; i < 100; ++i) {
    const double y = i / 100.0;
    const double x = Doc::InverseErf(y);
    EXPECT_NEAR(std::erf(x), y, 1e-3) << y;
  }
}
