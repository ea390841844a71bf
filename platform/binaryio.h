// Bounded field-by-field reading and writing of binary files and records.
//
// A BinaryReader never reads past the bytes it was given: a read that would
// cross the end yields zero, leaves the position where it was and marks the
// reader as failed, so a caller can read a whole record and test Ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

class BinaryReader {
 public:
  BinaryReader() = default;
  explicit BinaryReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  BinaryReader(const uint8_t* data, size_t size) : m_bytes(data, size) {}

  bool Ok() const { return !m_failed; }
  size_t Position() const { return m_pos; }
  size_t Size() const { return m_bytes.size(); }
  size_t Remaining() const { return m_bytes.size() - m_pos; }
  bool AtEnd() const { return m_pos >= m_bytes.size(); }
  bool Has(size_t n) const { return n <= Remaining(); }

  // Moves to an absolute offset; offsets beyond the end fail.
  bool Seek(size_t offset);
  bool Skip(size_t n);

  uint8_t U8();
  int8_t I8() { return static_cast<int8_t>(U8()); }
  uint16_t U16LE();
  uint32_t U32LE();
  uint64_t U64LE();
  int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
  int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
  double F64LE();
  float F32LE();
  uint16_t U16BE();
  uint32_t U32BE();
  int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
  int32_t I32BE() { return static_cast<int32_t>(U32BE()); }

  // Copies n bytes into out; on failure out is zero-filled.
  bool Bytes(void* out, size_t n);
  // A view of the next n bytes (empty on failure).
  std::span<const uint8_t> Take(size_t n);

 private:
  const uint8_t* Need(size_t n);

  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
  bool m_failed = false;
};

class BinaryWriter {
 public:
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  std::vector<uint8_t> Take() { return std::move(m_bytes); }
  size_t Size() const { return m_bytes.size(); }

  void U8(uint8_t v) { m_bytes.push_back(v); }
  void U16LE(uint16_t v);
  void U32LE(uint32_t v);
  void U64LE(uint64_t v);
  void I16LE(int16_t v) { U16LE(static_cast<uint16_t>(v)); }
  void I32LE(int32_t v) { U32LE(static_cast<uint32_t>(v)); }
  void F64LE(double v);
  void F32LE(float v);
  void U16BE(uint16_t v);
  void U32BE(uint32_t v);
  void I16BE(int16_t v) { U16BE(static_cast<uint16_t>(v)); }
  void I32BE(int32_t v) { U32BE(static_cast<uint32_t>(v)); }
  void Bytes(const void* data, size_t n);
  void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
  // Overwrites already written bytes, e.g. a length field filled in last.
  void PatchU32LE(size_t offset, uint32_t v);

 private:
  std::vector<uint8_t> m_bytes;
};

// The largest file ReadWholeFile takes: every format read whole stores its
// sizes in 32-bit signed fields, so nothing larger can be a valid file.
inline constexpr uint64_t kMaxWholeFileBytes = 0x7FFFFFFF;

// What a reader says when memory runs out part-way through a file; the
// open project stays as it was.
inline constexpr const char* kNotEnoughMemoryText = "There is not enough memory to read this file.";

// What a whole-file read says of a file another program wrote to meanwhile.
inline constexpr const char* kChangedWhileReadText =
    "The file was changed by another program while it was read.";

// Reads a whole file. Only regular files are read (a device or a pipe could
// feed bytes without end), and at most maxBytes of them. Returns false with
// out empty and sets error to a readable text when the file cannot be
// opened or read, is not a regular file, is larger than maxBytes or does not
// fit in memory, or was changed while it was read. Opening never blocks,
// whatever the path names.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* error = nullptr,
                   uint64_t maxBytes = kMaxWholeFileBytes);
// How a whole-file read gives up: out emptied and its memory returned,
// why in *error; false.
bool RefuseRead(std::vector<uint8_t>& out, std::string* error, const std::string& why);
// The text ReadWholeFile gives for a file above maxBytes.
std::string FileTooLargeText(uint64_t size, uint64_t maxBytes);
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace platform
