// Worker threads and the way back to the user interface. Qt widgets may be
// touched on the GUI thread only: a worker reaches them through
// RunOnGuiThread (run there and wait) or PostToGuiThread (run there later).
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/wintypes.h"

using AFX_THREADPROC = UINT (*)(void*);

// A running worker. The thread keeps its own state alive, so dropping the
// handle lets the worker run on to its end.
class CWinThread {
 public:
  ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Waits until the worker's function has returned; false when timeoutMs
  // (-1: no limit) ran out first. On the GUI thread the wait keeps serving
  // the workers' calls to the GUI thread.
  bool Join(int timeoutMs = -1);
  bool IsFinished() const;
  // The function's result; 0xFFFFFFFF when it ended with an exception.
  UINT GetExitCode() const;
  // The exception the function ended with, if any.
  std::exception_ptr GetException() const;

 private:
  struct State;
  friend std::shared_ptr<CWinThread> AfxBeginThread(std::function<UINT()> fn);
  explicit CWinThread(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

// Starts fn(param) on a new thread.
std::shared_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC fn, void* param);
std::shared_ptr<CWinThread> AfxBeginThread(std::function<UINT()> fn);

namespace platform {

// True on the thread that runs the user interface (or when there is none).
bool IsGuiThread();

// Runs fn on the GUI thread and waits for it; runs it directly when called
// there. An exception thrown by fn comes back to the caller.
void RunOnGuiThread(const std::function<void()>& fn);

// Runs fn on the GUI thread later, in the order posted; never waits.
void PostToGuiThread(std::function<void()> fn);

// RunOnGuiThread with a result.
template <class F>
auto CallOnGuiThread(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if constexpr (std::is_void_v<R>) {
    RunOnGuiThread(fn);
  } else {
    std::optional<R> result;
    RunOnGuiThread([&] { result.emplace(fn()); });
    return std::move(*result);
  }
}

}  // namespace platform
