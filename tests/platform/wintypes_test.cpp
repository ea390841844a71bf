/*
 * Checks the Windows-style value types: COLORREF packs red, green and blue from the low byte up,
 * and CRect treats right and bottom as exclusive, so 300 (0x12C) keeps only 0x2C.
 */
#include "platform/wintypes.h"

#include <gtest/gtest.h>

TEST(WinTypes, ColorrefKeepsRedInTheLowByte) {
  constexpr COLORREF c = RGB(0x12, 0x34, 0x56);
  EXPECT_EQ(c, 0x563412u);
  EXPECT_EQ(GetRValue(c), 0x12);
  EXPECT_EQ(GetGValue(c), 0x34);
  EXPECT_EQ(GetBValue(c), 0x56);
  EXPECT_EQ(RGB(300, 0, 0), 0x2Cu);  // each component keeps its low byte
}

TEST(WinTypes, RectExcludesRightAndBottom) {
  CRect r(10, 20, 30, 60);
  EXPECT_EQ(r.Width(), 20);
  EXPECT_EQ(r.Height(), 40);
  EXPECT_TRUE(r.PtInRect({10, 20}));
  EXPECT_FALSE(r.PtInRect({30, 20}));
  EXPECT_FALSE(r.PtInRect({10, 60}));
  EXPECT_EQ(r.CenterPoint(), CPoint(20, 40));
  // Left above right and top below bottom gives an empty rect; NormalizeRect swaps the coordinates
  // back into order.
  CRect flipped(30, 60, 10, 20);
  EXPECT_TRUE(flipped.IsRectEmpty());
  flipped.NormalizeRect();
  EXPECT_EQ(flipped, r);
}
