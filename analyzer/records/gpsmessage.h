// The receiver's 152-byte GPS position and status message, embedded in each
// GPS record of its data log. Numbers are big-endian; angles are signed
// 32-bit milliarcseconds (3,600,000 per degree, north and east positive).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class CGpsMessage {
 public:
  static constexpr size_t kSize = 152;

  // Members are zero until the first Parse, so a file without any fix gives
  // a defined (empty) date rather than leftovers.
  CGpsMessage() = default;

  // Copies the 152 bytes and decodes them. A shorter message is refused
  // (false) and the previous fix is kept.
  bool Parse(std::span<const uint8_t> message);

  // Big-endian reads at a byte offset of the stored message; 0 past its end.
  // Inline, as MilliArcSecondsToDegrees: a survey parses a message a second.
  uint16_t ReadU16BE(size_t offset) const {
    if (offset + 2 > kSize) return 0;
    return static_cast<uint16_t>((m_Raw[offset] << 8) | m_Raw[offset + 1]);
  }
  uint32_t ReadU32BE(size_t offset) const {
    if (offset + 4 > kSize) return 0;
    return (static_cast<uint32_t>(m_Raw[offset]) << 24) | (static_cast<uint32_t>(m_Raw[offset + 1]) << 16) |
           (static_cast<uint32_t>(m_Raw[offset + 2]) << 8) | static_cast<uint32_t>(m_Raw[offset + 3]);
  }

  // Decimal degrees of a milliarcsecond angle, whole degrees and remainder
  // taken apart as the receiver's software does.
  static double MilliArcSecondsToDegrees(int32_t v) {
    const int32_t q = v / 3600000;
    const int32_t r = v % 3600000;
    return q + r / 3600000.0;
  }
  // 0xE0 is a 3D fix (2), 0xC0 a 2D fix (1); every other value is no fix.
  static uint8_t FixModeFromByte(uint8_t status);

  int16_t m_nMonth = 0;
  int16_t m_nDay = 0;
  int16_t m_nYear = 0;
  int16_t m_nHour = 0;
  int16_t m_nMinute = 0;
  int16_t m_nSecond = 0;
  double m_dLat = 0;
  double m_dLon = 0;
  double m_dHeight = 0;
  uint16_t m_nSpeed = 0;
  uint16_t m_nWord1 = 0;
  uint16_t m_nWord2 = 0;
  int32_t m_nTailWord = 0;
  uint8_t m_nFixStatus = 0;
  std::array<uint8_t, kSize> m_Raw{};
};
