/*
 * Tests CImageTextButton through the controls fixture. The fixture registers three solid-colour
 * 80x20 bitmaps and creates a 200x50 owner-drawn button with id 247 under a Parent that records
 * notifications. It then sets the font and the caption colours. Each test changes the button with
 * SetBitmaps, EnableWindow, SetText/SetTextPos or simulated mouse input, then reads the painted
 * Surface through Shown. It checks face colour, size, caption placement and what the parent
 * received.
 */
#include "analyzer/controls/imagetextbutton.h"

#include <gtest/gtest.h>

#include "tests/controls/controlsfixture.h"

using namespace controlstest;

namespace {

constexpr COLORREF kNormal = RGB(230, 230, 230);
constexpr COLORREF kPressed = RGB(150, 230, 150);
constexpr COLORREF kDisabledFace = RGB(150, 150, 230);
constexpr COLORREF kText = RGB(20, 20, 200);
constexpr COLORREF kDisabledText = RGB(200, 20, 20);
constexpr UINT kNormalId = 202, kPressedId = 205, kDisabledId = 206;

class ImageTextButtonTest : public ::testing::Test {
 protected:
  ImageTextButtonTest() {
    bitmaps.Add(kNormalId, Picture(80, 20, kNormal));
    bitmaps.Add(kPressedId, Picture(80, 20, kPressed));
    bitmaps.Add(kDisabledId, Picture(80, 20, kDisabledFace));
    EXPECT_TRUE(button.Create("View Options", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(5, 5, 205, 55), &parent,
                              247));
    button.SetFont("Arial", 16);
    button.SetColors(kText, kDisabledText);
  }
  const QImage& Shown() {
    button.UpdateWindow();
    button.UpdateWindow();  // a paint that resized the button asks for one more
    return button.Surface();
  }
  // Bounding box of the pixels of colour c.
  static CRect Extent(const QImage& img, COLORREF c) {
    // The box starts inverted, so a colour that never appears leaves right at -1; the caption
    // tests use this to mean no text was drawn.
    CRect box(1000, 1000, -1, -1);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (PixelAt(img, x, y) == c) box = CRect(std::min(box.left, x), std::min(box.top, y),
                                                 std::max(box.right, x + 1), std::max(box.bottom, y + 1));
    return box;
  }

  Bitmaps bitmaps;
  Parent parent;
  CImageTextButton button;
};

TEST_F(ImageTextButtonTest, TakesTheSizeOfItsBitmapsAtTheFirstPaint) {
  button.SetBitmaps(kNormalId, kPressedId, 0);
  EXPECT_EQ(button.GetClientRect(), CRect(0, 0, 200, 50));
  Shown();
  // The first paint shrinks the client area to the bitmap's 80x20, while the top-left corner stays
  // at the create rectangle's (5, 5).
  EXPECT_EQ(button.GetClientRect(), CRect(0, 0, 80, 20));
  EXPECT_EQ(button.pos(), QPoint(5, 5));
  EXPECT_EQ(PixelAt(Shown(), 79, 19), kNormal);
}

TEST_F(ImageTextButtonTest, FaceFollowsPressAndEnableAsFarAsBitmapsAreGiven) {
  // An id of 0 means no bitmap for that state; the expected colours show such a state falling back
  // to the normal face.
  const struct {
    UINT pressed, disabled;
    COLORREF whilePressed, whileDisabled;
  } cases[] = {
      {0, 0, kNormal, kNormal},
      {kPressedId, 0, kPressed, kNormal},
      {kPressedId, kDisabledId, kPressed, kDisabledFace},
  };
  for (const auto& c : cases) {
    button.SetBitmaps(kNormalId, c.pressed, c.disabled);
    button.EnableWindow(TRUE);
    button.Invalidate();
    EXPECT_EQ(PixelAt(Shown(), 2, 2), kNormal);
    Press(&button, 10, 10);
    EXPECT_EQ(PixelAt(Shown(), 2, 2), c.whilePressed);
    Release(&button, 10, 10);
    EXPECT_EQ(PixelAt(Shown(), 2, 2), kNormal);
    button.EnableWindow(FALSE);
    EXPECT_EQ(PixelAt(Shown(), 2, 2), c.whileDisabled);
  }
}

TEST_F(ImageTextButtonTest, ReportsAClickOnlyWhenReleasedOverIt) {
  button.SetBitmaps(kNormalId, kPressedId, 0);
  Shown();
  Click(&button, 10, 10);
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_TRUE(parent.reports[0].command);
  EXPECT_EQ(parent.reports[0].id, 247u);
  EXPECT_EQ(parent.reports[0].code, UINT{BN_CLICKED});

  Press(&button, 10, 10);
  // Leaving the button while held removes the pressed look and moving back restores it, yet a
  // release outside adds no second report.
  Move(&button, 150, 10);
  EXPECT_EQ(PixelAt(Shown(), 2, 2), kNormal);  // pressed look gone outside
  Move(&button, 12, 10);
  EXPECT_EQ(PixelAt(Shown(), 2, 2), kPressed);
  Release(&button, 150, 10);
  EXPECT_EQ(parent.reports.size(), 1u);
}

TEST_F(ImageTextButtonTest, CaptionIsPlacedAtItsOriginOrCentredAndShownAtTheNextRepaint) {
  button.SetBitmaps(kNormalId, 0, kDisabledId);
  Shown();
  button.SetText("Plot");
  button.SetTextPos(20, 1);
  // SetText and SetTextPos alone do not repaint, so no kText pixels appear until Invalidate.
  EXPECT_EQ(Extent(Shown(), kText).right, -1);  // not yet repainted
  button.Invalidate();
  const CRect placed = Extent(Shown(), kText);
  EXPECT_GE(placed.left, 20);
  EXPECT_LE(placed.left, 22);
  EXPECT_GE(placed.top, 1);
  EXPECT_LE(placed.bottom, 20);

  button.SetTextPos(-1, -1);
  button.Invalidate();
  const CRect centred = Extent(Shown(), kText);
  // A centred caption's left plus right sums to about the face width, 80, and top plus bottom to
  // about its height, 20.
  EXPECT_NEAR(centred.left + centred.right, 80, 3);
  EXPECT_NEAR(centred.top + centred.bottom, 20, 4);
  EXPECT_EQ(centred.Width(), placed.Width());

  button.EnableWindow(FALSE);
  EXPECT_EQ(Extent(Shown(), kText).right, -1);
  EXPECT_EQ(Extent(Shown(), kDisabledText).Width(), placed.Width());
}

TEST_F(ImageTextButtonTest, WithoutBitmapsFillsItsRectangleAsAPushedButton) {
  button.SetText("Done");
  const QImage& img = Shown();
  // With no bitmaps the button keeps its created 200x50 size.
  EXPECT_EQ(button.GetClientRect(), CRect(0, 0, 200, 50));
  // A pushed frame: dark top-left edge, face inside, caption in its own red.
  EXPECT_EQ(PixelAt(img, 0, 0), RGB(105, 105, 105));
  EXPECT_EQ(PixelAt(img, 199, 49), RGB(255, 255, 255));
  EXPECT_EQ(PixelAt(img, 5, 5), RGB(240, 240, 240));
  // Compares against kText written as a raw COLORREF value.
  EXPECT_GT(Extent(img, 0xC81414).Width(), 10);
}

}  // namespace
