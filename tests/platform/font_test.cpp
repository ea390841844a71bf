#include "platform/gdi.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

// Controls lay out labels by the average width they ask for; a font that
// comes out a pixel wider per character pushes long labels off their edge.
TEST(Font, RequestedAverageWidthIsNotExceeded) {
  for (const char* face : {"Courier New", "Arial", "Times New Roman"}) {
    for (int width : {5, 6, 8}) {
      CFont font;
      ASSERT_TRUE(font.CreateFont(-12, width, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, face));
      const int got = QFontMetrics(font.Font()).averageCharWidth();
      EXPECT_LE(got, width) << face << " " << width;
      EXPECT_GE(got, width - 1) << face << " " << width;
    }
  }
}
