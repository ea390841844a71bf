/*
 * Holds a pixel buffer of 8, 24 or 32 bits per pixel in one owned byte vector, with optional
 * georeferencing. Create sizes the buffer and header, and copying and Resample both go through it.
 * ToImage turns a top-down rectangle into a QImage, StretchDraw blits that image onto a device
 * context, and BmpFile writes 24-bit sections as a BMP file. ToImage reads picture row y from
 * buffer row height-1-y, so buffer row 0 is the picture's bottom.
 */
#include "projector/dibsection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/binaryio.h"
#include "platform/dc.h"
#include "platform/gdi.h"

namespace projector {

DIBSection::DIBSection() = default;
DIBSection::~DIBSection() = default;

DIBSection::DIBSection(const DIBSection& other) { Copy(other); }

DIBSection& DIBSection::operator=(const DIBSection& other) {
  if (this != &other) Copy(other);
  return *this;
}

// Starts from the default members and takes other's contents through move assignment.
DIBSection::DIBSection(DIBSection&& other) noexcept { *this = std::move(other); }

DIBSection& DIBSection::operator=(DIBSection&& other) noexcept {
  if (this == &other) return *this;
  m_Memory = std::move(other.m_Memory);
  // The pointer is taken from the vector that now owns the bytes, or null when there are none.
  m_pBits = m_Memory.empty() ? nullptr : m_Memory.data();
  m_nPaddedWidth = other.m_nPaddedWidth;
  m_pInfoHeader = std::move(other.m_pInfoHeader);
  m_nBitCount = other.m_nBitCount;
  m_bHasGeoInfo = other.m_bHasGeoInfo;
  m_nWidth = other.m_nWidth;
  m_nHeight = other.m_nHeight;
  m_pGeoInfo = std::move(other.m_pGeoInfo);
  // Leaves other fully released, with no leftover sizes or header.
  other.Release();
  return *this;
}

void DIBSection::Release() {
  m_Memory = {};
  m_pBits = nullptr;
  m_nPaddedWidth = 0;
  m_pInfoHeader.reset();
  m_nBitCount = 0;
  m_bHasGeoInfo = 0;
  m_nWidth = 0;
  m_nHeight = 0;
  m_pGeoInfo.reset();
}

bool DIBSection::Create(int bitCount, int width, int height) {
  Release();
  // Other depths are refused while the section is still released.
  if (bitCount != 8 && bitCount != 24 && bitCount != 32) return false;
  m_nWidth = width;
  m_nHeight = height;
  // If the size check below fails, the width and height stay recorded but m_pBits stays null,
  // which is what the other methods test.
  m_pGeoInfo = std::make_unique<GeoTiffInfo>();
  // The product is taken in 64 bits so it cannot overflow before the comparison with kMaxPixels.
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return false;
  // Rounds up to a multiple of four pixels (101 becomes 104), so each row's byte count is a
  // multiple of four at every depth.
  const int32_t padded = (width + 3) & ~3;
  m_pInfoHeader = std::make_unique<BITMAPINFOHEADER>();
  m_pInfoHeader->biWidth = padded;
  m_pInfoHeader->biHeight = height;
  m_pInfoHeader->biBitCount = static_cast<WORD>(bitCount);
  try {
    // For example, 104 * 24 / 8 * 50 rows gives 15600 zeroed bytes.
    m_Memory.assign(static_cast<size_t>(int64_t(padded) * bitCount / 8 * height), 0);
  } catch (const std::bad_alloc&) {
    m_Memory = {};
    return false;
  }
  m_nPaddedWidth = padded;
  m_nBitCount = bitCount;
  m_pBits = m_Memory.data();
  return true;
}

void DIBSection::Copy(const DIBSection& other) {
  if (this == &other) return;
  Release();
  // A source without pixels copies as a released section.
  if (other.m_pBits == nullptr) return;
  if (!Create(other.m_nBitCount, other.m_nWidth, other.m_nHeight)) return;
  // Create used the same depth and sizes, so both buffers match in length, padding included.
  std::memcpy(m_pBits, other.m_pBits, m_Memory.size());
  // SetGeoInfo does not set the flag, so it is set here; without the flag, the copy keeps the
  // fresh record from Create.
  if (other.m_bHasGeoInfo && other.m_pGeoInfo) {
    SetGeoInfo(*other.m_pGeoInfo);
    m_bHasGeoInfo = 1;
  }
}

void DIBSection::SetGeoInfo(const GeoTiffInfo& info) {
  if (!m_pGeoInfo) m_pGeoInfo = std::make_unique<GeoTiffInfo>();
  *m_pGeoInfo = info;
}

QImage DIBSection::ToImage() const { return ToImage(CRect(0, 0, m_nWidth, m_nHeight)); }

QImage DIBSection::ToImage(const CRect& wanted) const {
  if (m_pBits == nullptr) return {};
  const CRect part(std::max(wanted.left, 0), std::max(wanted.top, 0), std::min(wanted.right, m_nWidth),
                   std::min(wanted.bottom, m_nHeight));
  if (part.IsRectEmpty()) return {};
  QImage image(part.Width(), part.Height(), QImage::Format_RGB32);
  if (image.isNull()) return image;
  const int bytes = m_nBitCount / 8;
  for (int y = 0; y < part.Height(); ++y) {
    // Flips the top-down y into buffer rows; the column offset is taken in 64 bits.
    const BYTE* row = Row(m_nHeight - 1 - (part.top + y)) + int64_t(part.left) * bytes;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // 8-bit pixels are shown as grey; 24- and 32-bit pixels are read as blue, green, red, and the
    // fourth byte is ignored.
    for (int x = 0; x < part.Width(); ++x, row += bytes)
      line[x] = bytes == 1 ? qRgb(row[0], row[0], row[0]) : qRgb(row[2], row[1], row[0]);
  }
  return image;
}

bool DIBSection::Draw(CDC* dc, int x, int y) const {
  return DrawFrom(dc, x, y, m_nWidth, m_nHeight, 0, 0);
}

bool DIBSection::DrawFrom(CDC* dc, int x, int y, int width, int height, int xSrc, int ySrc) const {
  // Source and destination are the same size, so StretchDraw always takes its BitBlt path.
  return StretchDraw(dc, CRect(x, y, x + width, y + height), CRect(xSrc, ySrc, xSrc + width, ySrc + height));
}

bool DIBSection::StretchDraw(CDC* dc, const CRect& destination, const CRect& source) const {
  if (dc == nullptr || m_pBits == nullptr || source.IsRectEmpty() || destination.IsRectEmpty()) return false;
  // A source reaching beyond the section is cut to what is there, and the
  // destination with it in proportion.
  const CRect part(std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, m_nWidth),
                   std::min(source.bottom, m_nHeight));
  if (part.IsRectEmpty()) return false;
  const double kx = double(destination.Width()) / source.Width();
  const double ky = double(destination.Height()) / source.Height();
  // For a source (-20,0,80,50) on a section 60 wide and a destination (0,0,200,100), kx = 2 and
  // the part (0,0,60,50) lands at (40,0,160,100).
  const CRect target(destination.left + int((part.left - source.left) * kx),
                     destination.top + int((part.top - source.top) * ky),
                     destination.left + int((part.right - source.left) * kx),
                     destination.top + int((part.bottom - source.top) * ky));
  if (target.IsRectEmpty()) return false;
  // Only the part drawn is converted for the device context.
  CBitmap bitmap;
  // Only the clipped part is converted, not the whole section.
  if (!bitmap.Attach(ToImage(part))) return false;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&bitmap);
  BOOL done;
  if (target.Size() == part.Size())
    done = dc->BitBlt(target.left, target.top, part.Width(), part.Height(), &memory, 0, 0, SRCCOPY);
  else
    done = dc->StretchBlt(target.left, target.top, target.Width(), target.Height(), &memory, 0, 0,
                          part.Width(), part.Height(), SRCCOPY);
  // Puts the previous bitmap back, so the memory context no longer holds the local bitmap when
  // both go out of scope.
  memory.SelectObject(old);
  return done;
}

bool DIBSection::Resample(int newWidth, int newHeight, const DIBSection& source) {
  if (newWidth <= 0 || newHeight <= 0 || source.m_pBits == nullptr) return false;
  // Create would release this section's bits, which are also the source's, so a copy is resampled
  // instead.
  if (&source == this) {
    const DIBSection copy(source);
    return Resample(newWidth, newHeight, copy);
  }
  if (!Create(source.m_nBitCount, newWidth, newHeight)) return false;
  const int bytes = m_nBitCount / 8;
  std::vector<int> columns(static_cast<size_t>(newWidth));
  for (int j = 0; j < newWidth; ++j)
    columns[j] = std::min(int(double(j) * source.m_nWidth / newWidth + 0.5), source.m_nWidth - 1);
  for (int i = 0; i < newHeight; ++i) {
    // Rows map in buffer order, so the bottom stays at the bottom.
    const int r = std::min(int(double(i) * source.m_nHeight / newHeight + 0.5), source.m_nHeight - 1);
    const BYTE* from = source.Row(r);
    BYTE* to = Row(i);
    for (int j = 0; j < newWidth; ++j) std::memcpy(to + int64_t(j) * bytes, from + int64_t(columns[j]) * bytes, bytes);
  }
  return true;
}

std::vector<BYTE> DIBSection::BmpFile() const {
  if (m_pBits == nullptr || m_nBitCount != 24) return {};
  // The row size of the logical width, which is at most the section's row.
  const uint32_t s = ((uint32_t(m_nWidth) * 24 + 31) >> 3) & ~3u;
  const uint64_t image = uint64_t(s) * uint32_t(m_nHeight);
  // The file size field has 32 bits; 54 is the 14-byte file header plus the 40-byte info header.
  if (image + 54 > 0xFFFFFFFFu) return {};
  platform::BinaryWriter out;
  out.U16LE(0x4D42);
  out.U32LE(static_cast<uint32_t>(image + 54));
  out.U16LE(0);
  out.U16LE(0);
  out.U32LE(54);
  out.U32LE(40);
  // A positive height marks bottom-up rows, matching the buffer order written below.
  out.I32LE(m_nWidth);
  out.I32LE(m_nHeight);
  out.U16LE(1);
  out.U16LE(24);
  out.U32LE(0);
  out.U32LE(static_cast<uint32_t>(image));
  // Resolution and colour-count fields, four bytes each, left zero.
  out.Zeros(16);
  // Writes only the first s bytes of each row, dropping the section's extra padding.
  for (int r = 0; r < m_nHeight; ++r) out.Bytes(Row(r), s);
  return out.Take();
}

}  // namespace projector
