// Bitmap pictures of the map view: the packed device-independent bitmap of
// a drawing and the BMP file around it.
//
// BMP layout, little-endian: a 14-byte file header ("BM", file size, two
// reserved words, offset of the bits), the 40-byte BITMAPINFOHEADER, the
// colour table (4 bytes an entry) and the rows bottom-up, each padded to 4
// bytes. The colour table has 1 << bit count entries counted in 16 bits, so
// 2, 16 and 256 for 1, 4 and 8 bits, none for 16 and 24 bits, and a single
// entry for 32 bits: the bits of a 32-bit picture begin at 58.

#include <QImage>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"

namespace {

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0;

uint32_t ColourEntries(uint32_t bitCount) {
  return static_cast<uint16_t>(1u << (bitCount % 32));
}

uint32_t Stride(int width, uint32_t bitCount) {
  return ((static_cast<uint32_t>(width) * bitCount + 31) & ~31u) / 8;
}

// The DIB's bit count for a picture of this format; other formats are
// stored as 32-bit pictures.
uint32_t BitCount(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_Indexed8: return 8;
    case QImage::Format_RGB16:
    case QImage::Format_RGB555: return 16;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888: return 24;
    default: return 32;
  }
}

// Rows bottom-up in the DIB's pixel layout.
void WriteBits(const QImage& source, uint32_t bitCount, platform::BinaryWriter& out) {
  const int width = source.width();
  const uint32_t stride = Stride(width, bitCount);
  QImage image = source;
  if (bitCount == 1) image = source.convertToFormat(QImage::Format_Mono);
  else if (bitCount == 16) image = source.convertToFormat(QImage::Format_RGB555);
  else if (bitCount == 24) image = source.convertToFormat(QImage::Format_RGB888);
  else if (bitCount == 32) image = source.convertToFormat(QImage::Format_RGB32);
  for (int y = image.height() - 1; y >= 0; --y) {
    const uchar* line = image.constScanLine(y);
    const size_t start = out.Size();
    switch (bitCount) {
      case 1: out.Bytes(line, static_cast<size_t>((width + 7) / 8)); break;
      case 8: out.Bytes(line, static_cast<size_t>(width)); break;
      case 16:
        for (int x = 0; x < width; ++x) {
          const QRgb c = image.pixel(x, y);
          out.U16LE(static_cast<uint16_t>(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3)));
        }
        break;
      case 24:
        for (int x = 0; x < width; ++x) {
          out.U8(line[3 * x + 2]);
          out.U8(line[3 * x + 1]);
          out.U8(line[3 * x]);
        }
        break;
      default:
        for (int x = 0; x < width; ++x) {
          const QRgb c = reinterpret_cast<const QRgb*>(line)[x];
          out.U8(static_cast<uint8_t>(qBlue(c)));
          out.U8(static_cast<uint8_t>(qGreen(c)));
          out.U8(static_cast<uint8_t>(qRed(c)));
          out.U8(0);
        }
        break;
    }
    out.Zeros(stride - (out.Size() - start));
  }
}

}  // namespace

std::vector<BYTE> CPlenvarDoc::BitmapToDib(const QImage* bitmap, uint32_t compression,
                                           const std::vector<COLORREF>* palette) {
  // Only uncompressed pictures are written; bit fields and run lengths are
  // refused.
  if (bitmap == nullptr || bitmap->isNull() || compression != kBiRgb) return {};
  const uint32_t bitCount = BitCount(*bitmap);
  uint32_t entries = ColourEntries(bitCount);
  if (entries > 256) entries = 0;
  const uint32_t imageSize = Stride(bitmap->width(), bitCount) * static_cast<uint32_t>(bitmap->height());

  platform::BinaryWriter out;
  out.U32LE(kHeaderSize);
  out.I32LE(bitmap->width());
  out.I32LE(bitmap->height());
  out.U16LE(1);
  out.U16LE(static_cast<uint16_t>(bitCount));
  out.U32LE(compression);
  out.U32LE(imageSize);
  out.Zeros(16);  // resolutions, colours used and important

  // The colour table: the palette's colours for 1- and 8-bit pictures
  // (the picture's own when none is given); the single entry of a 32-bit
  // picture is unused.
  QList<QRgb> colours;
  if (bitCount <= 8) {
    if (palette != nullptr)
      for (COLORREF c : *palette) colours.push_back(qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    else
      colours = bitmap->convertToFormat(bitCount == 1 ? QImage::Format_Mono : QImage::Format_Indexed8).colorTable();
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const QRgb c = i < static_cast<uint32_t>(colours.size()) ? colours[static_cast<qsizetype>(i)] : 0;
    out.U8(static_cast<uint8_t>(qBlue(c)));
    out.U8(static_cast<uint8_t>(qGreen(c)));
    out.U8(static_cast<uint8_t>(qRed(c)));
    out.U8(0);
  }
  QImage source = *bitmap;
  if (bitCount <= 8 && palette != nullptr && !colours.isEmpty())
    source.setColorTable(colours);
  WriteBits(source, bitCount, out);
  return out.Take();
}

std::vector<BYTE> CPlenvarDoc::BmpFileFromDib(std::span<const BYTE> dib) {
  if (dib.size() < kHeaderSize) return {};
  platform::BinaryReader header(dib);
  header.Seek(14);
  const uint32_t bitCount = header.U16LE();
  platform::BinaryWriter out;
  out.U16LE(0x4D42);  // "BM"
  out.U32LE(static_cast<uint32_t>(dib.size()) + kFileHeaderSize);
  out.U16LE(0);
  out.U16LE(0);
  out.U32LE(kFileHeaderSize + kHeaderSize + ColourEntries(bitCount) * 4);
  out.Bytes(dib.data(), dib.size());
  return out.Take();
}

std::vector<BYTE> CPlenvarDoc::GraphBitmapFile(const QImage* bitmap) {
  const std::vector<BYTE> dib = BitmapToDib(bitmap, kBiRgb, nullptr);
  if (dib.empty()) return {};
  return BmpFileFromDib(dib);
}

bool CPlenvarDoc::WriteGraphBitmap(const std::string& path, const QImage* bitmap, std::string* error) {
  const std::vector<BYTE> file = GraphBitmapFile(bitmap);
  if (file.empty() || path.empty()) {
    if (error) *error = "there is no picture to save";
    return false;
  }
  return platform::SaveWholeFile(path, file, error);
}

void CPlenvarDoc::OnSaveGraphImage() {
  CFileDialog dialog(false, "Save picture as a Bitmap file", "BMP - Bitmap picture (*.bmp)|", nullptr);
  dialog.SetOwnExtension(".bmp");
  if (dialog.DoModal() != IDOK) return;
  const std::string path = dialog.GetPathName();
  // The user asked for a file: a picture that cannot be written is said.
  std::string error;
  if (!WriteGraphBitmap(path, m_pGraphBitmap, &error))
    MessageBox(nullptr, platform::SaveFailureText(path, error), "Error", MB_OK | MB_ICONERROR);
}
