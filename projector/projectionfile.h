// Projection files: one map picture with the TransformationMatrix that puts
// latitude and longitude on its pixels. Little-endian, no padding.
//
// Plain file (.MRJ), 144 + n bytes:
//   0 int32 magic 'MRJ ' (bytes 20 4A 52 4D)   4 int32 width   8 int32 height
//  12 16 doubles TransformationMatrix        140 int32 n     144 n picture bytes
// Packed file (.ULJ), 1177 + P bytes:
//   0 UljFileHeader (145 bytes)   145 int32 P   149 int32 N
// 153 256 uint32 counts of each byte value in the payload
// 1177 P bytes: the N-byte payload coded by CHuffmanTree built from the counts.
// The packed payload is a BMP file; its size is read from the BMP's
// biWidth and biHeight (payload offsets 18 and 22).
//
// Everything is assembled in memory and written in one go: there are no
// temporary files beside the output.
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "projector/datageo.h"
#include "analyzer/records/transformationmatrix.h"

class CPicture;

namespace projector {

inline constexpr int32_t kPlainMagic = 0x4D524A20;
inline constexpr size_t kPlainHeaderSize = 144;
inline constexpr size_t kPackedPrefixSize = 1177;

// The document's output kinds, as the save dialog's filter index.
inline constexpr int32_t kPlainOutput = 1;
inline constexpr int32_t kPackedOutput = 2;

// Texts of the messages around projection files.
inline constexpr const char* kInvalidProjectionText = "Invalid projection. Need more points.";
inline constexpr const char* kInvalidProjectionCaption = "Invalid Projection";
inline constexpr const char* kCannotOpenText = "The file can not be opened.";
inline constexpr const char* kInvalidFileCaption = "Invalid File";
inline constexpr const char* kUnsupportedUljText = "Unsupported ULJ Filetype. May be for a different product.";
inline constexpr const char* kBadGeoInformationText =
    "The geo-information in the projection file is not right. Please do the projection again.";
inline constexpr const char* kDamagedFileText = "The projection file is incomplete or damaged.";
inline constexpr const char* kIncompleteWriteText =
    "The file can not be written completely. Please check the free space of the disk.";
inline constexpr const char* kNoPictureText = "The map picture can not be written.";
inline constexpr const char* kRangeTooSmallText =
    "The output range must be at least one pixel wide and one pixel high.";
inline constexpr const char* kOutputRangeCaption = "Output Range";

struct ProjectionMap {
  int32_t width = 0;   // picture size in pixels
  int32_t height = 0;
  TransformationMatrix matrix;
  std::vector<BYTE> picture;  // a complete picture file
};

std::vector<BYTE> EncodePlainMap(const ProjectionMap& map);
// payload: a BMP file.
std::vector<BYTE> EncodePackedMap(const TransformationMatrix& matrix, std::span<const BYTE> payload);

enum class MapReadStatus { Ok, UnsupportedType, Damaged };
// The kind's magic ('MRJ ' or 'ULJ ') is not examined: the user's choice of
// kind decides. A file that ends before its declared contents, or whose
// code does not yield its payload, is Damaged.
MapReadStatus DecodePlainMap(std::span<const BYTE> file, ProjectionMap& map);
MapReadStatus DecodePackedMap(std::span<const BYTE> file, ProjectionMap& map);

// Reading for the document: decodes a whole file and reports problems to
// the user. Nothing when the file cannot be used at all; otherwise the map,
// with projectionValid false (and a message) when its matrix is singular.
struct OpenedProjection {
  ProjectionMap map;
  bool projectionValid = false;
};
std::optional<OpenedProjection> OpenProjectionMap(std::span<const BYTE> file, bool packed);

// An output range on the whole picture: left and right from its left edge
// as fractions of its width, top and bottom from its TOP edge as fractions
// of its height (y grows downwards, as in raster rows).
struct OutputRange {
  double left = 0;
  double right = 1;
  double top = 0;
  double bottom = 1;
};

struct RangeCut {
  OutputRange range;  // clamped to the picture, left <= right, top <= bottom
  int32_t width = 0;  // trunc((right - left) * (W - 1))
  int32_t height = 0; // trunc((bottom - top) * (H - 1))
};

// Nothing when the range, clamped to the picture, is less than one pixel
// wide or high.
std::optional<RangeCut> CutOutputRange(const OutputRange& range, int32_t width, int32_t height);
// The matrix of the cut-out: m3 - (W - 1) * left and m7 - (H - 1) * top.
TransformationMatrix ShiftForRange(const TransformationMatrix& matrix, const OutputRange& range,
                                   int32_t width, int32_t height);
// The cut-out drawn from the picture, without smoothing, on white.
QImage RenderOutputRange(const CPicture& picture, const RangeCut& cut);

// A 24-bit uncompressed bottom-up BMP file of the image.
std::vector<BYTE> BmpFileFromImage(const QImage& image);

// The matrix of a TIFF page that carries its own georeference, from the
// page size in pixels and its extent (geo1 latitude, geo2 longitude,
// degrees; origin at the south-west corner).
TransformationMatrix GeoTiffMatrix(int32_t width, int32_t height, const CDataGeo& origin,
                                   const CDataGeo& size);

// The chosen name as it stands when it ends in the kind's extension
// (".mrj" or ".ulj", any case), otherwise with that extension added.
std::string ProjectionOutputPath(const std::string& chosen, int32_t outputKind);

// What one output writes.
struct ProjectionJob {
  int32_t outputKind = kPlainOutput;
  bool projectionValid = false;
  int32_t width = 0;  // the document's map size
  int32_t height = 0;
  TransformationMatrix matrix;
  // The map picture; for a TIFF map the page being written, loaded from
  // its BMP.
  const CPicture* picture = nullptr;
  // The map file's bytes (a TIFF page's BMP), stored unchanged by a plain
  // output of the whole picture.
  std::span<const BYTE> pictureBytes;
  bool rangeMode = false;
  OutputRange range;
};

// Writes the projection file; every problem is reported to the user and
// leaves no file behind. Returns the number of picture bytes in the file,
// or nothing when no file was written.
std::optional<int32_t> WriteProjectionFile(const std::string& path, const ProjectionJob& job);

}  // namespace projector
