#include "analyzer/document/propagation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analyzer/document/plenvardoc.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(Propagation, GreatCircleDistanceAgreesToTheLastBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lat(-60, 60), lon(-170, 170), near(-0.01, 0.01);
  for (int t = 0; t < 2000; ++t) {
    const double y1 = lat(random), x1 = lon(random);
    const double y2 = t % 2 ? y1 + near(random) : lat(random);
    const double x2 = t % 2 ? x1 + near(random) : lon(random);
    const auto a = propagation::MakeGeoPoint(y1, x1);
    const auto b = propagation::MakeGeoPoint(y2, x2);
    ASSERT_TRUE(SameBits(propagation::GeoDistance(a, b),
                         CPlenvarDoc::GreatCircleDistance(y1, x1, y2, x2)));
    ASSERT_TRUE(SameBits(propagation::GeoDistance(b, a),
                         CPlenvarDoc::GreatCircleDistance(y1, x1, y2, x2)));
  }
}

TEST(Propagation, NearestThreeWeightsLikeTheDocument) {
  // Distances drawn from a few values, so ties among the nearest are common
  // and the exact bubble order decides; and from a continuum, where the
  // fast scan decides.
  std::mt19937_64 random(11);
  propagation::NearestThree nearest;
  for (int t = 0; t < 3000; ++t) {
    const int n = 1 + static_cast<int>(random() % 40);
    std::vector<double> d(static_cast<size_t>(n)), v(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      d[size_t(i)] = t % 2 ? double(random() % 5) : std::uniform_real_distribution<double>(0, 100)(random);
      v[size_t(i)] = std::uniform_real_distribution<double>(-120, -40)(random);
      w[size_t(i)] = double(random() % 50);
    }
    const auto picks = nearest.Pick(
        n, [&](int i) { return d[size_t(i)] * d[size_t(i)]; }, [&](int i) { return d[size_t(i)]; });
    ASSERT_TRUE(SameBits(picks.Value(v.data()),
                         CPlenvarDoc::InverseDistanceWeight(d.data(), v.data(), n, 3, 2)))
        << "n " << n << " trial " << t;
    ASSERT_TRUE(SameBits(picks.Value(w.data()),
                         CPlenvarDoc::InverseDistanceWeight(d.data(), w.data(), n, 3, 2)));
  }
}

TEST(Propagation, ZeroDistanceIsHeldAtAMetre) {
  EXPECT_EQ(propagation::Log10Distance(0), 0);
  EXPECT_EQ(propagation::Log10Distance(0.25), 0);
  EXPECT_EQ(propagation::Log10Distance(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(propagation::Log10Distance(1000), 3);
}
