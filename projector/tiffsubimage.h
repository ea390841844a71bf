// The pages of a TIFF file: listing them, reading one into a 24-bit
// section, and passing on what libtiff has to say about the file.
#pragma once

#include <sys/types.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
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

// The open file libtiff reads through, and what it was given.
struct TiffSource;

// A TIFF file opened for reading with the GeoTIFF tags known, closed when
// it goes. Only a regular file is opened, and that is checked without
// blocking (a FIFO is refused, not waited on); otherwise tif is null and
// the reason has gone to the active TiffMessageScope. The file is read with
// plain reads, never mapped: another program may shorten it at any time,
// and a mapped page past its new end would kill the program.
struct TiffReader {
  explicit TiffReader(const std::string& path);
  ~TiffReader();
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;
  // Whether the file is still the one opened, as it was opened: not
  // shortened, extended or rewritten, and still under its name. A page read
  // from a file that changed may mix its old and new bytes. Where only its
  // status-change time moved, what libtiff read so far is read again.
  bool Unchanged() const;
  TIFF* tif = nullptr;
  uint64_t size = 0;  // the file's bytes
  std::string path;
  mutable platform::FileState opened;
  std::unique_ptr<TiffSource> source;
};

// Where a position on the upright page (column x and row y at pixel
// corners) lies in the raster the file stores, as the Orientation tag of
// the directory the file stands at says:
//   stored column = column[0] + column[1] * x + column[2] * y
//   stored row    = row[0] + row[1] * x + row[2] * y
// A GeoTIFF's georeference counts the stored raster's rows and columns.
struct StoredPosition {
  std::array<double, 3> column;
  std::array<double, 3> row;
};
StoredPosition StoredFromUpright(TIFF* tif);

// Reads page index of the file into a 24-bit section, upright whatever its
// orientation, and attaches its georeference (its own keys, or the first
// page's scaled when it is a reduced copy of it). The section is made
// before the pixels are read, so rows that cannot be read stay black (all
// of them for a page of measured values); the result says whether every
// row was read. A page too large to hold is not made at all.
bool LoadTiffImage(const std::string& path, DIBSection& section, int32_t index);

// All pages of one file together: a page of the largest size with its
// overviews (a half, a quarter, ... of each side) stays below this.
inline constexpr int64_t kMaxTiffFilePixels = platform::kMaxPicturePixels / 3 * 4;
// And a file's pages may take no more memory (3 bytes a pixel) than this
// many times the file's own size, or kMinTiffPageBudget when that is more:
// no codec a map is stored with packs a real map tighter, while a small
// file that claims a huge page is refused from its headers.
inline constexpr uint64_t kTiffBytesPerFileByte = 1024;
inline constexpr uint64_t kMinTiffPageBudget = uint64_t{64} << 20;

// Told how many of the file's directories have been read, of how many.
using TiffProgress = std::function<void(int32_t done, int32_t total)>;

// The leading pages of the file, at most maxPages of them, in order; the
// file is opened once and its directories read in turn. A page whose
// pixels cannot be read at all (measured values, no pixel data, a damaged
// directory) is kept black, and a page with damaged strips or tiles is
// kept with those rows black; a warning says which and why. Only memory
// ends the list early: a page beyond the file's budget or the picture
// limit, and those after it, are not loaded, and the message says so. The
// pages kept are always the file's first ones, as work spaces count them.
// A file without a page of any size gives none (and says so). A file that
// another program changes while it is read gives no pages and that
// message; *changed (when given) tells this case apart.
std::vector<DIBSection> LoadTiffPages(const std::string& path, int32_t maxPages = INT32_MAX,
                                      const TiffProgress& progress = {}, bool* changed = nullptr);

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
  // A complaint that makes the errors and warnings collected so far moot
  // (they follow from it, damaged pages included): it alone is shown.
  static void ReplaceErrors(const std::string& text);

 private:
  TiffMessageList* m_pList = nullptr;  // the outermost scope's list
  bool m_bOutermost = false;
};

inline constexpr const char* kTiffWarningCaption = "TIFF Warning";
inline constexpr const char* kTooManyPixelsText =
    "The images of this file hold too many pixels together; image %d and those after it are not loaded.";
inline constexpr const char* kTiffChangedText =
    "the file was changed by another program while it was read; nothing of it is loaded.";
// A directory that libtiff read only in part: the image's index.
inline constexpr const char* kDamagedDirectoryText =
    "Image %d of this file can not be read: its directory is incomplete or damaged.";
// Said after the reason a page's pixels cannot be read.
inline constexpr const char* kShownBlackText = "It keeps its place among the images, shown black.";
// Said when a page ends the list: the image's index.
inline constexpr const char* kLaterPagesNotLoadedText = "Image %d and the images after it are not loaded.";
// The image's index, then the damaged rows as the page is shown, or its
// columns when the file stores the page on its side.
inline constexpr const char* kDamagedRowsText =
    "Image %d of this file is damaged in rows %s; they are shown black.";
inline constexpr const char* kDamagedColumnsText =
    "Image %d of this file is damaged in columns %s; they are shown black.";
// A tiled page: the image's index, the number of damaged tiles, then the
// rows (or columns) they lie in.
inline constexpr const char* kDamagedTileRowsText =
    "Image %d of this file is damaged in %d of its tiles, in rows %s; those tiles are shown black.";
inline constexpr const char* kDamagedTileColumnsText =
    "Image %d of this file is damaged in %d of its tiles, in columns %s; those tiles are shown black.";
// The image's index, the bits of a sample and "floating-point", "complex" or
// "integer".
inline constexpr const char* kMeasuredValuesText =
    "Image %d of this file can not be shown: its samples are %u-bit %s numbers, measured values such as "
    "heights rather than colours.";
inline constexpr const char* kPageBudgetText =
    "Image %d of this file (%u x %u pixels) needs more memory than a file of %llu bytes can hold; it and the "
    "images after it are not loaded.";

}  // namespace projector
