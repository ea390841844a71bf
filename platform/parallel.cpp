#include "platform/parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

// Threads waiting for work; never stopped: they wait, costing nothing,
// until the process ends.
class KeptThreads {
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
    {
      std::lock_guard lock(m_mutex);
      m_piece = &piece;
      m_pieces = pieces;
      m_next.store(0);
      m_working = helpers;
      m_wanted = helpers;
      ++m_round;
    }
    m_wake.notify_all();
    Take();
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return m_working == 0; });
    m_piece = nullptr;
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
      // a thread that looks for the next round a little while before it
      // sleeps is there at once.
      const auto until = std::chrono::steady_clock::now() + kLookout;
      while (m_round.load() == seen && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_round != seen && m_wanted > 0; });
        seen = m_round;
        --m_wanted;
      }
      Take();
      std::lock_guard lock(m_mutex);
      if (--m_working == 0) m_finished.notify_one();
    }
  }

  std::mutex m_busy;  // held by the running call
  std::mutex m_mutex;
  std::condition_variable m_wake, m_finished;
  unsigned m_threads = 0;
  const std::function<void(unsigned)>* m_piece = nullptr;
  unsigned m_pieces = 0;
  std::atomic<unsigned> m_next{0};
  unsigned m_working = 0;  // helpers still at this round's pieces
  unsigned m_wanted = 0;   // helpers yet to join this round
  std::atomic<unsigned> m_round{0};  // changed under m_mutex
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

}  // namespace platform
