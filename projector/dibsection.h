// A device-independent bitmap section: the pixels of one TIFF page, held
// bottom-up as a bitmap file holds them, with the page's georeference.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picturelimits.h"
#include "platform/wintypes.h"
#include "projector/geotiffinfo.h"

class CDC;

namespace projector {

struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;  // BI_RGB
  DWORD biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

class DIBSection {
 public:
  // Larger sections are refused: the one picture bound of both programs.
  static constexpr int64_t kMaxPixels = platform::kMaxPicturePixels;

  DIBSection();
  DIBSection(const DIBSection& other);
  DIBSection& operator=(const DIBSection& other);
  DIBSection(DIBSection&& other) noexcept;
  DIBSection& operator=(DIBSection&& other) noexcept;
  virtual ~DIBSection();

  // A black section of width x height pixels of bitCount bits (8, 24 or
  // 32); the old content goes. False, and no pixels, when the size is not
  // positive, too large or cannot be allocated.
  bool Create(int bitCount, int width, int height);
  void Copy(const DIBSection& other);
  void Release();
  void SetGeoInfo(const GeoTiffInfo& info);

  // Block transfers of the section (or a part of it) to a device context;
  // source positions count from the section's top edge.
  bool Draw(CDC* dc, int x, int y) const;
  bool DrawFrom(CDC* dc, int x, int y, int width, int height, int xSrc, int ySrc) const;
  bool StretchDraw(CDC* dc, const CRect& destination, const CRect& source) const;

  // This section becomes source at newWidth x newHeight, nearest pixel.
  // Nothing happens when either size is not positive or the source is empty.
  bool Resample(int newWidth, int newHeight, const DIBSection& source);

  // A 24-bit section as a bitmap file of its logical width; empty for any
  // other section.
  std::vector<BYTE> BmpFile() const;

  // The pixels top-down, or a part of them (a null image when empty).
  QImage ToImage() const;
  QImage ToImage(const CRect& part) const;

  // Bytes from one row to the next (rows are bottom-up).
  int RowBytes() const { return m_nPaddedWidth * m_nBitCount / 8; }
  // Row r counted from the bottom.
  BYTE* Row(int r) { return m_pBits + int64_t(r) * RowBytes(); }
  const BYTE* Row(int r) const { return m_pBits + int64_t(r) * RowBytes(); }

  BYTE* m_pBits = nullptr;     // null while there are no pixels
  int32_t m_nPaddedWidth = 0;  // width rounded up to a multiple of 4 pixels
  std::unique_ptr<BITMAPINFOHEADER> m_pInfoHeader;
  int32_t m_nBitCount = 0;
  BYTE m_bHasGeoInfo = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  std::unique_ptr<GeoTiffInfo> m_pGeoInfo;

 private:
  std::vector<BYTE> m_Memory;
};

}  // namespace projector
