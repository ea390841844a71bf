// Running out of memory on purpose: the n-th allocation the program's own
// code makes through operator new after FailAllocation throws
// std::bad_alloc, as a real failure would, at that very allocation. Only that one fails; everything before and after it
// is served by the runtime's own operator new (the sanitizers' checks
// included).
#pragma once

#include <string>
#include <vector>

namespace allocationfault {

enum class Threads { Calling, Others };

// Arms the failure of the n-th allocation (from 1) made on the calling
// thread, or on any other thread.
void FailAllocation(long n, Threads threads = Threads::Calling);
// Disarms; whether the failure was thrown.
bool Disarm();
// Allocations counted since the last FailAllocation.
long Counted();

// Which allocations of an operation that makes `total` of them to fail in
// turn: all of them when they are few, otherwise an even spread and every
// one of the last `tail` (where a reader hands its result over).
std::vector<long> FaultPoints(long total, long spread = 120, long tail = 120);

// Whether a message gives one of the readers' words for memory running out
// (the picture decoder has its own).
bool SaysOutOfMemory(const std::string& message);

}  // namespace allocationfault
