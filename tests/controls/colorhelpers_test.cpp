#include "analyzer/controls/colorhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ScaleColor, TruncatesEachByteAndDropsTheTopByte) {
  struct Case {
    COLORREF c;
    double f;
    COLORREF expected;
  };
  const Case cases[] = {
      {0x808080, 0.5, 0x404040},
      {0xFF00FF, 0.999, 0xFE00FE},
      {0xFF123456, 1.0, 0x00123456},
      {0x0A141E, 0.0, 0x000000},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleColor(c.c, c.f), c.expected) << std::hex << c.c;
}

TEST(ScaleColor, SaturatesInsteadOfWrappingOutsideTheByte) {
  // 0x80 * 2.5 = 320 would wrap to 64 if only the low byte were kept.
  EXPECT_EQ(ScaleColor(0x80FF10, 2.5), 0xFFFF28u);
  EXPECT_EQ(ScaleColor(0x808080, -0.5), 0x000000u);
  EXPECT_EQ(ScaleColor(0x808080, std::numeric_limits<double>::quiet_NaN()), 0x000000u);
}

TEST(BlendColor, MixesByteWise) {
  EXPECT_EQ(BlendColor(0x0000FF, 0xFF0000, 0.5), 0x7F007Fu);
  EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 0.0), 0x123456u);
  EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 1.0), 0xABCDEFu);
  // Darkening to 40 %: 0x64 * 0.4 = 40, 0xC8 * 0.4 = 80, 0xFF * 0.4 = 102.
  EXPECT_EQ(BlendColor(0xFFC864, 0x000000, 0.6), RGB(40, 80, 102));
  // No byte of the sum may carry into its neighbour anywhere in 0..1.
  for (int step = 0; step <= 100; ++step) {
    const double t = step / 100.0;
    const COLORREF c = BlendColor(0xFFFFFF, 0xFFFFFF, t);
    EXPECT_EQ(c >> 24, 0u) << t;
    EXPECT_GE(GetRValue(c), 0xFD) << t;
  }
}

TEST(BlendColor, OutsideZeroToOneStaysWithinTheBytes) {
  // Past either end one part is black and the other saturated.
  EXPECT_EQ(BlendColor(0x808080, 0x404040, 1.5), 0x606060u);
  EXPECT_EQ(BlendColor(0x808080, 0x404040, -1.0), 0xFFFFFFu);
}

TEST(RangeWeight, FallsFromOneToATenthAcrossTheRange) {
  struct Case {
    int v, lo, hi;
    double expected;
  };
  const Case cases[] = {
      {-50, -100, 0, 0.55}, {-120, -100, 0, 1.0}, {10, -100, 0, 0.1},
      {-100, -100, 0, 1.0}, {0, -100, 0, 0.1},
      // Compared as 16-bit values: 65536 - 100 is -100.
      {65436, -100, 0, 1.0},
      // Equal bounds have no slope to follow.
      {-60, -60, -60, 1.0}, {-61, -60, -60, 1.0}, {-59, -60, -60, 0.1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(RangeWeight(c.v, c.lo, c.hi), c.expected) << c.v << " " << c.lo << " " << c.hi;
}

TEST(HueToColor, SectorsAndGrey) {
  EXPECT_EQ(HueToColor(0, 224, 176), 0x1616B0u);
  EXPECT_EQ(HueToColor(174, 224, 176), 0xB0162Cu);
  EXPECT_EQ(HueToColor(300, 224, 176), HueToColor(0, 224, 176));
  for (int h : {0, 41, 100, 251, 400}) EXPECT_EQ(HueToColor(h, 0, 176), 0xB0B0B0u) << h;
  // One hue per sector, 10 steps in, so that q and t differ.
  // s = 224, v = 176: p = 22, q = 139, t = 59.
  struct Case {
    int hue;
    COLORREF expected;
  };
  const Case sectors[] = {
      {10, RGB(176, 59, 22)},  {52, RGB(139, 176, 22)}, {94, RGB(22, 176, 59)},
      {136, RGB(22, 139, 176)}, {178, RGB(59, 22, 176)}, {220, RGB(176, 22, 139)},
  };
  for (const Case& c : sectors) EXPECT_EQ(HueToColor(c.hue, 224, 176), c.expected) << c.hue;
}
