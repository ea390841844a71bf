// Contour lines and bands of a full-size coverage grid (400 x 400 nodes) for
// the ten levels that a coverage run traces per metric.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analyzer/document/contour.h"

namespace {

constexpr int kSize = 400;

struct Field {
  std::vector<double> grid;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> levels;
};

// Path loss from two stations with a ripple of shadowing: a field shaped like
// a real coverage grid, mostly below the top levels and above the bottom ones.
const Field& CoverageField() {
  static const Field field = [] {
    Field f;
    for (int k = 0; k < kSize; ++k) {
      f.x.push_back(k * 5.0);
      f.y.push_back(k * 5.0);
    }
    f.grid.resize(static_cast<size_t>(kSize) * kSize);
    for (int i = 0; i < kSize; ++i) {
      for (int j = 0; j < kSize; ++j) {
        const double d1 = std::hypot(f.x[i] - 600, f.y[j] - 700) + 1;
        const double d2 = std::hypot(f.x[i] - 1500, f.y[j] - 1300) + 1;
        const double p = std::max(-30 - 35 * std::log10(d1), -40 - 30 * std::log10(d2));
        f.grid[static_cast<size_t>(i) * kSize + j] =
            p + 3 * std::sin(f.x[i] / 37) * std::cos(f.y[j] / 53);
      }
    }
    for (int k = 0; k < 10; ++k) f.levels.push_back(-130 + k * 8.0);
    return f;
  }();
  return field;
}

void BM_ContourLines(benchmark::State& state) {
  const Field& f = CoverageField();
  std::vector<CData_Contour> segments;
  std::vector<CData_Pos> runs;
  for (auto _ : state) {
    segments.clear();
    runs.clear();
    for (double z : f.levels)
      TraceContourLines(f.grid, kSize, kSize, f.x, f.y, z, {}, segments, runs);
    benchmark::DoNotOptimize(segments.data());
  }
  state.counters["segments"] = static_cast<double>(segments.size());
}
BENCHMARK(BM_ContourLines)->Unit(benchmark::kMillisecond);

void BM_ContourBands(benchmark::State& state) {
  const Field& f = CoverageField();
  std::vector<CData_Area> polygons;
  std::vector<CData_Pos> runs;
  for (auto _ : state) {
    polygons.clear();
    runs.clear();
    for (double z : f.levels)
      FillContourBands(f.grid, kSize, kSize, f.x, f.y, z, {}, polygons, runs);
    benchmark::DoNotOptimize(polygons.data());
  }
  state.counters["polygons"] = static_cast<double>(polygons.size());
}
BENCHMARK(BM_ContourBands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
