/*
 * Tests the conversions between world coordinates and client pixels in ViewWindow and
 * RoundToPixel, and how CPlenvarView turns its viewport fractions and scroll positions into the
 * visible part of the world. The view tests run on a ViewHarness, whose document and view are
 * sized but not shown, so scrolling is driven by calling the scroll handlers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analyzer/view/viewwindow.h"
#include "tests/view/viewharness.h"

TEST(RoundToPixel, RoundsUpAboveFourTenths) {
  struct Case {
    double v;
    int expected;
  };
  // Each case fits floor(v) plus one when the fraction left over is above 0.4. For example, -0.65
  // has floor -1 and a fraction of 0.35, so it stays -1, while -1.5 has floor -2 and a fraction of
  // 0.5, so it gives -1.
  const Case cases[] = {{2.41, 3}, {2.40, 2}, {2.45, 3}, {3.0, 3},  {-0.5, 0},
                        {-0.65, -1}, {-1.5, -1}, {-1.7, -2}, {0.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(CPlenvarView::RoundToPixel(c.v), c.expected) << c.v;
  // Out of range or not a number: a pixel far off, never undefined.
  EXPECT_EQ(CPlenvarView::RoundToPixel(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_GT(CPlenvarView::RoundToPixel(1e300), 1000000);
  EXPECT_LT(CPlenvarView::RoundToPixel(-1e300), -1000000);
}

// The world rectangle's lower left corner must land on column 0 of the bottom row H - 1, and its
// upper right corner on column W - 1 of row 0, so y runs downwards in pixels.
TEST(ViewWindow, CornersLandOnTheClientCorners) {
  // Awkward values, so that a scale taken before the product would miss
  // the last column by one.
  for (double visW : {0.3, 0.7, 1e-3, 123.456, 0.1 + 0.2}) {
    ViewWindow vw;
    vw.xLeft = -2.15;
    vw.yBottom = 51.7;
    vw.visW = visW;
    vw.visH = visW * 0.77;
    for (int size : {2, 97, 640, 1201}) {
      vw.W = size;
      vw.H = size / 2 + 1;
      EXPECT_EQ(vw.Pixel(vw.xLeft, vw.yBottom), CPoint(0, vw.H - 1));
      EXPECT_EQ(vw.Pixel(vw.xLeft + vw.visW, vw.yBottom + vw.visH), CPoint(vw.W - 1, 0))
          << visW << " " << size;
    }
  }
}

// Uses large world offsets and a client of 1201 x 801, then checks that every column and every row
// survives the trip to world and back without drifting off by one.
TEST(ViewWindow, MousePositionsComeBackToTheirPixel) {
  ViewWindow vw;
  vw.xLeft = 512345.25;
  vw.yBottom = 6123456.5;
  vw.visW = 1733.3;
  vw.visH = 911.7;
  vw.W = 1201;
  vw.H = 801;
  for (int px = 0; px < vw.W; ++px) ASSERT_EQ(vw.PixelX(vw.WorldX(px)), px) << px;
  for (int py = 0; py < vw.H; ++py) ASSERT_EQ(vw.PixelY(vw.WorldY(py)), py) << py;
}

TEST(ViewWindow, WithoutExtentOrClientNothingIsDividedByZero) {
  ViewWindow vw;
  vw.xLeft = 10;
  vw.yBottom = 20;
  vw.W = 100;
  vw.H = 50;
  // A survey of one position: the world has no width or height.
  EXPECT_EQ(vw.Pixel(10, 20), CPoint(0, 49));
  EXPECT_EQ(vw.Pixel(11, 25), CPoint(0, 49));
  vw.visW = std::numeric_limits<double>::infinity();
  EXPECT_EQ(vw.PixelX(11), 0);
  // A client one pixel wide gives the left edge for every mouse position.
  vw.visW = 5;
  vw.visH = 5;
  vw.W = 1;
  vw.H = 1;
  EXPECT_EQ(vw.WorldX(0), 10);
  EXPECT_EQ(vw.WorldY(0), 20);
  // Positions far outside the view stay ints.
  vw.W = 100;
  EXPECT_GT(vw.PixelX(1e200), 1000000);
  EXPECT_LT(vw.PixelX(-1e200), -1000000);
}

// A new view shows the viewport 0..1 in both directions, which is the whole world, with no tool on
// and no station hit (-1).
TEST(PlenvarView, NewViewShowsTheWholeWorldWithNothingSwitchedOn) {
  ViewHarness h;
  CPlenvarView& v = *h.view;
  EXPECT_EQ(v.m_dViewX0, 0);
  EXPECT_EQ(v.m_dViewY0, 0);
  EXPECT_EQ(v.m_dViewX1, 1);
  EXPECT_EQ(v.m_dViewY1, 1);
  EXPECT_FALSE(v.m_bShowMap);
  EXPECT_FALSE(v.m_bShowCompass);
  EXPECT_FALSE(v.m_bInfoWindow);
  EXPECT_FALSE(v.m_bMoveBsMode || v.m_bZoomInMode || v.m_bZoomOutMode || v.m_bSelectMode ||
               v.m_bRulerMode);
  EXPECT_EQ(v.m_nHitBs, -1);
  h.Draw();
  EXPECT_FALSE(v.ScrollBarsShown());
  EXPECT_EQ(v.GetClientRect(), CRect(0, 0, h.W, h.H));
}

TEST(PlenvarView, VisibleWindowFollowsTheViewportOverTheWorld) {
  ViewHarness h;
  h.doc.m_WorldOrigin = CDataGeo(10, 20);  // (Y0, X0)
  h.doc.m_WorldExtent = CDataGeo(4, 8);    // (height, width)
  h.view->m_dViewX0 = 0.25;
  h.view->m_dViewX1 = 0.75;
  h.view->m_dViewY0 = 0.5;
  h.view->m_dViewY1 = 1.0;
  const ViewWindow vw = h.view->VisibleWindow();
  // Worked numbers: xLeft = 20 + 0.25 * 8 = 22 and visW = 0.5 * 8 = 4; yBottom = 10 + 0.5 * 4 = 12
  // and visH = 0.5 * 4 = 2.
  EXPECT_DOUBLE_EQ(vw.xLeft, 22);
  EXPECT_DOUBLE_EQ(vw.visW, 4);
  EXPECT_DOUBLE_EQ(vw.yBottom, 12);
  EXPECT_DOUBLE_EQ(vw.visH, 2);
  EXPECT_DOUBLE_EQ(h.view->m_dViewWidth, 0.5);
  EXPECT_DOUBLE_EQ(h.view->m_dViewHeight, 0.5);
  EXPECT_EQ(vw.W, h.W);
  EXPECT_EQ(vw.H, h.H);
}

TEST(PlenvarView, VerticalScrollingMovesTheViewportWithinTheWorld) {
  ViewHarness h;
  CPlenvarView& v = *h.view;
  v.m_dViewY0 = 0.25;
  v.m_dViewY1 = 0.75;

  v.OnVScroll(SB_TOP, 0);
  EXPECT_EQ(v.m_nVScrollPos, 0);
  // The scroll range is 0..1000 with 0 at the top, which fits Y0 = (1 - height) * (1000 - pos) /
  // 1000. With height 0.5, position 500 gives Y0 = 0.5 * 0.5 = 0.25.
  EXPECT_DOUBLE_EQ(v.m_dViewY0, 0.5);  // position 0 shows the top of the world
  EXPECT_DOUBLE_EQ(v.m_dViewY1, 1.0);
  v.OnVScroll(SB_LINEUP, 0);
  EXPECT_EQ(v.m_nVScrollPos, 0);

  // Half the world shown: one client height of scrolling is the whole range.
  v.OnVScroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(v.m_nVScrollPos, 1000);
  EXPECT_DOUBLE_EQ(v.m_dViewY0, 0.0);

  v.OnVScroll(SB_THUMBTRACK, 500);
  EXPECT_EQ(v.m_nVScrollPos, 500);
  EXPECT_DOUBLE_EQ(v.m_dViewY0, 0.25);
  // Repeated line steps must stop at the end of the range and never go past 1000.
  for (int i = 0; i < 200; ++i) {
    v.OnVScroll(SB_LINEDOWN, 0);
    ASSERT_LE(v.m_nVScrollPos, 1000);
  }
  EXPECT_EQ(v.m_nVScrollPos, 1000);
  v.OnVScroll(SB_BOTTOM, 0);
  EXPECT_DOUBLE_EQ(v.m_dViewY0, 0.0);
  EXPECT_DOUBLE_EQ(v.m_dViewY1 - v.m_dViewY0, 0.5);
  v.OnVScroll(SB_ENDSCROLL, 0);
  EXPECT_EQ(v.m_nVScrollPos, 1000);
}

TEST(PlenvarView, HorizontalScrollingMovesTheViewportWithinTheWorld) {
  ViewHarness h;
  CPlenvarView& v = *h.view;
  v.m_dViewX0 = 0.1;
  v.m_dViewX1 = 0.6;
  v.OnHScroll(SB_LEFT, 0);
  EXPECT_DOUBLE_EQ(v.m_dViewX0, 0.0);
  v.OnHScroll(SB_RIGHT, 0);
  EXPECT_DOUBLE_EQ(v.m_dViewX0, 0.5);
  EXPECT_DOUBLE_EQ(v.m_dViewX1, 1.0);
  v.OnHScroll(SB_THUMBPOSITION, 500);
  // Horizontally, position 0 is the left edge, which fits X0 = (1 - width) * pos / 1000. With
  // width 0.5, position 500 gives 0.25.
  EXPECT_DOUBLE_EQ(v.m_dViewX0, 0.25);
  const int before = v.m_nHScrollPos;
  v.OnHScroll(SB_LINELEFT, 0);
  EXPECT_LT(v.m_nHScrollPos, before);
  EXPECT_GE(v.m_nHScrollPos, 0);
}

// When the whole world is shown, no scroll code may move the viewport away from 0..1.
TEST(PlenvarView, WholeHeightShownMeansNoScrollBarsAndNoScrolling) {
  ViewHarness h;
  CPlenvarView& v = *h.view;
  for (UINT code : {SB_LINEDOWN, SB_PAGEDOWN, SB_BOTTOM, SB_THUMBTRACK}) {
    v.OnVScroll(code, 700);
    v.OnHScroll(code, 700);
  }
  EXPECT_EQ(v.m_dViewX0, 0);
  EXPECT_EQ(v.m_dViewX1, 1);
  EXPECT_EQ(v.m_dViewY0, 0);
  EXPECT_EQ(v.m_dViewY1, 1);
  h.Draw();
  EXPECT_FALSE(v.ScrollBarsShown());

  // Zoomed in: the scroll bars take their strips off the client.
  v.m_dViewY0 = 0.2;
  v.m_dViewY1 = 0.7;
  h.Draw();
  EXPECT_TRUE(v.ScrollBarsShown());
  const CRect client = v.GetClientRect();
  EXPECT_LT(client.Width(), h.W);
  EXPECT_LT(client.Height(), h.H);
  ASSERT_NE(h.doc.m_pGraphBitmap, nullptr);
  // The snapshot drawn into the document's bitmap takes the client size that remains after the
  // scroll bars, not the harness size.
  EXPECT_EQ(h.doc.m_pGraphBitmap->size(), QSize(client.Width(), client.Height()));
}

// A viewport with no height gives no scale to work with, so line and page scrolling move the
// position by one and the viewport must stay finite.
TEST(PlenvarView, ScrollingAViewportWithoutHeightStepsByOne) {
  ViewHarness h;
  CPlenvarView& v = *h.view;
  v.m_dViewY0 = v.m_dViewY1 = 0.3;  // collapsed, as a zoom past its limit leaves it
  v.m_nVScrollPos = 10;
  v.OnVScroll(SB_LINEUP, 0);
  EXPECT_EQ(v.m_nVScrollPos, 9);
  v.OnVScroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(v.m_nVScrollPos, 10);
  EXPECT_TRUE(std::isfinite(v.m_dViewY0));
  v.m_dViewX0 = v.m_dViewX1 = 0.3;
  v.OnHScroll(SB_LINERIGHT, 0);
  EXPECT_EQ(v.m_nHScrollPos, 1);
}
