#include "analyzer/records/picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <sys/stat.h>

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

// Rounded a * b / c, as the extent conversions do it.
int MulDiv(int a, int b, int c) {
  return static_cast<int>(std::llround(static_cast<double>(a) * b / c));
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

QByteArray WmfToSvg(const BYTE* bytes, size_t size) {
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
    unsigned int width = 0, height = 0;
    wmf_display_size(api, &width, &height, 96, 96);
    // The scan gives the bounds of what is drawn; the picture is the whole
    // frame the metafile declares, in the player's units of 1/72 inch.
    bbox.TL = {0, 0};
    bbox.BR = {float(width) * 0.75f, float(height) * 0.75f};
    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    device->Description = const_cast<char*>("picture");
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    device->flags |= WMF_SVG_INLINE_IMAGES;
    const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
    char* text = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api, device->out, &text, &length);
    // The stream's memory belongs to the library and goes with the API.
    if (played && text && width > 0 && height > 0) svg = QByteArray(text, static_cast<qsizetype>(length));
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

// A regular file left incomplete is removed; other paths (devices) are not.
void RemoveIfRegular(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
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
  m_nWidth = MulDiv(m_pPicture->himetric.cx, 96, 2540);
  m_nHeight = MulDiv(m_pPicture->himetric.cy, 96, 2540);
  return loaded;
}

BOOL CPicture::LoadFromMemory(const BYTE* bytes, int size) {
  m_pPicture.reset();
  if (!bytes || size <= 0) return FALSE;
  try {
    auto picture = std::make_unique<Picture>();
    picture->bytes.assign(bytes, bytes + size);
    QSize pixels;
    CSize frame;  // HIMETRIC, when the file states it
    switch (const Format format = Sniff(bytes, static_cast<size_t>(size))) {
      case Format::Unknown: return FALSE;
      case Format::Wmf:
      case Format::Emf: {
        picture->svg = format == Format::Wmf ? WmfToSvg(bytes, static_cast<size_t>(size))
                                             : EmfToSvg(bytes, static_cast<size_t>(size));
        QSvgRenderer renderer(picture->svg);
        if (picture->svg.isEmpty() || !renderer.isValid()) return FALSE;
        pixels = renderer.defaultSize();
        if (format == Format::Emf) {
          // An enhanced metafile states its frame in HIMETRIC units; the
          // converter sizes its drawing by the inclusive device bounds.
          platform::BinaryReader header(bytes, static_cast<size_t>(size));
          header.Seek(24);
          const int32_t left = header.I32LE(), top = header.I32LE();
          const int32_t right = header.I32LE(), bottom = header.I32LE();
          if (header.Ok() && right > left && bottom > top) frame = CSize(right - left, bottom - top);
        }
        break;
      }
      default: {
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        static constexpr const char* kNames[] = {"", "bmp", "gif", "jpeg", "ico"};
        QImageReader reader(&buffer, kNames[static_cast<int>(format)]);
        reader.setAutoTransform(false);
        picture->image = reader.read();
        if (picture->image.isNull()) return FALSE;
        pixels = picture->image.size();
        break;
      }
    }
    if (pixels.isEmpty()) return FALSE;
    picture->himetric = frame.cx > 0 ? frame
                                     : CSize(MulDiv(pixels.width(), 2540, 96), MulDiv(pixels.height(), 2540, 96));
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
  QImage image(MulDiv(him.cx, 96, 2540), MulDiv(him.cy, 96, 2540), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  Render(painter, image.rect());
  return image;
}

std::vector<BYTE> CPicture::SavedBytes() const {
  return m_pPicture ? m_pPicture->bytes : std::vector<BYTE>{};
}

CSize CPicture::HimetricSize() const { return m_pPicture ? m_pPicture->himetric : CSize(); }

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
  const std::vector<BYTE>& bytes = m_pPicture->bytes;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    ShowError((path + ": " + std::strerror(errno)).substr(0, 255));
    return FALSE;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = ok ? 0 : errno;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    const int error = writeError ? writeError : errno;
    RemoveIfRegular(path);
    ShowError((path + ": " + std::strerror(error)).substr(0, 255));
    return FALSE;
  }
  return TRUE;
}
