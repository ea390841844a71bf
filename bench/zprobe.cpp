/*
 * Writes the 50,100-fix area survey's log to a temporary folder, then reads it, sorts it into
 * channels and averages every channel's local means, printing after each step how far the malloc
 * heap in use, the malloc arena, the resident set and the process's peak have grown since just
 * before the read, in KiB.
 */
#include <QCoreApplication>
#include <fstream>
#include <malloc.h>
long Heap() { auto m = mallinfo2(); return long((m.uordblks + m.hblkhd) / 1024); }
long Arena() { auto m = mallinfo2(); return long((m.arena + m.hblkhd) / 1024); }
#include "bench/simulated_survey.h"
// The second field of statm is the resident page count, taken here as 4 KiB pages.
long Rss() { std::ifstream f("/proc/self/statm"); long a, b; f >> a >> b; return b * 4; }
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir; size_t size=0;
  auto path = benchsurvey::WriteLog(dir, &size, benchsurvey::AreaScenario(50100));
  long h0 = Heap(), a0 = Arena(); long idle = Rss(), ipeak = benchsurvey::PeakKiB();
  auto doc = benchsurvey::ReadLog(path);
  std::printf("read: heap %ld arena %ld rss %ld peak %ld KB (idle %ld/%ld)\n", Heap()-h0, Arena()-a0, Rss()-idle, benchsurvey::PeakKiB()-ipeak, idle, ipeak);
  doc->SortData();
  std::printf("sort: heap %ld arena %ld rss %ld peak %ld\n", Heap()-h0, Arena()-a0, Rss()-idle, benchsurvey::PeakKiB()-ipeak);
  for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) doc->AverageLocalMeans(int(ap));
  std::printf("means: heap %ld arena %ld rss %ld peak %ld file %zu\n", Heap()-h0, Arena()-a0, Rss()-idle, benchsurvey::PeakKiB()-ipeak, size/1024);
}
