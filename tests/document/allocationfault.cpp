#include "tests/document/allocationfault.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/binaryio.h"

namespace allocationfault {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_fired{false};
std::atomic<long> g_remaining{0};
std::atomic<long> g_counted{0};
std::atomic<std::thread::id> g_armer{};
std::atomic<Threads> g_threads{Threads::Calling};

// The program's own code, as the linker lays it out.
extern "C" char __executable_start;
extern "C" char etext;

// True when this allocation is the one to fail. Only allocations the
// program's own code asks for count: a failure thrown through a library
// that does not expect one (Qt holds its locks across its allocations)
// would leave that library broken, which no reader of ours can mend.
bool FailsNow(const void* caller) {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  if (caller < &__executable_start || caller >= &etext) return false;
  const bool calling = std::this_thread::get_id() == g_armer.load(std::memory_order_relaxed);
  if (calling != (g_threads.load(std::memory_order_relaxed) == Threads::Calling)) return false;
  g_counted.fetch_add(1, std::memory_order_relaxed);
  if (g_remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  g_armed.store(false, std::memory_order_release);
  g_fired.store(true, std::memory_order_release);
  return true;
}

using New = void* (*)(std::size_t);

// The operator new this program would have had without ours.
New Runtime(const char* symbol) {
  auto found = reinterpret_cast<New>(dlsym(RTLD_NEXT, symbol));
  if (!found) std::abort();
  return found;
}

}  // namespace

void FailAllocation(long n, Threads threads) {
  g_armed.store(false, std::memory_order_release);
  g_fired.store(false, std::memory_order_relaxed);
  g_counted.store(0, std::memory_order_relaxed);
  g_remaining.store(n, std::memory_order_relaxed);
  g_armer.store(std::this_thread::get_id(), std::memory_order_relaxed);
  g_threads.store(threads, std::memory_order_relaxed);
  g_armed.store(true, std::memory_order_release);
}

bool Disarm() {
  g_armed.store(false, std::memory_order_release);
  return g_fired.load(std::memory_order_acquire);
}

long Counted() { return g_counted.load(std::memory_order_relaxed); }

std::vector<long> FaultPoints(long total, long spread, long tail) {
  std::vector<long> points;
  if (total <= spread + tail) {
    for (long n = 1; n <= total; ++n) points.push_back(n);
    return points;
  }
  const long head = total - tail;
  for (long k = 0; k < spread; ++k) points.push_back(1 + k * head / spread);
  for (long n = head + 1; n <= total; ++n) points.push_back(n);
  return points;
}

bool SaysOutOfMemory(const std::string& message) {
  return message.find(platform::kNotEnoughMemoryText) != std::string::npos ||
         message.find("Can not allocate enough memory") != std::string::npos;
}

}  // namespace allocationfault

// The throwing forms are all a failure needs; deleting stays the runtime's,
// which pairs with the runtime's allocation these hand on to.
void* operator new(std::size_t size) {
  static const auto runtime = allocationfault::Runtime("_Znwm");
  if (allocationfault::FailsNow(__builtin_return_address(0))) throw std::bad_alloc();
  return runtime(size);
}

void* operator new[](std::size_t size) {
  static const auto runtime = allocationfault::Runtime("_Znam");
  if (allocationfault::FailsNow(__builtin_return_address(0))) throw std::bad_alloc();
  return runtime(size);
}
