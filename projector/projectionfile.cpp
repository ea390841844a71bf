/*
 * Reads and writes two kinds of projection file: a plain one that holds the picture bytes as they
 * are, and a packed one whose BMP payload is Huffman-coded with a table of byte counts. Both
 * decoders read the whole file from memory and return Damaged or UnsupportedType instead of
 * partial results. OpenProjectionMap decodes a file and tells the user about any problem.
 * WriteProjectionFile first decides which picture bytes go into the file: a rendered cut-out, a
 * bottom-up BMP made for a packed file, or the map's own bytes. It checks that those bytes load,
 * then writes through SaveFile and commits, reporting any failure.
 */
#include "projector/projectionfile.h"

#include "platform/filedialog.h"

#include <QPainter>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "analyzer/records/huffmantree.h"
#include "analyzer/records/picture.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "analyzer/records/uljfileheader.h"

namespace projector {

namespace {

// 18 bytes up to biWidth plus 4 for biWidth and 4 for biHeight, so a file this long has both size
// fields.
constexpr size_t kBmpSizeFields = 26;  // through biHeight

bool IsBmpFile(std::span<const BYTE> bytes) {
  return bytes.size() >= kBmpSizeFields && bytes[0] == 'B' && bytes[1] == 'M';
}

void Report(const char* text, const char* caption, UINT type) { MessageBox(nullptr, text, caption, type); }

}  // namespace


namespace {

// A packed file is its 1177-byte prefix and then the code.
struct PackedParts {
  std::vector<BYTE> prefix;
  std::vector<BYTE> code;
};

// The prefix is the header, the code length P, the payload length N and 256 counts indexed by byte
// value. A decoder rebuilds the same tree from those counts.
PackedParts PackMap(const TransformationMatrix& matrix, std::span<const BYTE> payload) {
  UljFileHeader header;
  header.m_Matrix = matrix;
  platform::BinaryWriter out;
  header.Write(out);

  std::array<uint32_t, CHuffmanTree::kLeaves> counts{};
  for (BYTE b : payload) ++counts[b];
  CHuffmanTree tree;
  tree.BuildTree(counts);
  PackedParts parts;
  parts.code = tree.Encode(payload);
  out.I32LE(static_cast<int32_t>(parts.code.size()));
  out.I32LE(static_cast<int32_t>(payload.size()));
  for (uint32_t count : counts) out.U32LE(count);
  parts.prefix = out.Take();
  return parts;
}

// 4 magic + 4 width + 4 height + 128 matrix bytes + 4 length gives the 144-byte plain header.
std::vector<BYTE> PlainPrefix(int32_t width, int32_t height, const TransformationMatrix& matrix, size_t n) {
  platform::BinaryWriter out;
  out.I32LE(kPlainMagic);
  out.I32LE(width);
  out.I32LE(height);
  matrix.Write(out);
  out.I32LE(static_cast<int32_t>(n));
  return out.Take();
}

// A BMP file that both programs read back: uncompressed rows stored
// bottom-up (a positive height).
bool IsBottomUpBmp(std::span<const BYTE> bytes) {
  if (!IsBmpFile(bytes)) return false;
  platform::BinaryReader in(bytes);
  // Offset 18 is biWidth; biHeight follows at 22.
  in.Seek(18);
  const int32_t width = in.I32LE();
  const int32_t height = in.I32LE();
  return in.Ok() && width > 0 && height > 0;
}

}  // namespace

std::vector<BYTE> EncodePlainMap(const ProjectionMap& map) {
  std::vector<BYTE> bytes = PlainPrefix(map.width, map.height, map.matrix, map.picture.size());
  bytes.insert(bytes.end(), map.picture.begin(), map.picture.end());
  return bytes;
}

std::vector<BYTE> EncodePackedMap(const TransformationMatrix& matrix, std::span<const BYTE> payload) {
  PackedParts parts = PackMap(matrix, payload);
  parts.prefix.insert(parts.prefix.end(), parts.code.begin(), parts.code.end());
  return std::move(parts.prefix);
}

MapReadStatus DecodePlainMap(std::span<const BYTE> file, ProjectionMap& map) {
  platform::BinaryReader in(file);
  // The magic is read past, not tested: a plain file of another magic
  // opens as well (the analyzer is the one that checks it).
  in.I32LE();
  // The fields are read into a local so that a Damaged result leaves the caller's map unchanged.
  ProjectionMap read;
  read.width = in.I32LE();
  read.height = in.I32LE();
  read.matrix.Read(in);
  const int32_t n = in.I32LE();
  // Any bytes after the n picture bytes are ignored.
  if (!in.Ok() || n < 0 || !in.Has(static_cast<size_t>(n))) return MapReadStatus::Damaged;
  const std::span<const uint8_t> picture = in.Take(static_cast<size_t>(n));
  read.picture.assign(picture.begin(), picture.end());
  map = std::move(read);
  return MapReadStatus::Ok;
}

MapReadStatus DecodePackedMap(std::span<const BYTE> file, ProjectionMap& map) {
  // Needs at least the header; the size checks below cover the rest.
  if (file.size() < UljFileHeader::kSize) return MapReadStatus::Damaged;
  platform::BinaryReader in(file);
  UljFileHeader header;
  header.Read(in);
  // As with the plain file, the magic is not examined here.
  if (!header.IsSupportedType()) return MapReadStatus::UnsupportedType;

  const int32_t packed = in.I32LE();
  const int32_t unpacked = in.I32LE();
  std::array<uint32_t, CHuffmanTree::kLeaves> counts{};
  for (uint32_t& count : counts) count = in.U32LE();
  // Every byte takes at least one bit of code, which also bounds what a
  // damaged length field can make us allocate.
  if (!in.Ok() || packed < 0 || unpacked < static_cast<int32_t>(kBmpSizeFields) ||
      !in.Has(static_cast<size_t>(packed)) || static_cast<uint64_t>(unpacked) > 8ull * packed)
    return MapReadStatus::Damaged;
  const std::span<const uint8_t> code = in.Take(static_cast<size_t>(packed));

  CHuffmanTree tree;
  tree.BuildTree(counts);
  std::vector<BYTE> payload(static_cast<size_t>(unpacked));
  // A tree that yields fewer bytes than declared means the code or the counts are damaged.
  if (tree.Decode(code.data(), static_cast<uint32_t>(code.size()), static_cast<uint32_t>(unpacked),
                  payload.data()) != unpacked)
    return MapReadStatus::Damaged;

  platform::BinaryReader bmp(payload.data(), payload.size());
  // The map's size comes from the BMP payload itself, not from the header.
  bmp.Seek(18);
  map.width = bmp.I32LE();
  map.height = bmp.I32LE();
  map.matrix = header.m_Matrix;
  map.picture = std::move(payload);
  return MapReadStatus::Ok;
}

std::optional<OpenedProjection> OpenProjectionMap(std::span<const BYTE> file, bool packed) {
  OpenedProjection opened;
  const MapReadStatus status = packed ? DecodePackedMap(file, opened.map) : DecodePlainMap(file, opened.map);
  if (status == MapReadStatus::UnsupportedType) {
    Report(kUnsupportedUljText, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
    return std::nullopt;
  }
  if (status == MapReadStatus::Damaged) {
    Report(kDamagedFileText, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
    return std::nullopt;
  }
  // A singular matrix still returns the map, but marks it as not valid and shows a message whose
  // caption depends on the kind.
  opened.projectionValid = opened.map.matrix.IsValid();
  if (!opened.projectionValid)
    Report(kBadGeoInformationText, packed ? kInvalidFileCaption : kInvalidProjectionCaption,
           MB_OK | MB_ICONSTOP);
  return opened;
}

std::optional<RangeCut> CutOutputRange(const OutputRange& range, int32_t width, int32_t height) {
  // NaN becomes 0 and each edge is kept within 0 to 1. Swapped edges are put in order, so a left
  // of 0.8 and a right of 0.2 give 0.2 to 0.8.
  const auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  RangeCut cut;
  cut.range.left = std::min(clamp(range.left), clamp(range.right));
  cut.range.right = std::max(clamp(range.left), clamp(range.right));
  cut.range.top = std::min(clamp(range.top), clamp(range.bottom));
  cut.range.bottom = std::max(clamp(range.top), clamp(range.bottom));
  // fabs((r - l)(1 - W)) equals (r - l)(W - 1): W = 1001 with 0.25 to 0.75 gives 500. A 1-pixel
  // picture always gives 0.
  const double w = std::trunc(std::fabs((cut.range.right - cut.range.left) * (1.0 - width)));
  const double h = std::trunc(std::fabs((cut.range.top - cut.range.bottom) * (1.0 - height)));
  // Written as negations so that a NaN result is also refused.
  if (!(w >= 1) || !(h >= 1)) return std::nullopt;
  cut.width = static_cast<int32_t>(w);
  cut.height = static_cast<int32_t>(h);
  return cut;
}

TransformationMatrix ShiftForRange(const TransformationMatrix& matrix, const OutputRange& range,
                                   int32_t width, int32_t height) {
  TransformationMatrix shifted = matrix;
  // The translation moves by the cut's pixel offset at the same W - 1 scale as the cut: W = 1001
  // and left 0.25 take 250 off m3.
  shifted.m[3] = matrix.m[3] - (width - 1.0) * range.left;
  shifted.m[7] = matrix.m[7] - (height - 1.0) * range.top;
  return shifted;
}

QImage RenderOutputRange(const CPicture& picture, const RangeCut& cut) {
  QImage image(cut.width, cut.height, QImage::Format_RGB32);
  // A null image means it could not be allocated; the caller reports it as no picture.
  if (image.isNull()) return image;
  // Parts of the cut that the picture does not cover stay white.
  image.fill(Qt::white);
  QPainter painter(&image);
  // The picture's parts are measured upwards from its bottom edge.
  picture.Render(painter, image.rect(), cut.range.left, cut.range.right, 1 - cut.range.bottom,
                 1 - cut.range.top);
  return image;
}

std::vector<BYTE> BmpFileFromImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const int32_t width = image.width();
  const int32_t height = image.height();
  // Rows are padded to 4 bytes: width 5 gives 15 bytes, padded to 16.
  const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t bits = row * static_cast<uint32_t>(height);
  platform::BinaryWriter out;
  // Writes 'BM', the file size, two reserved words, the 54-byte pixel offset, then a 40-byte info
  // header with one plane, 24 bits, no compression and the pixel byte count.
  out.U16LE(0x4D42);
  out.U32LE(14 + 40 + bits);
  out.U16LE(0);
  out.U16LE(0);
  out.U32LE(14 + 40);
  out.U32LE(40);
  out.I32LE(width);
  out.I32LE(height);
  out.U16LE(1);
  out.U16LE(24);
  out.U32LE(0);  // BI_RGB
  out.U32LE(bits);
  // The resolution fields and the two colour counts are written as zero.
  out.Zeros(16);
  // Rows go out last to first, which together with the positive height makes the file bottom-up;
  // each pixel is stored blue, green, red.
  for (int y = height - 1; y >= 0; --y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      out.U8(static_cast<uint8_t>(qBlue(line[x])));
      out.U8(static_cast<uint8_t>(qGreen(line[x])));
      out.U8(static_cast<uint8_t>(qRed(line[x])));
    }
    out.Zeros(row - static_cast<uint32_t>(width) * 3);
  }
  return out.Take();
}

// Longitude runs along x and latitude down y. For width 1000 over a 10-degree extent that is 100
// pixels per degree, and an origin longitude of 5 gives m3 = -500.
TransformationMatrix GeoTiffMatrix(int32_t width, int32_t height, const CDataGeo& origin,
                                   const CDataGeo& size) {
  TransformationMatrix matrix;
  matrix.m[0] = 0;
  matrix.m[1] = width / size.m_dGeo2;
  matrix.m[3] = -origin.m_dGeo2 * width / size.m_dGeo2;
  matrix.m[4] = -height / size.m_dGeo1;
  matrix.m[5] = 0;
  // The north edge (origin latitude plus extent) lands on y = 0; with the negative m4, y grows
  // southwards.
  matrix.m[7] = (origin.m_dGeo1 + size.m_dGeo1) * height / size.m_dGeo1;
  return matrix;
}

std::string ProjectionOutputPath(const std::string& chosen, int32_t outputKind) {
  return CFileDialog::WithOwnExtension(chosen, outputKind == kPackedOutput ? ".ulj" : ".mrj");
}

std::optional<int32_t> WriteProjectionFile(const std::string& path, const ProjectionJob& job) {
  // This box alone offers OK and Cancel, but nothing is written either way.
  if (!job.projectionValid) {
    Report(kInvalidProjectionText, kInvalidProjectionCaption, MB_OKCANCEL | MB_ICONINFORMATION);
    return std::nullopt;
  }
  const auto noPicture = [] {
    Report(kNoPictureText, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
    return std::nullopt;
  };

  int32_t width = job.width;
  int32_t height = job.height;
  TransformationMatrix matrix = job.matrix;
  // What goes into the file: the map's own bytes where they serve, else a
  // picture made for it here.
  std::span<const BYTE> picture = job.pictureBytes;
  std::vector<BYTE> made;
  if (job.rangeMode) {
    const std::optional<RangeCut> cut = CutOutputRange(job.range, job.width, job.height);
    if (!cut) {
      Report(kRangeTooSmallText, kOutputRangeCaption, MB_OK | MB_ICONSTOP);
      return std::nullopt;
    }
    if (!job.picture || !job.picture->m_pPicture) return noPicture();
    const QImage image = RenderOutputRange(*job.picture, *cut);
    if (image.isNull()) return noPicture();
    width = cut->width;
    height = cut->height;
    matrix = ShiftForRange(job.matrix, cut->range, job.width, job.height);
    made = BmpFileFromImage(image);
    picture = made;
  } else if (job.outputKind == kPackedOutput && !IsBottomUpBmp(picture)) {
    // The packed payload must be a BMP the readers take: other pictures,
    // and BMPs stored top-down, are drawn into one.
    if (job.picture) made = job.picture->SavedBytes();
    // Covers a missing picture, SavedBytes that are not a bottom-up BMP, and a BMP stored
    // top-down.
    if (!IsBottomUpBmp(made)) {
      const QImage image = job.picture && job.picture->m_pPicture ? job.picture->ToImage() : QImage();
      if (image.isNull()) return noPicture();
      made = BmpFileFromImage(image);
    }
    picture = made;
  }
  // Catches, among others, a plain output whose map has no bytes.
  if (picture.empty()) return noPicture();
  // The file must be one that its readers take: its picture decodes, and
  // the size stored beside it (a packed file's is its BMP's own) is one a
  // picture can have.
  {
    CPicture written;
    // Every output, whether made here or taken as is, must load as a picture before anything is
    // written.
    if (!written.LoadFromMemory(picture.data(), static_cast<int>(picture.size()))) return noPicture();
    if (job.outputKind == kPackedOutput) {
      platform::BinaryReader bmp(picture);
      bmp.Seek(18);
      // A packed file stores no size of its own, so the size checked is the one a reader will take
      // from the BMP.
      width = bmp.I32LE();
      height = bmp.I32LE();
    }
    const std::string refusal = StoredSizeRefusalText("projection file", width, height, written);
    // A non-empty text means the stored size cannot be used; it is shown as it is.
    if (!refusal.empty()) {
      Report(refusal.c_str(), kInvalidFileCaption, MB_OK | MB_ICONSTOP);
      return std::nullopt;
    }
  }

  platform::SaveFile file(path);
  // Remembered before writing, to tell a file that never opened from one that could not be
  // finished.
  const bool created = file.Ok();
  if (job.outputKind == kPackedOutput) {
    const PackedParts parts = PackMap(matrix, picture);
    file.Write(parts.prefix);
    file.Write(parts.code);
  } else {
    file.Write(PlainPrefix(width, height, matrix, picture.size()));
    file.Write(picture);
  }
  if (!file.Commit()) {
    // The old file, if any, is as it was; say which file and why.
    const std::string text =
        std::string(created ? kIncompleteWriteText : kCannotOpenText) + "\n" + platform::SaveFailureText(path, file.Error());
    Report(text.c_str(), kInvalidFileCaption, created ? MB_OK | MB_ICONSTOP : MB_OKCANCEL | MB_ICONSTOP);
    return std::nullopt;
  }
  // For a packed file this is the payload size before coding, not the size of the code.
  return static_cast<int32_t>(picture.size());
}

}  // namespace projector
