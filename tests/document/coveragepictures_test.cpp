#include "analyzer/document/coveragepictures.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analyzer/controls/colorhelpers.h"
#include "analyzer/document/plenvardoc.h"

namespace {

COLORREF PixelAt(const QImage& image, int column, int row) {
  const QRgb p = image.pixel(column, row);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

struct Rgb {
  float r, g, b;
};

Rgb Hsv(float h, float s, float v) {
  Rgb c{};
  HsvToRgb(c.r, c.g, c.b, h, s, v);
  return c;
}

TEST(HsvToRgb, GivesTheEndsOfTheContourScale) {
  const Rgb low = Hsv(240, 1, 0.5f);
  EXPECT_FLOAT_EQ(low.r, 0);
  EXPECT_FLOAT_EQ(low.g, 0);
  EXPECT_FLOAT_EQ(low.b, 0.5f);
  const Rgb high = Hsv(60, 0.5f, 1);
  EXPECT_FLOAT_EQ(high.r, 1);
  EXPECT_FLOAT_EQ(high.g, 1);
  EXPECT_FLOAT_EQ(high.b, 0.5f);
}

TEST(HsvToRgb, AgreesWithQtAroundTheCircle) {
  // Qt keeps its components in 16 bits: agreement to a few units of 1/65535.
  for (float h = 0; h < 360; h += 7.25f) {
    for (float s : {0.0f, 0.3f, 0.75f, 1.0f}) {
      for (float v : {0.0f, 0.5f, 0.9f, 1.0f}) {
        const QColor q = QColor::fromHsvF(h / 360.0f, s, v);
        const Rgb c = Hsv(h, s, v);
        EXPECT_NEAR(c.r, q.redF(), 1e-4) << h << " " << s << " " << v;
        EXPECT_NEAR(c.g, q.greenF(), 1e-4) << h << " " << s << " " << v;
        EXPECT_NEAR(c.b, q.blueF(), 1e-4) << h << " " << s << " " << v;
      }
    }
  }
}

TEST(HsvToRgb, HuesOutsideTheCircleTakeTheLastSector) {
  // hh = 7: f = 0, p = 0, q = 1 -> (v, p, q).
  const Rgb c = Hsv(420, 1, 1);
  EXPECT_FLOAT_EQ(c.r, 1);
  EXPECT_FLOAT_EQ(c.g, 0);
  EXPECT_FLOAT_EQ(c.b, 1);
  for (float h : {-90.0f, 1e30f, -1e30f}) {
    const Rgb d = Hsv(h, 0.5f, 0.8f);
    EXPECT_FLOAT_EQ(d.r, 0.8f) << h;  // v in the last sector's formula
  }
}

TEST(NextColor, StepsFiftyTwoHuesFromTheSortingStart) {
  int hue = 122;
  const COLORREF first = NextColor(hue);
  EXPECT_EQ(hue, 174);
  EXPECT_EQ(first, 0xB0162Cu);  // red 44, green 22, blue 176
  const int expected[] = {226, 26, 78, 130, 182, 234, 34};
  for (int h : expected) {
    EXPECT_EQ(NextColor(hue), HueToColor(h, 224, 176));
    EXPECT_EQ(hue, h);
  }
  for (int k = 9; k < 64; ++k) NextColor(hue);
  EXPECT_EQ(NextColor(hue), first);  // the 64th colour
  EXPECT_EQ(hue, 174);
}

TEST(NextColor, CounterOutsideTheCircleComesBackOntoIt) {
  for (int start : {-1, -500, 251, 252, 1000}) {
    int hue = start;
    NextColor(hue);
    EXPECT_GE(hue, 0) << start;
    EXPECT_LT(hue, 252) << start;
  }
}

TEST(ShadeLevel, TenthsOfTheRangeFromTheTop) {
  struct Case {
    double value, minimum, maximum;
    int level;
  };
  const Case cases[] = {
      {0, -100, 0, 0},       {5, -100, 0, 0},        {-9.99, -100, 0, 0},
      {-10, -100, 0, 1},     {-55, -100, 0, 5},      {-99.9, -100, 0, 9},
      {-100, -100, 0, 10},   {-250, -100, 0, 10},
      // Far outside the range the quotient does not fit an int.
      {-1e300, -100, 0, 10}, {1e300, -100, 0, 0},    {-1e20, -1e-300, 0, 10},
      // No width: a plain threshold at the maximum.
      {-50, -50, -50, 0},    {-49, -50, -50, 0},     {-51, -50, -50, 10},
      {-60, -50, -60, 0},    // maximum below minimum, value at it
      {NAN, -100, 0, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShadeLevel(c.value, c.minimum, c.maximum), c.level)
        << c.value << " in " << c.minimum << ".." << c.maximum;
  }
}

TEST(RenderGrid, ShadesRedFromDarkAtTheTopToWhiteAtTheBottom) {
  // One column of nodes up the range -100..0, red (0x0000FF).
  const std::vector<double> grid{0, -5, -45, -55, -75, -100, 20, -300};
  QImage image;
  RenderGrid(grid, 1, 8, 0x0000FF, -100, 0, image);
  ASSERT_EQ(image.size(), QSize(1, 8));
  const COLORREF expected[] = {
      0x000066,  // level 0: 40 %
      0x000066,  // still the top tenth
      0x0000E0,  // level 4: 88 %
      0x0000FF,  // level 5: the colour itself
      0x6565FE,  // level 7: 2 * 0.7 - 1 falls just short of 0.4 of the way to white
      0xFFFFFF,  // the minimum is white
      0x000066,  // above the maximum: level 0
      0xFFFFFF,  // below the minimum: white
  };
  for (int j = 0; j < 8; ++j) EXPECT_EQ(PixelAt(image, 0, 7 - j), expected[j]) << "node " << j;
}

TEST(RenderGrid, PutsNodeIJAtColumnIAndRowFromTheBottom) {
  // 3 x 2 nodes: only node (2, 0) is at the maximum (dark), the rest white.
  std::vector<double> grid(6, -100);
  grid[2 * 2 + 0] = 0;
  QImage image;
  RenderGrid(grid, 3, 2, 0x00FF00, -100, 0, image);
  ASSERT_EQ(image.size(), QSize(3, 2));
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 2; ++row) {
      const bool dark = column == 2 && row == 1;
      EXPECT_EQ(PixelAt(image, column, row), dark ? 0x006600u : 0xFFFFFFu) << column << "," << row;
    }
  }
}

TEST(RenderGrid, FlatGridsAtEitherEndOfTheRange) {
  const COLORREF colour = RGB(200, 100, 50);
  for (const auto& [value, expected] :
       {std::pair{-20.0, ScaleColor(colour, 0.4)}, std::pair{-80.0, COLORREF{0xFFFFFF}}}) {
    QImage image;
    RenderGrid(std::vector<double>(12, value), 4, 3, colour, -80, -20, image);
    ASSERT_EQ(image.size(), QSize(4, 3));
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 3; ++r) EXPECT_EQ(PixelAt(image, c, r), expected) << value;
  }
  // A range without width still gives a picture: the flat grid at its top.
  QImage image;
  RenderGrid(std::vector<double>(4, -70), 2, 2, colour, -70, -70, image);
  EXPECT_EQ(PixelAt(image, 1, 1), ScaleColor(colour, 0.4));
}

TEST(RenderGridMulticolor, ShadesEachNodeFromItsOwnColour) {
  // Node k has colour k; values at levels 0, 5 and 10.
  const std::vector<double> grid{0, -50, -100, 0};
  const std::vector<COLORREF> colours{0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
  QImage image;
  RenderGridMulticolor(grid, 2, 2, colours, -100, 0, image);
  ASSERT_EQ(image.size(), QSize(2, 2));
  EXPECT_EQ(PixelAt(image, 0, 1), 0x000066u);  // node (0, 0): red at the top
  EXPECT_EQ(PixelAt(image, 0, 0), 0x00FF00u);  // node (0, 1): green itself
  EXPECT_EQ(PixelAt(image, 1, 1), 0xFFFFFFu);  // node (1, 0): white
  EXPECT_EQ(PixelAt(image, 1, 0), 0x333333u);  // node (1, 1): grey at 40 %
}

TEST(RenderGrid, ShortInputLeavesANullPicture) {
  QImage image(5, 5, QImage::Format_RGB32);
  RenderGrid(std::vector<double>(5, 0), 3, 2, 0xFF, -1, 0, image);
  EXPECT_TRUE(image.isNull());
  QImage multi(5, 5, QImage::Format_RGB32);
  RenderGridMulticolor(std::vector<double>(6, 0), 3, 2, std::vector<COLORREF>(5), -1, 0, multi);
  EXPECT_TRUE(multi.isNull());
}

TEST(DocumentColours, SequenceAndPicturesThroughTheDocument) {
  CPlenvarDoc doc;
  doc.m_nHue = 122;
  EXPECT_EQ(doc.NextColor(), 0xB0162Cu);
  EXPECT_EQ(doc.m_nHue, 174);
  EXPECT_EQ(doc.NextColor(), HueToColor(226, 224, 176));

  const std::vector<double> grid{0, -50, -100, 0};
  const std::vector<COLORREF> colours{0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
  QImage single, multi, none;
  CPlenvarDoc::RenderGrid(grid, 2, 2, 0x0000FF, -100, 0, single);
  CPlenvarDoc::RenderGridMulticolor(grid, 2, 2, colours, -100, 0, multi);
  CPlenvarDoc::RenderGrid(std::vector<double>(3), 2, 2, 0x0000FF, -100, 0, none);
  ASSERT_EQ(single.size(), QSize(2, 2));
  EXPECT_EQ(PixelAt(single, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(single, 0, 0), 0x0000FFu);
  EXPECT_EQ(PixelAt(multi, 0, 0), 0x00FF00u);
  EXPECT_TRUE(none.isNull());

  float r = 0, g = 0, b = 0;
  CPlenvarDoc::HsvToRgb(r, g, b, 240, 1, 0.5f);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_FLOAT_EQ(b, 0.5f);
}

}  // namespace
