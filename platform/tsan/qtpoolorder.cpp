// Built into every program of a ThreadSanitizer build only.
//
// Qt's painting and image conversion share large pictures out to the global
// thread pool in pieces and wait for them on a QSemaphore. Qt is not built
// with the sanitizer, and the pool's own locks and the semaphore are futexes
// it cannot see: to it, every pixel a pool thread read or wrote looks
// unordered with what the painting thread does to that picture next (our
// CDC drawing into a window's surface once a paint event has blended it
// out, or into the next picture given the same memory), and the pool's own
// lists look raced between its threads. The pieces are run here, in order,
// by the thread that asked for them, as Qt itself does when that thread is
// one of the pool's: what the pieces compute is the same, and the
// sanitizer sees every access of ours in the order it happens.
//
// Our definition comes first for the dynamic linker, so QtGui's calls of
// QThreadPool::start (made across libraries) reach it; nothing of ours
// calls it.
#include <QThreadPool>

#include <functional>

void QThreadPool::start(std::function<void()> functionToRun, int priority) {
  (void)priority;
  if (functionToRun) functionToRun();
}
