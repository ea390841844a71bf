// Reading a receiver log of more than a million channel samples, next to
// reading the same file's bytes into memory: how far the reader is from the
// disk's (cached) speed. Both report their speed as "MB=.../s".
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "tools/simulator/survey.h"

namespace {

// A drive of 25,000 fixes; after each, ten sweeps of two radios over four
// transmitters each: two million samples in about 8 MB.
const char* const kScenario = R"(
seed = 11
origin = 54.45, -2.05
start = 2006-07-14 09:00:00
speed = 2
duration = 24999
sweeps = 10
logger_log = no
[path]
point = 0, 0
point = 2000, 0
point = 2000, 2000
point = 0, 2000
point = 0, 0
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[receiver 1]
first = 480000
last = 496000
spacing = 1280
[transmitter A]
position = 200, 300
frequency = 2412
receiver = 0
[transmitter B]
position = 1800, 300
frequency = 2417
receiver = 0
[transmitter C]
position = 900, 1000
frequency = 2422
receiver = 0
[transmitter D]
position = 400, 1700
frequency = 2427
receiver = 0
[transmitter E]
position = 1700, 1600
frequency = 2437
receiver = 1
[transmitter F]
position = 1000, 100
frequency = 2442
receiver = 1
[transmitter G]
position = 100, 1000
frequency = 2447
receiver = 1
[transmitter H]
position = 1900, 1000
frequency = 2452
receiver = 1
)";

struct LogOnDisk {
  QTemporaryDir dir;
  std::string path;
  size_t size = 0;
  size_t samples = 0;

  LogOnDisk() {
    std::string error;
    const auto scenario = simulator::ParseScenario(kScenario, error);
    if (!scenario) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    const simulator::Survey survey = simulator::Simulate(*scenario);
    for (const auto& f : survey.receiverLog.fixes) samples += f.readings.size();
    path = dir.filePath("bench.MRX").toStdString();
    size = survey.receiverLog.bytes.size();
    platform::WriteWholeFile(path, survey.receiverLog.bytes);
  }
};

const LogOnDisk& Log() {
  static const LogOnDisk log;
  return log;
}

void SetThroughput(benchmark::State& state) {
  state.counters["MB"] =
      benchmark::Counter(static_cast<double>(Log().size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["samples"] = static_cast<double>(Log().samples);
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    platform::ReadWholeFile(Log().path, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetThroughput(state);
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

void BM_ReadReceiverLog(benchmark::State& state) {
  size_t points = 0;
  for (auto _ : state) {
    CPlenvarDoc doc;
    CFile file;
    file.Open(Log().path, CFile::modeRead | CFile::typeBinary);
    if (!doc.ReadReceiverLog(&file)) state.SkipWithError("the log was refused");
    points = doc.m_Points.size();
  }
  SetThroughput(state);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReadReceiverLog)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Log();  // simulate before timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
