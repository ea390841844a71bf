#include "analyzer/records/picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/binaryio.h"
#include "platform/dc.h"
#include "platform/modal.h"
#include "platform/picturelimits.h"
#include "platform/savefile.h"

// Last: libwmf defines short type macros (U8, U16, ...) that would clash
// with the names of our own headers.
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#undef U8
#undef U16
#undef U32
#undef S8
#undef S16
#undef S32

struct CPicture::Picture {
  std::vector<BYTE> bytes;  // the picture file as loaded
  QImage image;             // raster pictures
  QByteArray svg;           // metafiles, converted
  CSize himetric;
};

namespace {

constexpr const char* kCaption = "CPicture Error";
constexpr const char* kNoMemory = "Can not allocate enough memory\t";

void ShowError(const std::string& text) {
  MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONERROR);
}

// Rounded a * b / c, as the extent conversions do it; in 64 bits, as a
// metafile's frame may span the whole 32-bit range.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  return std::llround(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c));
}

enum class Format { Unknown, Bmp, Gif, Jpeg, Ico, Wmf, Emf };

// Only the formats a picture file of the programs may hold; anything else
// (PNG, TGA, ...) is refused even where Qt could read it.
Format Sniff(const BYTE* b, size_t n) {
  auto u16 = [&](size_t at) { return at + 2 <= n ? b[at] | (b[at + 1] << 8) : -1; };
  auto u32 = [&](size_t at) {
    return at + 4 <= n ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                             uint32_t(b[at + 3]) << 24
                       : 0u;
  };
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Format::Bmp;
  if (n >= 4 && std::equal(b, b + 4, "GIF8")) return Format::Gif;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  if (n >= 6 && u16(0) == 0 && u16(2) == 1 && u16(4) > 0) return Format::Ico;
  if (u32(0) == 0x9AC6CDD7u) return Format::Wmf;  // placeable metafile
  if ((u16(0) == 1 || u16(0) == 2) && u16(2) == 9 && (u16(4) == 0x100 || u16(4) == 0x300))
    return Format::Wmf;
  if (u32(0) == 1 && u32(40) == 0x464D4520u) return Format::Emf;  // " EMF"
  return Format::Unknown;
}

uint32_t U32At(const BYTE* b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Whether the pixel rows an uncompressed bitmap declares are all there. Qt's
// reader leaves missing rows unset rather than failing; compressed rows are
// checked against the image size the header states, when it states one.
bool BmpComplete(const BYTE* b, size_t n) {
  if (n < 26) return false;
  const uint64_t offBits = U32At(b, 10);
  const uint32_t headerSize = U32At(b, 14);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, imageSize = 0;
  if (headerSize == 12) {
    width = b[18] | (b[19] << 8);
    height = b[20] | (b[21] << 8);
    bits = b[24] | (b[25] << 8);
  } else {
    if (n < 38) return false;
    width = static_cast<int32_t>(U32At(b, 18));
    height = static_cast<int32_t>(U32At(b, 22));
    bits = b[28] | (b[29] << 8);
    compression = U32At(b, 30);
    imageSize = U32At(b, 34);
  }
  if (offBits > n) return false;
  const uint64_t available = n - offBits;
  constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
  if (compression == kRgb || compression == kBitfields || compression == kAlphaBitfields) {
    if (width <= 0 || height == 0 || bits == 0 || bits > 32) return true;  // Qt refuses these
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    return stride <= available / rows;
  }
  if (compression == kRle8 || compression == kRle4) return imageSize <= available;
  return true;
}

// Whether the data sub-blocks of the first image of a GIF end inside the
// file: a cut GIF decodes to a partly blank picture without complaint.
bool GifComplete(const BYTE* b, size_t n) {
  size_t at = 13;
  if (n < at) return false;
  if (b[10] & 0x80) at += size_t{3} << ((b[10] & 7) + 1);  // global colour table
  // Skips a chain of sub-blocks up to and including its empty terminator.
  auto skipBlocks = [&]() {
    while (at < n) {
      const size_t length = b[at++];
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  while (at < n) {
    switch (b[at++]) {
      case 0x21:  // extension: label, then sub-blocks
        if (++at > n || !skipBlocks()) return false;
        break;
      case 0x2C: {  // image descriptor
        if (at + 9 > n) return false;
        const BYTE flags = b[at + 8];
        at += 9;
        if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);  // local colour table
        if (++at > n) return false;                             // LZW code size
        return skipBlocks();
      }
      default: return false;  // the trailer or garbage before any image
    }
  }
  return false;
}

// Whether a JPEG's segments and scans run up to its end-of-image marker:
// the decoder fills in what is missing from a cut file and only warns.
bool JpegComplete(const BYTE* b, size_t n) {
  size_t at = 2;  // after the start-of-image marker
  while (at + 1 < n) {
    if (b[at] != 0xFF) return false;
    const BYTE marker = b[at + 1];
    at += 2;
    if (marker == 0xFF) {  // fill byte
      --at;
      continue;
    }
    if (marker == 0xD9) return true;                                   // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (at + 2 > n) return false;
    const size_t length = (size_t{b[at]} << 8) | b[at + 1];
    if (length < 2) return false;
    at += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data: runs to the next marker that is neither a stuffed
    // zero nor a restart marker.
    while (at + 1 < n && !(b[at] == 0xFF && b[at + 1] != 0 && !(b[at + 1] >= 0xD0 && b[at + 1] <= 0xD7)))
      ++at;
  }
  return false;
}

// Whether every image an icon directory names lies inside the file.
bool IcoComplete(const BYTE* b, size_t n) {
  const size_t count = b[4] | (b[5] << 8);
  if (6 + 16 * count > n) return false;
  for (size_t k = 0; k < count; ++k) {
    const BYTE* entry = b + 6 + 16 * k;
    const uint64_t size = U32At(entry, 8), offset = U32At(entry, 12);
    if (offset + size > n) return false;
  }
  return true;
}

// libemf2svg trusts the header record's size and its description fields
// and reads past the buffer when they point outside it; such a header is
// refused before the library sees it.
bool EmfHeaderSound(const BYTE* b, size_t n) {
  if (n < 88) return false;
  const uint64_t recordSize = U32At(b, 4);
  if (recordSize < 88 || recordSize > n) return false;
  const uint64_t count = U32At(b, 60), offset = U32At(b, 64);
  if (count == 0 && offset == 0) return true;
  return offset >= 88 && offset + 2 * std::max<uint64_t>(count, 1) <= recordSize;
}

// libwmf makes a buffer for the largest record the header names before it
// reads any; a record cannot be larger than the file.
bool WmfHeaderSound(const BYTE* b, size_t n) {
  const size_t header = U32At(b, 0) == 0x9AC6CDD7u ? 22 : 0;  // after a placeable header
  if (n < header + 18) return false;
  return uint64_t{U32At(b, header + 12)} * 2 <= n;
}

// The metafile is played only when its declared size is within the picture
// bound; width and height give that size either way (0 when unknown).
QByteArray WmfToSvg(const BYTE* bytes, size_t size, int64_t& width, int64_t& height) {
  width = height = 0;
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return {};
  }
  // libwmf reads from a buffer it does not own and may not modify.
  std::vector<unsigned char> copy(bytes, bytes + size);
  QByteArray svg;
  wmfD_Rect bbox{};
  if (wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) == wmf_E_None &&
      wmf_scan(api, 0, &bbox) == wmf_E_None) {
    unsigned int shownWidth = 0, shownHeight = 0;
    wmf_display_size(api, &shownWidth, &shownHeight, 96, 96);
    width = shownWidth;
    height = shownHeight;
    if (!platform::PictureSizeAllowed(width, height)) {
      wmf_mem_close(api);
      wmf_api_destroy(api);
      return {};
    }
    // The scan gives the bounds of what is drawn; the picture is the whole
    // frame the metafile declares, in the player's units of 1/72 inch.
    bbox.TL = {0, 0};
    bbox.BR = {float(shownWidth) * 0.75f, float(shownHeight) * 0.75f};
    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    device->Description = const_cast<char*>("picture");
    device->bbox = bbox;
    device->width = shownWidth;
    device->height = shownHeight;
    device->flags |= WMF_SVG_INLINE_IMAGES;
    const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
    char* text = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api, device->out, &text, &length);
    // The stream's memory belongs to the library and goes with the API.
    if (played && text) svg = QByteArray(text, static_cast<qsizetype>(length));
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return svg;
}

QByteArray EmfToSvg(const BYTE* bytes, size_t size) {
  generatorOptions options{};
  options.nameSpace = nullptr;
  options.svgDelimiter = true;
  options.emfplus = true;
  std::vector<char> copy(bytes, bytes + size);
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(copy.data(), copy.size(), &out, &length, &options);
  QByteArray svg;
  if (ok && out) svg = QByteArray(out, static_cast<qsizetype>(length));
  std::free(out);
  return svg;
}

}  // namespace

CPicture::CPicture() = default;
CPicture::~CPicture() = default;
CPicture::CPicture(CPicture&& other) noexcept { *this = std::move(other); }

CPicture& CPicture::operator=(CPicture&& other) noexcept {
  if (this != &other) {
    m_pPicture = std::move(other.m_pPicture);
    m_nHeight = other.m_nHeight;
    m_nSize = other.m_nSize;
    m_nWidth = other.m_nWidth;
    other.m_nHeight = other.m_nSize = other.m_nWidth = 0;
  }
  return *this;
}

void CPicture::Free() {
  if (!m_pPicture) return;
  m_pPicture.reset();
  m_nHeight = m_nSize = m_nWidth = 0;
}

BOOL CPicture::LoadFromFile(const std::string& path) {
  Free();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!platform::ReadWholeFile(path, bytes, &error)) {
    m_nSize = 0;
    m_nWidth = m_nHeight = 0;
    ShowError((path + ": " + error).substr(0, 255));
    return FALSE;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return FALSE;
  m_nSize = static_cast<int32_t>(bytes.size());
  const BOOL loaded = LoadFromMemory(bytes.data(), m_nSize);
  if (!m_pPicture) {
    m_nWidth = m_nHeight = 0;
    return FALSE;
  }
  const CSize pixels = PixelSize();
  m_nWidth = pixels.cx;
  m_nHeight = pixels.cy;
  return loaded;
}

BOOL CPicture::LoadFromMemory(const BYTE* bytes, int size) {
  m_pPicture.reset();
  if (!bytes || size <= 0) return FALSE;
  const size_t n = static_cast<size_t>(size);
  // A size above the shared bound is named to the user; nothing is made
  // for it. A side that rounds to no pixel at all still counts as one: a
  // frame may be vast one way and thin the other.
  auto tooLarge = [](int64_t width, int64_t height) {
    if (width <= 0 && height <= 0) return false;
    if (platform::PictureSizeAllowed(std::max<int64_t>(width, 1), std::max<int64_t>(height, 1))) return false;
    ShowError(platform::PictureTooLargeText(width, height));
    return true;
  };
  try {
    auto picture = std::make_unique<Picture>();
    QSize pixels;
    CSize frame;  // HIMETRIC, when the file states it
    switch (const Format format = Sniff(bytes, n)) {
      case Format::Unknown: return FALSE;
      case Format::Wmf: {
        if (!WmfHeaderSound(bytes, n)) return FALSE;
        int64_t width = 0, height = 0;
        picture->svg = WmfToSvg(bytes, n, width, height);
        if (tooLarge(width, height)) return FALSE;
        break;
      }
      case Format::Emf: {
        // An enhanced metafile states its frame in HIMETRIC units; the
        // converter sizes its drawing by the inclusive device bounds. Any
        // 32-bit frame is possible, so its sides are taken in 64 bits.
        platform::BinaryReader header(bytes, n);
        header.Seek(24);
        const int64_t left = header.I32LE(), top = header.I32LE();
        const int64_t right = header.I32LE(), bottom = header.I32LE();
        if (header.Ok() && right > left && bottom > top) {
          const int64_t width = MulDiv(right - left, 96, 2540), height = MulDiv(bottom - top, 96, 2540);
          if (tooLarge(width, height)) return FALSE;
          frame = CSize(static_cast<int>(right - left), static_cast<int>(bottom - top));
        }
        if (!EmfHeaderSound(bytes, n)) return FALSE;
        picture->svg = EmfToSvg(bytes, n);
        break;
      }
      default: {
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        static constexpr const char* kNames[] = {"", "bmp", "gif", "jpeg", "ico"};
        QImageReader reader(&buffer, kNames[static_cast<int>(format)]);
        reader.setAutoTransform(false);
        const QSize declared = reader.size();
        if (tooLarge(declared.width(), declared.height())) return FALSE;
        // Qt's readers decode a cut file into a partly blank picture and
        // call it a success; such a file is refused here instead.
        const bool complete = format == Format::Bmp    ? BmpComplete(bytes, n)
                              : format == Format::Gif  ? GifComplete(bytes, n)
                              : format == Format::Jpeg ? JpegComplete(bytes, n)
                                                       : IcoComplete(bytes, n);
        if (!complete) return FALSE;
        picture->image = reader.read();
        if (picture->image.isNull()) return FALSE;
        pixels = picture->image.size();
        break;
      }
    }
    if (!picture->svg.isEmpty()) {
      QSvgRenderer renderer(picture->svg);
      if (!renderer.isValid()) return FALSE;
      pixels = renderer.defaultSize();
    } else if (picture->image.isNull()) {
      return FALSE;
    }
    if (pixels.isEmpty() || tooLarge(pixels.width(), pixels.height())) return FALSE;
    if (frame.cx <= 0)
      frame = CSize(static_cast<int>(MulDiv(pixels.width(), 2540, 96)),
                    static_cast<int>(MulDiv(pixels.height(), 2540, 96)));
    picture->himetric = frame;
    picture->bytes.assign(bytes, bytes + n);
    m_pPicture = std::move(picture);
    return TRUE;
  } catch (const std::bad_alloc&) {
    m_pPicture.reset();
    ShowError(kNoMemory);
    return FALSE;
  }
}

bool CPicture::Render(QPainter& painter, const QRect& target, double x0, double x1, double y0,
                      double y1) const {
  if (!m_pPicture) return false;
  const CSize him = m_pPicture->himetric;
  // The source part in HIMETRIC units, each product truncated, measured
  // from the bottom-left corner; turned here into a top-down rectangle.
  const int srcX = static_cast<int>(him.cx * x0);
  const int srcTop = static_cast<int>(him.cy * y1);
  const int srcWidth = static_cast<int>(him.cx * (x1 - x0));
  const int srcHeight = static_cast<int>(him.cy * (y1 - y0));
  const QRectF source(srcX, him.cy - srcTop, srcWidth, srcHeight);
  if (target.isEmpty() || source.isEmpty()) return true;

  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (!m_pPicture->image.isNull()) {
    const double sx = double(m_pPicture->image.width()) / him.cx;
    const double sy = double(m_pPicture->image.height()) / him.cy;
    painter.drawImage(QRectF(target),
                      m_pPicture->image,
                      QRectF(source.x() * sx, source.y() * sy, source.width() * sx,
                             source.height() * sy));
  } else {
    // A renderer per call: drawing may happen on several threads at once.
    QSvgRenderer renderer(m_pPicture->svg);
    const QRectF box = renderer.viewBoxF();
    const double sx = box.width() / him.cx;
    const double sy = box.height() / him.cy;
    renderer.setViewBox(QRectF(box.x() + source.x() * sx, box.y() + source.y() * sy,
                               source.width() * sx, source.height() * sy));
    painter.setClipRect(target, Qt::IntersectClip);
    renderer.render(&painter, QRectF(target));
  }
  painter.restore();
  return true;
}

QImage CPicture::ToImage() const {
  if (!m_pPicture) return {};
  const CSize him = m_pPicture->himetric;
  QImage image(static_cast<int>(MulDiv(him.cx, 96, 2540)), static_cast<int>(MulDiv(him.cy, 96, 2540)),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  Render(painter, image.rect());
  return image;
}

std::vector<BYTE> CPicture::SavedBytes() const {
  return m_pPicture ? m_pPicture->bytes : std::vector<BYTE>{};
}

CSize CPicture::HimetricSize() const { return m_pPicture ? m_pPicture->himetric : CSize(); }

CSize CPicture::PixelSize() const {
  if (!m_pPicture) return CSize();
  return CSize(static_cast<int>(MulDiv(m_pPicture->himetric.cx, 96, 2540)),
               static_cast<int>(MulDiv(m_pPicture->himetric.cy, 96, 2540)));
}

namespace {

std::string StoredSizeText(const char* fileKind, int64_t width, int64_t height) {
  return "The " + std::string(fileKind) + " gives its picture as " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels, a size no picture can have";
}

}  // namespace

std::string StoredSizeRefusalText(const char* fileKind, int64_t width, int64_t height, int64_t ownWidth,
                                  int64_t ownHeight) {
  if (platform::PictureSizeAllowed(width, height)) return {};
  return StoredSizeText(fileKind, width, height) + " (the picture it holds is " + std::to_string(ownWidth) +
         " x " + std::to_string(ownHeight) + " pixels).";
}

std::string StoredSizeRefusalText(const char* fileKind, int64_t width, int64_t height, const CPicture& picture) {
  const CSize own = picture.PixelSize();
  return StoredSizeRefusalText(fileKind, width, height, own.cx, own.cy);
}

std::string StoredSizeRefusalText(const char* fileKind, int64_t width, int64_t height) {
  if (platform::PictureSizeAllowed(width, height)) return {};
  return StoredSizeText(fileKind, width, height) + ".";
}

BOOL CPicture::Draw(CDC* dc, CRect rect) { return DrawPart(dc, rect, 0, 1, 0, 1); }

BOOL CPicture::DrawPart(CDC* dc, CRect rect, double x0, double x1, double y0, double y1) {
  if (!dc || !m_pPicture) return FALSE;
  const QRect target(rect.left, rect.top, rect.Width(), rect.Height());
  if (QImage* surface = dc->Surface()) {
    QPainter painter(surface);
    return Render(painter, target, x0, x1, y0, y1) ? TRUE : FALSE;
  }
  // A painter-only context (a printer): render aside and let the context
  // place the picture with its transparency.
  if (target.isEmpty()) return TRUE;
  QImage part(target.size(), QImage::Format_ARGB32_Premultiplied);
  if (part.isNull()) {
    ShowError(kNoMemory);
    return FALSE;
  }
  part.fill(Qt::transparent);
  {
    QPainter painter(&part);
    Render(painter, QRect(QPoint(0, 0), target.size()), x0, x1, y0, y1);
  }
  return dc->DrawIcon(rect.left, rect.top, part);
}

BOOL CPicture::SaveToFile(const std::string& path) {
  if (!m_pPicture) return FALSE;
  // Through the one save path: a failed save leaves any old file whole.
  std::string error;
  if (!platform::SaveWholeFile(path, m_pPicture->bytes, &error)) {
    ShowError((path + ": " + error).substr(0, 255));
    return FALSE;
  }
  return TRUE;
}
