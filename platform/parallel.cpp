#include "platform/parallel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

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
    // One thread fewer than pieces: the caller takes pieces as well.
    const unsigned helpers = std::min<unsigned>(pieces - 1, std::max(1u, std::thread::hardware_concurrency()));
    for (; m_threads < helpers; ++m_threads) std::thread([this] { Serve(); }).detach();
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
  unsigned m_round = 0;
};

}  // namespace

void RunPiecesOnKeptThreads(unsigned pieces, const std::function<void(unsigned)>& piece) {
  if (pieces <= 1) {
    if (pieces == 1) piece(0);
    return;
  }
  if (!KeptThreads::Shared().Run(pieces, piece)) RunPieces(pieces, piece);
}

}  // namespace platform
