// The projection work space (.pws): the unfinished georeferencing of one
// map. Little-endian, no padding.
//
//   int32 magic 'PWS ' (bytes 20 53 57 50)   int32 valid   int32 kind
//   int32 width   int32 height   16 doubles TransformationMatrix
// Pictures (kinds 1 to 8):
//   int32 n   n bytes: the picture file as loaded
//   int32 count   count x (latitude, longitude, x, y) doubles
// TIFF maps (kinds 9 and 10):
//   uint8 georeferenced   int32 page shown
//   8 doubles: geo1, geo2 of origin, size, visible origin, visible size
//   4 doubles: view window left, right, bottom, top
//   int32 pages loaded   int32 L   L bytes: the TIFF's path and a zero byte
//   int32 count   count x (latitude, longitude, x, y) doubles
// The file of any other kind ends after the matrix; such a file is not
// read back, since a loaded map always has one of the kinds above.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analyzer/records/transformationmatrix.h"
#include "platform/wintypes.h"
#include "projector/datageo.h"

namespace projector {

inline constexpr int32_t kWorkSpaceMagic = 0x50575320;

inline constexpr const char* kWorkSpaceCannotOpenText = "Can not open this file.";
inline constexpr const char* kNotAWorkSpaceText = "The file is not a projection work space.";
inline constexpr const char* kDamagedWorkSpaceText = "The work space file is incomplete or damaged.";
inline constexpr const char* kNoTiffPageText = "The file holds no image that can be read.";

struct WorkSpace {
  int32_t valid = 0;
  int32_t kind = 0;
  int32_t width = 0;
  int32_t height = 0;
  TransformationMatrix matrix;

  // Pictures.
  std::vector<BYTE> picture;

  // TIFF maps.
  uint8_t geoTiff = 0;
  int32_t page = 0;
  CDataGeo origin, size, visibleOrigin, visibleSize;  // geo1 and geo2 only
  double winLeft = 0, winRight = 1, winBottom = 0, winTop = 1;
  int32_t pages = 0;
  std::string mapPath;

  std::vector<CDataGeo> points;
};

std::vector<BYTE> EncodeWorkSpace(const WorkSpace& space);

enum class WorkSpaceStatus { Ok, NotAWorkSpace, Damaged };
// A file whose fields end early, whose counts run past its end, or whose
// kind is none of the map kinds is Damaged; space is then left as it was.
WorkSpaceStatus DecodeWorkSpace(std::span<const BYTE> file, WorkSpace& space);

}  // namespace projector
