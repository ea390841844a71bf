// What the file-reader fuzz targets share: the readers take an open file,
// so each input goes through a scratch file of the fuzzing process.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/picturelimits.h"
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

// Whether a map was taken at a size no picture can have: a reader takes a
// map at the size its file states, its picture drawn to that size, but
// never at a size of 0 or below or past the picture limits.
inline bool SizeNoPictureCanHave(int32_t width, int32_t height) { return !platform::PictureSizeAllowed(width, height); }

// One file per fuzzing process, in memory and without a name in any
// folder, so that nothing is left behind however the process ends (a
// finding kills it); keep it in a function-local static. Readers reach it
// through its /proc/self/fd path like any other file.
class InputFile {
 public:
  explicit InputFile(const std::string& target)
      : m_fd(::memfd_create(("larkmoor-fuzz-" + target).c_str(), MFD_CLOEXEC)),
        m_path("/proc/self/fd/" + std::to_string(m_fd)) {}
  ~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Writes the input to the scratch file and opens it for reading; false
  // when either fails, and the input is then skipped.
  bool Open(const uint8_t* data, size_t size, CFile& file) const {
    if (!Write(data, size)) return false;
    return file.Open(m_path, CFile::modeRead | CFile::typeBinary);
  }
  // Puts the input in the scratch file, for readers that take a path.
  bool Write(const uint8_t* data, size_t size) const {
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0) return false;
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  const std::string& Path() const { return m_path; }

 private:
  int m_fd;
  std::string m_path;
};

}  // namespace fuzzharness
