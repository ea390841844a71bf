#include "platform/thread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dc.h"

namespace {

bool OnAppThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

UINT Square(void* param) {
  auto* value = static_cast<int*>(param);
  *value = *value * *value;
  return OnAppThread() ? 1u : 7u;
}

// Draws the same small picture wherever it runs.
QImage Picture() {
  CDC screen;
  CDC mem;
  mem.CreateCompatibleDC(&screen);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&screen, 64, 48);
  CBitmap* old = mem.SelectObject(&bitmap);
  mem.FillSolidRect(CRect(0, 0, 64, 48), RGB(255, 255, 255));
  CPen pen(PS_DOT, 1, RGB(200, 0, 0));
  CBrush brush(RGB(0, 90, 200));
  CFont font;
  font.CreatePointFont(90, "Arial");
  CPen* oldPen = mem.SelectObject(&pen);
  CBrush* oldBrush = mem.SelectObject(&brush);
  CFont* oldFont = mem.SelectObject(&font);
  mem.Ellipse(4, 4, 40, 30);
  mem.MoveTo(0, 47);
  mem.LineTo(63, 0);
  mem.SetBkMode(TRANSPARENT);
  mem.TextOut(20, 28, "-85 dBm");
  mem.SelectObject(oldFont);
  mem.SelectObject(oldBrush);
  mem.SelectObject(oldPen);
  mem.SelectObject(old);
  return bitmap.Image();
}

}  // namespace

TEST(Thread, WorkerRunsItsFunctionAndCanBeJoined) {
  int value = 12;
  auto thread = AfxBeginThread(&Square, &value);
  ASSERT_TRUE(thread->Join(5000));
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_EQ(value, 144);
  EXPECT_EQ(thread->GetExitCode(), 7u);  // it did not run on the GUI thread

  // A worker that ends with an exception reports it instead of ending the
  // program.
  auto failing = AfxBeginThread([]() -> UINT { throw std::runtime_error("read error"); });
  ASSERT_TRUE(failing->Join(5000));
  EXPECT_EQ(failing->GetExitCode(), 0xFFFFFFFFu);
  EXPECT_THROW(std::rethrow_exception(failing->GetException()), std::runtime_error);
}

TEST(Thread, JoinTimesOutWhileTheWorkerRunsAndTheWorkerOutlivesItsHandle) {
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  auto thread = AfxBeginThread([&]() -> UINT {
    while (!release) std::this_thread::yield();
    return 3;
  });
  EXPECT_FALSE(thread->Join(20));
  EXPECT_FALSE(thread->IsFinished());
  release = true;
  EXPECT_TRUE(thread->Join(5000));
  EXPECT_EQ(thread->GetExitCode(), 3u);

  // Dropping the handle does not stop or wait for the worker.
  std::atomic<bool> go{false};
  std::shared_ptr<CWinThread> watcher;
  {
    auto dropped = AfxBeginThread([&]() -> UINT {
      while (!go) std::this_thread::yield();
      done = true;
      return 0;
    });
  }
  go = true;
  watcher = AfxBeginThread([&]() -> UINT {
    while (!done) std::this_thread::yield();
    return 0;
  });
  EXPECT_TRUE(watcher->Join(5000));
  EXPECT_TRUE(done);
}

TEST(Thread, RunOnGuiThreadWaitsForTheCallAndCarriesItsException) {
  std::vector<int> trace;  // touched only by the GUI thread until the worker ends
  std::atomic<bool> ranOnGui{false};
  auto thread = AfxBeginThread([&]() -> UINT {
    int seen = 0;
    for (int i = 0; i < 5; ++i) {
      platform::RunOnGuiThread([&] {
        ranOnGui = OnAppThread();
        trace.push_back(i);
      });
      // The call has finished when RunOnGuiThread returns.
      seen += platform::CallOnGuiThread([&] { return static_cast<int>(trace.size()); }) == i + 1;
    }
    try {
      platform::RunOnGuiThread([] { throw std::logic_error("no window"); });
    } catch (const std::logic_error&) {
      seen += 100;
    }
    return static_cast<UINT>(seen);
  });
  ASSERT_TRUE(thread->Join(10000));  // the GUI thread serves the calls while it waits
  EXPECT_EQ(thread->GetExitCode(), 105u);
  EXPECT_TRUE(ranOnGui);
  EXPECT_EQ(trace, (std::vector<int>{0, 1, 2, 3, 4}));

  // On the GUI thread itself the call runs at once.
  bool direct = false;
  platform::RunOnGuiThread([&] { direct = true; });
  EXPECT_TRUE(direct);
  EXPECT_TRUE(platform::IsGuiThread());
}

TEST(Thread, PostedCallsRunLaterOnTheGuiThreadInOrder) {
  std::vector<int> order;
  std::atomic<int> offGui{0};
  auto a = AfxBeginThread([&]() -> UINT {
    for (int i = 0; i < 50; ++i)
      platform::PostToGuiThread([&, i] {
        if (!OnAppThread()) ++offGui;
        order.push_back(i);
      });
    return 0;
  });
  ASSERT_TRUE(a->Join(5000));
  // Posting never waits, and nothing runs before the GUI thread gets to it.
  bool later = false;
  platform::PostToGuiThread([&] { later = true; });
  EXPECT_FALSE(later);
  QCoreApplication::processEvents();
  EXPECT_TRUE(later);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(offGui, 0);
}

TEST(Thread, WorkersDrawTheSamePicturesAsTheGuiThread) {
  const QImage expected = Picture();
  std::vector<QImage> pictures(4);
  std::vector<std::shared_ptr<CWinThread>> workers;
  for (size_t i = 0; i < pictures.size(); ++i)
    workers.push_back(AfxBeginThread([&pictures, i]() -> UINT {
      pictures[i] = Picture();
      return 0;
    }));
  for (auto& w : workers) ASSERT_TRUE(w->Join(10000));
  for (const QImage& picture : pictures) EXPECT_EQ(picture, expected);
}

TEST(Thread, ShortJoinsStillServeAWorkerWaitingForTheGuiThread) {
  auto thread = AfxBeginThread([]() -> UINT {
    for (int i = 0; i < 20; ++i) platform::RunOnGuiThread([] {});
    return 3;
  });
  // Polling with the shortest timeout must not starve the worker's calls.
  bool done = false;
  for (int i = 0; i < 20000 && !done; ++i) done = thread->Join(0);
  ASSERT_TRUE(done);
  EXPECT_EQ(thread->GetExitCode(), 3u);
}

namespace {

// Set by a thread-local object's destructor, which runs as the thread ends,
// after its function has returned.
std::atomic<bool> g_threadCleanedUp{false};

struct CleanUpAtThreadEnd {
  ~CleanUpAtThreadEnd() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_threadCleanedUp = true;
  }
};

}  // namespace

// A joined worker has wholly ended, its per-thread clean-up included, so a
// program that joins its workers never shuts down under one still running.
TEST(Thread, JoinWaitsForTheThreadsOwnCleanUp) {
  for (const bool onGuiThread : {true, false}) {
    SCOPED_TRACE(onGuiThread ? "joined by the GUI thread" : "joined by another thread");
    g_threadCleanedUp = false;
    auto worker = AfxBeginThread([]() -> UINT {
      thread_local CleanUpAtThreadEnd cleanUp;
      (void)cleanUp;
      return 0;
    });
    if (onGuiThread) {
      ASSERT_TRUE(worker->Join(10000));
    } else {
      std::thread([&] { EXPECT_TRUE(worker->Join()); }).join();
    }
    EXPECT_TRUE(g_threadCleanedUp);
  }
}
