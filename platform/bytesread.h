// What a reader was given from a file, kept so that the file can be asked
// later whether it still holds it. A file's state tells most changes (see
// platform::FileState), but not all of them apart from what leaves its
// bytes alone: permissions, links, attributes and access times move its
// status-change time too, and so does a rewrite whose writer set the
// modification time back. Where only that time moved, the bytes read are
// read again and compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

// A digest of n bytes, to tell them from other bytes at the same place:
// cheap enough to take of everything a log reader reads (about the speed
// of copying the bytes), not made to withstand bytes chosen to meet it.
uint64_t DigestOf(const void* bytes, size_t n);

// Reads up to n bytes from offset of the file open as fd, without moving
// its position; how many were read (fewer at its end or on an error).
size_t ReadFileAt(int fd, void* buffer, size_t n, uint64_t offset);

// Whether the file open as fd holds exactly `bytes` at offset.
bool HoldsAt(int fd, std::span<const uint8_t> bytes, uint64_t offset);

// The bytes a file handed out: where each read began, its length and a
// digest of what it gave (a long read as several stretches). Reads may be
// noted from several threads at once.
class BytesHandedOut {
 public:
  void Note(uint64_t offset, const void* bytes, size_t n);
  // A read that could not be noted (its place unknown): no later check
  // can prove the bytes it gave.
  void NoteUnknown();
  void Forget();
  // Whether the file open as fd still holds, at each place noted, the
  // bytes it gave there.
  bool StillIn(int fd) const;

 private:
  struct Stretch {
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t digest = 0;
  };
  // A stretch is at most this long, which bounds what a check holds in
  // memory at once.
  static constexpr size_t kStretch = size_t{1} << 18;

  mutable std::mutex m_mutex;
  std::vector<Stretch> m_stretches;
  bool m_unknown = false;
};

}  // namespace platform
