// What the file-reader fuzz targets share: the readers take an open file,
// so each input goes through a scratch file of the fuzzing process.
#pragma once

#include <unistd.h>

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "analyzer/records/picture.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/wintypes.h"

namespace fuzzharness {

// Qt's image plugins, fonts and message boxes want an application object;
// the offscreen platform keeps it away from any display. Call it first in
// each input.
inline void StartApplication() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The image readers' complaints about each broken input only slow the
    // run down.
    qputenv("QT_LOGGING_RULES", "qt.gui.imageio*=false");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// The input as a span that is never built on a null pointer.
inline std::span<const uint8_t> Bytes(const uint8_t* data, size_t size) {
  static const uint8_t nothing = 0;
  return std::span<const uint8_t>(size ? data : &nothing, size);
}

// Pixels of a metric extent at 96 per inch, rounded as the picture wrapper
// rounds them.
inline int64_t ExtentPixels(int64_t himetric) {
  return std::llround(static_cast<double>(himetric) * 96.0 / 2540.0);
}

// Whether a width and height a file states disagree with the picture it
// holds: a reader may only take a map at its picture's own size, and never
// at a size of 0 or below. A picture that does not decode has no size to
// disagree with.
inline bool SizeDisagreesWithPicture(int32_t width, int32_t height, const std::vector<BYTE>& picture) {
  if (width <= 0 || height <= 0) return true;
  CPicture decoded;
  if (picture.empty() || !decoded.LoadFromMemory(picture.data(), static_cast<int>(picture.size())) ||
      !decoded.m_pPicture)
    return false;
  const CSize him = decoded.HimetricSize();
  return width != ExtentPixels(him.cx) || height != ExtentPixels(him.cy);
}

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
    if (!Write(data, size)) return false;
    return file.Open(m_path, CFile::modeRead | CFile::typeBinary);
  }
  // Writes the input to the scratch file, for readers that take a path.
  // A scratch file needs no care for the old contents, and syncing it for
  // every input would cost most of a run's executions.
  bool Write(const uint8_t* data, size_t size) const {
    std::FILE* f = std::fopen(m_path.c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace fuzzharness
