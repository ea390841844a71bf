// What the file-reader fuzz targets share: the readers take an open file,
// so each input goes through a scratch file of the fuzzing process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/binaryio.h"
#include "platform/file.h"

namespace fuzzharness {

// One file per fuzzing process, removed when the process ends; keep it in a
// function-local static.
class InputFile {
 public:
  explicit InputFile(const std::string& target)
      : m_path("/tmp/larkmoor-fuzz-" + target + "-" + std::to_string(getpid())) {}
  ~InputFile() { std::remove(m_path.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Writes the input to the scratch file and opens it for reading; false
  // when either fails, and the input is then skipped.
  bool Open(const uint8_t* data, size_t size, CFile& file) const {
    static const uint8_t nothing = 0;  // never hand the writer a null pointer
    if (!platform::WriteWholeFile(m_path, std::span(size ? data : &nothing, size))) return false;
    return file.Open(m_path, CFile::modeRead | CFile::typeBinary);
  }

 private:
  std::string m_path;
};

}  // namespace fuzzharness
