// How the steps of a load and of processing grow with the survey: "m"
// surveys walk the same square kilometre again and again (m4: four times
// the samples on the same streets), "a" surveys grow the area with the
// samples (a4: four times the samples on four times the area). For each
// survey the seconds of reading the receiver log, sorting it into channels
// (the site clustering included), the site clustering alone, every
// channel's local means and the processing of every channel (the station
// search, the no-signal fill, the fit and the grid, on up to eight
// threads), the whole pipeline (read, sort, local means and processing),
// and for each its growth over the survey a quarter of the size; at the
// end each step's growth from the smallest survey of a kind to its largest
// as a multiple of linear growth. The load's steps run on one thread and
// are timed in its processor time, so that waiting for a processor on a
// shared machine does not count; the processing, on the wall clock.
//
// The clustering runs inside the sort; it is timed apart by clustering
// every sorted channel's samples once more, on the same distances from the
// channel's corner as the sort uses. Its figure shows how it grows; the
// sort's figure and the total already hold it.
//
// The receiver reports only the channels it hears (readings below -95 dBm
// leave), so that on the larger areas the track passes where a channel is
// not heard and the no-signal fill has work.
//
//   scaling_bench [--load] [survey...]   default: m1 m4 m16 a1 a4 a16;
//                                        --load: the load's steps only,
//                                        no processing
//
// The default sizes are the goal's, and each stays well inside the build
// machine's 24 GB: a load of m16 or a16 peaks near 1.7 GB. Larger surveys,
// as m64 (about four times that), run by hand. The benchmarks are built
// with every build, continuous integration's included, and run only by
// hand: a Release build, on a quiet machine, since other work on its
// cores shifts the growth of the larger surveys most.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/plenvardoc.h"
#include "bench/benchclock.h"
#include "bench/simulated_survey.h"

namespace {

struct Steps {
  double read = 0, sort = 0, clustering = 0, means = 0, process = 0;
  size_t samples = 0, localMeans = 0, channels = 0;
  size_t working = 0;     // local means and no-signal points that the fits worked on
  double processCpu = 0;  // processor seconds of all threads: on a loaded machine the fairer figure
  double Total() const { return read + sort + means + process; }
};

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A survey's name, as m4 or a16.
std::string NameOf(char kind, int scale) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%d", kind, scale);
  return name;
}

std::string ScenarioOf(char kind, int scale) {
  constexpr int kFixes = 50100;  // a million channel samples at scale 1
  if (kind == 'm')
    return benchsurvey::Header(kFixes * scale) + benchsurvey::Streets(1000, 6 * scale) +
           benchsurvey::RadiosAndTransmitters(1000);
  return benchsurvey::AreaScenario(kFixes * scale);
}

// The site clustering of every sorted channel's samples, in seconds; the
// distances from the channel's corner are worked out before the clock
// starts.
double ClusteringSeconds(CPlenvarDoc& doc) {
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
  const double seconds = bench::CpuSeconds([&] {
    for (size_t c = 0; c < xs.size(); ++c)
      if (!xs[c].empty()) doc.ClusterPoints(xs[c].data(), ys[c].data(), static_cast<int>(xs[c].size()));
  });
  doc.m_Clusters.clear();
  return seconds;
}

Steps Run(char kind, int scale, bool process) {
  Steps s;
  QTemporaryDir dir;
  const std::string path = benchsurvey::WriteLog(dir, nullptr, ScenarioOf(kind, scale));
  // The load's steps at their best of three runs; the processing, which
  // runs for seconds on eight threads, once.
  std::unique_ptr<CPlenvarDoc> doc;
  s.read = s.sort = s.clustering = s.means = 1e30;
  for (int run = 0; run < 3; ++run) {
    s.read = std::min(s.read, bench::CpuSeconds([&] { doc = benchsurvey::ReadLog(path); }));
    benchsurvey::DropReadingsBelow(*doc, -95);
    s.sort = std::min(s.sort, bench::CpuSeconds([&] { doc->SortData(); }));
    s.clustering = std::min(s.clustering, ClusteringSeconds(*doc));
    s.means = std::min(s.means, bench::CpuSeconds([&] {
      for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) doc->AverageLocalMeans(static_cast<int>(ap));
    }));
  }
  std::vector<ChannelFitInput> inputs;
  for (const CAPInfo& ap : doc->m_ApList) {
    s.samples += ap.m_Data.size();
    s.localMeans += ap.m_LocalMeans.size();
    ChannelFitInput in;
    in.localMeans = ap.m_LocalMeans;
    in.sampleCount = ap.m_Data.size();
    in.freqMHz = ap.m_dFreq;
    inputs.push_back(std::move(in));
  }
  s.channels = inputs.size();
  const double cpuBefore = ProcessCpuSeconds();
  if (process)
    s.process = bench::WallSeconds([&] {
      FitChannels(inputs, doc->m_Track, doc->m_bProjected != 0, {},
                  [&](int, ChannelFit& fit, const std::vector<int>&) { s.working += static_cast<size_t>(fit.addedPoints); });
    });
  s.processCpu = ProcessCpuSeconds() - cpuBefore;
  s.working += s.localMeans;
  return s;
}

// For each kind, from its smallest survey to its largest: each step's
// growth as a multiple of linear growth (1.00 is linear, 1.30 the goal's
// limit). Linear is the survey's growth for the reading and the sorting,
// which walk every point of the log, and for the load and the whole
// pipeline; the samples' growth for the clustering and the local means,
// which see only the samples the receiver kept; the growth of the points
// the fits work on for the processing.
void PrintWholeGrowth(const std::map<std::string, Steps>& done, bool process) {
  for (const char kind : {'m', 'a'}) {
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
    const double survey = static_cast<double>(lastScale) / firstScale;
    const double samples = static_cast<double>(last->samples) / static_cast<double>(first->samples);
    auto over = [](double now, double before, double linear) { return before > 0 ? now / before / linear : 0.0; };
    std::printf("%s to %s, growth over linear (survey x%.0f, samples x%.1f): read %.2f, sort %.2f, "
                "clustering %.2f, local means %.2f, load %.2f",
                NameOf(kind, firstScale).c_str(), NameOf(kind, lastScale).c_str(), survey, samples,
                over(last->read, first->read, survey), over(last->sort, first->sort, survey),
                over(last->clustering, first->clustering, samples), over(last->means, first->means, samples),
                over(last->read + last->sort + last->means, first->read + first->sort + first->means, survey));
    if (process && first->working > 0 && first->process > 0) {
      const double points = static_cast<double>(last->working) / static_cast<double>(first->working);
      std::printf(", processing %.2f (points x%.1f), whole pipeline %.2f", over(last->process, first->process, points),
                  points, over(last->Total(), first->Total(), survey));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> surveys;
  bool process = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--load")
      process = false;
    else
      surveys.emplace_back(argv[i]);
  }
  if (surveys.empty()) surveys = {"m1", "m4", "m16", "a1", "a4", "a16"};

  std::map<std::string, Steps> done;
  std::printf("%-4s %9s %-6s %8s %9s  %-14s %-14s %-14s %-14s %-14s %-14s\n", "", "samples", "(x)", "channels",
              "means", "read s (x)", "sort s (x)", "clust s (x)", "means s (x)", "process s (x)", "total s (x)");
  for (const std::string& name : surveys) {
    const char kind = name.empty() ? 'm' : name[0];
    const int scale = std::atoi(name.c_str() + 1);
    if ((kind != 'm' && kind != 'a') || scale < 1) {
      std::fprintf(stderr, "%s: a survey is m or a with a scale, as m4 or a16\n", name.c_str());
      return 2;
    }
    const Steps s = Run(kind, scale, process);
    done[name] = s;
    // The growth over the survey a quarter of this one, where that ran.
    const auto smaller = done.find(NameOf(kind, scale / 4));
    auto cell = [&](double now, double before) {
      char text[32];
      if (scale % 4 == 0 && smaller != done.end() && before > 0)
        std::snprintf(text, sizeof text, "%.3f (%.1f)", now, now / before);
      else
        std::snprintf(text, sizeof text, "%.3f", now);
      return std::string(text);
    };
    const Steps b = smaller != done.end() ? smaller->second : Steps();
    char grown[16] = "";
    if (scale % 4 == 0 && smaller != done.end() && b.samples > 0)
      std::snprintf(grown, sizeof grown, "(%.1f)", static_cast<double>(s.samples) / static_cast<double>(b.samples));
    std::printf("%-4s %9zu %-6s %8zu %9zu  %-14s %-14s %-14s %-14s %-14s %-14s\n", name.c_str(), s.samples, grown,
                s.channels, s.localMeans, cell(s.read, b.read).c_str(), cell(s.sort, b.sort).c_str(),
                cell(s.clustering, b.clustering).c_str(), cell(s.means, b.means).c_str(),
                cell(s.process, b.process).c_str(), cell(s.Total(), b.Total()).c_str());
    if (process) {
      std::printf("     the fits worked on %zu local means and no-signal points", s.working);
      if (scale % 4 == 0 && b.working > 0)
        std::printf(" (x%.1f)", static_cast<double>(s.working) / static_cast<double>(b.working));
      std::printf("; processor time of the processing %.1f s", s.processCpu);
      if (scale % 4 == 0 && b.processCpu > 0) std::printf(" (x%.1f)", s.processCpu / b.processCpu);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  std::printf("(x): growth over the survey a quarter of the size. Linear growth is 4.0 for reading and\n"
              "sorting, which walk every point; that of the samples for the clustering and the local means\n"
              "(4.0 for m; less for a, where the larger area leaves more of it out of the transmitters'\n"
              "reach); for the processing that of the points the fits work on. Goal: within 1.3 x of linear\n");
  PrintWholeGrowth(done, process);
  return 0;
}
