// Sharing a piece of drawing or mapping out to a few threads: as many as
// the work is worth, never more than asked or than there are processors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Threads for `items` of work at about `perThread` items each: at least one,
// at most `most` and the processors.
inline unsigned ThreadsFor(size_t items, size_t perThread, size_t most) {
  const size_t cap = std::max<size_t>(1, std::min<size_t>(most, std::max(1u, std::thread::hardware_concurrency())));
  return static_cast<unsigned>(std::clamp<size_t>(items / std::max<size_t>(perThread, 1), 1, cap));
}

// Calls piece(k) for every k in [0, pieces): piece 0 on the calling thread,
// each other on a thread of its own; returns when all are done.
template <typename Piece>
void RunPieces(unsigned pieces, const Piece& piece) {
  std::vector<std::jthread> threads;
  for (unsigned k = 1; k < pieces; ++k) threads.emplace_back(piece, k);
  piece(0u);
}

// Calls piece(k) for every k in [0, pieces) as RunPieces does, on threads
// kept from one call to the next: for work of a millisecond or two, which
// starting threads would slow by half. The calling thread takes pieces too.
// A call made while another is running (from another thread, or from
// inside a piece) runs its pieces on the calling thread alone. A piece
// must not throw.
void RunPiecesOnKeptThreads(unsigned pieces, const std::function<void(unsigned)>& piece);

// The memory the system can give the process without swapping, in bytes,
// as meminfo (the kernel's /proc/meminfo) states it; 0 where it does not.
size_t AvailableMemoryBytes(const char* meminfo = "/proc/meminfo");

// What bounds the memory a process may still take.
enum class MemoryBound {
  None,          // nothing could be read
  Machine,       // the machine's available memory
  ControlGroup,  // the memory limit of the process's control group or of a group above it
  Limit,         // the process's address-space or data-size limit
};

struct MemoryRoom {
  size_t bytes = 0;
  MemoryBound bound = MemoryBound::None;
};

// The memory this process may still take: the least of the machine's
// available memory, what its control group and each group above it may
// still take (cgroup v2: memory.max less memory.current, "max" being no
// limit; v1: memory.limit_in_bytes less memory.usage_in_bytes of the
// memory controller's groups), and what its address-space and data-size
// limits leave beside its present size (VmSize and VmData). A limit that
// cannot be read, or says there is none, bounds nothing; a use or size
// that cannot be read counts as nothing used. The files are those
// under root: "" for this system's own, a folder for a tree built alike
// (proc/self/cgroup, proc/self/mountinfo, sys/fs/cgroup/..., and so on).
MemoryRoom ProcessMemoryRoom(const std::string& root = "");

}  // namespace platform
