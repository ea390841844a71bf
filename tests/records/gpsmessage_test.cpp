/*
 * Builds one 152-byte big-endian message whose fields hold recognisable values and checks that
 * CGpsMessage::Parse decodes each field and keeps the raw bytes. Further tests check the angle
 * conversion and the fix-mode mapping, and that a message one byte short fails while leaving the
 * earlier decode in place.
 */
#include "analyzer/records/gpsmessage.h"

#include <gtest/gtest.h>

#include "platform/binaryio.h"

namespace {

// A message with every decoded field set to a recognisable value.
std::vector<uint8_t> Message() {
  platform::BinaryWriter w;
  w.U32BE(0xA0A1A2A3);       // header
  w.U8(7);                   // month
  w.U8(14);                  // day
  w.U16BE(2006);
  w.U8(9);
  w.U8(5);
  w.U8(33);
  w.U32BE(0);                // fraction of the second
  // 3,600,000 milliarcseconds make a degree, so -33 h and a half gives -33.5 degrees; the next
  // line gives 151.25.
  w.I32BE(-3600000 * 33 - 1800000);
  w.I32BE(3600000 * 151 + 900000);
  w.I32BE(-1234);            // height
  // Header 4, date 4, time 3, fraction 4 and three 4-byte values end at offset 27.
  w.Zeros(20);               // bytes 27-46
  w.U16BE(0x0102);           // speed
  w.U16BE(0x0304);
  w.U16BE(0x0506);
  // Speed and the two words end at 53; this pads to offset 129, where the fix status byte sits.
  w.Zeros(129 - 53);
  w.U8(0xE0);                // fix status
  w.Zeros(135 - 130);
  w.U32BE(0x11223344);
  w.Zeros(152 - 139);
  EXPECT_EQ(w.Size(), 152u);
  return w.Take();
}

}  // namespace

TEST(GpsMessage, DecodesTheFieldsThePointsUse) {
  CGpsMessage gps;
  const auto bytes = Message();
  ASSERT_TRUE(gps.Parse(bytes));
  EXPECT_EQ(gps.m_nMonth, 7);
  EXPECT_EQ(gps.m_nDay, 14);
  EXPECT_EQ(gps.m_nYear, 2006);
  EXPECT_EQ(gps.m_nHour, 9);
  EXPECT_EQ(gps.m_nMinute, 5);
  EXPECT_EQ(gps.m_nSecond, 33);
  EXPECT_DOUBLE_EQ(gps.m_dLat, -33.5);
  EXPECT_DOUBLE_EQ(gps.m_dLon, 151.25);
  EXPECT_EQ(gps.m_dHeight, -1234.0);
  EXPECT_EQ(gps.m_nSpeed, 0x0102);
  EXPECT_EQ(gps.m_nWord1, 0x0304);
  EXPECT_EQ(gps.m_nWord2, 0x0506);
  EXPECT_EQ(gps.m_nFixStatus, 0xE0);
  EXPECT_EQ(gps.m_nTailWord, 0x11223344);
  EXPECT_EQ(gps.ReadU32BE(0), 0xA0A1A2A3u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), gps.m_Raw.begin()));
}

TEST(GpsMessage, AnglesAreMilliArcSeconds) {
  EXPECT_DOUBLE_EQ(CGpsMessage::MilliArcSecondsToDegrees(-1), -1 / 3600000.0);
  EXPECT_DOUBLE_EQ(CGpsMessage::MilliArcSecondsToDegrees(-3600000 * 33 - 1800000), -33.5);
  EXPECT_DOUBLE_EQ(CGpsMessage::MilliArcSecondsToDegrees(INT32_MIN), INT32_MIN / 3600000.0);
}

TEST(GpsMessage, FixModeNeedsTheExactStatus) {
  // Only 0xE0 and 0xC0 map to a mode; every other byte here gives 0.
  const std::pair<uint8_t, uint8_t> cases[] = {{0xE0, 2}, {0xC0, 1}, {0xE1, 0}, {0xF0, 0}, {0x80, 0}, {0, 0}};
  for (auto [status, mode] : cases) EXPECT_EQ(CGpsMessage::FixModeFromByte(status), mode) << int(status);
}

TEST(GpsMessage, ShortMessageKeepsThePreviousFix) {
  CGpsMessage gps;
  EXPECT_EQ(gps.m_nYear, 0);  // no fix yet: defined zeros
  auto bytes = Message();
  ASSERT_TRUE(gps.Parse(bytes));
  // Offset 5 is the day; a parse that wrote anyway would show 15.
  bytes[5] = 15;
  EXPECT_FALSE(gps.Parse(std::span(bytes).first(151)));
  EXPECT_EQ(gps.m_nDay, 14);
  EXPECT_EQ(gps.m_Raw[5], 14);
}
