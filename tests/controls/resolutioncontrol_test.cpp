/*
 * Checks a scroll-like control that maps a value within a range onto a thumb position from 0 to 84
 * and lets the user reset it or drag it. The fixture registers artwork under kArt and creates the
 * control on a Parent with that resource. The parent's hook records what each notification
 * reports. Tests set the range, then read the position, value and label. They also sample painted
 * pixels, or drive presses, moves and releases and inspect the reports.
 */
#include "analyzer/controls/resolutioncontrol.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/controls/controlsfixture.h"

using namespace controlstest;

namespace {

constexpr UINT kArt = 199;
constexpr UINT kId = 186;
constexpr COLORREF kFaceMark = RGB(0, 0, 0);
constexpr COLORREF kThumb = RGB(0, 180, 0);
constexpr COLORREF kArrow = RGB(0, 0, 140);
constexpr COLORREF kArrowDown = RGB(240, 120, 0);

// Face of 96 x 32 with a mark at (50, 30); the thumb opaque in its columns
// 2..8 from row 10, the arrows in their columns 1..7, rows 16..26.
Picture Artwork() {
  // The strip is 129 pixels wide: the 96-pixel face, then three 11-pixel cells for the thumb (from
  // x 96), the arrow (from 107) and the pressed arrow (from 118).
  return Picture(129, 32, kKey)
      .Paint(50, 30, 2, 2, kFaceMark)
      .Paint(96 + 2, 10, 7, 21, kThumb)
      .Paint(107 + 1, 16, 7, 11, kArrow)
      .Paint(118 + 1, 16, 7, 11, kArrowDown);
}

class ResolutionControlTest : public ::testing::Test {
 protected:
  ResolutionControlTest() {
    bitmaps.Add(kArt, Artwork());
    EXPECT_TRUE(res.Create("Grid Resolution Control", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 42), &parent,
                           kId, kArt));
    // Captures, at the moment of notifying, both the value carried in the notification and the
    // control's current position, so each report shows whether the two agreed.
    parent.look = [this](NMHDR* h) {
      return std::vector<double>{reinterpret_cast<ResolutionNotify*>(h)->value, double(res.GetPosition())};
    };
  }
  const QImage& Shown() {
    res.UpdateWindow();
    return res.Surface();
  }

  Bitmaps bitmaps;
  Parent parent;
  CResolutionControl res;
};

TEST_F(ResolutionControlTest, TheValueIsThatOfTheTruncatedPosition) {
  EXPECT_EQ(res.GetSize(), CSize(96, 32));
  // Position is (value - minimum) / (maximum - minimum) x 84, truncated. For 4.05 in 3..10 that is
  // 1.05 / 7 x 84 = 12.6, so 12, and the value is then rebuilt from the position: 3 + 12 x 7 / 84
  // = 4.
  const struct {
    double value, minimum, maximum, fallback;
    const char* unit;
    BYTE whole;
    int position;
    double shown;
    const char* label;
  } cases[] = {
      {200, 50, 200, 200, "Feet(X)", 0, 84, 200, "200.0 Feet(X)"},
      {5, 3, 10, 5, "Lines", 1, 24, 5, "   5 Lines"},
      {4.05, 3, 10, 5, "Lines", 0, 12, 4, " 4.0 Lines"},  // between positions
      {12.34, 12.34, 20, 15, "Meter(X)", 0, 0, 12.34, "12.3 Meter(X)"},
      {12.34, 12.34, 20, 15, "Meter(X)", 1, 0, 12.34, "  12 Meter(X)"},
      {30, 3, 10, 5, "Lines", 1, 324, 30, "  30 Lines"},  // not clamped
      {5, 5, 5, 5, "Lines", 1, 0, 5, "   5 Lines"},      // no span: the start
  };
  for (const auto& c : cases) {
    // Set before SetRange because the label follows it: 0 gives one decimal in four places ("
    // 4.0"), 1 a whole number in four places ("   5").
    res.m_bWholeNumber = c.whole;
    res.SetRange(c.value, c.minimum, c.maximum, c.fallback, c.unit);
    EXPECT_EQ(res.GetPosition(), c.position) << c.value;
    EXPECT_DOUBLE_EQ(res.GetValue(), c.shown) << c.value;
    EXPECT_EQ(res.Label(), c.label) << c.value;
  }
}

TEST_F(ResolutionControlTest, PaintsFaceThumbArrowAndALabelEndingAt93) {
  res.SetRange(5, 3, 10, 5, "Lines");
  const QImage& img = Shown();
  const COLORREF back = FromQColor(res.palette().color(res.backgroundRole()));
  // The thumb sits at position 24, so its opaque art columns 2..8 land at x 26..32 and columns 25
  // and 33 show the background.
  for (int x = 24 + 2; x <= 24 + 8; ++x) EXPECT_EQ(PixelAt(img, x, 28), kThumb) << x;
  EXPECT_EQ(PixelAt(img, 24 + 1, 28), back);
  EXPECT_EQ(PixelAt(img, 24 + 9, 28), back);
  // The arrow's art columns 1..7 appear at x 4..10, so the arrow cell is drawn three pixels in
  // from the face's left edge.
  for (int x = 4; x <= 10; ++x) EXPECT_EQ(PixelAt(img, x, 20), kArrow) << x;
  EXPECT_EQ(PixelAt(img, 50, 30), kFaceMark);
  EXPECT_EQ(PixelAt(img, 70, 28), back);

  // Every black pixel other than the face mark's corner belongs to the label; the scan keeps its
  // rightmost column and top row.
  int right = -1, top = 99;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 96; ++x)
      if (PixelAt(img, x, y) == RGB(0, 0, 0) && !(x >= 50 && y >= 30)) {
        right = std::max(right, x);
        top = std::min(top, y);
      }
  EXPECT_GE(right, 86);
  EXPECT_LE(right, 92);
  EXPECT_GE(top, 1);

  // Where the artwork is open, what the parent painted shows through.
  parent.fill = RGB(250, 240, 200);
  // The parent repaints first so that the control's open pixels take up the new fill when the
  // control repaints next.
  parent.Invalidate();
  parent.UpdateWindow();
  res.Invalidate();
  EXPECT_EQ(PixelAt(Shown(), 70, 28), RGB(250, 240, 200));
  EXPECT_EQ(PixelAt(Shown(), 24 + 5, 28), kThumb);
}

// However long the value and its unit, the label shows whole on the face,
// ending at x = 93 and narrowed rather than cut at the left edge.
TEST_F(ResolutionControlTest, ALongLabelIsNarrowedToShowWhole) {
  res.m_bWholeNumber = 0;
  // Labels of growing length, from "5.0 Meter(X)" to a seven-digit value, all of which must fit
  // between x 1 and x 92.
  for (const double value : {5.0, 32808.4, 1234567.8}) {
    SCOPED_TRACE(value);
    res.SetRange(value, value, value * 2, value, "Meter(X)");
    const QImage& img = Shown();
    int left = 99, right = -1;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 96; ++x)
        if (PixelAt(img, x, y) == RGB(0, 0, 0)) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_GE(left, 1) << res.Label();
    EXPECT_LE(right, 92) << res.Label();
    // Demands at least 8/3 pixels per character, so narrowing may not shrink the text past
    // reading.
    EXPECT_GE(right - left, 8 * static_cast<int>(res.Label().size()) / 3) << res.Label() << " too narrow to read";
  }
}

TEST_F(ResolutionControlTest, TheArrowRestoresTheDefaultAtOnce) {
  res.SetRange(9, 3, 10, 5, "Lines");
  // 9 in 3..10 gives 6 / 7 x 84 = 72, well away from the default's position 24.
  EXPECT_EQ(res.GetPosition(), 72);
  // The arrow reports on the press itself, with code 101, the default value 5 and its position 24,
  // and shows the pressed art until release.
  Press(&res, 7, 20);
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0].code, 101u);
  EXPECT_EQ(parent.reports[0].id, kId);
  EXPECT_EQ(parent.reports[0].from, &res);
  EXPECT_EQ(parent.reports[0].seen, (std::vector<double>{5.0, 24}));
  EXPECT_EQ(PixelAt(Shown(), 7, 20), kArrowDown);
  Release(&res, 7, 20);
  EXPECT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(PixelAt(Shown(), 7, 20), kArrow);
  EXPECT_EQ(PixelAt(Shown(), 24 + 5, 28), kThumb);
}

TEST_F(ResolutionControlTest, DraggingStopsAtBothEndsAndNotifiesOnRelease) {
  res.SetRange(5, 3, 10, 5, "Lines");
  // The press lands five pixels into the thumb at 24. Dragging to x 200 would put the thumb at
  // 195, but the position stops at 84 and nothing is reported until release.
  Press(&res, 29, 20);
  Move(&res, 60, 20);
  Move(&res, 200, 20);
  EXPECT_EQ(res.GetPosition(), 84);
  EXPECT_TRUE(parent.reports.empty());
  Release(&res, 200, 20);
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0].seen, (std::vector<double>{10.0, 84}));

  // The thumb is now at 84; taking it five pixels in and dragging far left stops it at 0.
  Press(&res, 84 + 5, 20);
  Move(&res, -40, 20);
  Release(&res, -40, 20);
  ASSERT_EQ(parent.reports.size(), 2u);
  EXPECT_EQ(parent.reports[1].seen, (std::vector<double>{3.0, 0}));

  // An ordinary drag: the thumb keeps the point where it was taken.
  Press(&res, 0 + 4, 20);  // arrow and thumb overlap here; the arrow wins
  Release(&res, 4, 20);
  parent.Clear();
  // After the arrow reset the thumb is at 24 again; (31, 12) is its art column 7, row 12.
  // Releasing 10 pixels right gives position 34 and value 3 + 34 x 7 / 84.
  Press(&res, 24 + 7, 12);
  Release(&res, 24 + 7 + 10, 12);
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0].seen[1], 34);
  EXPECT_DOUBLE_EQ(parent.reports[0].seen[0], 7.0 * 34 / 84 + 3);
}

TEST_F(ResolutionControlTest, OnlyOpaquePixelsOfThumbAndArrowAreHit) {
  res.SetRange(5, 3, 10, 5, "Lines");  // thumb at 24
  const struct {
    CPoint at;
    int hit;
  } cases[] = {{{29, 20}, 1}, {{26, 10}, 1}, {{29, 5}, 0},  {{24, 20}, 0}, {{33, 20}, 0},
               {{4, 20}, 2},  {{10, 26}, 2}, {{3, 20}, 0},  {{7, 14}, 0},  {{60, 20}, 0}};
  // HitTest answers 1 for an opaque thumb pixel and 2 for an opaque arrow pixel. Points in a
  // cell's transparent columns or rows, like (24, 20) or (7, 14), answer 0.
  for (const auto& c : cases) EXPECT_EQ(res.HitTest(c.at), c.hit) << c.at.x << "," << c.at.y;
  res.SetRange(3, 3, 10, 5, "Lines");  // thumb at 0, under the arrow
  // With the thumb at 0 both cells cover (6, 20) and the arrow takes it; at (6, 12), above the
  // arrow's rows 16..26, only the thumb is opaque.
  EXPECT_EQ(res.HitTest({6, 20}), 2);
  EXPECT_EQ(res.HitTest({6, 12}), 1);
  // A press that hits nothing changes nothing and tells nobody.
  Click(&res, 60, 20);
  EXPECT_EQ(res.GetPosition(), 0);
  EXPECT_TRUE(parent.reports.empty());
}

TEST(ResolutionControl, FailsToCreateWithoutItsArtwork) {
  Bitmaps none;
  Parent parent;
  CResolutionControl res;
  // Resource 4242 was never added to any Bitmaps, so Create has no artwork to load and fails.
  EXPECT_FALSE(res.Create("x", WS_CHILD, CRect(0, 0, 96, 32), &parent, 1, 4242));
}

}  // namespace
