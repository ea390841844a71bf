#include "projector/tiffsubimage.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/modal.h"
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
  for (const TIFFSubImage& page : list) {
    if (static_cast<int32_t>(pages.size()) >= maxPages) break;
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
    if (uint64_t(width) * height > uint64_t(DIBSection::kMaxPixels)) {
      TiffMessageScope::AddError(FormatText("Image %d of this file is too large to be loaded (%u x %u pixels).",
                                            index, width, height));
      return false;
    }
    std::vector<uint32_t> raster;
    try {
      raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
      raster = {};
    }
    if (raster.empty() || !section.Create(24, static_cast<int>(width), static_cast<int>(height))) {
      section.Release();
      TiffMessageScope::AddError(
          FormatText("There is not enough memory to load image %d of this file (%u x %u pixels).", index, width, height));
      return false;
    }
    if (TIFFReadRGBAImage(file.tif, width, height, raster.data(), 0)) {
      // The raster's rows run upwards from the bottom like the section's.
      // libtiff has already weighted the colours by any alpha.
      for (uint32_t r = 0; r < height; ++r) {
        const uint32_t* from = raster.data() + size_t(r) * width;
        BYTE* to = section.Row(static_cast<int>(r));
        for (uint32_t c = 0; c < width; ++c) {
          *to++ = static_cast<BYTE>(TIFFGetB(from[c]));
          *to++ = static_cast<BYTE>(TIFFGetG(from[c]));
          *to++ = static_cast<BYTE>(TIFFGetR(from[c]));
        }
      }
      read = true;
    }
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
