/*
 * Reads fixed-width fields from a borrowed byte span, appends them to a growing vector in little-
 * or big-endian order, and reads or writes a whole file. Every BinaryReader read goes through
 * Need, which checks the remaining length before moving the position, so a short read sets the
 * failure flag and yields zero without advancing. BinaryWriter builds wide fields from narrower
 * ones, low half first for little-endian. ReadWholeFile reads a regular file up to a bound, then
 * checks that the file still holds what was read.
 */
#include "platform/binaryio.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/savefile.h"

namespace platform {

// Seeking to exactly Size() succeeds and leaves AtEnd() true; a refused offset leaves the position
// where it was.
bool BinaryReader::Seek(size_t offset) {
  if (offset > m_bytes.size()) {
    m_failed = true;
    return false;
  }
  m_pos = offset;
  return true;
}

bool BinaryReader::Skip(size_t n) { return Need(n) != nullptr; }

// The one bounds check for every read. The position never passes the size, because only Seek and
// this method move it and both check first, so Remaining() cannot wrap. A request of zero bytes
// always succeeds.
const uint8_t* BinaryReader::Need(size_t n) {
  if (n > Remaining()) {
    m_failed = true;
    return nullptr;
  }
  const uint8_t* p = m_bytes.data() + m_pos;
  m_pos += n;
  return p;
}

uint8_t BinaryReader::U8() {
  const uint8_t* p = Need(1);
  return p ? p[0] : 0;
}

uint16_t BinaryReader::U16LE() {
  const uint8_t* p = Need(2);
  // Bytes 0x34 0x12 give 0x1234.
  return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t BinaryReader::U32LE() {
  const uint8_t* p = Need(4);
  return p ? static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24)
           : 0;
}

uint64_t BinaryReader::U64LE() {
  // Checked before either half is read: with 4 to 7 bytes left, the first U32LE would otherwise
  // consume half the field before the second failed.
  if (!Has(8)) {
    m_failed = true;
    return 0;
  }
  uint64_t lo = U32LE();
  uint64_t hi = U32LE();
  return lo | (hi << 32);
}

// The 64 bits are taken as an IEEE double unchanged; a failed read gives the bits of 0.0.
double BinaryReader::F64LE() { return std::bit_cast<double>(U64LE()); }
float BinaryReader::F32LE() { return std::bit_cast<float>(U32LE()); }

uint16_t BinaryReader::U16BE() {
  const uint8_t* p = Need(2);
  return p ? static_cast<uint16_t>((p[0] << 8) | p[1]) : 0;
}

uint32_t BinaryReader::U32BE() {
  const uint8_t* p = Need(4);
  return p ? (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                 (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3])
           : 0;
}

bool BinaryReader::Bytes(void* out, size_t n) {
  const uint8_t* p = Need(n);
  if (!p) {
    // Zero-filled so a caller reading into a struct never sees stale bytes; the n guard keeps
    // memset away from an out that may be null when n is zero.
    if (n) std::memset(out, 0, n);
    return false;
  }
  if (n) std::memcpy(out, p, n);
  return true;
}

std::span<const uint8_t> BinaryReader::Take(size_t n) {
  const uint8_t* p = Need(n);
  // Take(0) returns an empty span even on success, so only Ok() tells the two apart.
  return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
}

void BinaryWriter::U16LE(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void BinaryWriter::U32LE(uint32_t v) {
  // 0x12345678 is written as 78 56 34 12.
  U16LE(static_cast<uint16_t>(v));
  U16LE(static_cast<uint16_t>(v >> 16));
}

void BinaryWriter::U64LE(uint64_t v) {
  U32LE(static_cast<uint32_t>(v));
  U32LE(static_cast<uint32_t>(v >> 32));
}

void BinaryWriter::F64LE(double v) { U64LE(std::bit_cast<uint64_t>(v)); }
void BinaryWriter::F32LE(float v) { U32LE(std::bit_cast<uint32_t>(v)); }

void BinaryWriter::U16BE(uint16_t v) {
  U8(static_cast<uint8_t>(v >> 8));
  U8(static_cast<uint8_t>(v));
}

void BinaryWriter::U32BE(uint32_t v) {
  U16BE(static_cast<uint16_t>(v >> 16));
  U16BE(static_cast<uint16_t>(v));
}

void BinaryWriter::Bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + n);
}

void BinaryWriter::PatchU32LE(size_t offset, uint32_t v) {
  // A patch whose four bytes have not all been written yet is dropped.
  if (offset + 4 > m_bytes.size()) return;
  for (int i = 0; i < 4; ++i) m_bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool RefuseRead(std::vector<uint8_t>& out, std::string* error, const std::string& why) {
  out.clear();
  // shrink_to_fit also gives back the capacity, not only the length.
  out.shrink_to_fit();
  if (error) *error = why;
  return false;
}

std::string FileTooLargeText(uint64_t size, uint64_t maxBytes) {
  return "The file is too large (" + std::to_string(size) + " bytes); at most " +
         std::to_string(maxBytes) + " bytes can be read.";
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                   uint64_t maxBytes) {
  out.clear();
  auto fail = [&](const std::string& text) { return RefuseRead(out, error, text); };
  std::string refused;
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, &refused, &size);
  if (fd < 0) return fail(refused);
  struct FdCloser {
    int fd;
    // Closes the descriptor on every return below, including the failures raised from the catch.
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  if (size > maxBytes) return fail(FileTooLargeText(size, maxBytes));
  // Another program writing the file while it is read would leave a mix
  // of its old and new bytes: its state is compared after.
  struct stat info {};
  ::fstat(fd, &info);
  // Taken before any byte is read, so that StillAsOpened later compares against the file as it was
  // when opened.
  FileState opened = StateOf(info);
  // The buffer is the file's size: memory runs out only for a file within
  // the bound but beyond the machine, which is refused like any other.
  try {
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    // However the file grows or shrinks while it is read, no more than the
    // bound is read; the change itself is told below.
    for (;;) {
      if (done == out.size()) {
        // At the bound, a one-byte probe tells whether the file goes on. With maxBytes 100 and a
        // file now 150 bytes long, done is 100 and the probe gets a byte, so the file is refused
        // as 101 bytes.
        if (done >= maxBytes) {
          uint8_t probe;
          const ssize_t more = ::read(fd, &probe, 1);
          if (more < 0 && errno == EINTR) continue;
          if (more > 0) return fail(FileTooLargeText(done + 1, maxBytes));
          if (more < 0) return fail(std::strerror(errno));
          break;
        }
        // Below the bound, the buffer grows by at most 64 KiB and never past the bound. A 10-byte
        // file that grew while being read is resized to min(maxBytes, 10 + 65536) = 65546 bytes.
        out.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes, done + (uint64_t{1} << 16))));
      }
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(std::strerror(errno));
      }
      // End of file. A file that shrank since it was opened ends here with done below the opened
      // size.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    // Trims the buffer to what was actually read.
    out.resize(done);
  } catch (const std::bad_alloc&) {
    return fail(kNotEnoughMemoryText);
  }
  // Besides the state comparison, the callback lets StillAsOpened re-read the file from offset 0
  // and compare it with every byte kept in out.
  if (!StillAsOpened(fd, path, opened, [&] { return HoldsAt(fd, out, 0); })) return fail(kChangedWhileReadText);
  return true;
}

// Through the one save path, so no caller can leave a half-written file.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  return SaveWholeFile(path, bytes, error);
}

}  // namespace platform
