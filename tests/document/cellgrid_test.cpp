// The grids only narrow a search: whatever lies within the search distance
// of a position must be among its candidates, wherever the points fall on
// the cells' edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analyzer/document/cellgrid.h"

namespace {

struct Point {
  double x, y, z;
};

double Distance(const Point& a, const Point& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Points in a small box, many of them on or a few units in the last place
// off the edges of cells of about the given size (the grids' own cells are
// a little larger), and some at whole multiples of the distance itself.
std::vector<Point> EdgePoints(double distance, bool threeD, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<Point> points;
  auto coordinate = [&] {
    const double k = static_cast<double>(static_cast<int>(random() % 9) - 4);
    switch (random() % 4) {
      case 0: return k * distance;
      case 1: return std::nextafter(k * (distance * 1.001 + 1e-6), k < 0 ? -1e300 : 1e300);
      case 2: return k * 2 * (distance * 1.001 + 1e-6);
      default: return (static_cast<double>(random() % 1000000) / 1000000 - 0.5) * 9 * distance;
    }
  };
  for (int i = 0; i < 400; ++i) points.push_back({coordinate(), coordinate(), threeD ? coordinate() : 0});
  return points;
}

}  // namespace

TEST(FixedCellGrid, CandidatesHoldEveryPointWithinTheDistance) {
  for (const double distance : {0.047, 1.0, 4.975, 1500.0})
    for (const bool threeD : {false, true}) {
      SCOPED_TRACE(distance);
      SCOPED_TRACE(threeD);
      const std::vector<Point> points = EdgePoints(distance, threeD, static_cast<unsigned>(distance * 1000));
      const FixedCellGrid grid(distance, threeD, points.size(), [&](size_t i, double& x, double& y, double& z) {
        x = points[i].x;
        y = points[i].y;
        z = points[i].z;
      });
      for (const Point& q : points) {
        std::vector<int> candidates;
        grid.ForCandidates(q.x, q.y, q.z, [&](int id) { candidates.push_back(id); });
        std::sort(candidates.begin(), candidates.end());
        // Each point once.
        ASSERT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end());
        for (size_t i = 0; i < points.size(); ++i) {
          if (Distance(points[i], q) < distance) {
            ASSERT_TRUE(std::binary_search(candidates.begin(), candidates.end(), static_cast<int>(i)))
                << "point " << i << " is " << Distance(points[i], q) << " away";
          }
        }
      }
    }
}

TEST(CellGrid, CandidatesFollowInsertsMovesAndRemovals) {
  const double distance = 500;
  std::vector<Point> points = EdgePoints(distance, false, 5);
  CellGrid grid(distance, false);
  for (size_t i = 0; i < points.size(); ++i) grid.Insert(static_cast<int>(i), points[i].x, points[i].y);
  // Every third point moves a little, every fifth leaves.
  std::vector<char> present(points.size(), 1);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i % 3 == 0) {
      points[i].x += distance * 0.3;
      points[i].y -= distance * 0.7;
      grid.Move(static_cast<int>(i), points[i].x, points[i].y);
    }
    if (i % 5 == 0) {
      grid.Remove(static_cast<int>(i));
      present[i] = 0;
    }
  }
  std::vector<int> candidates;
  for (const Point& q : points) {
    grid.Candidates(q.x, q.y, 0, candidates);
    std::sort(candidates.begin(), candidates.end());
    for (int c : candidates) ASSERT_TRUE(present[static_cast<size_t>(c)]) << c;
    for (size_t i = 0; i < points.size(); ++i) {
      if (present[i] && Distance(points[i], q) < distance) {
        ASSERT_TRUE(std::binary_search(candidates.begin(), candidates.end(), static_cast<int>(i))) << i;
      }
    }
  }
}

// Positions past the integers' range, infinite or not a number share the
// lowest cell, whose neighbours wrap around to the highest: they find each
// other, and asking about them stays within the range of the keys.
TEST(CellGrid, PositionsBeyondTheIntegersShareOneCell) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Point> points = {
      {1e300, 0, 0}, {-1e300, 0, 0}, {inf, 0, 0}, {std::nan(""), 0, 0}, {0, 0, 0},
      // Past the integers for cells of 1.5 and of 3 km; and 4.6e18 cells out, within them.
      {5e22, 0, 0}, {6.9e21, 0, 0}};
  CellGrid grid(1500, false);
  for (size_t i = 0; i < points.size(); ++i) grid.Insert(static_cast<int>(i), points[i].x, points[i].y);
  const FixedCellGrid fixed(1500, false, points.size(), [&](size_t i, double& x, double& y, double& z) {
    x = points[i].x;
    y = points[i].y;
    z = 0;
  });
  std::vector<int> candidates;
  grid.Candidates(1e300, 0, 0, candidates);
  std::sort(candidates.begin(), candidates.end());
  EXPECT_EQ(candidates, (std::vector<int>{0, 1, 2, 3, 5}));
  std::vector<int> fixedCandidates;
  fixed.ForCandidates(std::nan(""), 0, 0, [&](int id) { fixedCandidates.push_back(id); });
  std::sort(fixedCandidates.begin(), fixedCandidates.end());
  EXPECT_EQ(fixedCandidates, (std::vector<int>{0, 1, 2, 3, 5}));
}
