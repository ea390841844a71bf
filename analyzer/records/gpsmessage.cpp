/*
 * Decodes the receiver's fixed-size message from fixed big-endian byte offsets, keeping a raw copy
 * for later reads.
 */
#include "analyzer/records/gpsmessage.h"

#include <algorithm>

bool CGpsMessage::Parse(std::span<const uint8_t> message) {
  // A short message is refused before the copy, so every field keeps the previous fix.
  if (message.size() < kSize) return false;
  std::copy_n(message.begin(), kSize, m_Raw.begin());
  m_nMonth = m_Raw[4];
  m_nDay = m_Raw[5];
  m_nYear = static_cast<int16_t>(ReadU16BE(6));
  m_nHour = m_Raw[8];
  m_nMinute = m_Raw[9];
  m_nSecond = m_Raw[10];
  // Integer division truncates toward zero, so the remainder keeps the sign. For example,
  // -5,400,000 gives q = -1 and r = -1,800,000, which is -1.5 degrees.
  m_dLat = MilliArcSecondsToDegrees(static_cast<int32_t>(ReadU32BE(15)));
  m_dLon = MilliArcSecondsToDegrees(static_cast<int32_t>(ReadU32BE(19)));
  m_dHeight = static_cast<int32_t>(ReadU32BE(23));
  m_nSpeed = ReadU16BE(47);
  m_nWord1 = ReadU16BE(49);
  m_nWord2 = ReadU16BE(51);
  m_nFixStatus = m_Raw[129];
  m_nTailWord = static_cast<int32_t>(ReadU32BE(135));
  return true;
}

uint8_t CGpsMessage::FixModeFromByte(uint8_t status) {
  if (status == 0xE0) return 2;
  if (status == 0xC0) return 1;
  return 0;
}
