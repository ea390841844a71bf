// The analysis side of a load: sorting a project's points into channels
// (with the track merge and the site clustering) and the local means of
// every channel, for a simulated project of a million channel samples on
// twenty channels, for a quarter of it and for the walk done four times,
// next to one plain pass that sorts the same samples into per-channel
// lists. Also the peak memory of a whole load (read, sort, local means)
// against the size of the file.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "analyzer/document/plenvardoc.h"
#include "bench/benchclock.h"
#include "bench/simulated_survey.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "tools/simulator/survey.h"

namespace {

// The simulated project's receiver log.
struct LogOnDisk {
  QTemporaryDir dir;
  size_t size = 0;
  std::string path = benchsurvey::WriteLog(dir, &size);
};

// A document holding the first share of the project's points as one file;
// a share above 1 walks the survey again (the same points once more).
std::unique_ptr<CPlenvarDoc> Share(const CPlenvarDoc& project, double share, int64_t& samples) {
  auto doc = std::make_unique<CPlenvarDoc>();
  doc->m_DataFiles = project.m_DataFiles;
  const auto count = static_cast<size_t>(static_cast<double>(project.m_Points.size()) * share);
  doc->m_Points.reserve(count);
  for (size_t k = 0; k < count; ++k) doc->m_Points.push_back(project.m_Points[k % project.m_Points.size()]);
  doc->m_PointCountPerFile = {static_cast<int32_t>(count)};
  samples = 0;
  for (const CDataPoint& p : doc->m_Points) samples += p.m_Header.m_nSamples;
  return doc;
}

// The floor: every sample copied once into its channel's list, channels
// found by frequency as sorting finds them.
size_t OnePassSort(const CPlenvarDoc& doc) {
  std::vector<double> freqs;
  std::vector<std::vector<CData>> lists;
  for (const CDataPoint& p : doc.m_Points)
    for (const CDssData& s : p.m_Samples) {
      size_t c = 0;
      while (c < freqs.size() && std::fabs(freqs[c] - s.m_dFreq) >= 0.00001) ++c;
      if (c == freqs.size()) {
        freqs.push_back(s.m_dFreq);
        lists.emplace_back();
      }
      CData d;
      d.m_dLat = p.m_Header.m_dLat;
      d.m_dLon = p.m_Header.m_dLon;
      d.m_dValue = s.m_nRssi;
      d.m_nCount = s.m_nCount;
      lists[c].push_back(d);
    }
  return lists.size();
}

void Timing(const CPlenvarDoc& project, double share) {
  double sort = 1e30, means = 1e30, reference = 1e30;
  int64_t samples = 0;
  size_t channels = 0, localMeans = 0;
  for (int run = 0; run < 5; ++run) {
    std::unique_ptr<CPlenvarDoc> doc = Share(project, share, samples);
    reference = std::min(reference, bench::WallSeconds([&] { channels = OnePassSort(*doc); }));
    sort = std::min(sort, bench::WallSeconds([&] { doc->SortData(); }));
    means = std::min(means, bench::WallSeconds([&] {
                       localMeans = 0;
                       for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) {
                         doc->AverageLocalMeans(static_cast<int>(ap));
                         localMeans += doc->m_ApList[ap].m_LocalMeans.size();
                       }
                     }));
  }
  std::printf("%8lld samples, %zu channels, %zu local means: sort %.3f s + local means %.3f s = %.3f s; "
              "one-pass sort %.3f s; ratio %.1f (goal: under 0.15 s for 1M samples)\n",
              static_cast<long long>(samples), channels, localMeans, sort, means, sort + means, reference,
              (sort + means) / reference);
}

// Run in a fresh process, so that the simulation's memory is not counted.
int MeasureLoad(const std::string& path) {
  const benchsurvey::LoadPeaks peaks = benchsurvey::LoadAndMeasure(path);
  std::printf("%ld\n", peaks.means - peaks.idle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--load") return MeasureLoad(argv[2]);

  const LogOnDisk log;
  const std::unique_ptr<CPlenvarDoc> project = benchsurvey::ReadLog(log.path);
  Timing(*project, 0.25);
  Timing(*project, 1);
  Timing(*project, 4);

  const std::vector<long> peak = benchsurvey::NumbersOfFreshRun("--load", log.path, 1);
  const long kilobytes = peak.empty() ? -1 : peak[0];
  const double fileMb = static_cast<double>(log.size) / 1e6;
  std::printf("whole load of the %.1f MB file: peak memory %.1f MB; %.1f x the file (goal: under 2)\n", fileMb,
              static_cast<double>(kilobytes) * 1024 / 1e6, static_cast<double>(kilobytes) * 1024 / 1e6 / fileMb);
  return 0;
}
