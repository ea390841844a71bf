// How the steps of a load and of processing grow with the survey. Four
// kinds of survey, each at scales 1, 4, 16, ...:
//   m  walks the same square kilometre again and again (m4: four times the
//      samples on the same streets);
//   a  grows the area with the samples (a4: four times the samples on four
//      times the area), the receiver reporting only the channels it hears
//      well, so that channels are heard near their transmitters only;
//   w  the same growing area with every channel heard everywhere: twenty
//      channels, each spanning the whole area, in the receiver's log;
//   l  the survey of w in the data logger's log.
// For each survey: the seconds of reading the log, sorting it into channels
// (the site clustering included), the site clustering alone, every
// channel's local means and the processing of every channel (the station
// search, the no-signal fill, the fit and the grid), the load (read, sort,
// local means) and the whole pipeline, each on the wall clock and in the
// processor time of every thread of the process; beside each, its growth
// over the survey a quarter of the size as a multiple of the growth of the
// samples (1.00: it grows as the samples do; the goal is 1.30 at most).
// At the end each step's growth from the smallest survey of a kind to its
// largest, again as a multiple of the samples' growth.
//
// Beside the times (but for a, whose thinned survey is no log the program
// reads), the peak memory of a whole run through the program's own
// workers, in a fresh process: the load thread, the processing thread
// (every channel) and the coverage of the largest channel, each peak over
// the process's size before the load as a multiple of the log's size (the
// goal is under 2 at the end). Beside them, the memory the channels' fits
// could take together and where that came from: a quarter of the memory
// the process may still take, the machine's available memory ("machine")
// or less where its control group ("group") or its address-space or
// data-size limit ("limit") leaves less; a quarter of the survey's memory
// where none of them can be read ("survey"); or the budget given
// ("given"). Then the most fits that ran at once, the channel threads the
// processing started, and a digest of the fresh run's results (every
// channel's station, line and grid), the same for runs that give the same
// results bit for bit.
//
// The clustering runs inside the sort; it is timed apart by clustering
// every sorted channel's samples once more, on the same distances from the
// channel's corner as the sort uses. Its figure shows how it grows; the
// sort's figure and the total already hold it.
//
//   scaling_bench [--load] [--keep DIR] [--budget MIB] [survey...]
//       surveys: default m1 m4 m16 a1 a4 a16 w1 w4 w16 l1 l4 l16
//       --load: the load's steps only, no processing
//       --keep: the simulated logs are kept in DIR and taken from there by
//               later runs (the largest take minutes to simulate)
//       --budget: the fits take MIB mebibytes as their budget, as on a
//               machine with four times that available (the timed runs
//               and the peaks alike)
//
// Run inside a memory limit (a control group's, or ulimit -v / -d) it
// shows the budget the limit leaves, and whether processing finishes
// within it: a fresh run the limit ends leaves its peaks and digest "?".
//
// The default sizes are the goal's, and each stays well inside the build
// machine's 24 GB. Larger surveys, as m64, run by hand; so does this whole
// program, in a Release build on a quiet machine (other work on its cores
// shifts the wall clock of the larger surveys most; the processor time
// less). Simulating the logs of the largest surveys takes minutes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/loadthread.h"
#include "analyzer/document/plenvardoc.h"
#include "bench/benchclock.h"
#include "bench/simulated_survey.h"

namespace {

// Seconds on the wall clock and in processor time of the whole process.
struct Time {
  double wall = 1e30, cpu = 1e30;
};

// One run of work, kept when it beats the best so far (each clock on its
// own: the least the rest of the machine disturbed it).
void Keep(Time& best, const std::function<void()>& work) {
  const double wall = bench::WallMs(), cpu = bench::ProcessCpuMs();
  work();
  best.wall = std::min(best.wall, (bench::WallMs() - wall) / 1e3);
  best.cpu = std::min(best.cpu, (bench::ProcessCpuMs() - cpu) / 1e3);
}

Time Sum(std::initializer_list<Time> parts) {
  Time sum{0, 0};
  for (const Time& t : parts) {
    sum.wall += t.wall;
    sum.cpu += t.cpu;
  }
  return sum;
}

struct Steps {
  Time read, sort, clustering, means, process;
  size_t samples = 0, localMeans = 0, channels = 0;
  // Peak memory over the idle process as a multiple of the log's size,
  // after the load, the processing and the coverage; below 0 unknown.
  double loadPeak = -1, processPeak = -1, coveragePeak = -1;
  long digest = -1;  // of the fresh run's results; below 0 unknown
  FitRun fits;
  Time Load() const { return Sum({read, sort, means}); }
  Time Total() const { return Sum({read, sort, means, process}); }
};

// The steps in the order of the table's columns.
const std::vector<std::pair<const char*, std::function<Time(const Steps&)>>>& Columns() {
  static const std::vector<std::pair<const char*, std::function<Time(const Steps&)>>> columns = {
      {"read", [](const Steps& s) { return s.read; }},
      {"sort", [](const Steps& s) { return s.sort; }},
      {"clustering", [](const Steps& s) { return s.clustering; }},
      {"local means", [](const Steps& s) { return s.means; }},
      {"processing", [](const Steps& s) { return s.process; }},
      {"load", [](const Steps& s) { return s.Load(); }},
      {"total", [](const Steps& s) { return s.Total(); }},
  };
  return columns;
}

// A survey's name, as m4 or a16.
std::string NameOf(char kind, int scale) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%d", kind, scale);
  return name;
}

std::string ScenarioOf(char kind, int scale) {
  constexpr int kFixes = 50100;  // a million channel samples at scale 1
  switch (kind) {
    case 'm':
      return benchsurvey::Header(kFixes * scale) + benchsurvey::Streets(1000, 6 * scale) +
             benchsurvey::RadiosAndTransmitters(1000);
    case 'a':
      return benchsurvey::AreaScenario(kFixes * scale);
    default:
      return benchsurvey::WholeAreaScenario(kFixes * scale, kind == 'l');
  }
}

// The site clustering of every sorted channel's samples; the distances
// from the channel's corner are worked out before the clock starts.
void TimeClustering(CPlenvarDoc& doc, Time& best) {
  std::vector<std::vector<double>> xs(doc.m_ApList.size()), ys(doc.m_ApList.size());
  for (size_t c = 0; c < doc.m_ApList.size(); ++c) {
    const CAPInfo& ap = doc.m_ApList[c];
    const double lat0 = ap.m_geoOrigin.m_dLat, lon0 = ap.m_geoOrigin.m_dLon;
    for (const CData& d : ap.m_Data) {
      if (doc.m_bProjected) {
        xs[c].push_back(d.m_dLon);
        ys[c].push_back(d.m_dLat);
      } else {
        xs[c].push_back(CPlenvarDoc::GreatCircleDistance(lat0, lon0, lat0, d.m_dLon));
        ys[c].push_back(CPlenvarDoc::GreatCircleDistance(lat0, lon0, d.m_dLat, lon0));
      }
    }
  }
  Keep(best, [&] {
    for (size_t c = 0; c < xs.size(); ++c)
      if (!xs[c].empty()) doc.ClusterPoints(xs[c].data(), ys[c].data(), static_cast<int>(xs[c].size()));
  });
  doc.m_Clusters.clear();
}

// The survey's log: simulated into a temporary folder, or with a folder to
// keep the logs in, taken from there when an earlier run left it.
std::string LogOf(char kind, int scale, const std::string& keep, QTemporaryDir& dir) {
  if (keep.empty()) return benchsurvey::WriteLog(dir, nullptr, ScenarioOf(kind, scale));
  const std::string path = keep + "/" + NameOf(kind, scale) + (kind == 'l' ? ".TVX" : ".MRX");
  if (QFile::exists(QString::fromStdString(path))) return path;
  const std::string written = benchsurvey::WriteLog(dir, nullptr, ScenarioOf(kind, scale));
  QDir().mkpath(QString::fromStdString(keep));
  if (!QFile::copy(QString::fromStdString(written), QString::fromStdString(path))) return written;
  return path;
}

// The peaks of a whole run, in a fresh process (so that no earlier peak
// hides them), in KiB over the process's size before the load: the load
// thread on the log, the processing thread, then the coverage of the
// channel with the most local means alone, as the coverage thread computes
// it. Printed as five numbers: idle, load, processing, coverage, and a
// digest of the processing's results.
int MeasurePeaks(const std::string& path) {
  const long idle = benchsurvey::PeakKiB();
  CPlenvarDoc doc;
  CDataFile entry;
  entry.m_strPath = path;
  entry.m_strTitle = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  entry.m_bSelected = TRUE;
  doc.m_DataFiles.push_back(entry);
  if (LoadDataThread(&doc) != 0) {
    std::fprintf(stderr, "%s: the load thread refused the log\n", path.c_str());
    return 1;
  }
  const long load = benchsurvey::PeakKiB();
  ProcessChannelsThread(&doc);
  const long processed = benchsurvey::PeakKiB();
  // FNV-1a over every channel's fitted station, line and grid.
  uint64_t digest = 14695981039346656037ull;
  const auto mix = [&](const void* data, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) digest = (digest ^ static_cast<const unsigned char*>(data)[k]) * 1099511628211ull;
  };
  for (const CAPInfo& ap : doc.m_ApList) {
    const double values[] = {ap.m_geoBs.m_dLat, ap.m_geoBs.m_dLon, ap.m_dSlope,    ap.m_dIntercept,
                             ap.m_dShadowStd,  ap.m_dGridMax,    ap.m_dGridMin};
    mix(values, sizeof values);
    const int32_t shape[] = {ap.m_nGridRows, ap.m_nGridCols};
    mix(shape, sizeof shape);
    mix(ap.m_Grid.data(), ap.m_Grid.size() * sizeof(double));
  }

  CoverageGridInput input;
  input.projected = doc.m_bProjected != 0;
  input.origin = doc.m_DataOrigin;
  input.extent = doc.m_DataExtent;
  size_t largest = 0;
  for (size_t k = 1; k < doc.m_ApList.size(); ++k)
    if (doc.m_ApList[k].m_LocalMeans.size() > doc.m_ApList[largest].m_LocalMeans.size()) largest = k;
  if (!doc.m_ApList.empty()) input.channels.push_back(CoverageChannelOf(doc.m_ApList[largest]));
  CoverageGrids grids;
  ComputeCoverageGrids(input, grids, 0, nullptr, {});
  input.channels.clear();
  const long covered = benchsurvey::PeakKiB();
  std::printf("%ld %ld %ld %ld %ld\n", idle, load, processed, covered, static_cast<long>(digest >> 4));
  return 0;
}

// The peaks of MeasurePeaks for the log, as multiples of its size, the fits
// in the fresh process given the budget option (empty: none).
void Peaks(const std::string& path, const std::string& budget, Steps& s) {
  const std::vector<long> peaks = benchsurvey::NumbersOfFreshRun(budget + "--peaks", path, 5);
  const double bytes = static_cast<double>(QFileInfo(QString::fromStdString(path)).size());
  if (peaks.size() != 5 || bytes <= 0) return;
  auto ratio = [&](long kib) { return static_cast<double>(kib - peaks[0]) * 1024 / bytes; };
  s.loadPeak = ratio(peaks[1]);
  s.processPeak = ratio(peaks[2]);
  s.coveragePeak = ratio(peaks[3]);
  s.digest = peaks[4];
}

Steps Run(char kind, int scale, bool process, const std::string& keep, const std::string& budget) {
  Steps s;
  QTemporaryDir dir;
  const std::string path = LogOf(kind, scale, keep, dir);
  // The load's steps at their best of three runs; the processing, which
  // runs for seconds on eight threads, once.
  std::unique_ptr<CPlenvarDoc> doc;
  for (int run = 0; run < 3; ++run) {
    doc.reset();  // not two surveys at once, for runs inside a memory limit
    Keep(s.read, [&] { doc = benchsurvey::ReadLog(path); });
    if (kind == 'a') benchsurvey::DropReadingsBelow(*doc, -95);
    Keep(s.sort, [&] { doc->SortData(); });
    TimeClustering(*doc, s.clustering);
    Keep(s.means, [&] {
      for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) doc->AverageLocalMeans(static_cast<int>(ap));
    });
  }
  std::vector<ChannelFitInput> inputs;
  for (const CAPInfo& ap : doc->m_ApList) {
    s.samples += ap.m_Data.size();
    s.localMeans += ap.m_LocalMeans.size();
    inputs.push_back(ChannelFitInputOf(ap));
  }
  s.channels = inputs.size();
  if (process)
    Keep(s.process, [&] { s.fits = FitChannels(inputs, doc->m_Track, doc->m_bProjected != 0, {}, {}); });
  else
    s.process = Time{0, 0};
  inputs.clear();
  doc.reset();
  // The survey that drops its weak readings is no log the program reads.
  if (process && kind != 'a') Peaks(path, budget, s);
  return s;
}

const char* BudgetFromText(FitBudgetFrom from) {
  switch (from) {
    case FitBudgetFrom::Given:
      return "given";
    case FitBudgetFrom::Machine:
      return "machine";
    case FitBudgetFrom::ControlGroup:
      return "group";
    case FitBudgetFrom::Limit:
      return "limit";
    case FitBudgetFrom::Survey:
      return "survey";
  }
  return "?";
}

// t's growth from before as a multiple of the samples' growth; blank where
// there is nothing to compare.
std::string Growth(double now, double before, double samples) {
  char text[16] = "";
  if (before > 0 && samples > 0 && now > 0) std::snprintf(text, sizeof text, "%.2f", now / before / samples);
  return text;
}

void PrintRow(const std::string& name, const Steps& s, const Steps* smaller, bool process) {
  const double samples =
      smaller && smaller->samples > 0 ? static_cast<double>(s.samples) / static_cast<double>(smaller->samples) : 0;
  char grown[16] = "";
  if (samples > 0) std::snprintf(grown, sizeof grown, "(x%.1f)", samples);
  std::printf("%-4s %9zu %-7s %4zu %8zu", name.c_str(), s.samples, grown, s.channels, s.localMeans);
  for (const auto& [title, step] : Columns()) {
    if (!process && (std::string(title) == "processing" || std::string(title) == "total")) continue;
    const Time now = step(s);
    const Time before = smaller ? step(*smaller) : Time{0, 0};
    char cell[64];
    std::snprintf(cell, sizeof cell, "%.3f/%.3f (%s/%s)", now.wall, now.cpu,
                  Growth(now.wall, before.wall, samples).c_str(), Growth(now.cpu, before.cpu, samples).c_str());
    std::printf("  %-28s", cell);
  }
  if (process) {
    char peaks[48] = "?";
    if (s.coveragePeak >= 0)
      std::snprintf(peaks, sizeof peaks, "%.2f/%.2f/%.2f", s.loadPeak, s.processPeak, s.coveragePeak);
    char digest[24] = "?";
    if (s.digest >= 0) std::snprintf(digest, sizeof digest, "%015lx", static_cast<unsigned long>(s.digest));
    std::printf("  %-45s  %7.0f %-7s %4d/%-3u %s", peaks, static_cast<double>(s.fits.budget) / (1 << 20),
                BudgetFromText(s.fits.from), s.fits.mostAtOnce, s.fits.threads, digest);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// For each kind, from its smallest survey to its largest: each step's
// growth as a multiple of the samples' growth, wall clock / processor time.
void PrintWholeGrowth(const std::map<std::string, Steps>& done, bool process) {
  for (const char kind : {'m', 'a', 'w', 'l'}) {
    const Steps* first = nullptr;
    const Steps* last = nullptr;
    int firstScale = 0, lastScale = 0;
    for (int scale = 1; scale <= 1 << 20; scale *= 4) {
      const auto it = done.find(NameOf(kind, scale));
      if (it == done.end()) continue;
      if (!first) {
        first = &it->second;
        firstScale = scale;
      }
      last = &it->second;
      lastScale = scale;
    }
    if (!first || first == last || first->samples == 0) continue;
    const double samples = static_cast<double>(last->samples) / static_cast<double>(first->samples);
    std::printf("%s to %s (samples x%.1f), growth over the samples' (wall/processor):",
                NameOf(kind, firstScale).c_str(), NameOf(kind, lastScale).c_str(), samples);
    for (const auto& [title, step] : Columns()) {
      if (!process && (std::string(title) == "processing" || std::string(title) == "total")) continue;
      std::printf(" %s %s/%s", title, Growth(step(*last).wall, step(*first).wall, samples).c_str(),
                  Growth(step(*last).cpu, step(*first).cpu, samples).c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> surveys;
  bool process = true;
  std::string keep, budget;  // budget: the option for the fresh processes
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--load") {
      process = false;
    } else if (std::string(argv[i]) == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (std::string(argv[i]) == "--budget" && i + 1 < argc) {
      const long mib = std::atol(argv[++i]);
      if (mib < 1) {
        std::fprintf(stderr, "--budget takes mebibytes, 1 or more\n");
        return 2;
      }
      SetFitMemoryBudget(static_cast<size_t>(mib) << 20);
      // Appended piece by piece, as GCC 12 warns of a literal + string chain.
      budget = "--budget ";
      budget += std::to_string(mib);
      budget += ' ';
    } else if (std::string(argv[i]) == "--peaks" && i + 1 < argc) {
      return MeasurePeaks(argv[i + 1]);
    } else {
      surveys.emplace_back(argv[i]);
    }
  }
  if (surveys.empty()) surveys = {"m1", "m4", "m16", "a1", "a4", "a16", "w1", "w4", "w16", "l1", "l4", "l16"};

  std::map<std::string, Steps> done;
  std::printf("Each step: wall s/processor s (growth over the survey a quarter of the size, as a multiple of\n"
              "the samples' growth: wall/processor)\n");
  std::printf("%-4s %9s %-7s %4s %8s", "", "samples", "(x)", "chan", "means");
  for (const auto& [title, step] : Columns()) {
    if (!process && (std::string(title) == "processing" || std::string(title) == "total")) continue;
    std::printf("  %-28s", title);
  }
  if (process)
    std::printf("  peak memory (x log: load/processing/coverage)  fit budget MiB and from, most fits at once/threads,"
                " results digest");
  std::printf("\n");
  for (const std::string& name : surveys) {
    const char kind = name.empty() ? 'm' : name[0];
    const int scale = std::atoi(name.c_str() + 1);
    if ((kind != 'm' && kind != 'a' && kind != 'w' && kind != 'l') || scale < 1) {
      std::fprintf(stderr, "%s: a survey is m, a, w or l with a scale, as m4 or w16\n", name.c_str());
      return 2;
    }
    const Steps s = Run(kind, scale, process, keep, budget);
    done[name] = s;
    const auto smaller = scale % 4 == 0 ? done.find(NameOf(kind, scale / 4)) : done.end();
    PrintRow(name, s, smaller != done.end() ? &smaller->second : nullptr, process);
  }
  PrintWholeGrowth(done, process);
  return 0;
}
