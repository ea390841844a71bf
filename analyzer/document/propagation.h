// The arithmetic that the propagation fit, the base-station refit and the
// coverage calculation share: distances, the logarithm of a distance, and
// inverse-distance weighting without a heap allocation per call.
//
// Everything here gives bit for bit the results of the document's own
// routines (CPlenvarDoc::GreatCircleDistance, CPlenvarDoc::InverseDistanceWeight
// with k = 3 and p = 2); it only avoids repeating work, so grids computed here
// match the ones a straightforward evaluation gives.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "analyzer/records/geodesy.h"
#include "analyzer/records/surveystore.h"

namespace propagation {

// Call first thing on a worker thread: a thread starts with the vector
// registers of the thread that made it, and when code built for AVX left
// their upper halves in use, every plain SSE instruction after it waits on
// them (tens of times slower on some processors, sin() above all).
void PrepareVectorUnit();

// Distances go into the path-loss line as they are, however short. Only a
// zero distance has no place on it: its logarithm is minus infinity (which
// std::log10 gives, and which marks it below), and a line, deviation or
// predicted level taken with it would be no number. So where a model is
// fitted or used at a station that lies on a local mean (a station typed
// in, moved or refitted onto one, or searched onto a mean that took no part
// in the search), that mean takes no part in the line's slope, intercept
// and deviation, and a grid or coverage node on the station takes the
// levels measured around it alone, as a node does wherever the line is not
// used. The station search and its refinement have rules of their own: a
// candidate on a local mean that takes part has no error, and the
// refinement measures its candidates' distances with 1e-20 m added.
inline bool AtZeroDistance(double logDistance) { return logDistance == -HUGE_VAL; }

// CPlenvarDoc::LeastSquaresSlope with the means of y and x already worked
// out (as MeanDouble gives them): a caller fitting many lines to the same
// levels computes their mean once.
double SlopeAboutMeans(const double* y, const double* x, int count, double yMean, double xMean);

// Least-squares slope of level on log10 distance, over the entries whose
// distance is not zero.
double LineSlope(std::span<const double> level, std::span<const double> logs);
// Mean level less slope times mean logarithm, over the same entries.
double LineIntercept(std::span<const double> level, std::span<const double> logs, double slope);
// Standard deviation of the levels about the line, over the same entries.
double LineDeviation(std::span<const double> level, std::span<const double> logs, double slope,
                     double intercept);

// The level predicted at a node: the path-loss line blended with the
// levels measured nearby (idw) where the line falls off with distance,
// else those levels alone.
inline double PredictedLevel(double slope, double intercept, double logDistance, double idw) {
  if (!(slope < 0) || AtZeroDistance(logDistance)) return idw;
  return 0.6 * (slope * logDistance + intercept) + 0.4 * idw;
}

// A position in radians with the cosine of its latitude, for great-circle
// distances on the document's sphere.
struct GeoPoint {
  double lat = 0;
  double lon = 0;
  double cosLat = 0;
};

GeoPoint MakeGeoPoint(double latDegrees, double lonDegrees);

// The haversine term; the distance grows with it.
inline double Haversine(const GeoPoint& a, const GeoPoint& b) {
  return geodesy::Haversine(a.lat, a.lon, a.cosLat, b.lat, b.lon, b.cosLat);
}

inline double DistanceFromHaversine(double h) {
  return geodesy::DistanceFromHaversine(h);
}

inline double GeoDistance(const GeoPoint& a, const GeoPoint& b) {
  return DistanceFromHaversine(Haversine(a, b));
}

// The samples that inverse-distance weighting of the three nearest picks,
// with their weights; the interpolated value of any set of sample values is
// Value(values).
struct IdwPicks {
  int count = 0;
  int index[3] = {0, 0, 0};
  double weight[3] = {0, 0, 0};
  double weightSum = 0;

  double Value(const double* values) const {
    double result = 0;
    for (int i = 0; i < count; ++i) result += values[index[i]] * (weight[i] / weightSum);
    return result;
  }
};

// Chooses the three nearest of n samples the way CPlenvarDoc::InverseDistanceWeight
// does (its bubble passes decide between equal distances). The scratch for
// that exact fallback is kept between calls, so once it has grown to the
// largest n nothing is allocated.
class NearestThree {
 public:
  void Reserve(size_t n) {
    if (m_distance.size() < n) {
      m_distance.resize(n);
      m_index.resize(n);
    }
  }

  // key(i) must grow with distance(i) (the squared distance, or the
  // haversine term): the scan compares keys and takes the square root or the
  // arc tangent only of the four nearest samples.
  template <class Key, class Distance>
  IdwPicks Pick(int n, Key key, Distance distance);

 private:
  // The bubble passes themselves, on the distances in m_distance.
  IdwPicks Exact(int n, int k);

  std::vector<double> m_distance;
  std::vector<int> m_index;
};

template <class Key, class Distance>
IdwPicks NearestThree::Pick(int n, Key key, Distance distance) {
  IdwPicks picks;
  if (n <= 0) return picks;
  const int k = n < 3 ? n : 3;
  const int m = n < 4 ? n : 4;
  // The m smallest keys in ascending order.
  int best[4] = {0, 0, 0, 0};
  double bestKey[4] = {0, 0, 0, 0};
  int found = 0;
  for (int i = 0; i < n; ++i) {
    const double ki = key(i);
    if (found == m && !(ki < bestKey[m - 1])) continue;
    int at = found < m ? found++ : m - 1;
    while (at > 0 && ki < bestKey[at - 1]) {
      bestKey[at] = bestKey[at - 1];
      best[at] = best[at - 1];
      --at;
    }
    bestKey[at] = ki;
    best[at] = i;
  }
  double d[4] = {0, 0, 0, 0};
  bool distinct = found == m;
  for (int i = 0; i < found; ++i) {
    d[i] = distance(best[i]);
    if (!(d[i] == d[i])) distinct = false;  // NaN
    if (i > 0 && !(d[i - 1] < d[i])) distinct = false;
  }
  if (!distinct) {
    // Equal distances near the front: only the original passes know which
    // sample of a tie comes first.
    Reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) m_distance[static_cast<size_t>(i)] = distance(i);
    return Exact(n, k);
  }
  constexpr int p = 2;
  picks.count = k;
  for (int i = 0; i < k; ++i) {
    picks.index[i] = best[i];
    picks.weight[i] = std::pow(d[i] + 1e-10, -p);
    picks.weightSum += picks.weight[i];
  }
  return picks;
}

// A grid node, with what the distance to every sample needs of it.
struct NodePoint {
  double y = 0;
  double x = 0;
  GeoPoint geo;          // degrees only
  double unit[3] = {};   // degrees only: the node on the unit sphere
};

NodePoint MakeNode(double y, double x, bool projected);

// What one worker's searches reuse from node to node.
struct NearestScratch {
  struct Candidate {
    double key;
    int index;
  };
  std::vector<Candidate> candidates;
  NearestThree scan;
};

// The three nearest samples of a node, found through a uniform grid of
// cells over the samples instead of a scan of all of them, with exactly
// the picks (and the order among equal distances) of NearestThree::Pick
// over all samples with the document's distances.
//
// The search goes outward ring by ring around the node's cell and ranks the
// samples by a stand-in for the distance: the squared plane distance, or in
// degrees the squared chord between the points on the unit sphere (four
// times the haversine term, without a sine). It stops once no sample
// beyond the rings searched can come within the third-nearest distance,
// with margins far wider than the rounding of the stand-in; the few
// samples that are left get the exact distance, and among equal distances
// the later sample goes first, as the document's bubble passes have it.
// Samples or nodes the grid cannot bound safely (not finite, near a pole,
// spread over more than a quarter of the globe in longitude) are scanned
// in full instead.
class NearestIndex {
 public:
  // The coordinates are read while the index is built; it keeps what its
  // searches need of them.
  NearestIndex(std::span<const double> ys, std::span<const double> xs, bool projected);

  int size() const { return static_cast<int>(m_count); }
  IdwPicks Pick(const NodePoint& node, NearestScratch& scratch) const;

 private:
  IdwPicks Scan(const NodePoint& node, NearestScratch& scratch) const;
  double Distance(int index, const NodePoint& node) const;
  void Build(std::span<const double> ys, std::span<const double> xs);

  bool m_projected;
  size_t m_count = 0;
  // The arrays by sample or slot are taken from the system and given back
  // when the index goes (see BigVector).
  BigVector<double> m_y, m_x;  // by sample, projected only
  BigVector<GeoPoint> m_geo;   // by sample, degrees only
  bool m_indexed = false;
  double m_x0 = 0, m_y0 = 0;        // lower corner of the cells (data units)
  double m_cellX = 1, m_cellY = 1;  // cell size (data units)
  int m_nx = 1, m_ny = 1;
  double m_cosMin = 1;              // degrees: smallest cosine of a sample's latitude
  double m_lonMin = 0, m_lonMax = 0;
  BigVector<int> m_start;           // slots of cell c: m_start[c] .. m_start[c + 1]
  BigVector<int> m_sample;          // by slot
  BigVector<double> m_a, m_b, m_c;  // by slot: (y, x), or the unit vector
};

// What a predicted grid needs at each node: the logarithm of the station's
// distance and the inverse-distance picks of the samples around the node.
// Samples and nodes are plane coordinates in metres when projected, else
// degrees of latitude (y) and longitude (x).
class GridNodeSampler {
 public:
  struct Node {
    double logDistance = 0;
    IdwPicks picks;
  };

  // The sample coordinates are read while the sampler is made.
  GridNodeSampler(std::span<const double> ys, std::span<const double> xs, bool projected, double stationY,
                  double stationX);

  // Safe to call from several threads, each with its own scratch.
  Node At(const NodePoint& node, NearestScratch& scratch) const;
  Node At(double y, double x) { return At(MakeNode(y, x, m_projected), m_scratch); }

 private:
  bool m_projected;
  double m_stationY;
  double m_stationX;
  GeoPoint m_station;
  NearestIndex m_index;
  NearestScratch m_scratch;
};

}  // namespace propagation
