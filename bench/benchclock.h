// Processor time of the calling thread, for benchmarks run on a machine
// that other work shares: waiting for a processor does not count. Work that
// spreads over threads is timed by the clock on the wall instead: the
// calling thread's time would leave out what the others do.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace bench {

inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Processor time of every thread of the process, for work that spreads over
// threads.
inline double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The wall clock in milliseconds.
inline double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds of one run of work on the wall clock.
inline double WallSeconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one run of work in this thread's processor time.
inline double CpuSeconds(const std::function<void()>& work) {
  const double start = ThreadCpuMs();
  work();
  return (ThreadCpuMs() - start) / 1e3;
}

// The least of `runs` timed runs, each returning its own seconds (so that
// a run can leave its setting up out): the one the rest of the machine
// disturbed least.
inline double BestOf(int runs, const std::function<double()>& timedRun) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) best = std::min(best, timedRun());
  return best;
}

// The least wall-clock seconds of `runs` runs of work.
inline double BestWallSeconds(int runs, const std::function<void()>& work) {
  return BestOf(runs, [&] { return WallSeconds(work); });
}

// The median of runs of work, in milliseconds by `nowMs`.
template <typename Now>
double MedianOf(int runs, const std::function<void()>& work, Now nowMs) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const double start = nowMs();
    work();
    times.push_back(nowMs() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median of runs of work, in milliseconds of this thread's time.
inline double MedianMs(int runs, const std::function<void()>& work) { return MedianOf(runs, work, ThreadCpuMs); }

// The median of runs of work, in milliseconds on the wall clock.
inline double MedianWallMs(int runs, const std::function<void()>& work) { return MedianOf(runs, work, WallMs); }

}  // namespace bench
