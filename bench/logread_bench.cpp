// Reading a receiver log and a logger log of millions of channel samples,
// each next to a plain read() of the same page-cached file: how far the
// readers are from the disk's (cached) speed. Prints each reader's speed as
// the program reads (its pieces on every processor) and on one thread, the
// reference speed on the same file, and their ratios.
//
//   logread_bench              the readers beside read()
//   logread_bench --peak       the peak memory of a whole load beside the
//                              log's size, a fresh process per survey
//   logread_bench --profile [MRX|TVX]
//                              each reader alone, again and again, for a
//                              profiler
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "analyzer/document/logreading.h"
#include "analyzer/document/plenvardoc.h"
#include "bench/benchclock.h"
#include "bench/simulated_survey.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "tools/simulator/survey.h"

namespace {

// A drive of 25,000 fixes; after each, ten sweeps of two radios over four
// transmitters each: two million samples in about 8 MB. The data logger
// hears the same transmitters on two radios, ten rounds between fixes: two
// million single-sample messages.
const char* const kScenario = R"(
seed = 11
origin = 54.45, -2.05
start = 2006-07-14 09:00:00
speed = 2
duration = 24999
sweeps = 10
logger_rounds = 10
logger_log = yes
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
[logger 0]
start = 2412
step = 5
first = 1
last = 13
[logger 1]
start = 2412
step = 5
first = 1
last = 13
[transmitter A]
position = 200, 300
frequency = 2412
receiver = 0
logger = 0
[transmitter B]
position = 1800, 300
frequency = 2417
receiver = 0
logger = 0
[transmitter C]
position = 900, 1000
frequency = 2422
receiver = 0
logger = 0
[transmitter D]
position = 400, 1700
frequency = 2427
receiver = 0
logger = 0
[transmitter E]
position = 1700, 1600
frequency = 2437
receiver = 1
logger = 1
[transmitter F]
position = 1000, 100
frequency = 2442
receiver = 1
logger = 1
[transmitter G]
position = 100, 1000
frequency = 2447
receiver = 1
logger = 1
[transmitter H]
position = 1900, 1000
frequency = 2452
receiver = 1
logger = 1
)";

// Both logs of the simulated drive on disk.
struct LogsOnDisk {
  QTemporaryDir dir;
  std::string receiverPath, loggerPath;
  size_t receiverSize = 0, loggerSize = 0;
  size_t readings = 0;        // in the receiver log, before averaging
  size_t loggerReadings = 0;  // in the logger log

  LogsOnDisk() {
    std::string error;
    const auto scenario = simulator::ParseScenario(kScenario, error);
    if (!scenario) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    const simulator::Survey survey = simulator::Simulate(*scenario);
    for (const auto& f : survey.receiverLog.fixes) readings += f.readings.size();
    for (const auto& f : survey.loggerLog.fixes) loggerReadings += f.readings.size();
    receiverPath = dir.filePath("bench.MRX").toStdString();
    loggerPath = dir.filePath("bench.TVX").toStdString();
    receiverSize = survey.receiverLog.bytes.size();
    loggerSize = survey.loggerLog.bytes.size();
    platform::WriteWholeFile(receiverPath, survey.receiverLog.bytes);
    platform::WriteWholeFile(loggerPath, survey.loggerLog.bytes);
  }
};

// The least any reader of the format does: the bytes read into memory, each
// record found by its length, and each reading appended to its point as a
// channel sample (the point's list emptied at each fix).
size_t ReadAndAppend(const std::string& path, std::vector<uint8_t>& bytes, std::vector<CDssData>& point,
                     bool logger) {
  platform::ReadWholeFile(path, bytes);
  size_t appended = 0;
  size_t pos = 6;
  while (pos + 2 <= bytes.size()) {
    const size_t length = bytes[pos] | bytes[pos + 1] << 8;
    const uint8_t* record = bytes.data() + pos + 2;
    pos += 2 + length;
    if (length == 0 || pos > bytes.size()) continue;
    const uint8_t kind = record[0];
    if (logger ? (kind == 'F' || kind == 'S') : kind == 0) {
      point.clear();
    } else if (logger ? (kind == 'c' || kind == 'v' || kind == 'r' || kind == 's') : (kind == 2 || kind == 3)) {
      const size_t levels = logger ? 1 : length - 2;
      for (size_t i = 0; i < levels; ++i) {
        CDssData sample;
        sample.m_nChannel = static_cast<int16_t>(i);
        sample.m_nRssi = static_cast<int8_t>(record[logger ? 4 : 1 + i]);
        sample.m_dFreq = 2412;
        sample.m_nCount = 1;
        point.push_back(sample);
      }
      appended += levels;
    }
  }
  return appended;
}

size_t PlainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  struct stat st {};
  ::fstat(fd, &st);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(st.st_size)]);
  size_t done = 0;
  while (done < static_cast<size_t>(st.st_size)) {
    const ssize_t got = ::read(fd, buffer.get() + done, static_cast<size_t>(st.st_size) - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  return done;
}

using Reader = BOOL (CPlenvarDoc::*)(CFile*, std::string*, const LogReading*);

// Runs of each timing. A read of a few milliseconds on a shared machine is
// now and then slowed by half; the least of a few dozen runs, the one the
// rest of the machine disturbed least, is steady from one bench run to the
// next where the least of fifteen was not. The reference gets as many.
constexpr int kRuns = 60;

// The reader's best and median times on the log, with `reading` as it
// shares its work out; the points and samples it read.
struct ReaderTimes {
  double best = 0, median = 0;
};
ReaderTimes TimeReader(const char* name, const std::string& path, Reader read, const LogReading& reading,
                       size_t& points, size_t& samples) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    // The document is made and dropped outside the timing: only the read counts.
    CPlenvarDoc doc;
    CFile file;
    file.Open(path, CFile::modeRead | CFile::typeBinary);
    times.push_back(bench::WallSeconds([&] {
      if (!(doc.*read)(&file, nullptr, &reading)) {
        std::fprintf(stderr, "%s: the log was refused\n", name);
        std::abort();
      }
    }));
    points = doc.m_Points.size();
    samples = 0;
    for (const CDataPoint& p : doc.m_Points) samples += p.m_Samples.size();
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

void Compare(const char* name, const std::string& path, size_t size, Reader read) {
  std::vector<uint8_t> bytes;
  platform::ReadWholeFile(path, bytes);
  // The honest floor of any reader: the page-cached file read() into a
  // buffer of its own, as a reader must; a copy into a buffer that is
  // already in the cache would be several times faster than any reader
  // can be.
  const double reference = bench::BestWallSeconds(kRuns, [&] { PlainRead(path); });
  std::vector<CDssData> point;
  const double appending = bench::BestWallSeconds(kRuns, [&] { ReadAndAppend(path, bytes, point, read == &CPlenvarDoc::ReadLoggerLog); });
  size_t points = 0, samples = 0;
  const ReaderTimes ours = TimeReader(name, path, read, LogReading{}, points, samples);
  LogReading oneThread;
  oneThread.threads = 1;
  const double alone = TimeReader(name, path, read, oneThread, points, samples).best;
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("%-13s %5.1f MB, %zu points, %zu averaged samples: %7.1f MB/s (%.2f ms); read() of the cached file: %7.1f MB/s "
              "(%.2f ms); ratio %.3f (goal: 0.3 or more)\n",
              name, mb, points, samples, mb / ours.best, ours.best * 1e3, mb / reference, reference * 1e3,
              reference / ours.best);
  std::printf("%-13s best of %d reads on %u threads (as the program reads); their median %.2f ms; on one thread: %.2f ms, "
              "ratio %.3f\n",
              "", kRuns, std::max(1u, std::thread::hardware_concurrency()), ours.median * 1e3, alone * 1e3,
              reference / alone);
  std::printf("%-13s reading the bytes and appending each reading as a channel sample, nothing more, on one thread: "
              "%.2f ms, ratio %.3f\n",
              "", appending * 1e3, reference / appending);
}

// In a process of its own: the whole load of one log, printing on one line
// the process's peak before the load and after each of its steps, in KiB.
int LoadOne(const std::string& path) {
  const benchsurvey::LoadPeaks peaks = benchsurvey::LoadAndMeasure(path);
  std::printf("%ld %ld %ld %ld\n", peaks.idle, peaks.read, peaks.sorted, peaks.means);
  return 0;
}

// The peak memory of a whole load beside the log's size, for surveys of
// growing size, each loaded in a fresh process so that no peak carries over.
void PeakMemory() {
  std::printf("%-4s %8s   peak MB above the idle process after\n", "", "file MB");
  std::printf("%-4s %8s   %11s %11s %12s   %s\n", "", "", "read", "sort", "local means", "x file");
  for (const auto& [name, fixes] : {std::pair{"a1", 50100}, std::pair{"a4", 4 * 50100}}) {
    QTemporaryDir dir;
    size_t size = 0;
    const std::string path = benchsurvey::WriteLog(dir, &size, benchsurvey::AreaScenario(fixes));
    const std::vector<long> peaks = benchsurvey::NumbersOfFreshRun("--load-one", path, 4);
    if (peaks.size() != 4) std::abort();
    const long idle = peaks[0], read = peaks[1], sorted = peaks[2], peak = peaks[3];
    const double file = static_cast<double>(size) / 1e6;
    auto mb = [&](long kib) { return static_cast<double>(kib - idle) * 1024 / 1e6; };
    std::printf("%-4s %8.1f   %11.1f %11.1f %12.1f   %.2f\n", name, file, mb(read), mb(sorted), mb(peak),
                mb(peak) / file);
    std::fflush(stdout);
  }
  std::printf("a fresh process for each survey; goal: a whole load under 2 x the file\n");
}

// One reader (or both) again and again on its log, for a profiler: the
// simulation runs once, before, and the rest of the time is the readers'.
void Profile(const LogsOnDisk& logs, const std::string& which) {
  const bool receiver = which != "TVX", logger = which != "MRX";
  for (int round = 0; round < 400; ++round) {
    CPlenvarDoc doc;
    CFile file;
    if (receiver) {
      file.Open(logs.receiverPath, CFile::modeRead | CFile::typeBinary);
      if (!doc.ReadReceiverLog(&file, nullptr)) std::abort();
      file.Close();
    }
    if (logger) {
      file.Open(logs.loggerPath, CFile::modeRead | CFile::typeBinary);
      if (!doc.ReadLoggerLog(&file, nullptr)) std::abort();
      file.Close();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--load-one") return LoadOne(argv[2]);
  if (argc > 1 && std::string(argv[1]) == "--peak") {
    PeakMemory();
    return 0;
  }
  const LogsOnDisk logs;  // simulate before timing
  if (argc > 1 && std::string(argv[1]) == "--profile") {
    Profile(logs, argc > 2 ? argv[2] : "");
    return 0;
  }
  std::printf("%zu readings in the receiver log, %zu in the logger log\n", logs.readings, logs.loggerReadings);
  Compare("receiver log", logs.receiverPath, logs.receiverSize, &CPlenvarDoc::ReadReceiverLog);
  Compare("logger log", logs.loggerPath, logs.loggerSize, &CPlenvarDoc::ReadLoggerLog);
  return 0;
}
