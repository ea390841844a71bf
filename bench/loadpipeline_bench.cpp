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
#include "platform/binaryio.h"
#include "platform/file.h"
#include "tools/simulator/survey.h"

namespace {

// A walk of 50,100 fixes back and forth over a 1 km square, its streets
// 100 m apart, passed again and again, past twenty transmitters (ten per
// radio): one sample per channel and fix, a million in all.
std::string Scenario() {
  std::string text = R"(
seed = 17
origin = 54.45, -2.05
start = 2006-07-14 09:00:00
speed = 2
duration = 50099
sweeps = 2
logger_log = no
[path]
)";
  for (int lap = 0; lap < 6; ++lap)
    for (int street = 0; street <= 10; ++street) {
      const int north = street * 100;
      const bool east = street % 2 == 0;
      text += "point = " + std::to_string(east ? 0 : 1000) + ", " + std::to_string(north) + "\n";
      text += "point = " + std::to_string(east ? 1000 : 0) + ", " + std::to_string(north) + "\n";
    }
  text += R"(
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[receiver 1]
first = 480000
last = 496000
spacing = 1280
)";
  for (int t = 0; t < 20; ++t) {
    text += "[transmitter T" + std::to_string(t) + "]\n";
    text += "position = " + std::to_string(100 + (t % 5) * 200) + ", " + std::to_string(100 + (t / 5) * 250) +
            "\n";
    text += "frequency = " + std::to_string(2412 + 3 * t) + "\npower = -5\nslope = -25\n";
    text += "receiver = " + std::to_string(t % 2) + "\n";
  }
  return text;
}

// The points of the simulated project, read by the receiver log reader
// once for all benchmarks.
const CPlenvarDoc& Project() {
  static std::unique_ptr<CPlenvarDoc> project = [] {
    std::string error;
    const auto scenario = simulator::ParseScenario(Scenario(), error);
    if (!scenario) {
      std::fprintf(stderr, "scenario: %s\n", error.c_str());
      std::abort();
    }
    const simulator::Survey survey = simulator::Simulate(*scenario);
    QTemporaryDir dir;
    const std::string path = dir.filePath("project.MRX").toStdString();
    platform::WriteWholeFile(path, survey.receiverLog.bytes);
    auto doc = std::make_unique<CPlenvarDoc>();
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary) || !doc->ReadReceiverLog(&file)) {
      std::fprintf(stderr, "the simulated log does not read\n");
      std::abort();
    }
    CDataFile entry;
    entry.m_strTitle = "project.MRX";
    entry.m_bSelected = TRUE;
    doc->m_DataFiles.push_back(entry);
    return doc;
  }();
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
