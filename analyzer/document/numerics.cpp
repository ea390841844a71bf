// The statistics, interpolation and error-function arithmetic of the
// analysis. The error-function routines are deliberately coarse rectangle
// sums: the reliability figures shown and stored were made with them, so
// they are reproduced exactly, constants included.

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"

namespace {

// Value i of a count-point Linspace from a to b. Erfc and InverseErf sum
// these on the fly instead of filling an array first; the doubles are the
// same either way.
inline double LinspaceAt(double a, double b, int i, int count) {
  return a + (b - a) * i / (count - 1);
}

// The first of count values that is a number (0 when none is): where the
// smallest or largest is looked for from. A value that is no number is
// neither, wherever it stands.
int FirstNumber(const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isnan(values[i])) return i;
  return 0;
}

}  // namespace

double MaxDouble(const double* values, int count) {
  if (count <= 0) return 0;
  const int first = FirstNumber(values, count);
  double largest = values[first];
  for (int i = first + 1; i < count; ++i)
    if (values[i] > largest) largest = values[i];
  return largest;
}

double CPlenvarDoc::MeanDouble(const double* values, int count) {
  if (count <= 0) return 0;
  double mean = 0;
  for (int i = 0; i < count; ++i) mean += values[i] / count;
  return mean;
}

int CPlenvarDoc::ArgMinDouble(const double* values, int count) {
  if (count <= 0) return -1;
  int best = FirstNumber(values, count);
  for (int i = best + 1; i < count; ++i)
    if (values[i] < values[best]) best = i;
  return best;
}

double CPlenvarDoc::StdDev(const double* values, int count) {
  if (count <= 1) return 0;
  const double mean = MeanDouble(values, count);
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += (values[i] - mean) * (values[i] - mean) / (count - 1);
  return std::sqrt(sum);
}

double CPlenvarDoc::LeastSquaresSlope(const double* y, const double* x, int count) {
  if (count <= 0) return 0;
  return propagation::SlopeAboutMeans(y, x, count, MeanDouble(y, count), MeanDouble(x, count));
}

void CPlenvarDoc::Linspace(double* out, double a, double b, int count) {
  if (count <= 0) return;
  if (count == 1) {
    out[0] = (a + b) / 2;
    return;
  }
  for (int i = 0; i < count; ++i) out[i] = LinspaceAt(a, b, i, count);
}

double CPlenvarDoc::InverseDistanceWeight(const double* distances, const double* values, int n,
                                          int k, int p) {
  if (n <= 0) return 0;
  k = std::clamp(k, 1, n);
  std::vector<double> d(distances, distances + n);
  std::vector<double> v(values, values + n);
  std::vector<double> weight(k);
  std::vector<double> picked(k);
  double weightSum = 0;
  for (int i = 0; i < k; ++i) {
    // One bubble pass carries the nearest distance still unsorted to the
    // end; among equal distances the later sample wins.
    for (int j = 1; j < n - i; ++j) {
      if (d[j] > d[j - 1]) {
        std::swap(d[j - 1], d[j]);
        std::swap(v[j - 1], v[j]);
      }
    }
    // Keeps a sample at distance 0 from an infinite weight.
    d[n - i - 1] += 1e-10;
    weight[i] = std::pow(d[n - i - 1], -p);
    picked[i] = v[n - i - 1];
    weightSum += weight[i];
  }
  double result = 0;
  for (int i = 0; i < k; ++i) result += picked[i] * (weight[i] / weightSum);
  return result;
}

double CPlenvarDoc::Erfc(double x) {
  const double a = std::sqrt(x * x);
  if (a == 0) return 1.0;
  // 0 for positive x and 2 for negative; written out so that an infinite
  // x (a fit without shadowing) gives the limit, not inf / inf.
  if (a >= 2.5) return x > 0 ? 0.0 : 2.0;
  constexpr int kPoints = 5000;
  double sum = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double t = LinspaceAt(0, a, i, kPoints);
    sum += std::exp(-t * t);
  }
  // x rather than a weights the sum, so a negative x gives 1 plus the
  // integral.
  // The error function takes pi as 3.1415926, a digit shorter than the
  // distances' value; the reliability figures stored with surveys were
  // computed with it.
  constexpr double kErfcPi = 3.1415926;
  return 1 - 2 * sum * (x / kPoints) / std::sqrt(kErfcPi);
}

double CPlenvarDoc::InverseErf(double y) {
  const double sign = y > 0 ? 1.0 : -1.0;
  const double a = sign * y;
  constexpr int kPoints = 10000;
  // 0.0005 is the routine's own step, not the spacing of the samples.
  const double target = std::sqrt(3.1416) * a / (2 * 0.0005);
  double sum = 0;
  double previousT = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double t = LinspaceAt(0, 5.0, i, kPoints);
    const double previousSum = sum;
    sum += std::exp(-t * t);
    if (target < sum && target > previousSum) {
      if (i == 0) return 0;
      return sign * (previousT + t) / 2;
    }
    previousT = t;
  }
  return 0;
}
