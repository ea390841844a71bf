#include "platform/thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QtGlobal>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

struct CWinThread::State {
  mutable std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  UINT exitCode = 0;
  std::exception_ptr exception;
  // The thread itself, joined once its function has returned: a join waits
  // for the thread's own clean-up (Qt's per-thread data among it), so that
  // nothing of a joined worker still runs while the program shuts down.
  std::mutex reapMutex;
  std::thread thread;

  ~State() {
    if (thread.joinable()) thread.detach();  // never joined: let it end alone
  }
  void Reap() {
    std::lock_guard lock(reapMutex);
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
};

CWinThread::CWinThread(std::shared_ptr<State> state) : m_state(std::move(state)) {}

CWinThread::~CWinThread() = default;

bool CWinThread::IsFinished() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->finished;
}

UINT CWinThread::GetExitCode() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->exitCode;
}

std::exception_ptr CWinThread::GetException() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->exception;
}

bool CWinThread::Join(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  const auto reaped = [this](bool finished) {
    if (finished) m_state->Reap();
    return finished;
  };
  if (!platform::IsGuiThread() || !QCoreApplication::instance()) {
    bool finished;
    {
      std::unique_lock lock(m_state->mutex);
      if (timeoutMs < 0) {
        m_state->done.wait(lock, [&] { return m_state->finished; });
        finished = true;
      } else {
        finished = m_state->done.wait_until(lock, deadline, [&] { return m_state->finished; });
      }
    }
    return reaped(finished);
  }
  // The GUI thread keeps serving the worker's blocking calls while it waits.
  for (;;) {
    bool finished;
    {
      std::unique_lock lock(m_state->mutex);
      finished = m_state->done.wait_for(lock, std::chrono::milliseconds(2), [&] { return m_state->finished; });
    }
    if (finished) return reaped(true);
    // Serve pending calls before giving up, so that even a short timeout
    // moves a worker on that waits for the GUI thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (timeoutMs >= 0 && Clock::now() >= deadline) return reaped(IsFinished());
  }
}

namespace platform {
namespace {
void PrepareGuiCalls();
}  // namespace
}  // namespace platform

std::shared_ptr<CWinThread> AfxBeginThread(std::function<UINT()> fn) {
  platform::PrepareGuiCalls();
  auto state = std::make_shared<CWinThread::State>();
  std::shared_ptr<CWinThread> handle(new CWinThread(state));
  state->thread = std::thread([state, fn = std::move(fn)] {
    UINT code = 0;
    std::exception_ptr error;
    try {
      code = fn();
    } catch (...) {
      code = 0xFFFFFFFF;
      error = std::current_exception();
    }
    std::lock_guard lock(state->mutex);
    state->exitCode = code;
    state->exception = error;
    state->finished = true;
    state->done.notify_all();
  });
  return handle;
}

std::shared_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC fn, void* param) {
  return AfxBeginThread(std::function<UINT()>([fn, param] { return fn(param); }));
}

namespace platform {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

namespace {

// Workers' calls to the GUI thread wait in a queue of our own, under a
// std::mutex, and an eventfd wakes the GUI thread's event loop to run them.
// Qt's posted events would carry them as well, but Qt locks its event
// queue with futexes the thread sanitizer cannot see, so every call, and
// the queue's own memory, would look raced between the threads.
struct GuiCalls {
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  bool ready = false;  // a notifier on the GUI thread drains the queue
  int wake = -1;

  // Runs every waiting call, in order; on the GUI thread.
  void Drain() {
    uint64_t count = 0;
    while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(mutex);
        if (calls.empty()) return;
        call = std::move(calls.front());
        calls.pop_front();
      }
      call();
    }
  }

  // False when no notifier drains the queue: the caller goes Qt's way.
  bool Push(std::function<void()> call) {
    {
      std::lock_guard lock(mutex);
      if (!ready) return false;
      calls.push_back(std::move(call));
    }
    const uint64_t one = 1;
    while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    return true;
  }
};

GuiCalls& Calls() {
  static GuiCalls calls;
  return calls;
}

// The notifier belongs to the application, made on the GUI thread as the
// application starts (or, should this code join a running one, when a
// worker is started there); it goes with the application.
void PrepareGuiCalls() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an event loop to watch it the notifier would never fire.
  if (app == nullptr || !IsGuiThread() || QAbstractEventDispatcher::instance() == nullptr) return;
  GuiCalls& queue = Calls();
  {
    std::lock_guard lock(queue.mutex);
    if (queue.ready) return;
  }
  if (queue.wake < 0) queue.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (queue.wake < 0) return;
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(queue.wake), QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&queue] { queue.Drain(); });
  QObject::connect(notifier, &QObject::destroyed, [&queue] {
    std::lock_guard lock(queue.mutex);
    queue.ready = false;
  });
  std::lock_guard lock(queue.mutex);
  queue.ready = true;
}

Q_COREAPP_STARTUP_FUNCTION(PrepareGuiCalls)

// Without a notifier (before the application, or after it) a call goes by
// Qt's posted events. Qt carries a call to the GUI thread under its own locks, which the thread
// sanitizer cannot see; without a word here it would take every closure
// for a race. The hand-over is stated once more in terms it can see: a
// closure's last member releases when it is made or moved (so after every
// other member is written), the GUI thread acquires before it reads the
// closure and releases when it is done with it, and whichever thread
// destroys the closure (Qt may leave that to the poster) acquires first, as
// the last member is destroyed first.
class HandOver {
 public:
  HandOver() noexcept { Release(); }
  HandOver(const HandOver&) noexcept { Release(); }
  HandOver(HandOver&&) noexcept { Release(); }
  ~HandOver() { Acquire(); }
  HandOver& operator=(const HandOver&) = delete;
  static void Release() { s_counter.fetch_add(1, std::memory_order_release); }
  static void Acquire() { (void)s_counter.load(std::memory_order_acquire); }

 private:
  static inline std::atomic<uint64_t> s_counter{0};
};

// A call the worker waits for; what it carries lives on the worker's stack.
struct BlockingCall {
  const std::function<void()>* fn;
  std::exception_ptr* error;
  HandOver handOver;  // last

  void operator()() const {
    HandOver::Acquire();
    try {
      (*fn)();
    } catch (...) {
      *error = std::current_exception();
    }
    HandOver::Release();
  }
};

// A call nobody waits for; it carries the function itself.
struct PostedCall {
  std::function<void()> fn;
  HandOver handOver;  // last

  void operator()() const {
    HandOver::Acquire();
    // An exception must not unwind through the event loop.
    try {
      fn();
    } catch (const std::exception& e) {
      qWarning("posted call failed: %s", e.what());
    } catch (...) {
      qWarning("posted call failed");
    }
    HandOver::Release();
  }
};

}  // namespace

void RunOnGuiThread(const std::function<void()>& fn) {
  if (IsGuiThread()) {
    fn();
    return;
  }
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable doneCall;
  bool done = false;
  const bool queued = Calls().Push([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    doneCall.notify_one();
  });
  if (queued) {
    std::unique_lock lock(mutex);
    doneCall.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), BlockingCall{&fn, &error, {}},
                            Qt::BlockingQueuedConnection);
  HandOver::Acquire();
  if (error) std::rethrow_exception(error);
}

void PostToGuiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  if (!IsGuiThread()) {
    // The queue takes the function only when it can run it.
    auto call = std::make_shared<std::function<void()>>(std::move(fn));
    if (Calls().Push([call] { PostedCall{std::move(*call), {}}(); })) return;
    fn = std::move(*call);
  }
  QMetaObject::invokeMethod(app, PostedCall{std::move(fn), {}}, Qt::QueuedConnection);
}

}  // namespace platform
