// The one great-circle distance, and the quick comparisons against a limit
// that must answer exactly as the distance itself.
#include "analyzer/records/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/support/testsupport.h"

using testsupport::WrittenDistance;

TEST(Geodesy, OneDistanceWhetherFromDegreesOrPositions) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180), near(-3e-5, 3e-5);
  // Far pairs, and pairs a few metres apart, where the order of the
  // products decides the last bit for a few in a hundred.
  for (int i = 0; i < 4000; ++i) {
    const double a = lat(random), b = lon(random);
    const double c = i % 2 ? lat(random) : a + near(random), d = i % 2 ? lon(random) : b + near(random);
    const double expected = WrittenDistance(a, b, c, d);
    EXPECT_EQ(geodesy::GreatCircleDistance(a, b, c, d), expected);
    EXPECT_EQ(geodesy::Distance(geodesy::MakePosition(a, b), geodesy::MakePosition(c, d)), expected);
  }
}

TEST(Geodesy, OnTheGlobeIsLatitudeWithin90AndLongitudeWithin180) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double lat, lon;
    bool on;
  };
  const Case cases[] = {{90, 180, true},   {-90, -180, true}, {52.2, -1.5, true}, {90.0000001, 0, false},
                        {-95, 0, false},   {596, 0, false},   {0, 180.0000001, false}, {0, -596, false},
                        {0, 200, false},   {nan, 0, false},   {0, nan, false}};
  for (const Case& c : cases) EXPECT_EQ(geodesy::OnTheGlobe(c.lat, c.lon), c.on) << c.lat << " " << c.lon;
}

TEST(Geodesy, LimitAnswersAsTheExactDistance) {
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180, 180), unit(-1, 1), angle(0, 6.2831853);
  // A rounding off the limit, a part in a million, and well away.
  const double offsets[] = {0, 1e-15, -1e-15, 1e-12, -1e-12, 1e-6, -1e-6, 0.5, -0.5};
  for (double limit : {0.001, 0.0475, 5.0, 1200.0, 4e5}) {
    const geodesy::DistanceLimit test(limit);
    for (int i = 0; i < 4000; ++i) {
      const double lat1 = lat(random), lon1 = lon(random);
      const double metres = limit * (1 + offsets[static_cast<size_t>(i) % std::size(offsets)]);
      const double t = angle(random), deg = metres / 111319.49;
      const double lat2 = lat1 + deg * std::cos(t);
      const double lon2 = lon1 + deg * std::sin(t) / std::cos(lat1 * 3.14159265 / 180);
      const auto p = geodesy::MakePosition(lat1, lon1), q = geodesy::MakePosition(lat2, lon2);
      const double d = geodesy::Distance(p, q);
      ASSERT_EQ(test.Below(p, q), d < limit) << limit << " " << lat1 << " " << lon1 << " " << lat2 << " " << lon2;
      ASSERT_EQ(test.Above(p, q), d > limit) << limit << " " << lat1 << " " << lon1 << " " << lat2 << " " << lon2;
    }
  }
  // Degenerate pairs: the same point, across the pole and the date line,
  // latitudes past a pole, and no number at all.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double pairs[][4] = {{10, 20, 10, 20},       {89.99999, 0, 89.99999, 180}, {0, 179.99999, 0, -179.99999},
                             {95, 10, 85, 10},       {120, 0, 60, 180},            {nan, 0, 0, 0},
                             {0, 0, inf, 0},         {-90, 0, 90, 0},              {0, 0, 0, 180}};
  for (double limit : {0.001, 5.0, 2e7, -1.0, nan}) {
    const geodesy::DistanceLimit test(limit);
    for (const auto& pr : pairs) {
      const auto p = geodesy::MakePosition(pr[0], pr[1]), q = geodesy::MakePosition(pr[2], pr[3]);
      const double d = geodesy::Distance(p, q);
      EXPECT_EQ(test.Below(p, q), d < limit) << limit << " " << pr[0] << " " << pr[2];
      EXPECT_EQ(test.Above(p, q), d > limit) << limit << " " << pr[0] << " " << pr[2];
    }
  }
}
