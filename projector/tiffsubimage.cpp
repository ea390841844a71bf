#include "projector/tiffsubimage.h"

#include <geotiff/xtiffio.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/binaryio.h"
#include "platform/file.h"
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
  // Every error libtiff raised, shown or not: a read is judged by this.
  size_t raised = 0;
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
  if (error) ++activeList->raised;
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

void TiffMessageScope::ReplaceErrors(const std::string& text) {
  if (activeList != nullptr) {
    activeList->errors.clear();
    activeList->warnings.clear();
  }
  AddError(text);
}

TIFFSubImage::TIFFSubImage(uint32_t width, uint32_t height, int32_t index, int32_t bitsPerSample) {
  if (width == 0 || height == 0) return;
  m_nWidth = width;
  m_nHeight = height;
  m_nIndex = index;
  m_nBitsPerSample = bitsPerSample;
  m_strName = "image" + std::to_string(index);
}

// libtiff reads the file through these, each read noted: what it read is
// all a page or a directory was made of.
struct TiffSource {
  int fd = -1;
  uint64_t position = 0;
  platform::BytesHandedOut given;

  static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t n) {
    auto& source = *static_cast<TiffSource*>(handle);
    if (n <= 0) return 0;
    const size_t got = platform::ReadFileAt(source.fd, buffer, static_cast<size_t>(n), source.position);
    if (got != 0) source.given.Note(source.position, buffer, got);
    source.position += got;
    return static_cast<tmsize_t>(got);
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto& source = *static_cast<TiffSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source.position;
    if (whence == SEEK_END) base = Size(handle);
    // Offsets past 2^63 are no place in any file (libtiff passes negative
    // ones from SEEK_CUR this way).
    const uint64_t to = base + offset;
    if (to > uint64_t(INT64_MAX)) return toff_t(-1);
    source.position = to;
    return to;
  }
  static int Close(thandle_t handle) {
    auto& source = *static_cast<TiffSource*>(handle);
    const int closed = ::close(source.fd);
    source.fd = -1;
    return closed;
  }
  static toff_t Size(thandle_t handle) {
    struct stat info {};
    return ::fstat(static_cast<TiffSource*>(handle)->fd, &info) == 0 ? toff_t(info.st_size) : 0;
  }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
};

TiffReader::TiffReader(const std::string& name) : path(name), source(std::make_unique<TiffSource>()) {
  std::string why;
  const int fd = platform::OpenRegularFile(path, &why, &size);
  if (fd < 0) {
    TiffMessageScope::AddError(path + ": " + why);
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0) opened = platform::StateOf(info);
  source->fd = fd;
  // "m": read, never map (see the header). libtiff closes the descriptor
  // with the file.
  tif = XTIFFClientOpen(path.c_str(), "rm", source.get(), TiffSource::Read, TiffSource::Write, TiffSource::Seek,
                        TiffSource::Close, TiffSource::Size, TiffSource::Map, TiffSource::Unmap);
  if (tif == nullptr) {
    ::close(fd);
    source->fd = -1;
  }
}

bool TiffReader::Unchanged() const {
  if (tif == nullptr) return true;
  const int fd = source->fd;
  return platform::StillAsOpened(fd, path, opened, [&] { return source->given.StillIn(fd); });
}

TiffReader::~TiffReader() {
  if (tif != nullptr) XTIFFClose(tif);
}

namespace {

size_t ErrorCount() { return activeList != nullptr ? activeList->raised : 0; }

// The errors shown so far, to tell a page's own apart.
size_t ShownErrors() { return activeList != nullptr ? activeList->errors.size() : 0; }

// A page kept with some or all of it damaged is a warning, not a file
// refused: the text saying which part (if any), then what was said while
// reading it (the errors shown since mark).
void WarnOfDamage(const std::string& text, size_t mark) {
  if (activeList == nullptr) {
    MessageBox(nullptr, text, kTiffWarningCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  std::vector<std::string>& errors = activeList->errors;
  std::vector<std::string>& warnings = activeList->warnings;
  if (!text.empty() && std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
  for (size_t i = std::min(mark, errors.size()); i < errors.size(); ++i)
    if (warnings.size() < kMaxShownLines && std::find(warnings.begin(), warnings.end(), errors[i]) == warnings.end())
      warnings.push_back(errors[i]);
  errors.resize(std::min(mark, errors.size()));
}

void PageSize(TIFF* tif, uint32_t& width, uint32_t& height) {
  width = height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
}

// Calls visit(directory index, damaged) for each directory of the file in
// turn, reading each once; visit returns false to stop. A directory that
// libtiff cannot read in full (a required tag missing) is visited as
// damaged, with what libtiff read of it (its size), and the directories
// after it are visited still.
template <typename Visit>
void ForEachDirectory(TIFF* tif, Visit visit) {
  if (tif == nullptr) return;
  tdir_t index = 0;
  bool damaged = false;
  for (;;) {
    if (!visit(int32_t(index), damaged) || index >= tdir_t(INT32_MAX) || TIFFLastDirectory(tif)) return;
    ++index;
    // libtiff counts a directory it fetched but could not take in full as
    // the current one; one it could not fetch at all ends the chain.
    damaged = !TIFFReadDirectory(tif);
    if (damaged && TIFFCurrentDirectory(tif) != index) return;
  }
}

// A compressed page decodes to at most this many times its stored bytes.
// Deflate stops near 1032:1 and LZW near 2730:1; a blank bilevel page in
// CCITT code comes closest, and stays below this for any page within the
// picture limit.
constexpr uint64_t kMaxExpansion = 16384;

// Whether the file can back the page's pixel data; reason says why not:
// strips or tiles past the end of the file, too few bytes for an
// uncompressed page, or more expansion than any codec gives. Such a page is
// never decoded; it is shown black, within the file's memory budget.
bool PageDataFits(TIFF* tif, uint64_t fileSize, int32_t index, std::string& reason) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  const bool listed = tiled ? TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts)
                            : TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                                  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  if (chunks == 0 || !listed || offsets == nullptr || counts == nullptr) {
    reason = FormatText("Image %d of this file has no pixel data.", index);
    return false;
  }
  uint64_t stored = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i]) {
      reason = FormatText("The pixel data of image %d lies beyond the end of this file.", index);
      return false;
    }
    stored += counts[i];
  }
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1;
  PageSize(tif, width, height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // The page's samples, packed row by row, as an uncompressed file holds them.
  const uint64_t decoded = (uint64_t(width) * bits * samples + 7) / 8 * height;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t bound = compression == COMPRESSION_NONE ? stored : stored * kMaxExpansion;
  if (decoded == 0 || decoded > bound) {
    reason = FormatText("Image %d of this file claims more pixels than its %llu bytes of pixel data can hold.", index,
                        static_cast<unsigned long long>(stored));
    return false;
  }
  return true;
}

// Where a stored pixel goes on the upright page. The file stores rows and
// columns as its Orientation says; row r and column c of the file land on
// upright row  rowAt[0] * (H - 1) + rowAt[1] * r + rowAt[2] * c  and
// upright column  colAt[0] * (W - 1) + colAt[1] * r + colAt[2] * c,
// W and H being the upright page's size. Orientations 5 to 8 store the page
// turned on its side: their rows are the upright page's columns.
struct Placement {
  int rowAt[3];
  int colAt[3];
  bool transposed;
};
constexpr Placement kOrientations[9] = {
    {{0, 1, 0}, {0, 0, 1}, false},    // not given: as 1
    {{0, 1, 0}, {0, 0, 1}, false},    // 1 top-left: as stored
    {{0, 1, 0}, {1, 0, -1}, false},   // 2 top-right: columns mirrored
    {{1, -1, 0}, {1, 0, -1}, false},  // 3 bottom-right: turned half round
    {{1, -1, 0}, {0, 0, 1}, false},   // 4 bottom-left: rows from the bottom
    {{0, 0, 1}, {0, 1, 0}, true},     // 5 left-top: transposed
    {{0, 0, 1}, {1, -1, 0}, true},    // 6 right-top: turned a quarter clockwise
    {{1, 0, -1}, {1, -1, 0}, true},   // 7 right-bottom
    {{1, 0, -1}, {0, 1, 0}, true},    // 8 left-bottom: turned a quarter anticlockwise
};

const Placement& PlacementOf(TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return kOrientations[orientation <= 8 ? orientation : 0];
}

}  // namespace

StoredPosition StoredFromUpright(TIFF* tif) {
  const Placement& place = PlacementOf(tif);
  uint32_t width = 0, height = 0;
  PageSize(tif, width, height);
  const double W = place.transposed ? height : width, H = place.transposed ? width : height;
  // At pixel corners the upright position of stored (c, r) is
  //   x = colAt[0] * W + colAt[1] * r + colAt[2] * c
  //   y = rowAt[0] * H + rowAt[1] * r + rowAt[2] * c,
  // a signed swap of axes, which its transpose undoes.
  const double x0 = place.colAt[0] * W, y0 = place.rowAt[0] * H;
  StoredPosition p;
  p.column = {-place.colAt[2] * x0 - place.rowAt[2] * y0, double(place.colAt[2]), double(place.rowAt[2])};
  p.row = {-place.colAt[1] * x0 - place.rowAt[1] * y0, double(place.colAt[1]), double(place.rowAt[1])};
  return p;
}

namespace {

// Ranges of damaged rows or columns, written as the message gives them.
std::string RowRanges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  std::string text;
  for (size_t i = 0; i < ranges.size() && i < 8; ++i) {
    if (!text.empty()) text += ", ";
    const auto [first, last] = ranges[i];
    text += first == last ? std::to_string(first) : std::to_string(first) + " to " + std::to_string(last);
  }
  if (ranges.size() > 8) text += ", ...";
  return text;
}

// The page's pixels into section, upright, a band of the file's rows at a
// time so that no raster of the whole page is ever made, and a tiled page
// a tile at a time across the band. A band never spans two strips or tile
// rows, so a damaged strip blackens its own rows and a damaged tile its own
// tile only; the warning names the rows. False when any part could not be
// read.
bool ReadPagePixels(TIFF* tif, DIBSection& section, int32_t index, uint32_t width, uint32_t height) {
  const size_t mark = ShownErrors();
  char message[1024] = "";
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) {
    TiffMessageScope::AddError(message);
    return false;
  }
  // The raster comes as the file stores it; Placement turns it upright.
  image.req_orientation = image.orientation;
  const Placement& place = PlacementOf(tif);
  const int uprightWidth = section.m_nWidth, uprightHeight = section.m_nHeight;
  constexpr uint32_t kBandBytes = 4u << 20;
  uint32_t bandRows = std::max<uint32_t>(1, kBandBytes / 4 / width);
  uint32_t block = 0;
  if (TIFFIsTiled(tif) ? TIFFGetField(tif, TIFFTAG_TILELENGTH, &block) : TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block))
    if (block > 0 && block < bandRows) bandRows = block;
  // Tiles narrower than the format's least (16 pixels) would make many
  // small reads; such a page is read a band at a time.
  uint32_t tileWidth = width;
  if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block) && block >= 16 && block < width) tileWidth = block;
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::vector<uint32_t> band;
  std::vector<std::pair<uint32_t, uint32_t>> damaged;
  int damagedTiles = 0;
  // Along a stored row the upright pixel moves by a fixed step; section
  // rows count from the bottom.
  const int64_t step = -int64_t(place.rowAt[2]) * section.RowBytes() + 3 * place.colAt[2];
  for (uint32_t top = 0; top < height; top += bandRows) {
    // Bands start on strip boundaries: a strip crossing one would be read
    // and blamed twice.
    const uint32_t rows = std::min(bandRows - top % bandRows, height - top);
    bool bandDamaged = false;
    for (uint32_t left = 0; left < width; left += tileWidth) {
      const uint32_t columns = std::min(tileWidth, width - left);
      band.assign(size_t(columns) * rows, 0);
      image.row_offset = static_cast<int>(top);
      image.col_offset = static_cast<int>(left);
      const size_t errors = ErrorCount();
      if (TIFFRGBAImageGet(&image, band.data(), columns, rows) == 0 || ErrorCount() != errors) {
        std::fill(band.begin(), band.end(), 0);
        bandDamaged = true;
        ++damagedTiles;
      }
      for (uint32_t r = 0; r < rows; ++r) {
        const int fileRow = static_cast<int>(top + r);
        const int row = place.rowAt[0] * (uprightHeight - 1) + place.rowAt[1] * fileRow;
        const int col = place.colAt[0] * (uprightWidth - 1) + place.colAt[1] * fileRow;
        BYTE* first = section.Row(uprightHeight - 1 - row) + 3 * col;
        const uint32_t* from = band.data() + size_t(r) * columns;
        for (uint32_t c = 0; c < columns; ++c) {
          BYTE* to = first + int64_t(left + c) * step;
          // libtiff has already weighted the colours by any alpha.
          to[0] = static_cast<BYTE>(TIFFGetB(from[c]));
          to[1] = static_cast<BYTE>(TIFFGetG(from[c]));
          to[2] = static_cast<BYTE>(TIFFGetR(from[c]));
        }
      }
    }
    if (bandDamaged) {
      if (!damaged.empty() && damaged.back().second + 1 == top)
        damaged.back().second = top + rows - 1;
      else
        damaged.emplace_back(top, top + rows - 1);
    }
  }
  TIFFRGBAImageEnd(&image);
  if (damaged.empty()) return true;
  // Named as the page is shown: its upright rows, or its columns when the
  // file stores it on its side.
  std::vector<std::pair<uint32_t, uint32_t>> shown;
  for (const auto& [first, last] : damaged) {
    const auto upright = [&](uint32_t fileRow) {
      const int r = static_cast<int>(fileRow);
      return place.transposed ? place.colAt[0] * (uprightWidth - 1) + place.colAt[1] * r
                              : place.rowAt[0] * (uprightHeight - 1) + place.rowAt[1] * r;
    };
    const int a = upright(first), b = upright(last);
    shown.emplace_back(static_cast<uint32_t>(std::min(a, b)), static_cast<uint32_t>(std::max(a, b)));
  }
  std::sort(shown.begin(), shown.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& range : shown) {
    if (!merged.empty() && merged.back().second + 1 == range.first)
      merged.back().second = range.second;
    else
      merged.push_back(range);
  }
  const std::string ranges = RowRanges(merged);
  WarnOfDamage(tiled ? FormatText(place.transposed ? kDamagedTileColumnsText : kDamagedTileRowsText, index,
                                  damagedTiles, ranges.c_str())
                     : FormatText(place.transposed ? kDamagedColumnsText : kDamagedRowsText, index, ranges.c_str()),
               mark);
  return false;
}

enum class PageResult {
  Read,
  Damaged,
  Black,     // made, but none of its pixels could be read
  EndsList,  // not made: beyond what memory allows, it and those after it
  Empty,     // no pixels at all (width or height 0)
};

// Why the pixels of the page the file stands at cannot be read, as the
// program says it; empty when they can (as far as the headers tell).
std::string UnreadableReason(TIFF* tif, uint64_t fileSize, int32_t index) {
  // Samples that are measured values rather than colours (heights,
  // temperatures) have no colour of their own; the page says what it is.
  uint16_t format = SAMPLEFORMAT_UINT, bits = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP)
    return FormatText(kMeasuredValuesText, index, bits, format == SAMPLEFORMAT_IEEEFP ? "floating-point" : "complex");
  // Colours come in at most 16 bits a sample; wider integers are counts
  // and heights as well.
  if (bits > 16) return FormatText(kMeasuredValuesText, index, bits, "integer");
  char why[1024] = "";
  if (!TIFFRGBAImageOK(tif, why)) return FormatText("Image %d of this file can not be read: %s", index, why);
  std::string reason;
  PageDataFits(tif, fileSize, index, reason);
  return reason;
}

// Reads the page of the directory the file stands at into section, within
// what is left of the file's memory budget (in bytes). A page whose pixels
// cannot be read, or whose directory is damaged, is still made, black, so
// that the pages keep their places.
PageResult ReadPage(TiffReader& file, int32_t index, DIBSection& section, uint64_t& budget, bool damaged = false) {
  TIFF* tif = file.tif;
  uint32_t width = 0, height = 0;
  PageSize(tif, width, height);
  if (width == 0 || height == 0) return PageResult::Empty;
  // The sizes come from the file: a damaged or hostile one must not make
  // us allocate without bound.
  if (!platform::PictureSizeAllowed(width, height)) {
    TiffMessageScope::AddError(FormatText("Image %d of this file can not be loaded: ", index) +
                               platform::PictureTooLargeText(width, height) + " " +
                               FormatText(kLaterPagesNotLoadedText, index));
    return PageResult::EndsList;
  }
  const std::string unreadable =
      damaged ? FormatText(kDamagedDirectoryText, index) : UnreadableReason(tif, file.size, index);
  const uint64_t bytes = uint64_t(width) * height * 3;
  if (bytes > budget) {
    TiffMessageScope::AddError(
        FormatText(kPageBudgetText, index, width, height, static_cast<unsigned long long>(file.size)));
    return PageResult::EndsList;
  }
  const bool transposed = PlacementOf(tif).transposed;
  if (!section.Create(24, static_cast<int>(transposed ? height : width),
                      static_cast<int>(transposed ? width : height))) {
    section.Release();
    TiffMessageScope::AddError(
        FormatText("There is not enough memory to load image %d of this file (%u x %u pixels).", index, width, height) +
        " " + FormatText(kLaterPagesNotLoadedText, index));
    return PageResult::EndsList;
  }
  budget -= bytes;
  if (!unreadable.empty()) {
    TiffMessageScope::AddError(unreadable + " " + kShownBlackText);
    return PageResult::Black;
  }
  return ReadPagePixels(tif, section, index, width, height) ? PageResult::Read : PageResult::Damaged;
}

uint64_t PageBudget(uint64_t fileSize) {
  return std::max(kMinTiffPageBudget, std::min<uint64_t>(fileSize, UINT64_MAX / kTiffBytesPerFileByte) *
                                          kTiffBytesPerFileByte);
}

// The georeference of a page read into section: its own when its tags
// place it (or are damaged, which the user is told), else the first page's
// scaled when it is a reduced copy of that, else, beside a placed first
// page, the reason it has none. first is the first page's, sized.
void AttachGeoInfo(DIBSection& section, GeoTiffInfo own, bool placed, const std::optional<GeoTiffInfo>& first,
                   int32_t index) {
  std::optional<GeoTiffInfo> info;
  if (placed || !own.m_strKeyFault.empty()) {
    info = std::move(own);
  } else if (first && own.m_bReduced) {
    // An overview covers the first page's ground in fewer pixels.
    info = first->ScaledTo(section.m_nWidth, section.m_nHeight);
  } else if (first) {
    info = std::move(own);
    info->m_strUnsupported =
        FormatText("image %d carries no georeference of its own and is no reduced copy of the first", index);
  }
  if (!info) return;
  info->m_nWidth = section.m_nWidth;
  info->m_nHeight = section.m_nHeight;
  section.SetGeoInfo(*info);
  section.m_bHasGeoInfo = 1;
}

}  // namespace

int EnumerateTiffImages(std::vector<TIFFSubImage>& pages, const std::string& path) {
  TiffMessageScope messages;
  TiffReader file(path);
  int appended = 0;
  ForEachDirectory(file.tif, [&](int32_t i, bool damaged) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0;
    PageSize(file.tif, width, height);
    if (!damaged) TIFFGetField(file.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    const TIFFSubImage page(width, height, i, bits);
    if (!page.IsEmpty()) {
      pages.push_back(page);
      ++appended;
    }
    return true;
  });
  return appended;
}

std::vector<DIBSection> LoadTiffPages(const std::string& path, int32_t maxPages, const TiffProgress& progress,
                                      bool* changed) {
  TiffMessageScope messages;
  TiffReader file(path);
  std::vector<DIBSection> pages;
  if (changed) *changed = false;
  if (file.tif == nullptr) return pages;
  bool stillTheSame = true;
  const int32_t total = static_cast<int32_t>(std::min<tdir_t>(TIFFNumberOfDirectories(file.tif), INT32_MAX));
  TIFFSetDirectory(file.tif, 0);
  uint64_t budget = PageBudget(file.size);
  int64_t pixels = 0;
  bool listed = false;
  std::optional<GeoTiffInfo> first;
  // What was said since the last page was done is about this page's
  // directory, read on the way to it.
  size_t pageErrors = ShownErrors();
  ForEachDirectory(file.tif, [&](int32_t index, bool damaged) {
    const size_t mark = pageErrors;
    struct Done {
      size_t& errors;
      ~Done() { errors = ShownErrors(); }
    } done{pageErrors};
    if (progress) progress(index, total);
    if (static_cast<int32_t>(pages.size()) >= maxPages) return false;
    uint32_t width = 0, height = 0;
    PageSize(file.tif, width, height);
    if (width == 0 || height == 0) return true;
    listed = true;
    // All pages together are bounded too: a full-size page and its
    // overviews fit, a file of many full-size pages does not.
    pixels += int64_t(width) * height;
    if (pixels > kMaxTiffFilePixels) {
      TiffMessageScope::AddError(FormatText(kTooManyPixelsText, index));
      // The file opens with the pages before it: told as a warning.
      if (!pages.empty()) WarnOfDamage({}, mark);
      return false;
    }
    GeoTiffInfo info;
    const bool placed = !damaged && ReadGeoTiffInfo(file.tif, info);
    DIBSection section;
    const PageResult result = ReadPage(file, index, section, budget, damaged);
    // Only memory ends the list (and says so); every other page keeps its
    // place, so that the pages after it keep their numbers. A file whose
    // first pages are kept opens with them: that is told as a warning.
    if (result == PageResult::EndsList) {
      if (!pages.empty()) WarnOfDamage({}, mark);
      return false;
    }
    // A page kept black is told like a damaged one: the file opens.
    if (result == PageResult::Black) WarnOfDamage({}, mark);
    if (!damaged) AttachGeoInfo(section, info, placed, pages.empty() ? std::nullopt : first, index);
    if (pages.empty() && section.m_bHasGeoInfo) first = *section.m_pGeoInfo;
    pages.push_back(std::move(section));
    // Checked after each page and once after the last directory: what was
    // read since the last check may mix old and new bytes.
    stillTheSame = file.Unchanged();
    return stillTheSame;
  });
  if (stillTheSame) stillTheSame = file.Unchanged();
  if (!stillTheSame) {
    // What libtiff said of the changed bytes only follows from the change.
    TiffMessageScope::ReplaceErrors(path + ": " + kTiffChangedText);
    if (changed) *changed = true;
    pages.clear();
    return pages;
  }
  if (pages.empty() && listed) TiffMessageScope::AddError(kNoTiffPageText);
  return pages;
}

bool LoadTiffImage(const std::string& path, DIBSection& section, int32_t index) {
  TiffMessageScope messages;
  TiffReader file(path);
  if (file.tif == nullptr || index < 0) return false;
  // The first page's georeference, for a reduced copy of it.
  std::optional<GeoTiffInfo> first;
  if (index > 0) {
    GeoTiffInfo info;
    uint32_t width = 0, height = 0;
    PageSize(file.tif, width, height);
    if (ReadGeoTiffInfo(file.tif, info) && info.m_strKeyFault.empty()) {
      const bool transposed = PlacementOf(file.tif).transposed;
      info.m_nWidth = static_cast<int32_t>(transposed ? height : width);
      info.m_nHeight = static_cast<int32_t>(transposed ? width : height);
      first = info;
    }
  }
  if (!TIFFSetDirectory(file.tif, static_cast<tdir_t>(index))) return false;
  GeoTiffInfo info;
  const bool placed = ReadGeoTiffInfo(file.tif, info);
  uint64_t budget = PageBudget(file.size);
  const PageResult result = ReadPage(file, index, section, budget);
  if (!file.Unchanged()) {
    TiffMessageScope::ReplaceErrors(path + ": " + kTiffChangedText);
    section.Release();
    return false;
  }
  if (result == PageResult::EndsList || result == PageResult::Empty) return false;
  AttachGeoInfo(section, info, placed, first, index);
  return result == PageResult::Read;
}

}  // namespace projector
