// The analysis side of a load: sorting a project's points into channels
// (with the track merge and the site clustering) and the local means of
// every channel, for a simulated project of a million channel samples on
// twenty channels, and for a quarter of it. The two sizes show how each
// stage grows; items are channel samples, so items_per_second is the
// throughput.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "analyzer/document/plenvardoc.h"
#include "bench/simulated_survey.h"

namespace {

// The points of the simulated project, read once for all benchmarks.
const CPlenvarDoc& Project() {
  static std::unique_ptr<CPlenvarDoc> project = benchsurvey::ReadProject();
  return *project;
}

// A document holding the first share of the project's points as one file.
std::unique_ptr<CPlenvarDoc> Share(double share, int64_t& samples) {
  const CPlenvarDoc& project = Project();
  auto doc = std::make_unique<CPlenvarDoc>();
  doc->m_DataFiles = project.m_DataFiles;
  const auto count = static_cast<size_t>(static_cast<double>(project.m_Points.size()) * share);
  doc->m_Points.assign(project.m_Points.begin(),
                       project.m_Points.begin() + static_cast<std::ptrdiff_t>(count));
  doc->m_PointCountPerFile = {static_cast<int32_t>(count)};
  samples = 0;
  for (const CDataPoint& p : doc->m_Points) samples += p.m_Header.m_nSamples;
  return doc;
}

double ShareOf(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 4; }

void BM_SortData(benchmark::State& state) {
  int64_t samples = 0;
  size_t channels = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CPlenvarDoc> doc = Share(ShareOf(state), samples);
    state.ResumeTiming();
    doc->SortData();
    channels = doc->m_ApList.size();
    benchmark::DoNotOptimize(doc->m_Track.data());
  }
  state.SetItemsProcessed(state.iterations() * samples);
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["channels"] = static_cast<double>(channels);
}

void BM_LocalMeans(benchmark::State& state) {
  int64_t samples = 0;
  std::unique_ptr<CPlenvarDoc> doc = Share(ShareOf(state), samples);
  doc->SortData();
  size_t means = 0;
  for (auto _ : state) {
    means = 0;
    for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) {
      doc->AverageLocalMeans(static_cast<int>(ap));
      means += doc->m_ApList[ap].m_LocalMeans.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * samples);
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["local_means"] = static_cast<double>(means);
}

// Quarter and whole project.
BENCHMARK(BM_SortData)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalMeans)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
