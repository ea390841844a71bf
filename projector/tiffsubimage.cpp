#include "projector/tiffsubimage.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/modal.h"
#include "platform/picturelimits.h"
#include "projector/geotiffinfo.h"
#include "projector/projectionfile.h"
#include "projector/textformat.h"
#include "projector/workspacefile.h"

namespace projector {

struct TiffMessageList {
  QWidget* owner = nullptr;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  TIFFErrorHandler previousError = nullptr;
  TIFFErrorHandler previousWarning = nullptr;
};

namespace {

// libtiff reports through process-wide callbacks without a context of
// ours; the list they fill belongs to the scope that is open on this thread.
thread_local TiffMessageList* activeList = nullptr;

// A damaged file can repeat one complaint for every strip.
constexpr size_t kMaxShownLines = 10;

bool IsUnknownTagWarning(const char* text) {
  return std::strstr(text, "nknown field") != nullptr || std::strstr(text, "nknown tag") != nullptr;
}

void Collect(bool error, const char* module, const char* format, va_list args) {
  if (activeList == nullptr) return;
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  if (!error && IsUnknownTagWarning(buffer)) return;
  const std::string text = module != nullptr && *module != '\0' ? std::string(module) + ": " + buffer : buffer;
  std::vector<std::string>& list = error ? activeList->errors : activeList->warnings;
  if (list.size() < kMaxShownLines && std::find(list.begin(), list.end(), text) == list.end())
    list.push_back(text);
}

void OnTiffError(const char* module, const char* format, va_list args) { Collect(true, module, format, args); }
void OnTiffWarning(const char* module, const char* format, va_list args) {
  Collect(false, module, format, args);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The file opened for reading, closed when it goes.
struct TiffFile {
  explicit TiffFile(const std::string& path) : tif(TIFFOpen(path.c_str(), "r")) {}
  ~TiffFile() {
    if (tif != nullptr) TIFFClose(tif);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  TIFF* tif;
};

}  // namespace

TiffMessageScope::TiffMessageScope(QWidget* owner) {
  if (activeList != nullptr) {
    m_pList = activeList;
    if (m_pList->owner == nullptr) m_pList->owner = owner;
    return;
  }
  m_bOutermost = true;
  m_pList = new TiffMessageList;
  m_pList->owner = owner;
  m_pList->previousError = TIFFSetErrorHandler(OnTiffError);
  m_pList->previousWarning = TIFFSetWarningHandler(OnTiffWarning);
  activeList = m_pList;
}

TiffMessageScope::~TiffMessageScope() {
  if (!m_bOutermost) return;
  std::unique_ptr<TiffMessageList> list(m_pList);
  TIFFSetErrorHandler(list->previousError);
  TIFFSetWarningHandler(list->previousWarning);
  activeList = nullptr;
  if (!list->errors.empty()) MessageBox(list->owner, Lines(list->errors), kInvalidFileCaption, MB_OK | MB_ICONSTOP);
  if (!list->warnings.empty())
    MessageBox(list->owner, Lines(list->warnings), kTiffWarningCaption, MB_OK | MB_ICONWARNING);
}

void TiffMessageScope::AddError(const std::string& text) {
  if (activeList == nullptr) {
    MessageBox(nullptr, text, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
    return;
  }
  std::vector<std::string>& list = activeList->errors;
  if (list.size() < kMaxShownLines && std::find(list.begin(), list.end(), text) == list.end())
    list.push_back(text);
}

TIFFSubImage::TIFFSubImage(uint32_t width, uint32_t height, int32_t index, int32_t bitsPerSample) {
  if (width == 0 || height == 0) return;
  m_nWidth = width;
  m_nHeight = height;
  m_nIndex = index;
  m_nBitsPerSample = bitsPerSample;
  m_strName = "image" + std::to_string(index);
}

int EnumerateTiffImages(std::vector<TIFFSubImage>& pages, const std::string& path) {
  TiffMessageScope messages;
  TiffFile file(path);
  if (file.tif == nullptr) return 0;
  int appended = 0;
  const tdir_t count = TIFFNumberOfDirectories(file.tif);
  for (tdir_t i = 0; i < count && i <= tdir_t(INT32_MAX); ++i) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0;
    if (TIFFSetDirectory(file.tif, i)) {
      TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
      TIFFGetField(file.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    }
    const TIFFSubImage page(width, height, static_cast<int32_t>(i), bits);
    if (page.IsEmpty()) continue;
    pages.push_back(page);
    ++appended;
  }
  return appended;
}

std::vector<DIBSection> LoadTiffPages(const std::string& path, int32_t maxPages) {
  TiffMessageScope messages;
  std::vector<TIFFSubImage> list;
  EnumerateTiffImages(list, path);
  std::vector<DIBSection> pages;
  int64_t pixels = 0;
  for (const TIFFSubImage& page : list) {
    if (static_cast<int32_t>(pages.size()) >= maxPages) break;
    // All pages together are bounded too: a full-size page and its
    // overviews fit, a file of many full-size pages does not.
    pixels += int64_t(page.m_nWidth) * page.m_nHeight;
    if (pixels > kMaxTiffFilePixels) {
      TiffMessageScope::AddError(FormatText(kTooManyPixelsText, page.m_nIndex));
      break;
    }
    DIBSection section;
    if (!LoadTiffImage(path, section, page.m_nIndex) || section.m_pBits == nullptr) {
      TiffMessageScope::AddError(FormatText(kPageNotReadText, page.m_nIndex));
      break;
    }
    pages.push_back(std::move(section));
  }
  if (pages.empty() && !list.empty()) TiffMessageScope::AddError(kNoTiffPageText);
  return pages;
}

namespace {

size_t ErrorCount() { return activeList != nullptr ? activeList->errors.size() : 0; }

// A compressed page decodes to at most this many times its stored bytes.
// Deflate stops near 1032:1 and LZW near 2730:1; a blank bilevel page in
// CCITT code comes closest, and stays below this for any page within the
// picture limit.
constexpr uint64_t kMaxExpansion = 16384;

// Refuses, with the reason, a page whose pixel data the file cannot back:
// strips or tiles past the end of the file, too few bytes for an
// uncompressed page, or more expansion than any codec gives. Nothing of the
// page is allocated before this has passed.
bool PageDataFits(TIFF* tif, uint64_t fileSize, int32_t index) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  const bool listed = tiled ? TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts)
                            : TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                                  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  if (chunks == 0 || !listed || offsets == nullptr || counts == nullptr) {
    TiffMessageScope::AddError(FormatText("Image %d of this file has no pixel data.", index));
    return false;
  }
  uint64_t stored = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i]) {
      TiffMessageScope::AddError(
          FormatText("The pixel data of image %d lies beyond the end of this file.", index));
      return false;
    }
    stored += counts[i];
  }
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // The page's samples, packed row by row, as an uncompressed file holds them.
  const uint64_t decoded = (uint64_t(width) * bits * samples + 7) / 8 * height;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t bound = compression == COMPRESSION_NONE ? stored : stored * kMaxExpansion;
  if (decoded == 0 || decoded > bound) {
    TiffMessageScope::AddError(FormatText(
        "Image %d of this file claims more pixels than its %llu bytes of pixel data can hold.", index,
        static_cast<unsigned long long>(stored)));
    return false;
  }
  return true;
}

// The page's pixels into section, a band of rows at a time so that no
// raster of the whole page is ever made. False when any part could not be
// read.
bool ReadPagePixels(TIFF* tif, DIBSection& section, uint32_t width, uint32_t height) {
  char message[1024] = "";
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) {
    TiffMessageScope::AddError(message);
    return false;
  }
  constexpr uint32_t kBandBytes = 4u << 20;
  const uint32_t bandRows = std::max<uint32_t>(1, kBandBytes / 4 / width);
  std::vector<uint32_t> band;
  bool ok = true;
  const size_t errors = ErrorCount();
  for (uint32_t top = 0; top < height && ok; top += bandRows) {
    const uint32_t rows = std::min(bandRows, height - top);
    band.assign(size_t(width) * rows, 0);
    image.row_offset = static_cast<int>(top);
    image.col_offset = 0;
    ok = TIFFRGBAImageGet(&image, band.data(), width, rows) != 0 && ErrorCount() == errors;
    // The band's rows run upwards like the section's: band row 0 is the
    // band's bottom row, page row top + rows - 1.
    for (uint32_t r = 0; ok && r < rows; ++r) {
      const uint32_t* from = band.data() + size_t(r) * width;
      BYTE* to = section.Row(static_cast<int>(height - top - rows + r));
      for (uint32_t c = 0; c < width; ++c) {
        // libtiff has already weighted the colours by any alpha.
        *to++ = static_cast<BYTE>(TIFFGetB(from[c]));
        *to++ = static_cast<BYTE>(TIFFGetG(from[c]));
        *to++ = static_cast<BYTE>(TIFFGetR(from[c]));
      }
    }
  }
  TIFFRGBAImageEnd(&image);
  return ok;
}

}  // namespace

bool LoadTiffImage(const std::string& path, DIBSection& section, int32_t index) {
  TiffMessageScope messages;
  uint32_t width = 0, height = 0;
  bool read = false;
  {
    TiffFile file(path);
    if (file.tif == nullptr || index < 0 || !TIFFSetDirectory(file.tif, static_cast<tdir_t>(index))) return false;
    TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return false;
    // The sizes come from the file: a damaged or hostile one must not make
    // us allocate without bound.
    if (!platform::PictureSizeAllowed(width, height)) {
      TiffMessageScope::AddError(FormatText("Image %d of this file can not be loaded: ", index) +
                                 platform::PictureTooLargeText(width, height));
      return false;
    }
    char why[1024] = "";
    if (!TIFFRGBAImageOK(file.tif, why)) {
      TiffMessageScope::AddError(FormatText("Image %d of this file can not be read: %s", index, why));
      return false;
    }
    if (!PageDataFits(file.tif, static_cast<uint64_t>(TIFFGetSizeProc(file.tif)(TIFFClientdata(file.tif))), index)) return false;
    if (!section.Create(24, static_cast<int>(width), static_cast<int>(height))) {
      section.Release();
      TiffMessageScope::AddError(
          FormatText("There is not enough memory to load image %d of this file (%u x %u pixels).", index, width, height));
      return false;
    }
    read = ReadPagePixels(file.tif, section, width, height);
  }
  // Every page carries the georeference of the file's first directory.
  GeoTiffInfo info;
  if (ReadGeoTiffInfo(path, info)) {
    info.m_nWidth = static_cast<int32_t>(width);
    info.m_nHeight = static_cast<int32_t>(height);
    section.SetGeoInfo(info);
    section.m_bHasGeoInfo = 1;
  }
  return read;
}

}  // namespace projector
