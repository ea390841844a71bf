// A binary file opened for reading or writing, as the document's readers
// and writers use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile() { Close(); }

  // False with a readable reason in *error when the file cannot be opened.
  bool Open(const std::string& path, unsigned flags, std::string* error = nullptr);
  bool IsOpen() const { return m_file != nullptr; }
  void Close();

  // Reads up to n bytes; returns how many were read (fewer at the end).
  size_t Read(void* buffer, size_t n);
  // Writes n bytes; false when not all of them could be written.
  bool Write(const void* buffer, size_t n);
  uint64_t GetLength() const;
  uint64_t GetPosition() const;
  bool Seek(int64_t offset, SeekPosition from);
  bool SeekToBegin() { return Seek(0, begin); }
  bool Flush();

  const std::string& GetFilePath() const { return m_path; }
  // The name without its folder.
  std::string GetFileName() const;

 private:
  std::FILE* m_file = nullptr;
  std::string m_path;
};
