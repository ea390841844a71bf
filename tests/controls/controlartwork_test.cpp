// The program's own control artwork must fit the geometry the controls
// assume: where the thumbs are cut from, which colour is transparent, and
// where the mouse finds them.
#include <gtest/gtest.h>

#include "analyzer/controls/rangecontrol.h"
#include "analyzer/controls/resolutioncontrol.h"
#include "analyzer/resources/resource.h"
#include "analyzer/resources/resources.h"
#include "tests/controls/controlsfixture.h"

using namespace controlstest;

namespace {

class ControlArtwork : public ::testing::Test {
 protected:
  ControlArtwork() : m_previous(AfxGetResourceHandle()) { AfxSetResourceHandle(larkmoor::Resources()); }
  ~ControlArtwork() override { AfxSetResourceHandle(m_previous); }
  static QImage Bitmap(UINT id) { return larkmoor::Resources()->Bitmap(id); }

 private:
  HINSTANCE m_previous;
};

TEST_F(ControlArtwork, RangeBitmapsHaveCleanThumbsAndAnOpenTrack) {
  for (UINT id : {IDB_RANGE_POWER, IDB_RANGE_CONTOUR, IDB_RANGE_TRANSPARENCY}) {
    const QImage art = Bitmap(id);
    ASSERT_EQ(art.width(), 222) << id;
    ASSERT_TRUE(art.height() == 32 || art.height() == 48) << id;
    const QRgb key = art.pixel(0, 0);
    // Both thumbs are cut 11 wide and overlap in columns 212..215, which
    // must stay open so neither shows a piece of the other.
    for (int x = 212; x <= 215; ++x)
      for (int y = 0; y < art.height(); ++y) ASSERT_EQ(art.pixel(x, y), key) << id << " " << x << "," << y;
    // Each thumb is solid at its value's column in the middle of the bar,
    // and open at its top corners.
    EXPECT_NE(art.pixel(210, 16), key) << id;
    EXPECT_NE(art.pixel(219, 16), key) << id;
    EXPECT_EQ(art.pixel(205, 0), key) << id;
    EXPECT_EQ(art.pixel(221, 0), key) << id;
    // The bar shows through the face between the ends of the track.
    for (int x = 30; x <= 170; ++x)
      for (int y = 9; y <= 22; ++y) ASSERT_EQ(art.pixel(x, y), key) << id << " " << x << "," << y;
  }
}

TEST_F(ControlArtwork, ResolutionBitmapsHaveThumbArrowsAndAClearLabelBand) {
  for (UINT id : {IDB_RESOLUTION_GRID, IDB_RESOLUTION_MATRIX}) {
    const QImage art = Bitmap(id);
    ASSERT_EQ(art.size(), QSize(129, 32)) << id;
    const QRgb key = art.pixel(128, 31);
    EXPECT_NE(art.pixel(96 + 5, 22), key) << id;   // thumb over the groove
    EXPECT_NE(art.pixel(107 + 5, 21), key) << id;  // arrow
    EXPECT_NE(art.pixel(118 + 5, 22), key) << id;  // pressed arrow
    for (int x = 0; x < 96; ++x)
      for (int y = 0; y <= 13; ++y) ASSERT_EQ(art.pixel(x, y), key) << id << " " << x << "," << y;
  }
}

TEST_F(ControlArtwork, CheckStripsAndButtonFacesHaveTheirSizes) {
  for (UINT id : {IDB_CHK_WALK_PATH, IDB_CHK_BS_MARKERS, IDB_CHK_MULTIPLE_CONTOURS, IDB_CHK_GRID_Y, IDB_CHK_GRID_X,
                  IDB_CHK_OVERLAP, IDB_CHK_LAT_LON, IDB_CHK_NO_GPS, IDB_CHK_COLOR_PATH, IDB_CHK_COLOR_PATH_NPT,
                  IDB_CHK_COLOR_PATH_RELIABILITY, IDB_CHK_COLOR_PATH_DB_RANGE, IDB_CHK_COLOR_PATH_AVERAGED}) {
    const QImage art = Bitmap(id);
    ASSERT_EQ(art.size(), QSize(96, 32)) << id;
    const QImage a = art.copy(0, 0, 32, 32), b = art.copy(32, 0, 32, 32), c = art.copy(64, 0, 32, 32);
    EXPECT_TRUE(a != b && b != c && a != c) << id;
  }
  const struct {
    UINT id;
    QSize size;
  } faces[] = {{IDB_SECTION_OPEN, {210, 20}}, {IDB_SECTION_OPEN_PRESSED, {210, 20}},
               {IDB_SECTION_CLOSED, {210, 20}}, {IDB_SECTION_CLOSED_PRESSED, {210, 20}},
               {IDB_MERGE, {60, 20}}, {IDB_MERGE_PRESSED, {60, 20}}, {IDB_DONE, {60, 20}},
               {IDB_DONE_PRESSED, {60, 20}}, {IDB_INPUT, {60, 20}}, {IDB_INPUT_PRESSED, {60, 20}},
               {IDB_PLOT, {100, 20}}, {IDB_PLOT_PRESSED, {100, 20}}, {IDB_DOT_SIZE, {32, 32}},
               {IDB_DOT_SIZE_PRESSED, {32, 32}}};
  for (const auto& f : faces) EXPECT_EQ(Bitmap(f.id).size(), f.size) << f.id;
}

TEST_F(ControlArtwork, TheMouseFindsThumbsAndArrowWhereTheyAreDrawn) {
  Parent parent;
  CRangeControl range;
  ASSERT_TRUE(range.Create("Power Range", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 32), &parent, 215,
                           IDB_RANGE_POWER, -120, 0, "dBm"));
  range.SetValues(-60, -30);
  EXPECT_EQ(range.HitTest(CPoint(range.Position(-60), 16)), 1);
  EXPECT_EQ(range.HitTest(CPoint(range.Position(-30), 16)), 2);
  EXPECT_EQ(range.HitTest(CPoint(range.Position(-60), 1)), 0);

  CResolutionControl res;
  ASSERT_TRUE(res.Create("Grid Resolution Control", WS_CHILD | WS_VISIBLE, CRect(0, 40, 96, 72), &parent, 186,
                         IDB_RESOLUTION_GRID));
  res.SetRange(5, 3, 10, 5, "Lines");
  EXPECT_EQ(res.HitTest(CPoint(res.GetPosition() + 5, 22)), 1);
  EXPECT_EQ(res.HitTest(CPoint(8, 21)), 2);
  EXPECT_EQ(res.HitTest(CPoint(50, 5)), 0);
}

}  // namespace
