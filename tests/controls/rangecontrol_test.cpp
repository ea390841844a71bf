#include "analyzer/controls/rangecontrol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <cstdlib>

#include "tests/controls/controlsfixture.h"

using namespace controlstest;

namespace {

constexpr UINT kArt = 160;
constexpr UINT kId = 215;
constexpr COLORREF kFaceMark = RGB(0, 0, 0);
constexpr COLORREF kLowThumb = RGB(220, 0, 0);
constexpr COLORREF kHighThumb = RGB(0, 0, 220);
constexpr COLORREF kBack = RGB(240, 240, 200);
constexpr COLORREF kBar = RGB(0, 0, 128);

// The artwork: a face mark at (60, 0), the low thumb opaque in columns
// 207..211 and the high thumb in 217..221, rows 4..27; all else transparent.
Picture Artwork() {
  return Picture(222, 32, kKey)
      .Paint(60, 0, 2, 3, kFaceMark)
      .Paint(207, 4, 5, 24, kLowThumb)
      .Paint(217, 4, 5, 24, kHighThumb);
}

class RangeControlTest : public ::testing::Test {
 protected:
  RangeControlTest() {
    bitmaps.Add(kArt, Artwork());
    EXPECT_TRUE(range.Create("Power Range", WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 42), &parent, kId, kArt,
                             -120, 0, "dBm"));
    range.SetBkColor(kBack);
    range.SetBarColor(kBar);
    range.SetValues(-120, 0);
    parent.look = [this](NMHDR* h) {
      const auto* r = reinterpret_cast<RangeNotify*>(h);
      return std::vector<double>{double(r->low), double(r->high), double(range.m_nLow), double(range.m_nHigh),
                                 double(range.m_nDragThumb)};
    };
  }
  const QImage& Shown() {
    range.UpdateWindow();
    return range.Surface();
  }
  void Drag(CPoint from, CPoint to) {
    Press(&range, from.x, from.y);
    Move(&range, (from.x + to.x) / 2, to.y);
    Move(&range, to.x, to.y);
    Release(&range, to.x, to.y);
  }

  Bitmaps bitmaps;
  Parent parent;
  CRangeControl range;
};

TEST_F(RangeControlTest, ValuesMapOntoTheTrack) {
  EXPECT_EQ(range.GetSize(), CSize(200, 32));
  EXPECT_EQ(range.Position(-120), 30);
  EXPECT_EQ(range.Position(-60), 100);
  EXPECT_EQ(range.Position(0), 170);
}

TEST_F(RangeControlTest, PaintsTheFadingBarTheThumbsAndTheValues) {
  const QImage& img = Shown();
  // Thumbs: the low one's opaque columns sit 3 left to 1 right of its
  // value's column (30), the high one's 2 either side of 170. (Rows clear
  // of the printed values, which are drawn last.)
  for (int x = 27; x <= 31; ++x) EXPECT_EQ(PixelAt(img, x, 5), kLowThumb) << x;
  EXPECT_NE(PixelAt(img, 26, 5), kLowThumb);
  EXPECT_NE(PixelAt(img, 32, 5), kLowThumb);
  for (int x = 168; x <= 172; ++x) EXPECT_EQ(PixelAt(img, x, 5), kHighThumb) << x;
  EXPECT_NE(PixelAt(img, 173, 5), kHighThumb);
  EXPECT_EQ(PixelAt(img, 60, 0), kFaceMark);
  // Transparent artwork lets the background through above and below the bar.
  EXPECT_EQ(PixelAt(img, 100, 8), kBack);
  EXPECT_EQ(PixelAt(img, 100, 23), kBack);
  EXPECT_EQ(PixelAt(img, 30, 2), kBack);

  // The bar, rows 9..22, blends from white at the low value to the bar
  // colour nine tenths of the way at the high one.
  const int pL = 30, pH = 170;
  for (int x : {33, 60, 100, 140, 165}) {
    const double t = double(x - pL) / (pH - pL + 1);
    const double v = -120 + t * 120;
    const double w = 0.1 + 0.9 * (0 - v) / 120;
    const auto mix = [w](int c) { return int(std::floor(c * (1 - w))) + int(std::floor(255 * w)); };
    for (int y : {9, 15, 22}) {
      const COLORREF got = PixelAt(img, x, y);
      EXPECT_NEAR(GetRValue(got), mix(GetRValue(kBar)), 2) << x;
      EXPECT_NEAR(GetBValue(got), mix(GetBValue(kBar)), 2) << x;
    }
  }
  EXPECT_GT(GetRValue(PixelAt(img, 33, 15)), 240);
  EXPECT_LT(GetRValue(PixelAt(img, 165, 15)), 40);

  // The values are printed in black at the two ends.
  const auto blackIn = [&img](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = x0; x < x1; ++x) n += PixelAt(img, x, y) == RGB(0, 0, 0);
    return n;
  };
  EXPECT_GT(blackIn(0, 26), 10);   // "-120" around x = 15
  EXPECT_GT(blackIn(176, 200), 3);  // "0" around x = 185
}

// Each value is printed whole in the room beside the track, clear of a
// thumb standing at its limit and of the face's edges, however wide the
// number.
TEST_F(RangeControlTest, TheValuesStandClearOfTheThumbsAndTheEdges) {
  struct Case {
    int min, max, low, high;
  };
  for (const Case c : {Case{-120, 0, -120, 0}, Case{-118, -104, -118, -104}, Case{-120, -104, -120, -104},
                       Case{0, 100, 100, 100}, Case{-1200, -1000, -1200, -1000}}) {
    SCOPED_TRACE(std::to_string(c.low) + " " + std::to_string(c.high));
    range.m_nMin = c.min;
    range.m_nMax = c.max;
    range.SetValues(c.low, c.high);
    const QImage& img = Shown();
    // The text's columns: black pixels, the face mark aside.
    std::vector<int> inked;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 32; ++y)
        if (PixelAt(img, x, y) == RGB(0, 0, 0) && !(x >= 60 && x <= 61 && y <= 2)) {
          inked.push_back(x);
          break;
        }
    ASSERT_FALSE(inked.empty());
    const int pL = range.Position(c.low), pH = range.Position(c.high);
    for (const int x : inked) {
      EXPECT_FALSE(x >= pL - 5 && x <= pL + 5) << "a digit under the low thumb at " << x;
      EXPECT_FALSE(x >= pH - 7 && x <= pH + 3) << "a digit under the high thumb at " << x;
    }
    EXPECT_GT(inked.front(), 0);
    EXPECT_LT(inked.back(), 199);
    // Both values, each still wide enough to read.
    const auto inkedIn = [&](int from, int to) {
      return std::count_if(inked.begin(), inked.end(), [&](int x) { return x >= from && x < to; });
    };
    EXPECT_GE(inkedIn(0, 100), std::min<long>(12, 3 * std::to_string(c.low).size()));
    EXPECT_GE(inkedIn(100, 200), std::min<long>(12, 3 * std::to_string(c.high).size()));
  }
}

// A value narrowed to fit keeps the bold face of the values: its strokes
// are as heavy as those of a value printed at the face's own width. The
// rooms beside the track hold 24 and 25 pixels; four characters at the
// face's 8 pixels would take 32.
TEST_F(RangeControlTest, ANarrowedValueKeepsTheBoldFace) {
  // The median length of the runs of black pixels across the rows of
  // columns from..to: two or more for bold strokes, one for plain ones.
  const auto medianRun = [](const QImage& img, int from, int to) {
    std::vector<int> runs;
    for (int y = 0; y < 32; ++y) {
      int run = 0;
      for (int x = from; x <= to; ++x) {
        const bool black = x < to && PixelAt(img, x, y) == RGB(0, 0, 0);
        if (black) ++run;
        else if (run > 0) runs.push_back(run), run = 0;
      }
    }
    if (runs.empty()) return 0;
    std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
  };
  struct Case {
    int min, max;  // also the values
  };
  for (const Case c : {Case{-120, 0}, Case{0, 100}, Case{-1200, -1000}, Case{-99, -10}}) {
    SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.max));
    range.m_nMin = c.min;
    range.m_nMax = c.max;
    range.SetValues(c.min, c.max);
    const QImage& img = Shown();
    EXPECT_GE(medianRun(img, 0, 24), 2) << "the low value";
    EXPECT_GE(medianRun(img, 176, 200), 2) << "the high value";
  }
}

TEST_F(RangeControlTest, DraggingTheLowThumbNotifiesOnceOnRelease) {
  Press(&range, 30, 15);
  EXPECT_EQ(range.m_nDragThumb, 1);
  Move(&range, 37, 15);
  Move(&range, 44, 15);
  EXPECT_TRUE(parent.reports.empty());
  EXPECT_EQ(range.m_nLow, -108);  // (44 - 30) pixels of 140 / 120
  Release(&range, 44, 15);
  ASSERT_EQ(parent.reports.size(), 1u);
  const Report& r = parent.reports[0];
  EXPECT_EQ(r.id, kId);
  EXPECT_EQ(r.code, 100u);
  EXPECT_EQ(r.from, &range);
  // Record, control state at notification time, and the thumb being dragged.
  EXPECT_EQ(r.seen, (std::vector<double>{-108, 0, -108, 0, 1}));
  EXPECT_EQ(range.m_nDragThumb, 0);
  EXPECT_EQ(range.Position(-108), 44);
}

TEST_F(RangeControlTest, OnlyOpaqueThumbPixelsCanBeGrabbed) {
  range.SetValues(-120, -30);  // high thumb drawn around 135, tested around 133
  const struct {
    CPoint at;
    int thumb;
  } cases[] = {
      {{30, 15}, 1},   {{27, 15}, 1},  {{31, 27}, 1},
      {{30, 2}, 0},    // above the thumb's shape
      {{26, 15}, 0},   // the thumb's open left columns
      {{135, 15}, 2},  {{137, 4}, 2},
      {{135, 29}, 0},
      {{138, 15}, 0},  // reaches past the artwork's last column: nothing there
      {{80, 15}, 0},   // on the bar
  };
  for (const auto& c : cases) {
    parent.Clear();
    Press(&range, c.at.x, c.at.y);
    EXPECT_EQ(range.m_nDragThumb, c.thumb) << c.at.x << "," << c.at.y;
    Release(&range, c.at.x, c.at.y);
    EXPECT_EQ(parent.reports.size(), c.thumb ? 1u : 0u) << c.at.x << "," << c.at.y;
    range.SetValues(-120, -30);
  }
}

TEST_F(RangeControlTest, ThumbsStopAtEachOtherAndAtTheLimits) {
  const struct {
    int low, high;
    CPoint from, to;
    int wantLow, wantHigh;
  } cases[] = {
      {-60, -30, {100, 15}, {190, 15}, -30, -30},  // low past high
      {-60, -30, {135, 15}, {20, 15}, -60, -60},   // high below low
      {-60, -30, {100, 15}, {-40, 15}, -120, -30}, // low below the lower limit
      {-60, -30, {135, 15}, {250, 15}, -60, 0},    // high past the upper limit
  };
  for (const auto& c : cases) {
    parent.Clear();
    range.SetValues(c.low, c.high);
    Drag(c.from, c.to);
    EXPECT_EQ(range.m_nLow, c.wantLow) << c.from.x << "->" << c.to.x;
    EXPECT_EQ(range.m_nHigh, c.wantHigh) << c.from.x << "->" << c.to.x;
    ASSERT_EQ(parent.reports.size(), 1u);
    EXPECT_EQ(parent.reports[0].seen[0], c.wantLow);
    EXPECT_EQ(parent.reports[0].seen[1], c.wantHigh);
  }
}

TEST_F(RangeControlTest, AClickWithoutMovingStillNotifiesTheSameValues) {
  range.SetValues(-60, -30);
  Click(&range, 100, 15);
  Click(&range, 135, 15);
  ASSERT_EQ(parent.reports.size(), 2u);
  for (const Report& r : parent.reports) {
    EXPECT_LE(std::abs(r.seen[0] - -60), 1);
    EXPECT_LE(std::abs(r.seen[1] - -30), 1);
  }
}

TEST_F(RangeControlTest, ValuesOutsideTheLimitsAreDrawnOffTheTrackUntilDragged) {
  range.SetValues(-125, 20);
  EXPECT_EQ(range.m_nLow, -125);
  EXPECT_EQ(range.m_nHigh, 20);
  const QImage& img = Shown();
  EXPECT_EQ(PixelAt(img, 193, 5), kHighThumb);  // 23 pixels past the track's end
  EXPECT_EQ(PixelAt(img, 21, 5), kLowThumb);  // 6 pixels before its start
  Drag({193, 15}, {193, 15});
  EXPECT_EQ(range.m_nHigh, 0);

  // Values far beyond any pixel still paint: the bar over the whole face.
  range.SetValues(-2000000000, 2000000000);
  EXPECT_NE(PixelAt(Shown(), 100, 15), kBack);
  EXPECT_EQ(PixelAt(Shown(), 100, 8), kBack);
}

TEST_F(RangeControlTest, CoincidingLimitsPutEverythingAtTheStartOfTheTrack) {
  range.m_nMin = range.m_nMax = 5;
  range.SetValues(5, 5);
  EXPECT_EQ(range.Position(5), 30);
  EXPECT_EQ(range.Position(-1000), 30);
  const QImage& img = Shown();
  EXPECT_EQ(PixelAt(img, 27, 5), kLowThumb);
  EXPECT_EQ(PixelAt(img, 30, 5), kHighThumb);  // drawn over the low one
  Drag({30, 15}, {120, 15});
  EXPECT_EQ(range.m_nLow, 5);
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0].seen[0], 5);
}

TEST(RangeControl, FailsToCreateWithoutItsArtwork) {
  Bitmaps none;
  Parent parent;
  CRangeControl range;
  EXPECT_FALSE(range.Create("x", WS_CHILD, CRect(0, 0, 200, 32), &parent, 1, 4242, 0, 100, ""));
}

}  // namespace
