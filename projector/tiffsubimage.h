// The pages of a TIFF file: listing them, reading one into a 24-bit
// section, and passing on what libtiff has to say about the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picturelimits.h"
#include "projector/dibsection.h"

class QWidget;

namespace projector {

struct TiffMessageList;

// One page of a TIFF file, as the page list names it.
struct TIFFSubImage {
  TIFFSubImage() = default;
  // Left empty (width 0) unless both sizes are non-zero.
  TIFFSubImage(uint32_t width, uint32_t height, int32_t index, int32_t bitsPerSample);

  bool IsEmpty() const { return m_nWidth == 0; }

  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  int32_t m_nIndex = 0;
  int32_t m_nBitsPerSample = 0;
  std::string m_strName;  // "image%d" with the index
};

// Appends each page of the file with a non-zero size; the number appended.
int EnumerateTiffImages(std::vector<TIFFSubImage>& pages, const std::string& path);

// Reads page index of the file into a 24-bit section and attaches the
// file's georeference. The section is made before the pixels are read, so
// a page whose pixels cannot be read stays black; the result says whether
// they were read. A page too large to hold is not made at all.
bool LoadTiffImage(const std::string& path, DIBSection& section, int32_t index);

// All pages of one file together: a page of the largest size with its
// overviews (a half, a quarter, ... of each side) stays below this.
inline constexpr int64_t kMaxTiffFilePixels = platform::kMaxPicturePixels / 3 * 4;

// The leading pages of the file, at most maxPages of them, in order. A page
// whose pixels cannot all be read ends the list there, with a message: the
// pages kept are always the file's first ones, as work spaces count them.
// A file without a readable page gives none (and says so).
std::vector<DIBSection> LoadTiffPages(const std::string& path, int32_t maxPages = INT32_MAX);

// While a scope exists, libtiff's errors and warnings are collected; the
// outermost scope shows them when it ends, errors and warnings in a message
// box each. Warnings about tags libtiff does not know are not shown: every
// GeoTIFF has some.
class TiffMessageScope {
 public:
  explicit TiffMessageScope(QWidget* owner = nullptr);
  ~TiffMessageScope();
  TiffMessageScope(const TiffMessageScope&) = delete;
  TiffMessageScope& operator=(const TiffMessageScope&) = delete;

  // A complaint of our own about the file, shown with libtiff's errors.
  static void AddError(const std::string& text);

 private:
  TiffMessageList* m_pList = nullptr;  // the outermost scope's list
  bool m_bOutermost = false;
};

inline constexpr const char* kTiffWarningCaption = "TIFF Warning";
inline constexpr const char* kTooManyPixelsText =
    "The images of this file hold too many pixels together; image %d and those after it are not loaded.";
inline constexpr const char* kPageNotReadText =
    "Image %d of this file could not be read completely and is not loaded.";

}  // namespace projector
