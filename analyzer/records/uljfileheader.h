// The 145-byte header that opens a packed projection file (and the packed
// map embedded in an analysis work space). Little-endian, no padding:
//   0 int32 leading word (0 from the projector; nothing interprets it)
//   4 int32 magic 'ULJ ' (bytes 20 4A 4C 55)
//   8 int16 1, 10 int16 0
//  12 uint8 file type (0 written; 0 and 1 are read)
//  13 16 doubles TransformationMatrix
// 141 int32 0
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/binaryio.h"
#include "analyzer/records/transformationmatrix.h"

namespace projector {

struct UljFileHeader {
  static constexpr size_t kSize = 145;
  static constexpr int32_t kMagic = 0x554C4A20;

  int32_t m_nLeading = 0;
  int32_t m_nMagic = kMagic;
  int16_t m_nVersion = 1;
  int16_t m_nReserved = 0;
  uint8_t m_nFileType = 0;
  TransformationMatrix m_Matrix;
  int32_t m_nTrailing = 0;

  bool IsSupportedType() const { return m_nFileType == 0 || m_nFileType == 1; }

  void Read(platform::BinaryReader& in);
  void Write(platform::BinaryWriter& out) const;
};

}  // namespace projector
