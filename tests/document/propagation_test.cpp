#include "analyzer/document/propagation.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Propagation, LineLeavesOutOnlyZeroDistances) {
  // Levels against log10 distance; the third entry is at zero distance, the
  // fourth a quarter metre away (log10 = -0.6), which counts like any other.
  const std::vector<double> level{-60, -70, 5, -25, -80};
  const std::vector<double> logs{1, 1.5, std::log10(0.0), std::log10(0.25), 2};
  const std::vector<double> keptLevel{-60, -70, -25, -80};
  const std::vector<double> keptLogs{1, 1.5, std::log10(0.25), 2};
  const double b = propagation::LineSlope(level, logs);
  ASSERT_TRUE(SameBits(b, CPlenvarDoc::LeastSquaresSlope(keptLevel.data(), keptLogs.data(), 4)));
  const double a = propagation::LineIntercept(level, logs, b);
  ASSERT_TRUE(SameBits(a, CPlenvarDoc::MeanDouble(keptLevel.data(), 4) -
                              b * CPlenvarDoc::MeanDouble(keptLogs.data(), 4)));
  std::vector<double> residual;
  for (size_t k = 0; k < keptLogs.size(); ++k) residual.push_back(keptLevel[k] - b * keptLogs[k] - a);
  EXPECT_TRUE(SameBits(propagation::LineDeviation(level, logs, b, a), CPlenvarDoc::StdDev(residual.data(), 4)));
  EXPECT_TRUE(std::isfinite(b) && std::isfinite(a));

  // The predicted level: the line blended in only where it falls off and
  // has a value.
  EXPECT_DOUBLE_EQ(propagation::PredictedLevel(-20, -30, 2, -50), 0.6 * -70 + 0.4 * -50);
  EXPECT_EQ(propagation::PredictedLevel(-20, -30, std::log10(0.0), -50), -50);
  EXPECT_EQ(propagation::PredictedLevel(20, -30, 2, -50), -50);
  EXPECT_DOUBLE_EQ(propagation::PredictedLevel(-20, -30, std::log10(0.25), -50),
                   0.6 * (-30 - 20 * std::log10(0.25)) + 0.4 * -50);
}

namespace {

// The three nearest as the document's interpolation picks them, by a plain
// scan: every distance, then three bubble passes that each carry the
// smallest remaining distance to the end (so of equal distances the later
// sample comes first).
struct OraclePicks {
  std::vector<int> index;
  std::vector<double> distance;
};

OraclePicks BruteForce(const std::vector<double>& ys, const std::vector<double>& xs, bool projected,
                       double y, double x) {
  const int n = static_cast<int>(ys.size());
  std::vector<double> d(ys.size());
  std::vector<int> index(ys.size());
  for (int t = 0; t < n; ++t) {
    const size_t s = size_t(t);
    d[s] = projected ? std::sqrt((ys[s] - y) * (ys[s] - y) + (xs[s] - x) * (xs[s] - x))
                     : CPlenvarDoc::GreatCircleDistance(ys[s], xs[s], y, x);
    index[s] = t;
  }
  OraclePicks out;
  for (int i = 0; i < std::min(n, 3); ++i) {
    for (int j = 1; j < n - i; ++j) {
      if (d[size_t(j)] > d[size_t(j - 1)]) {
        std::swap(d[size_t(j - 1)], d[size_t(j)]);
        std::swap(index[size_t(j - 1)], index[size_t(j)]);
      }
    }
    out.index.push_back(index[size_t(n - i - 1)]);
    out.distance.push_back(d[size_t(n - i - 1)]);
  }
  return out;
}

struct IndexCase {
  const char* name;
  bool projected;
  std::vector<double> ys, xs;  // the samples
  double y0, y1, x0, x1;       // the nodes: a grid over this box
};

std::vector<IndexCase> IndexCases() {
  std::mt19937_64 random(23);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  std::vector<IndexCase> cases;
  auto scatter = [&](const char* name, bool projected, int n, double y0, double y1, double x0, double x1) {
    IndexCase c{name, projected, {}, {}, y0, y1, x0, x1};
    for (int i = 0; i < n; ++i) {
      c.ys.push_back(uniform(y0, y1));
      c.xs.push_back(uniform(x0, x1));
    }
    // Nodes also beyond the samples' box, where the search starts outside.
    const double my = (y1 - y0) / 4, mx = (x1 - x0) / 4;
    c.y0 -= my, c.y1 += my, c.x0 -= mx, c.x1 += mx;
    cases.push_back(c);
  };
  for (int n : {1, 2, 3, 4, 7, 300, 3000}) {
    scatter("scatter, metres", true, n, 5.7e6, 5.7e6 + 1500, 4e5, 4e5 + 2500);
    scatter("scatter, degrees", false, n, 51.49, 51.52, -1.26, -1.21);
  }
  // Ties: samples on a lattice and nodes on a finer one, so that nodes sit
  // at equal distances from two or four samples; every sample also twice.
  for (bool projected : {true, false}) {
    const double step = projected ? 10 : 1e-4, y0 = projected ? 0 : 51.5, x0 = projected ? 0 : -1.2;
    IndexCase c{projected ? "lattice, metres" : "lattice, degrees", projected, {}, {}, y0, y0 + 12 * step, x0,
                x0 + 12 * step};
    for (int copy = 0; copy < 2; ++copy)
      for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; j += 1 + (i % 3)) {
          c.ys.push_back(y0 + i * step);
          c.xs.push_back(x0 + j * step);
        }
    cases.push_back(c);
  }
  // Duplicates: a few spots, each many times over.
  for (bool projected : {true, false}) {
    IndexCase c{projected ? "few spots, metres" : "few spots, degrees", projected, {}, {},
                projected ? 100.0 : 40.0, projected ? 200.0 : 40.001, projected ? 100.0 : 10.0,
                projected ? 200.0 : 10.001};
    std::vector<std::pair<double, double>> spots;
    for (int s = 0; s < 5; ++s) spots.push_back({uniform(c.y0, c.y1), uniform(c.x0, c.x1)});
    for (int i = 0; i < 60; ++i) {
      const auto& spot = spots[random() % spots.size()];
      c.ys.push_back(spot.first);
      c.xs.push_back(spot.second);
    }
    cases.push_back(c);
  }
  // All samples on one spot, and all on one line: along y, along x, slanted.
  for (bool projected : {true, false}) {
    const double y0 = projected ? 1000 : -33.9, x0 = projected ? 2000 : 151.2, len = projected ? 500 : 0.005;
    IndexCase spot{"one spot", projected, std::vector<double>(40, y0), std::vector<double>(40, x0),
                   y0 - len, y0 + len, x0 - len, x0 + len};
    cases.push_back(spot);
    for (int slant = 0; slant < 3; ++slant) {
      IndexCase line{"one line", projected, {}, {}, y0 - len / 3, y0 + len, x0 - len / 3, x0 + len};
      for (int i = 0; i < 200; ++i) {
        const double t = (i % 50) * len / 50 + (i >= 100 ? uniform(0, len) : 0);
        line.ys.push_back(slant == 1 ? y0 : y0 + t);
        line.xs.push_back(slant == 0 ? x0 : x0 + (slant == 2 ? t / 2 : t));
      }
      cases.push_back(line);
    }
  }
  // Where the cells cannot bound the distance: near a pole, and longitudes
  // wider than a quarter turn (the samples are scanned in full instead).
  scatter("near the pole", false, 200, 84, 88, 10, 40);
  scatter("wide longitudes", false, 200, 10, 11, -120, 60);
  return cases;
}

}  // namespace

TEST(NearestIndex, PicksWhatTheFullScanPicksInTheSameOrder) {
  for (const IndexCase& c : IndexCases()) {
    const propagation::NearestIndex index(c.ys, c.xs, c.projected);
    propagation::NearestScratch scratch;
    std::vector<double> values(c.ys.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = -40 - double((i * 37) % 80);
    constexpr int kNodes = 41;
    for (int a = 0; a < kNodes; ++a) {
      for (int b = 0; b < kNodes; ++b) {
        const double y = c.y0 + (c.y1 - c.y0) * a / (kNodes - 1);
        const double x = c.x0 + (c.x1 - c.x0) * b / (kNodes - 1);
        const OraclePicks want = BruteForce(c.ys, c.xs, c.projected, y, x);
        const propagation::IdwPicks got = index.Pick(propagation::MakeNode(y, x, c.projected), scratch);
        ASSERT_EQ(got.count, static_cast<int>(want.index.size())) << c.name;
        for (int k = 0; k < got.count; ++k) {
          ASSERT_EQ(got.index[k], want.index[size_t(k)])
              << c.name << " n " << c.ys.size() << " node " << a << "," << b << " pick " << k;
          ASSERT_TRUE(SameBits(got.weight[k], std::pow(want.distance[size_t(k)] + 1e-10, -2))) << c.name;
        }
        std::vector<double> d(c.ys.size());
        for (size_t t = 0; t < d.size(); ++t)
          d[t] = c.projected ? std::sqrt((c.ys[t] - y) * (c.ys[t] - y) + (c.xs[t] - x) * (c.xs[t] - x))
                             : CPlenvarDoc::GreatCircleDistance(c.ys[t], c.xs[t], y, x);
        ASSERT_TRUE(SameBits(got.Value(values.data()),
                             CPlenvarDoc::InverseDistanceWeight(d.data(), values.data(), int(d.size()), 3, 2)))
            << c.name;
      }
    }
  }
}

TEST(NearestIndex, SamplesThatAreNoNumbersAreScannedLikeTheDocument) {
  // A sample without a position cannot go into a cell; the full scan still
  // gives the document's picks.
  const std::vector<double> ys = {0, 1, std::nan(""), 3, 4}, xs = {0, 1, 2, 3, 4};
  const propagation::NearestIndex index(ys, xs, true);
  propagation::NearestScratch scratch;
  const OraclePicks want = BruteForce(ys, xs, true, 2.2, 2.2);
  const propagation::IdwPicks got = index.Pick(propagation::MakeNode(2.2, 2.2, true), scratch);
  ASSERT_EQ(got.count, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got.index[k], want.index[size_t(k)]);
}
