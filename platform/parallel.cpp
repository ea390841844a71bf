#include "platform/parallel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

// Threads waiting for work; never stopped: they wait, costing nothing,
// until the process ends.
class KeptThreads {
  using Clock = std::chrono::steady_clock;

 public:
  static KeptThreads& Shared() {
    static KeptThreads* const threads = new KeptThreads;  // outlives every static
    return *threads;
  }

  // False when another call has the threads.
  bool Run(unsigned pieces, const std::function<void(unsigned)>& piece) {
    std::unique_lock busy(m_busy, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    // The caller takes pieces as well: one thread fewer than the pieces and
    // than the processors, so that none waits for a processor. When no more
    // threads can be started, those there are do the work.
    const unsigned wanted = std::min<unsigned>(pieces - 1, std::max(2u, std::thread::hardware_concurrency()) - 1);
    try {
      for (; m_threads < wanted; ++m_threads) std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
    }
    const unsigned helpers = std::min(wanted, m_threads);
    m_piece = &piece;
    m_pieces = pieces;
    m_next.store(0);
    m_working.store(helpers);
    m_wanted.store(helpers);
    m_running.store(true);
    // The helpers join without a lock: none waits for another to let go of
    // one before it starts.
    m_round.fetch_add(1);
    m_round.notify_all();
    Take();
    for (unsigned left = m_working.load(); left != 0; left = m_working.load()) m_working.wait(left);
    m_piece = nullptr;
    m_ended.store(Clock::now().time_since_epoch().count());
    m_running.store(false);
    return true;
  }

 private:
  // Takes pieces until none is left.
  void Take() {
    for (unsigned k = m_next.fetch_add(1); k < m_pieces; k = m_next.fetch_add(1)) (*m_piece)(k);
  }

  void Serve() {
    unsigned seen = 0;
    while (true) {
      // Work comes in rounds close together (a file framed, then decoded):
      // a thread that looks for the next round until a little while after
      // the last one ended, however early its own share was done, is there
      // at once.
      const auto lookingUntil = [&] { return Clock::time_point(Clock::duration(m_ended.load())) + kLookout; };
      while (m_round.load() == seen && (m_running.load() || Clock::now() < lookingUntil())) std::this_thread::yield();
      m_round.wait(seen);
      seen = m_round.load();
      // A round wants as many helpers as it has pieces beyond the caller's;
      // one that has them all goes on without this thread.
      unsigned joining = m_wanted.load();
      while (joining != 0 && !m_wanted.compare_exchange_weak(joining, joining - 1)) {
      }
      if (joining == 0) continue;
      Take();
      if (m_working.fetch_sub(1) == 1) m_working.notify_one();
    }
  }

  std::mutex m_busy;  // held by the running call
  unsigned m_threads = 0;
  // The round's work, set before the round starts: a helper reads it only
  // after it has seen the round and joined it.
  const std::function<void(unsigned)>* m_piece = nullptr;
  unsigned m_pieces = 0;
  std::atomic<unsigned> m_next{0};
  std::atomic<unsigned> m_working{0};  // helpers still at this round's pieces
  std::atomic<unsigned> m_wanted{0};   // helpers yet to join this round
  std::atomic<unsigned> m_round{0};
  // Whether a round is on, and when the last one ended (in Clock ticks).
  std::atomic<bool> m_running{false};
  std::atomic<Clock::rep> m_ended{0};
  static constexpr std::chrono::microseconds kLookout{200};
};

}  // namespace

void RunPiecesOnKeptThreads(unsigned pieces, const std::function<void(unsigned)>& piece) {
  if (pieces <= 1) {
    if (pieces == 1) piece(0);
    return;
  }
  if (!KeptThreads::Shared().Run(pieces, piece)) {
    for (unsigned k = 0; k < pieces; ++k) piece(k);
  }
}

size_t AvailableMemoryBytes(const char* meminfo) {
  std::FILE* file = std::fopen(meminfo, "r");
  if (!file) return 0;
  size_t bytes = 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      bytes = static_cast<size_t>(kib) * 1024;
      break;
    }
  std::fclose(file);
  return bytes;
}

}  // namespace platform
