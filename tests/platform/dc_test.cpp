/*
 * Tests a GDI-style drawing context that draws onto a QImage or through a QPainter, pixel by
 * pixel. The context takes pens, brushes, bitmaps and fonts. Helpers in the anonymous namespace
 * read pixels back as COLORREF values and find every non-white pixel and its bounds. Each test
 * starts with a white image, wraps it in a CDC, selects objects, draws, and compares exact pixels.
 * Later tests draw the same thing twice: once call by call, and once under CDC::Batch or through
 * Polygons and PolygonRuns. They also check stretches and blends against ReferenceTransfer, a
 * nearest-pixel model kept in the test.
 */
#include "platform/dc.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include <set>
#include <utility>
#include <vector>

namespace {

// Expected colours are written as COLORREF values. White is the background of every WhiteImage, so
// any other colour counts as ink in Inked and InkBounds.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// RGB32 keeps the alpha byte fixed, so pixels compare as plain colours. Drawing in white cannot be
// seen by the ink helpers.
QImage WhiteImage(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Goes through PixelToColorref so that tests can write their expected values with RGB().
COLORREF At(const QImage& image, int x, int y) { return PixelToColorref(image.pixel(x, y)); }

// Pixels that are not white.
std::set<std::pair<int, int>> Inked(const QImage& image) {
  // The set's size is used as the count of drawn pixels, and its members feed InkBounds.
  std::set<std::pair<int, int>> inked;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (At(image, x, y) != kWhite) inked.insert({x, y});
  return inked;
}

struct Bounds {
  // The start values lose to any inked pixel under min and max. With no ink, right (-1) stays
  // below left (1 << 30). The edges are inclusive: Rectangle(2, 3, 10, 8) gives right 9 and bottom
  // 7.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
};
Bounds InkBounds(const QImage& image) {
  Bounds b;
  for (const auto& [x, y] : Inked(image)) {
    b.left = std::min(b.left, x);
    b.top = std::min(b.top, y);
    b.right = std::max(b.right, x);
    b.bottom = std::max(b.bottom, y);
  }
  return b;
}

}  // namespace

// A line covers its start pixel but not its end pixel, so it inks max(|dx|, |dy|) pixels. For
// (1,2)->(14,7): dx is 13 and dy is 5, so 13 pixels are inked and (14,7) stays white. The last
// case is one pixel long and inks only (0,0).
TEST(DcLines, LineToLeavesOutTheEndPixel) {
  struct Case { CPoint from, to; };
  const Case cases[] = {
      {{2, 5}, {12, 5}},  {{12, 5}, {2, 5}},  {{5, 1}, {5, 14}}, {{5, 14}, {5, 1}},
      {{1, 1}, {9, 9}},   {{9, 9}, {1, 1}},   {{1, 2}, {14, 7}}, {{14, 7}, {1, 2}},
      {{3, 13}, {7, 0}},  {{0, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    QImage image = WhiteImage(16, 16);
    CDC dc(&image);
    dc.MoveTo(c.from);
    dc.LineTo(c.to);
    const auto inked = Inked(image);
    SCOPED_TRACE(testing::Message() << "(" << c.from.x << "," << c.from.y << ")->(" << c.to.x << ","
                                    << c.to.y << ")");
    EXPECT_EQ(At(image, c.from.x, c.from.y), kBlack);
    EXPECT_EQ(At(image, c.to.x, c.to.y), kWhite);
    const int steps = std::max(std::abs(c.to.x - c.from.x), std::abs(c.to.y - c.from.y));
    EXPECT_EQ(static_cast<int>(inked.size()), steps);
    // LineTo leaves the current position at its end point, so the next LineTo starts there.
    EXPECT_EQ(dc.GetCurrentPosition(), c.to);
  }
}

// The second segment starts on the joint (8,1), so it draws the pixel the first segment left out.
// Count: (1..7,1) gives 7 and (8,1..7) gives 7, which is 14. The final end (8,8) stays white.
TEST(DcLines, ConnectedSegmentsCloseTheirJoints) {
  QImage image = WhiteImage(12, 12);
  CDC dc(&image);
  CPen red(PS_SOLID, 1, kRed);
  dc.SelectObject(&red);
  dc.MoveTo(1, 1);
  dc.LineTo(8, 1);
  dc.LineTo(8, 8);
  EXPECT_EQ(At(image, 8, 1), kRed);  // the joint, drawn by the second segment
  EXPECT_EQ(At(image, 8, 8), kWhite);
  EXPECT_EQ(Inked(image).size(), 14u);
}

// The end points lie twenty million pixels beyond both sides. The test expects exactly the ten
// pixels of row 4 that are on the surface, and no others.
TEST(DcLines, LinesFarOffTheSurfaceDrawOnlyTheirVisiblePart) {
  QImage image = WhiteImage(10, 10);
  CDC dc(&image);
  dc.MoveTo(-20000000, 4);
  dc.LineTo(20000000, 4);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(At(image, x, 4), kBlack);
  EXPECT_EQ(Inked(image).size(), 10u);
}

// The dot pattern is 3 pixels on and 3 off (x % 6 < 3). The dash is 18 on and 6 off (x % 24 < 18).
// Both patterns start at x = 0 on each line. For example, x = 20 falls in a dot gap (20 % 6 = 2?
// no: it is on) while x = 22 is a gap (22 % 6 = 4). Gaps take the background colour only in OPAQUE
// mode and stay white in TRANSPARENT mode.
TEST(DcLines, DotsAndDashesWithTheirGapsInTheBackgroundMode) {
  for (int mode : {TRANSPARENT, OPAQUE}) {
    QImage image = WhiteImage(40, 3);
    CDC dc(&image);
    CPen dot(PS_DOT, 1, kRed);
    CPen dash(PS_DASH, 1, kBlue);
    dc.SetBkMode(mode);
    dc.SetBkColor(RGB(0, 255, 0));
    dc.SelectObject(&dot);
    dc.MoveTo(0, 0);
    dc.LineTo(40, 0);
    dc.SelectObject(&dash);
    dc.MoveTo(0, 2);
    dc.LineTo(40, 2);
    const COLORREF gap = mode == OPAQUE ? RGB(0, 255, 0) : kWhite;
    for (int x = 0; x < 40; ++x) {
      EXPECT_EQ(At(image, x, 0), (x % 6) < 3 ? kRed : gap) << "dot x=" << x;
      EXPECT_EQ(At(image, x, 2), (x % 24) < 18 ? kBlue : gap) << "dash x=" << x;
    }
  }
}

TEST(DcLines, WidePensAreSolidAndCoverTheirWidth) {
  QImage image = WhiteImage(30, 30);
  CDC dc(&image);
  // A pen wider than one pixel ignores PS_DOT. The checks cover columns 6 to 24 and rows 14 to 16
  // around y = 15, leaving the end columns unchecked. Row 10, five rows up, must stay clear.
  CPen wide(PS_DOT, 5, kRed);  // wider than one pixel: solid
  dc.SelectObject(&wide);
  dc.MoveTo(5, 15);
  dc.LineTo(25, 15);
  for (int x = 6; x < 25; ++x)
    for (int y = 14; y <= 16; ++y) EXPECT_EQ(At(image, x, y), kRed) << x << "," << y;
  EXPECT_EQ(At(image, 15, 10), kWhite);
}

// Rectangle(2, 3, 10, 8) with a one-pixel pen outlines columns 2..9 and rows 3..7, because right
// and bottom are exclusive. The brush fills the 6 x 3 inside, columns 3..8 by rows 4..6.
TEST(DcShapes, RectangleExcludesRightAndBottomEdges) {
  QImage image = WhiteImage(20, 20);
  CDC dc(&image);
  CPen pen(PS_SOLID, 1, kRed);
  CBrush brush(kBlue);
  dc.SelectObject(&pen);
  dc.SelectObject(&brush);
  dc.Rectangle(2, 3, 10, 8);
  const Bounds b = InkBounds(image);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 3);
  EXPECT_EQ(b.right, 9);
  EXPECT_EQ(b.bottom, 7);
  for (int x = 2; x <= 9; ++x) {
    EXPECT_EQ(At(image, x, 3), kRed);
    EXPECT_EQ(At(image, x, 7), kRed);
  }
  for (int y = 3; y <= 7; ++y) {
    EXPECT_EQ(At(image, 2, y), kRed);
    EXPECT_EQ(At(image, 9, y), kRed);
  }
  for (int y = 4; y <= 6; ++y)
    for (int x = 3; x <= 8; ++x) EXPECT_EQ(At(image, x, y), kBlue);
}

TEST(DcShapes, NullPenAndNullBrush) {
  {
    // Without a pen the fill is one pixel narrower and lower.
    QImage image = WhiteImage(20, 20);
    CDC dc(&image);
    CBrush brush(kBlue);
    dc.SelectObject(&brush);
    dc.SelectStockObject(NULL_PEN);
    dc.Rectangle(2, 3, 10, 8);
    // With the null pen, the blue fill stops at column 8 and row 6, where the pen's outline would
    // have ended at 9 and 7.
    const Bounds b = InkBounds(image);
    EXPECT_EQ(b.left, 2);
    EXPECT_EQ(b.top, 3);
    EXPECT_EQ(b.right, 8);
    EXPECT_EQ(b.bottom, 6);
  }
  {
    // The hollow brush leaves the inside white and only the default black pen draws. Top and
    // bottom rows give 8 pixels each, and the left and right sides add rows 4..6, 3 pixels each,
    // so 22 in all.
    QImage image = WhiteImage(20, 20);
    CDC dc(&image);
    dc.SelectStockObject(HOLLOW_BRUSH);
    dc.Rectangle(2, 3, 10, 8);
    EXPECT_EQ(At(image, 5, 5), kWhite);
    EXPECT_EQ(At(image, 2, 5), kBlack);
    EXPECT_EQ(Inked(image).size(), 2u * 8 + 2u * 3);
  }
}

// Ellipse and RoundRect keep Rectangle's exclusive right and bottom. For example, Ellipse(2, 4,
// 18, 13) inks up to 17 and 12, and the circle (7,7)-(13,13) up to 12 and 12. A polygon instead
// inks its corner pixels, so the triangle's bounds are its extreme corners (3,2), (17,9) and
// (5,16).
TEST(DcShapes, EllipseRoundRectAndPolygonStayInsideTheirBounds) {
  struct Case {
    const char* name;
    std::function<void(CDC&)> draw;
    Bounds expect;
  };
  const CPoint triangle[] = {{3, 2}, {17, 9}, {5, 16}};
  const Case cases[] = {
      {"ellipse", [](CDC& dc) { dc.Ellipse(2, 4, 18, 13); }, {2, 4, 17, 12}},
      {"circle of size 3", [](CDC& dc) { dc.Ellipse(10 - 3, 10 - 3, 10 + 3, 10 + 3); }, {7, 7, 12, 12}},
      {"round rect", [](CDC& dc) { dc.RoundRect(1, 2, 15, 12, 6, 6); }, {1, 2, 14, 11}},
      {"polygon", [&](CDC& dc) { dc.Polygon(triangle, 3); }, {3, 2, 17, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = WhiteImage(20, 20);
    CDC dc(&image);
    CPen pen(PS_SOLID, 1, kRed);
    CBrush brush(kBlue);
    dc.SelectObject(&pen);
    dc.SelectObject(&brush);
    c.draw(dc);
    const Bounds b = InkBounds(image);
    EXPECT_EQ(b.left, c.expect.left);
    EXPECT_EQ(b.top, c.expect.top);
    EXPECT_EQ(b.right, c.expect.right);
    EXPECT_EQ(b.bottom, c.expect.bottom);
    // Filled inside, outlined at the edge.
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    EXPECT_EQ(At(image, cx, cy), kBlue);
    bool outlined = false;
    for (int y = b.top; y <= b.bottom; ++y) outlined = outlined || At(image, b.left, y) == kRed;
    EXPECT_TRUE(outlined);
  }
  // The polygon's corners are on its outline.
  QImage image = WhiteImage(20, 20);
  CDC dc(&image);
  CPen pen(PS_SOLID, 1, kRed);
  dc.SelectObject(&pen);
  dc.Polygon(triangle, 3);
  for (const CPoint& p : triangle) EXPECT_EQ(At(image, p.x, p.y), kRed);
}

// The CRect form takes exclusive right and bottom: (1,2)-(4,6) fills 3 columns by 4 rows, which is
// 12 pixels, with (3,5) as its last pixel.
TEST(DcFills, FillSolidRectPixelsAndFrames) {
  QImage image = WhiteImage(10, 10);
  CDC dc(&image);
  dc.FillSolidRect(CRect(1, 2, 4, 6), kRed);
  EXPECT_EQ(Inked(image).size(), 3u * 4u);
  EXPECT_EQ(At(image, 3, 5), kRed);
  EXPECT_EQ(At(image, 4, 5), kWhite);
  EXPECT_EQ(At(image, 3, 6), kWhite);
  // Parts outside the surface are dropped.
  dc.FillSolidRect(-5, -5, 7, 6, kBlue);
  EXPECT_EQ(At(image, 1, 0), kBlue);
  EXPECT_EQ(At(image, 2, 0), kWhite);

  // SetPixel returns the colour it set. Reading or writing outside the surface returns
  // CLR_INVALID.
  EXPECT_EQ(dc.SetPixel(9, 9, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetPixel(9, 9), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetPixel(10, 9), CLR_INVALID);
  EXPECT_EQ(dc.SetPixel(-1, 0, kRed), CLR_INVALID);

  QImage framed = WhiteImage(10, 10);
  CDC fdc(&framed);
  CBrush green(RGB(0, 255, 0));
  // The frame of (2,2)-(8,7) is one pixel wide. Columns 2..7 in the top and bottom rows give 12,
  // and rows 3..5 on each side give 6, which is 18. (7,6) is its bottom-right pixel.
  fdc.FrameRect(CRect(2, 2, 8, 7), &green);
  EXPECT_EQ(Inked(framed).size(), 2u * 6 + 2u * 3);
  EXPECT_EQ(At(framed, 7, 6), RGB(0, 255, 0));
  EXPECT_EQ(At(framed, 4, 4), kWhite);
}

TEST(DcObjects, SelectObjectReturnsThePreviousObject) {
  QImage image = WhiteImage(4, 4);
  CDC dc(&image);
  // A new context starts with a black pen, a white brush, black text, a white background and
  // OPAQUE mode. The attribute setters at the end return these values.
  CPen* defaultPen = dc.GetCurrentPen();
  ASSERT_NE(defaultPen, nullptr);
  EXPECT_EQ(defaultPen->Color(), kBlack);
  EXPECT_EQ(dc.GetCurrentBrush()->Color(), kWhite);

  CPen red(PS_SOLID, 1, kRed);
  CPen blue(PS_SOLID, 1, kBlue);
  EXPECT_EQ(dc.SelectObject(&red), defaultPen);
  EXPECT_EQ(dc.SelectObject(&blue), &red);
  EXPECT_EQ(dc.SelectObject(defaultPen), &blue);

  // A pen that was never created is refused: SelectObject returns null and the current pen stays
  // selected.
  CPen never;
  EXPECT_EQ(dc.SelectObject(&never), nullptr);
  EXPECT_EQ(dc.GetCurrentPen(), defaultPen);

  CBrush brush(kRed);
  CBrush* previousBrush = dc.SelectObject(&brush);
  // SelectStockObject hands back the previous object through a base pointer, so it is cast back to
  // CBrush here. Selecting the old brush again then returns the stock null brush, whose style is
  // BS_NULL.
  auto* stockReturned = static_cast<CBrush*>(dc.SelectStockObject(NULL_BRUSH));
  EXPECT_EQ(stockReturned, &brush);
  EXPECT_EQ(dc.SelectObject(previousBrush)->Style(), static_cast<UINT>(BS_NULL));

  // A bitmap goes only into a memory context.
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, 3, 3);
  EXPECT_EQ(dc.SelectObject(&bitmap), nullptr);

  // Attribute setters return the old value.
  EXPECT_EQ(dc.SetTextColor(kRed), kBlack);
  EXPECT_EQ(dc.SetBkColor(kBlue), kWhite);
  EXPECT_EQ(dc.SetBkMode(TRANSPARENT), OPAQUE);
}

// The pen is destroyed while still selected. The test expects later lines to keep its colour.
TEST(DcObjects, APenDestroyedWhileSelectedStillDraws) {
  QImage image = WhiteImage(8, 8);
  CDC dc(&image);
  {
    auto pen = std::make_unique<CPen>(PS_SOLID, 1, kRed);
    dc.SelectObject(pen.get());
  }
  dc.MoveTo(0, 0);
  dc.LineTo(5, 0);
  EXPECT_EQ(At(image, 2, 0), kRed);
}

// A compatible bitmap starts black. A memory context starts with a 1 x 1 monochrome bitmap, which
// the first SelectObject returns so that it can be put back.
TEST(DcMemory, MemoryContextDrawsIntoTheSelectedBitmap) {
  CDC screen;
  CDC mem;
  ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 6, 4));
  EXPECT_EQ(At(bitmap.Image(), 0, 0), kBlack);
  BITMAP bm;
  ASSERT_TRUE(bitmap.GetBitmap(&bm));
  EXPECT_EQ(bm.bmWidth, 6);
  EXPECT_EQ(bm.bmHeight, 4);

  CBitmap* initial = mem.SelectObject(&bitmap);
  ASSERT_NE(initial, nullptr);
  EXPECT_TRUE(initial->IsMonochrome());
  EXPECT_EQ(initial->GetSize(), CSize(1, 1));
  mem.FillSolidRect(CRect(0, 0, 6, 4), kWhite);
  mem.SetPixel(2, 1, kRed);
  // Drawing goes into the selected bitmap's own image, so it remains there after the bitmap is
  // deselected.
  EXPECT_EQ(mem.SelectObject(initial), &bitmap);
  EXPECT_EQ(At(bitmap.Image(), 2, 1), kRed);
  EXPECT_EQ(At(bitmap.Image(), 5, 3), kWhite);

  // Deleting a bitmap that is still selected leaves the context usable.
  auto doomed = std::make_unique<CBitmap>();
  doomed->CreateCompatibleBitmap(&screen, 3, 3);
  mem.SelectObject(doomed.get());
  doomed.reset();
  mem.SetPixel(1, 1, kBlue);
  EXPECT_EQ(mem.GetPixel(1, 1), kBlue);
}

// The 2 x 1 source goes to x = 1..2 of a 4 x 1 target filled with d. The raster codes act on each
// channel separately. For example, with SRCINVERT red becomes 0xAA ^ 0xF0 = 0x5A. Pixels 0 and 3
// must keep d.
TEST(DcBlt, CopyInvertAndAnd) {
  CBitmap srcBitmap;
  srcBitmap.Attach(QImage(2, 1, QImage::Format_RGB32));
  srcBitmap.Image().setPixel(0, 0, qRgb(0xF0, 0x0F, 0x33));
  srcBitmap.Image().setPixel(1, 0, qRgb(0x00, 0xFF, 0x55));
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&srcBitmap);

  const COLORREF d = RGB(0xAA, 0x3C, 0x0F);
  struct Case { DWORD rop; COLORREF expect0, expect1; };
  const Case cases[] = {
      {SRCCOPY, RGB(0xF0, 0x0F, 0x33), RGB(0x00, 0xFF, 0x55)},
      {SRCINVERT, RGB(0xAA ^ 0xF0, 0x3C ^ 0x0F, 0x0F ^ 0x33), RGB(0xAA, 0x3C ^ 0xFF, 0x0F ^ 0x55)},
      {SRCAND, RGB(0xAA & 0xF0, 0x3C & 0x0F, 0x0F & 0x33), RGB(0x00, 0x3C, 0x0F & 0x55)},
      {SRCPAINT, RGB(0xAA | 0xF0, 0x3C | 0x0F, 0x0F | 0x33), RGB(0xAA, 0xFF, 0x0F | 0x55)},
  };
  for (const Case& c : cases) {
    QImage image(4, 1, QImage::Format_RGB32);
    image.fill(ToQColor(d));
    CDC dst(&image);
    ASSERT_TRUE(dst.BitBlt(1, 0, 2, 1, &src, 0, 0, c.rop));
    EXPECT_EQ(At(image, 0, 0), d);
    EXPECT_EQ(At(image, 1, 0), c.expect0) << std::hex << c.rop;
    EXPECT_EQ(At(image, 2, 0), c.expect1) << std::hex << c.rop;
    EXPECT_EQ(At(image, 3, 0), d);
  }
}

TEST(DcBlt, TransparentDrawingThroughAMonochromeMask) {
  // A 4 x 1 sprite whose magenta pixels are transparent.
  constexpr COLORREF kKey = RGB(255, 0, 255);
  CBitmap sprite;
  sprite.Attach(QImage(4, 1, QImage::Format_RGB32));
  const COLORREF pixels[4] = {kKey, kRed, RGB(10, 20, 30), kKey};
  for (int x = 0; x < 4; ++x) sprite.Image().setPixel(x, 0, ColorrefToPixel(pixels[x]));

  CDC spriteDC, maskDC;
  spriteDC.CreateCompatibleDC(nullptr);
  maskDC.CreateCompatibleDC(nullptr);
  spriteDC.SelectObject(&sprite);
  CBitmap mask;
  ASSERT_TRUE(mask.CreateBitmap(4, 1, 1, 1));
  EXPECT_TRUE(mask.IsMonochrome());
  maskDC.SelectObject(&mask);
  // Colour to monochrome: the source's background colour becomes white.
  spriteDC.SetBkColor(kKey);
  maskDC.BitBlt(0, 0, 4, 1, &spriteDC, 0, 0, SRCCOPY);
  EXPECT_EQ(maskDC.GetPixel(0, 0), kWhite);
  EXPECT_EQ(maskDC.GetPixel(1, 0), kBlack);
  EXPECT_EQ(maskDC.GetPixel(2, 0), kBlack);
  EXPECT_EQ(maskDC.GetPixel(3, 0), kWhite);

  // Image XOR, mask AND, image XOR over a patterned background.
  QImage image(4, 1, QImage::Format_RGB32);
  const COLORREF background[4] = {RGB(1, 2, 3), RGB(200, 100, 50), RGB(9, 9, 9), RGB(77, 66, 55)};
  for (int x = 0; x < 4; ++x) image.setPixel(x, 0, ColorrefToPixel(background[x]));
  CDC dst(&image);
  dst.SetBkColor(kWhite);
  dst.SetTextColor(kBlack);
  dst.BitBlt(0, 0, 4, 1, &spriteDC, 0, 0, SRCINVERT);
  dst.BitBlt(0, 0, 4, 1, &maskDC, 0, 0, SRCAND);
  dst.BitBlt(0, 0, 4, 1, &spriteDC, 0, 0, SRCINVERT);
  EXPECT_EQ(At(image, 0, 0), background[0]);
  EXPECT_EQ(At(image, 1, 0), kRed);
  EXPECT_EQ(At(image, 2, 0), RGB(10, 20, 30));
  EXPECT_EQ(At(image, 3, 0), background[3]);
}

TEST(DcBlt, MonochromeSourceTakesTheTargetsTextAndBackgroundColours) {
  // The two bytes form one padded row. The set bits 1 0 1 0 become the target's background colour,
  // and the clear bits its text colour.
  const unsigned char bits[2] = {0xA0, 0x00};  // 1 0 1 0, rows padded to 16 bits
  CBitmap mono;
  ASSERT_TRUE(mono.CreateBitmap(4, 1, 1, 1, bits));
  CDC monoDC;
  monoDC.CreateCompatibleDC(nullptr);
  monoDC.SelectObject(&mono);
  QImage image = WhiteImage(4, 1);
  CDC dst(&image);
  dst.SetBkColor(kBlue);
  dst.SetTextColor(kRed);
  dst.BitBlt(0, 0, 4, 1, &monoDC, 0, 0, SRCCOPY);
  EXPECT_EQ(At(image, 0, 0), kBlue);
  EXPECT_EQ(At(image, 1, 0), kRed);
  EXPECT_EQ(At(image, 2, 0), kBlue);
  EXPECT_EQ(At(image, 3, 0), kRed);
}

TEST(DcBlt, PatternFillsAndOverlappingCopies) {
  QImage image = WhiteImage(6, 1);
  CDC dc(&image);
  // BLACKNESS needs no brush. PATCOPY uses the selected brush. PatBlt refuses a code that reads a
  // source.
  ASSERT_TRUE(dc.PatBlt(0, 0, 2, 1, BLACKNESS));
  CBrush brush(kRed);
  dc.SelectObject(&brush);
  ASSERT_TRUE(dc.PatBlt(2, 0, 2, 1, PATCOPY));
  EXPECT_EQ(At(image, 1, 0), kBlack);
  EXPECT_EQ(At(image, 3, 0), kRed);
  EXPECT_EQ(At(image, 4, 0), kWhite);
  EXPECT_FALSE(dc.PatBlt(0, 0, 1, 1, SRCCOPY));
  // Copying a surface onto itself reads the pixels as they were before.
  ASSERT_TRUE(dc.BitBlt(1, 0, 5, 1, &dc, 0, 0, SRCCOPY));
  EXPECT_EQ(At(image, 1, 0), kBlack);
  EXPECT_EQ(At(image, 2, 0), kBlack);
  EXPECT_EQ(At(image, 3, 0), kRed);
  EXPECT_EQ(At(image, 4, 0), kRed);
  EXPECT_EQ(At(image, 5, 0), kWhite);
}

TEST(DcBlt, StretchRepeatsPixelsWithoutSmoothing) {
  CBitmap srcBitmap;
  srcBitmap.Attach(QImage(2, 2, QImage::Format_RGB32));
  const COLORREF colours[2][2] = {{kRed, kBlue}, {RGB(0, 255, 0), RGB(10, 10, 10)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) srcBitmap.Image().setPixel(x, y, ColorrefToPixel(colours[y][x]));
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&srcBitmap);

  QImage image = WhiteImage(8, 8);
  CDC dst(&image);
  // A 2 x 2 source stretched to 6 x 6 turns each source pixel into a 3 x 3 block. For example,
  // target (4,2) maps to source ((4-1)/3, (2-1)/3) = (1,0), which is blue.
  ASSERT_TRUE(dst.StretchBlt(1, 1, 6, 6, &src, 0, 0, 2, 2, SRCCOPY));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 7 && y >= 1 && y < 7;
      const COLORREF expect = inside ? colours[(y - 1) / 3][(x - 1) / 3] : kWhite;
      EXPECT_EQ(At(image, x, y), expect) << x << "," << y;
    }
  // Shrinking picks source pixels, never averages them.
  QImage small = WhiteImage(1, 1);
  CDC smallDC(&small);
  smallDC.StretchBlt(0, 0, 1, 1, &src, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(At(small, 0, 0), kRed);
}

TEST(DcBlt, AlphaBlendWithOneConstantAlpha) {
  CBitmap srcBitmap;
  srcBitmap.Attach(QImage(1, 1, QImage::Format_RGB32));
  srcBitmap.Image().setPixel(0, 0, qRgb(200, 100, 0));
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&srcBitmap);
  const int d[3] = {20, 60, 255};
  // The expected value is s*a/255 + d*(1 - a/255), rounded. For alpha 128 red, 200*128/255 +
  // 20*127/255 is 110.35, so 110. One step of tolerance is allowed, except at 0 and 255, which
  // must be exact. The 1 x 1 source is stretched to 2 x 2, so (1,1) is inside and (2,0) is
  // outside.
  for (int alpha : {0, 1, 100, 128, 200, 254, 255}) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(d[0], d[1], d[2]));
    CDC dst(&image);
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = static_cast<BYTE>(alpha);
    ASSERT_TRUE(dst.AlphaBlend(0, 0, 2, 2, &src, 0, 0, 1, 1, blend));
    const int s[3] = {200, 100, 0};
    int expect[3];
    for (int i = 0; i < 3; ++i) {
      const double exact = s[i] * alpha / 255.0 + d[i] * (1.0 - alpha / 255.0);
      expect[i] = static_cast<int>(std::lround(exact));
    }
    const QRgb got = image.pixel(1, 1);
    EXPECT_NEAR(qRed(got), expect[0], alpha == 0 || alpha == 255 ? 0 : 1) << "alpha " << alpha;
    EXPECT_NEAR(qGreen(got), expect[1], alpha == 0 || alpha == 255 ? 0 : 1) << "alpha " << alpha;
    EXPECT_NEAR(qBlue(got), expect[2], alpha == 0 || alpha == 255 ? 0 : 1) << "alpha " << alpha;
    EXPECT_EQ(image.pixel(2, 0), qRgb(d[0], d[1], d[2]));  // outside the target rectangle
  }
}

// Only icon pixel (1,1) is opaque; drawn at (3,2) it lands on (4,3). Every one of the 64 pixels
// must stay non-white: blue, or red at that one spot.
TEST(DcIcons, DrawIconKeepsTheBackgroundUnderTransparentPixels) {
  QImage icon(4, 4, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  icon.setPixel(1, 1, qRgba(255, 0, 0, 255));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 255));
  CDC dc(&image);
  ASSERT_TRUE(dc.DrawIcon(3, 2, icon));
  EXPECT_EQ(At(image, 4, 3), kRed);
  EXPECT_EQ(At(image, 3, 2), kBlue);
  EXPECT_EQ(Inked(image).size(), 64u);
}

TEST(DcText, FontsBySizeAndByHeight) {
  CFont point;
  // The size is given in tenths of a point: 80 is 8 points, and 8 * 96 / 72 = 10.67, rounded to 11
  // pixels. The negative lfHeight marks a character height. The test also expects this face name
  // to resolve to Liberation Sans.
  ASSERT_TRUE(point.CreatePointFont(80, "MS Shell Dlg"));
  LOGFONT lf;
  ASSERT_TRUE(point.GetLogFont(&lf));
  EXPECT_EQ(lf.lfHeight, -11);  // 8 points at 96 pixels per inch
  EXPECT_EQ(point.Font().pixelSize(), 11);
  EXPECT_EQ(point.Font().family(), "Liberation Sans");

  QImage image = WhiteImage(4, 4);
  CDC dc(&image);
  // A positive height is a cell height, so the measured text height must lie within two pixels
  // below it.
  for (int height : {12, 16, 24}) {
    CFont font;
    ASSERT_TRUE(font.CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial"));
    CFont* old = dc.SelectObject(&font);
    const CSize extent = dc.GetTextExtent("Hg");
    EXPECT_LE(extent.cy, height);
    EXPECT_GE(extent.cy, height - 2);
    dc.SelectObject(old);
  }
  // An average character width narrows or widens the text.
  CFont narrow, wide;
  narrow.CreateFont(0, 4, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x30, "");
  wide.CreateFont(0, 9, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x30, "");
  dc.SelectObject(&narrow);
  const int narrowWidth = dc.GetTextExtent("0123456789").cx;
  dc.SelectObject(&wide);
  const int wideWidth = dc.GetTextExtent("0123456789").cx;
  EXPECT_NEAR(narrowWidth, 40, 6);
  EXPECT_NEAR(wideWidth, 90, 10);
}

// In OPAQUE mode the cell (5,4) to (5+cx-1, 4+cy-1) fills with the background colour, and the
// pixel just past each edge stays white. The set of colours shows that no blended shades appear.
// All ink must stay inside the cell in both modes.
TEST(DcText, TextOutFillsTheCellOnlyWhenOpaque) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    QImage image = WhiteImage(60, 30);
    CDC dc(&image);
    CFont font;
    font.CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    dc.SelectObject(&font);
    dc.SetBkMode(mode);
    dc.SetBkColor(kBlue);
    dc.SetTextColor(kRed);
    ASSERT_TRUE(dc.TextOut(5, 4, "Ab"));
    const CSize extent = dc.GetTextExtent("Ab");
    std::set<COLORREF> colours;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x) colours.insert(At(image, x, y));
    // No antialiasing: only the text colour, the background and white.
    EXPECT_TRUE(colours.count(kRed));
    if (mode == OPAQUE) {
      EXPECT_EQ(colours, (std::set<COLORREF>{kWhite, kRed, kBlue}));
      EXPECT_NE(At(image, 5, 4), kWhite);
      EXPECT_NE(At(image, 5 + extent.cx - 1, 4 + extent.cy - 1), kWhite);
      EXPECT_EQ(At(image, 5 + extent.cx, 4), kWhite);
      EXPECT_EQ(At(image, 4, 4), kWhite);
    } else {
      EXPECT_EQ(colours, (std::set<COLORREF>{kWhite, kRed}));
    }
    // All ink inside the cell.
    const Bounds b = InkBounds(image);
    EXPECT_GE(b.left, 5);
    EXPECT_GE(b.top, 4);
    EXPECT_LT(b.right, 5 + extent.cx);
    EXPECT_LT(b.bottom, 4 + extent.cy);
  }
}

TEST(DcText, DrawTextAlignsAndMeasures) {
  CFont font;
  font.CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  QImage probe = WhiteImage(1, 1);
  CDC measure(&probe);
  measure.SelectObject(&font);
  const CSize extent = measure.GetTextExtent("Input");

  // DT_CALCRECT draws nothing. It returns the text height and grows the rectangle from its
  // top-left corner to the measured extent.
  CRect calc(10, 20, 10, 20);
  EXPECT_EQ(measure.DrawText("Input", &calc, DT_CALCRECT | DT_SINGLELINE), extent.cy);
  EXPECT_EQ(calc, CRect(10, 20, 10 + extent.cx, 20 + extent.cy));
  // "&" marks a mnemonic and takes no room; "&&" is one "&".
  CRect prefixed(0, 0, 0, 0);
  measure.DrawText("&Input", &prefixed, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(prefixed.Width(), extent.cx);
  CRect literal(0, 0, 0, 0);
  measure.DrawText("&Input", &literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(literal.Width(), extent.cx);
  CRect lines(0, 0, 0, 0);
  // Two lines measure twice the single-line height.
  EXPECT_EQ(measure.DrawText("one\ntwo", &lines, DT_CALCRECT), 2 * extent.cy);

  struct Case { UINT format; int x, y; };  // where the text cell starts in a 100 x 40 box at (0, 0)
  // The default background mode is OPAQUE, so the blue cell marks the text's place. Centring uses
  // integer halves: (100 - cx) / 2.
  const Case cases[] = {
      {DT_LEFT | DT_SINGLELINE, 0, 0},
      {DT_RIGHT | DT_SINGLELINE, 100 - extent.cx, 0},
      {DT_CENTER | DT_VCENTER | DT_SINGLELINE, (100 - extent.cx) / 2, (40 - extent.cy) / 2},
      {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 100 - extent.cx, 40 - extent.cy},
  };
  for (const Case& c : cases) {
    QImage image = WhiteImage(100, 40);
    CDC dc(&image);
    dc.SelectObject(&font);
    dc.SetBkColor(kBlue);  // opaque: the cell shows where the text went
    CRect box(0, 0, 100, 40);
    dc.DrawText("Input", &box, c.format);
    const Bounds b = InkBounds(image);
    EXPECT_EQ(b.left, c.x) << c.format;
    EXPECT_EQ(b.top, c.y) << c.format;
    EXPECT_EQ(b.right, c.x + extent.cx - 1) << c.format;
    EXPECT_EQ(b.bottom, c.y + extent.cy - 1) << c.format;
  }
  // Text longer than its box is clipped to it.
  QImage image = WhiteImage(100, 40);
  CDC dc(&image);
  dc.SelectObject(&font);
  dc.SetBkColor(kBlue);
  // The box covers columns 10..19, and no ink may fall outside it.
  CRect box(10, 10, 20, 30);
  dc.DrawText("A long caption", &box, DT_LEFT | DT_SINGLELINE);
  const Bounds b = InkBounds(image);
  EXPECT_GE(b.left, 10);
  EXPECT_LE(b.right, 19);
}

// A context made on an outside QPainter draws fills, shapes and plain stretches. It refuses raster
// codes other than a copy, and cannot read pixels. Results are checked after the painter ends.
// Rectangle(10, 10, 14, 14) with a null pen fills up to 12, and the 4 x 4 stretch at (4,4) ends at
// 7.
TEST(DcPainter, DrawingThroughAPainterCopiesButRefusesRasterOperations) {
  CBitmap srcBitmap;
  srcBitmap.Attach(QImage(2, 2, QImage::Format_RGB32));
  srcBitmap.Image().fill(qRgb(0, 255, 0));
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&srcBitmap);

  QImage page = WhiteImage(20, 20);
  {
    QPainter painter(&page);
    CDC dc(&painter);
    dc.FillSolidRect(CRect(0, 0, 3, 3), kRed);
    CBrush brush(kBlue);
    dc.SelectObject(&brush);
    dc.SelectStockObject(NULL_PEN);
    dc.Rectangle(10, 10, 14, 14);
    EXPECT_TRUE(dc.StretchBlt(4, 4, 4, 4, &src, 0, 0, 2, 2, SRCCOPY));
    EXPECT_FALSE(dc.BitBlt(0, 0, 2, 2, &src, 0, 0, SRCINVERT));
    EXPECT_EQ(dc.GetPixel(0, 0), CLR_INVALID);
  }
  EXPECT_EQ(At(page, 2, 2), kRed);
  EXPECT_EQ(At(page, 3, 3), kWhite);
  EXPECT_EQ(At(page, 12, 12), kBlue);
  EXPECT_EQ(At(page, 7, 7), RGB(0, 255, 0));
  EXPECT_EQ(At(page, 8, 8), kWhite);
}

// ---- one painter for many calls ----

namespace {

// Draws the same random mix of shapes each time for a seed: polygons of
// three and four corners (some degenerate, some off the surface), thin,
// dotted and wide lines, small and large ellipses with thin, wide, inside
// and no pens, XOR ellipses, rectangles and clipped text between them.
void RandomScene(CDC& dc, unsigned seed) {
  // The scene depends only on the seed, so both images compared in a test get the same calls.
  // Coordinates run from -20 to size+19, so shapes cross every edge. Pen widths are 0 to 3.
  std::mt19937 random(seed);
  const auto coordinate = [&](int size) { return static_cast<int>(random() % (size + 40)) - 20; };
  const auto small = [&](int n) { return static_cast<int>(random() % n); };
  const COLORREF colours[] = {kRed, kBlue, RGB(10, 200, 30), RGB(128, 80, 0), kBlack};
  for (int step = 0; step < 600; ++step) {
    const COLORREF colour = colours[small(5)];
    const int penStyles[] = {PS_SOLID, PS_SOLID, PS_DOT, PS_NULL, PS_INSIDEFRAME};
    CPen pen(penStyles[small(5)], small(4), colour);
    CBrush brush(colours[small(5)]);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    // One step in seven replaces the brush with the stock null brush. The old brush restored below
    // undoes this.
    if (small(7) == 0) dc.SelectStockObject(NULL_BRUSH);
    const int x = coordinate(160), y = coordinate(120);
    switch (small(6)) {
      case 0: {
        const int n = 3 + small(2);
        CPoint corners[4];
        for (int k = 0; k < n; ++k) corners[k] = CPoint(x + small(15) - 7, y + small(15) - 7);
        if (small(5) == 0) corners[1] = corners[0];  // a repeated corner
        dc.Polygon(corners, n);
        break;
      }
      case 1:
        dc.MoveTo(x, y);
        dc.LineTo(coordinate(160), coordinate(120));
        break;
      case 2: {
        const int s = small(9);
        dc.Ellipse(x - s, y - s, x + s + small(2), y + s);
        break;
      }
      case 3: {
        // SetROP2 returns the previous mode, which is put back so that later shapes draw normally.
        const int previous = dc.SetROP2(R2_XORPEN);
        dc.Ellipse(x, y, x + 1 + small(12), y + 1 + small(12));
        dc.SetROP2(previous);
        break;
      }
      case 4:
        if (small(4) == 0) dc.Ellipse(x - 40, y - 30, x + 41, y + 30);  // beyond the stamp size
        else dc.Rectangle(x, y, x + small(20), y + small(20));
        break;
      default: {
        CRect box(x, y, x + 12, y + 8);
        // The background mode is not restored, so it carries over to later text. It does so in the
        // same way in both runs.
        dc.SetBkMode(small(2) ? OPAQUE : TRANSPARENT);
        dc.DrawText("Wg", &box, DT_SINGLELINE | DT_CENTER);
        break;
      }
    }
    // The context's own pen and brush are put back before this step's pen and brush go out of
    // scope.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
  }
}

}  // namespace

// The batched run is wrapped in two Batch objects, one nested inside the other. Both must leave
// exactly the image the plain run draws.
TEST(DcBatch, OnePainterForManyCallsDrawsEveryPixelAsSeparateCalls) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    QImage separate = WhiteImage(160, 120);
    QImage batched = WhiteImage(160, 120);
    {
      CDC dc(&separate);
      RandomScene(dc, seed);
    }
    {
      CDC dc(&batched);
      CDC::Batch batch(&dc);
      CDC::Batch nested(&dc);
      RandomScene(dc, seed);
    }
    ASSERT_EQ(batched, separate) << "seed " << seed;
  }
}

TEST(DcBatch, StampedDotsMatchDrawnOnesEverywhereIncludingTheEdges) {
  // Every size of dot the views draw, at every offset around a corner of
  // the surface, so that clipped stamps are checked too.
  for (int size = 1; size <= 8; ++size) {
    QImage separate = WhiteImage(40, 30);
    QImage batched = WhiteImage(40, 30);
    // Dots start at -size-2 and step 3 down and 5 across past the far edges. This places ellipses
    // partly off every side, as well as whole ones inside.
    const auto dots = [size](CDC& dc) {
      CPen pen(PS_SOLID, 1, kRed);
      CBrush brush(kBlue);
      dc.SelectObject(&pen);
      dc.SelectObject(&brush);
      for (int y = -size - 2; y < 30 + size; y += 3)
        for (int x = -size - 2; x < 40 + size; x += 5) dc.Ellipse(x - size, y - size, x + size, y + size);
    };
    {
      CDC dc(&separate);
      dots(dc);
    }
    {
      CDC dc(&batched);
      CDC::Batch batch(&dc);
      dots(dc);
    }
    ASSERT_EQ(batched, separate) << "size " << size;
  }
}

// An outside painter is opened on the surface while a batch is active, and must be able to paint.
// The polygons drawn before and after it must both appear, as must its blue square.
TEST(DcBatch, HandingOutTheSurfaceEndsThePainterAndTheBatchGoesOn) {
  QImage image = WhiteImage(30, 20);
  CDC dc(&image);
  CDC::Batch batch(&dc);
  CPen pen(PS_SOLID, 1, kRed);
  CBrush brush(kRed);
  dc.SelectObject(&pen);
  dc.SelectObject(&brush);
  const CPoint first[3] = {{1, 1}, {8, 1}, {1, 8}};
  dc.Polygon(first, 3);
  {
    // Someone else paints on the surface, as the map picture does.
    QPainter outside(dc.Surface());
    ASSERT_TRUE(outside.isActive());
    outside.fillRect(QRect(20, 10, 5, 5), Qt::blue);
  }
  const CPoint second[3] = {{12, 1}, {18, 1}, {12, 7}};
  dc.Polygon(second, 3);
  EXPECT_EQ(At(image, 2, 2), kRed);
  EXPECT_EQ(At(image, 22, 12), kBlue);
  EXPECT_EQ(At(image, 13, 2), kRed);
}

namespace {

// Nearest-pixel stretch as a transfer is defined: destination pixel i of a
// w-wide run takes source pixel xSrc + i * srcW / w (from the far end when
// the signs of the sizes differ), rows likewise; alpha < 0 copies.
QImage ReferenceTransfer(QImage dst, const QImage& src, int x, int y, int w, int h, int xSrc, int ySrc,
                         int srcW, int srcH, int alpha) {
  // A negative size is turned into a positive span that ends at the given point. For example, x =
  // 90 and w = -50 become x = 41 and w = 50, covering 41..90. Each sign flips the direction, so a
  // negative destination with a negative source reads forwards again.
  bool flipX = false, flipY = false;
  if (w < 0) { x += w + 1; w = -w; flipX = !flipX; }
  if (h < 0) { y += h + 1; h = -h; flipY = !flipY; }
  if (srcW < 0) { xSrc += srcW + 1; srcW = -srcW; flipX = !flipX; }
  if (srcH < 0) { ySrc += srcH + 1; srcH = -srcH; flipY = !flipY; }
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= dst.width() || dy >= dst.height()) continue;
      // Integer division picks the source pixel. For w = 120 and srcW = 37, i = 119 reads
      // 119*37/120 = 36, the last source column. Source pixels off the source are skipped, so the
      // target keeps its own.
      const int sx = xSrc + (flipX ? w - 1 - i : i) * srcW / w;
      const int sy = ySrc + (flipY ? h - 1 - j : j) * srcH / h;
      if (sx < 0 || sy < 0 || sx >= src.width() || sy >= src.height()) continue;
      const QRgb s = src.pixel(sx, sy), d = dst.pixel(dx, dy);
      if (alpha < 0) {
        // A copy forces the alpha byte to 0xFF, which matches how the RGB32 images store their
        // pixels.
        dst.setPixel(dx, dy, s | 0xFF000000u);
        continue;
      }
      // Adding 127 before dividing by 255 rounds to the nearest value. For example, with alpha
      // 200, source 0 and target 255: (0 + 255*55 + 127)/255 = 55.
      const auto mix = [alpha](int sc, int dc) { return (sc * alpha + dc * (255 - alpha) + 127) / 255; };
      dst.setPixel(dx, dy, qRgb(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d))));
    }
  return dst;
}

// A transfer of the tests' tables: a stretch when alpha < 0, else a blend
// at that constant alpha.
struct TransferCase {
  // This is the argument list of one StretchBlt or AlphaBlend call, with alpha as the only switch
  // between them.
  int x, y, w, h, xSrc, ySrc, srcW, srcH, alpha;
};

QImage ReferenceTransfer(const QImage& dst, const QImage& src, const TransferCase& c) {
  return ReferenceTransfer(dst, src, c.x, c.y, c.w, c.h, c.xSrc, c.ySrc, c.srcW, c.srcH, c.alpha);
}

void Transfer(CDC& dc, CDC& src, const TransferCase& c) {
  if (c.alpha < 0) {
    dc.StretchBlt(c.x, c.y, c.w, c.h, &src, c.xSrc, c.ySrc, c.srcW, c.srcH, SRCCOPY);
    return;
  }
  // Only the constant alpha is set; the blend tests vary nothing else.
  BLENDFUNCTION blend;
  blend.SourceConstantAlpha = static_cast<BYTE>(c.alpha);
  dc.AlphaBlend(c.x, c.y, c.w, c.h, &src, c.xSrc, c.ySrc, c.srcW, c.srcH, blend);
}

}  // namespace

TEST(DcBlt, StretchesAndBlendsWithOddRatiosAsNearestPixel) {
  QImage source(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
  using Case = TransferCase;
  // Sources are taken as spans. For example, the source-mirrored case turns xSrc 36 with srcW -37
  // into 0 with 37, read backwards. In the case that reaches past the source, columns from 30 + 37
  // - 30 onward have no source, so the target keeps them.
  const Case cases[] = {
      {0, 0, 120, 80, 0, 0, 37, 23, -1},     // up by odd ratios
      {-13, -7, 121, 79, 0, 0, 37, 23, -1},  // partly off the surface
      {5, 3, 17, 11, 2, 1, 33, 21, -1},      // down
      {90, 60, -50, -30, 3, 2, 30, 20, -1},  // mirrored both ways
      {4, 4, 50, 40, 36, 0, -37, 23, -1},    // mirrored by the source
      {10, 10, 60, 50, 30, 15, 20, 20, -1},  // reaching past the source
      {0, 0, 120, 80, 0, 0, 120, 80, 200},   // a blend as large as the surface
      {-3, 2, 113, 71, 1, 1, 35, 21, 77},    // a stretched blend
      {7, 9, 37, 23, 0, 0, 37, 23, -1},      // a plain copy
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    QImage target(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) target.setPixel(x, y, qRgb(255 - x, 2 * y, 90));
    // The surface-sized blend reads the target mirrored left to right, so its source is as large
    // as the target.
    QImage from = c.srcW == 120 ? target.mirrored(true, false) : source;
    const QImage expected =
        ReferenceTransfer(target, from, c);
    CDC dc(&target);
    CDC src(&from);
    Transfer(dc, src, c);
    ASSERT_EQ(target, expected) << "case " << k;
  }
}

// Transfers over large surfaces share their rows out to a few threads:
// every row comes out as the reference has it, the rows where the shares
// meet included.
TEST(DcBlt, LargeTransfersMatchTheReferenceInEveryRow) {
  std::mt19937 random(17);
  const auto noise = [&random](int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, random() | 0xFF000000u);
    return image;
  };
  using Case = TransferCase;
  // The sizes are odd and not round.
  constexpr int W = 1031, H = 777;
  const Case cases[] = {
      {0, 0, W, H, 0, 0, W, H, -1},              // a whole-frame copy
      {0, 0, W, H, 0, 0, W, H, 192},             // a whole-frame blend
      {-9, 5, W + 20, H - 3, 0, 0, 401, 399, -1},  // a coverage picture stretched over the frame
      {W, H, -W, -H, 0, 0, W, H, -1},            // mirrored both ways
      {3, -7, 900, 700, 1, 2, 397, 303, 77},     // a stretched blend
  };
  const QImage source = noise(W, H);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    QImage target = noise(W, H);
    const QImage expected =
        ReferenceTransfer(target, source, c);
    CDC dc(&target);
    QImage from = source;
    CDC src(&from);
    Transfer(dc, src, c);
    ASSERT_EQ(target, expected) << "case " << k;
  }
  // Fills without a source.
  QImage target = noise(W, H);
  CDC dc(&target);
  // WHITENESS must set every word to 0xFFFFFFFF. DSTINVERT must match QImage::invertPixels on the
  // same noise.
  dc.PatBlt(0, 0, W, H, WHITENESS);
  QImage white(W, H, QImage::Format_RGB32);
  white.fill(0xFFFFFFFFu);
  EXPECT_EQ(target, white);
  target = noise(W, H);
  QImage inverted = target;
  inverted.invertPixels();
  dc.PatBlt(0, 0, W, H, DSTINVERT);
  EXPECT_EQ(target, inverted);
}

// A layer laid over the surface: its pixels that are not wholly clear
// replace those beneath, whatever their alpha; clear ones leave them.
TEST(DcBlt, DrawnPixelsOfALayerReplaceThoseBeneath) {
  // Alpha is 0 for a third of pixels. Of the rest, half are 255 and half lie in 1..254. The layer
  // holds premultiplied words.
  for (const QSize size : {QSize(37, 23), QSize(1100, 700)}) {
    std::mt19937 random(5);
    QImage target(size, QImage::Format_RGB32);
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    QImage expected(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const QRgb beneath = random() | 0xFF000000u;
        const uint32_t alpha = (random() % 3 == 0) ? 0u : (random() % 2 ? 0xFFu : 1 + random() % 254);
        const QRgb drawn = alpha == 0 ? 0u : qPremultiply(qRgba(random() % 256, random() % 256, random() % 256, alpha));
        target.setPixel(x, y, beneath);
        reinterpret_cast<QRgb*>(layer.scanLine(y))[x] = drawn;
        // The expected image takes the layer's premultiplied word itself wherever alpha is not 0,
        // alpha byte included.
        reinterpret_cast<QRgb*>(expected.scanLine(y))[x] = alpha == 0 ? beneath : drawn;
      }
    CDC dc(&target);
    ASSERT_TRUE(dc.CopyDrawnPixels(layer));
    // Rows are compared as raw bytes, so the alpha byte of each copied word must match as well.
    for (int y = 0; y < size.height(); ++y)
      ASSERT_EQ(std::memcmp(target.constScanLine(y), expected.constScanLine(y), 4 * static_cast<size_t>(size.width())), 0)
          << size.width() << " wide, row " << y;
    // A layer of another size or kind is refused and changes nothing.
    const QImage before = target;
    // Layers one column narrower or without alpha must be refused, and the target must be left as
    // it was.
    EXPECT_FALSE(dc.CopyDrawnPixels(layer.copy(0, 0, size.width() - 1, size.height())));
    EXPECT_FALSE(dc.CopyDrawnPixels(layer.convertToFormat(QImage::Format_RGB32)));
    EXPECT_TRUE(target == before);
  }
}

namespace {

// A run of polygons as the map view hands them over: corners one after
// another, a count for each.
struct PolygonRun {
  // The corners of all polygons lie end to end. counts[k] says how many belong to polygon k, which
  // is the layout Polygons and PolygonRuns take.
  std::vector<CPoint> corners;
  std::vector<int> counts;
  void Add(std::initializer_list<CPoint> polygon) {
    corners.insert(corners.end(), polygon.begin(), polygon.end());
    counts.push_back(static_cast<int>(polygon.size()));
  }
};

// Cells of a few pixels cut into triangles and quadrilaterals that share
// their corners with their neighbours, as contour bands are, some of them
// squashed to a line or a point by the pixel grid.
PolygonRun BandLikeRun(std::mt19937& random, int w, int h) {
  // The cell size runs from 1 to 5. The grid reaches one cell past each edge, and about one cell
  // in three is left empty.
  PolygonRun run;
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int step = 1 + pick(5);
  for (int y = -step; y < h + step; y += step)
    for (int x = -step; x < w + step; x += step) {
      if (pick(3) == 0) continue;
      const CPoint a(x, y), b(x + step, y), c(x + step, y + step), d(x, y + step);
      // A point on the cell's bottom edge, shared with the cell below.
      const CPoint m(x + (step * ((x + 7 * y) % 3)) / 3, y + step);
      // Cases 1 and 2 split the cell into two triangles that share an edge: the diagonal a-c, or
      // the lines to m.
      switch (pick(5)) {
        case 0: run.Add({a, b, c, d}); break;
        case 1: run.Add({a, b, c}), run.Add({a, c, d}); break;
        case 2: run.Add({a, b, m}), run.Add({b, c, m}); break;
        case 3: run.Add({a, b, c, m}); break;
        default: run.Add({a, c, d}); break;
      }
    }
  return run;
}

// Anything a run might hold: overlapping and repeated polygons turned
// either way, crossed quadrilaterals, corners repeated or in a line, tall
// ones, ones far off or across the edges, and counts below 3.
PolygonRun WildRun(std::mt19937& random, int w, int h) {
  PolygonRun run;
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
  // Few enough that the pixels left out by a fault are not covered again.
  for (int k = 0; k < 40; ++k) {
    const int kind = pick(0, 9);
    // Kind 0 spreads corners 60 pixels, kind 1 up to 20000, and the rest 9. Kind 2 gives 0 to 2
    // corners.
    const int spread = kind == 0 ? 60 : kind == 1 ? 20000 : 9;
    const CPoint centre(pick(-10, w + 10), pick(-10, h + 10));
    const int n = kind == 2 ? pick(0, 2) : pick(3, 4);
    std::vector<CPoint> polygon;
    for (int i = 0; i < n; ++i)
      polygon.push_back(CPoint(centre.x + pick(-spread, spread), centre.y + pick(-spread, spread)));
    if (kind == 3 && n >= 3) polygon[2] = polygon[1];                               // repeated corner
    // The third corner mirrors the first through the second, so all three lie on one line.
    if (kind == 4 && n >= 3) polygon[2] = CPoint(2 * polygon[1].x - polygon[0].x,   // in a line
                                                 2 * polygon[1].y - polygon[0].y);
    if (kind == 5 && n == 4) std::swap(polygon[1], polygon[2]);                     // crossed
    // A corner at (2^24, -2^24) lies far outside the surface.
    if (kind == 6 && n >= 3) polygon[0] = CPoint(1 << 24, -(1 << 24));             // far off
    run.corners.insert(run.corners.end(), polygon.begin(), polygon.end());
    run.counts.push_back(n);
    // Kind 7 adds the polygon three times in all: twice as built, and once with its corners
    // reversed.
    if (kind == 7) {  // the same polygon again, once each way round
      run.corners.insert(run.corners.end(), polygon.begin(), polygon.end());
      run.counts.push_back(n);
      run.corners.insert(run.corners.end(), polygon.rbegin(), polygon.rend());
      run.counts.push_back(n);
    }
  }
  return run;
}

}  // namespace

// A run of polygons drawn in one call, inside a batch, comes out pixel for
// pixel as the same polygons drawn one by one with Polygon.
TEST(DcBatch, PolygonsOfARunMatchThemDrawnOneByOne) {
  // Each tool set is drawn both ways over the same run. The "pen of the brush's colour" entry puts
  // a red pen on the red brush.
  struct Tools {
    const char* name;
    int penStyle;
    COLORREF pen;
    bool brush;  // else a null brush
  };
  const Tools tools[] = {
      {"pen of the brush's colour", PS_SOLID, kRed, true},
      {"null pen", PS_NULL, kRed, true},
      {"pen of another colour", PS_SOLID, kBlue, true},
      {"dotted pen", PS_DOT, kRed, true},
      {"null brush", PS_SOLID, kBlue, false},
  };
  constexpr int w = 83, h = 61;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    const PolygonRun run = seed % 2 ? BandLikeRun(random, w, h) : WildRun(random, w, h);
    for (const Tools& t : tools) {
      const auto draw = [&](QImage& image, bool together) {
        CDC dc(&image);
        CPen pen(t.penStyle, 1, t.pen);
        CBrush brush(kRed);
        dc.SelectObject(&pen);
        if (t.brush) dc.SelectObject(&brush);
        else dc.SelectStockObject(NULL_BRUSH);
        // Something underneath, so that a pixel left out shows.
        dc.FillSolidRect(0, 0, w, h / 2, RGB(0, 160, 0));
        // Both ways draw under a batch. The early return for the single call still ends the batch
        // before the image is compared.
        CDC::Batch batch(&dc);
        if (together) {
          dc.Polygons(run.corners.data(), run.counts.data(), static_cast<int>(run.counts.size()));
          return;
        }
        // Counts below 2 are skipped here, but their corners are still stepped over. The test
        // therefore expects Polygons to draw nothing for them while keeping its place in the
        // corner array.
        for (size_t k = 0, start = 0; k < run.counts.size(); start += std::max(0, run.counts[k]), ++k)
          if (run.counts[k] >= 2) dc.Polygon(run.corners.data() + start, run.counts[k]);
      };
      QImage separate = WhiteImage(w, h);
      QImage together = WhiteImage(w, h);
      draw(separate, false);
      draw(together, true);
      ASSERT_EQ(together, separate) << "seed " << seed << ", " << t.name;
    }
  }
}

// Runs of several colours in one call, on a surface tall enough to be
// drawn in bands of rows on several threads: each run over the ones before
// it, every polygon cut by a band's edge whole on both sides.
TEST(DcBatch, PolygonRunsMatchEachRunDrawnPolygonByPolygon) {
  // Each run is drawn over the ones before it, in its own colour for pen and brush, with
  // BandLikeRun and WildRun taking turns.
  constexpr int w = 97, h = 613;
  const COLORREF colours[] = {kRed, RGB(0, 160, 0), kBlue, RGB(250, 200, 0), kRed};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    PolygonRun all;
    std::vector<CDC::PolygonRun> runs;
    for (const COLORREF colour : colours) {
      const PolygonRun run = runs.size() % 2 ? WildRun(random, w, h) : BandLikeRun(random, w, h);
      all.corners.insert(all.corners.end(), run.corners.begin(), run.corners.end());
      all.counts.insert(all.counts.end(), run.counts.begin(), run.counts.end());
      runs.push_back({static_cast<int>(run.counts.size()), colour});
    }
    // A run of no polygons must change nothing.
    runs.push_back({0, kBlack});  // an empty run
    QImage separate = WhiteImage(w, h);
    {
      CDC dc(&separate);
      size_t k = 0, start = 0;
      for (const CDC::PolygonRun& run : runs) {
        CPen pen(PS_SOLID, 1, run.colour);
        CBrush brush(run.colour);
        dc.SelectObject(&pen);
        dc.SelectObject(&brush);
        for (int n = 0; n < run.polygons; ++n, start += std::max(0, all.counts[k]), ++k)
          if (all.counts[k] >= 2) dc.Polygon(all.corners.data() + start, all.counts[k]);
        // Stock objects are selected so that this run's pen and brush can go out of scope.
        dc.SelectStockObject(BLACK_PEN);
        dc.SelectStockObject(WHITE_BRUSH);
      }
    }
    QImage together = WhiteImage(w, h);
    {
      CDC dc(&together);
      CDC::Batch batch(&dc);
      // The runs are read one after another from the same flat corner and count arrays the
      // one-by-one loop uses.
      dc.PolygonRuns(all.corners.data(), all.counts.data(), runs.data(), static_cast<int>(runs.size()));
    }
    ASSERT_EQ(together, separate) << "seed " << seed;
  }
}
