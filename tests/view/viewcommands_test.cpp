/*
 * Exercises the plan view's command handlers: which tool is on, enabling and checking of menu
 * items, display toggles, fitting the world to the track or map, the map information dialog and
 * the cursor of each tool. Each test builds a ViewHarness, sets document and view flags directly,
 * then routes commands and update requests through the view's OnCmdMsg and reads the resulting
 * fields. A platform::ModalScript, where present, answers dialogs and records message boxes, so an
 * empty request list shows that nothing was asked. NorthUpMap writes a picture-to-geography
 * transform that the map tests start from.
 */
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "analyzer/controls/geoinfodialog.h"
#include "analyzer/resources/resource.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"
#include "tests/view/viewharness.h"

namespace {

// Returns OnCmdMsg's result, which the toggling test expects to be true for every tool command.
bool Command(CPlenvarView& v, UINT id) { return v.OnCmdMsg(id, CmdCode::Command, nullptr); }

// Returns the filled CCmdUI so a test can read m_bEnabled and m_nCheck, and also m_bEnableChanged
// and m_bCheckChanged to tell whether the handler touched them at all.
CCmdUI Update(CPlenvarView& v, UINT id) {
  CCmdUI ui(id);
  v.OnCmdMsg(id, CmdCode::Update, &ui);
  return ui;
}

// Which tool is on: R(uler), I(n), O(ut), S(elect), M(ove), or '-'.
char Tool(const CPlenvarView& v) {
  // Counts the tool flags, so a command that switches one tool on without clearing the other shows
  // up as '!' instead of passing as a single letter.
  const int on = !!v.m_bRulerMode + !!v.m_bZoomInMode + !!v.m_bZoomOutMode + !!v.m_bSelectMode + !!v.m_bMoveBsMode;
  if (on > 1) return '!';
  if (v.m_bRulerMode) return 'R';
  if (v.m_bZoomInMode) return 'I';
  if (v.m_bZoomOutMode) return 'O';
  if (v.m_bSelectMode) return 'S';
  if (v.m_bMoveBsMode) return 'M';
  return '-';
}

// A north-up map whose picture pixel (column, row) lies at longitude
// lonW + column * step and latitude latS + (height - row) * step, one map
// metre a pixel.
void NorthUpMap(CPlenvarDoc& doc, double lonW, double latS, double step, int width, int height) {
  doc.m_bMapLoaded = TRUE;
  doc.m_dPixelScaleX = doc.m_dPixelScaleY = 1;
  doc.m_nMapHeight = height;
  doc.m_MapExtent = CDataGeo(height, width);
  // Clears the whole transform first, so the rotation terms at [0] and [5] are zero and the map is
  // north-up.
  doc.m_dMapTransform = {};
  // Example with lonW -100, latS 40, step 0.001, 1000 x 500: longitude -99 gives column (-99 +
  // 100) / 0.001 = 1000, and latitude 40.5 gives row 500 - 0.5 / 0.001 = 0, so the picture spans
  // 100 W to 99 W and 40 N to 40.5 N.
  doc.m_dMapTransform[1] = 1 / step;
  doc.m_dMapTransform[3] = -lonW / step;
  doc.m_dMapTransform[4] = -1 / step;
  doc.m_dMapTransform[7] = height + latS / step;
}

}  // namespace

TEST(ViewCommands, AtMostOneToolAndToggling) {
  ViewHarness h;
  h.doc.m_bDataLoaded = TRUE;
  h.doc.m_bClustering = TRUE;
  struct Step {
    UINT id;
    char tool;
  };
  // Each tool command switches its own tool on and the others off, and repeating the command for
  // the tool already on switches it off, as with the second ID_ZOOM_IN.
  const Step steps[] = {
      {ID_RULER, 'R'},         {ID_ZOOM_IN, 'I'},  {ID_ZOOM_IN, '-'},          {ID_ZOOM_OUT, 'O'},
      {ID_SELECT_POINTS, 'S'}, {ID_RULER, 'R'},    {ID_MOVE_BASE_STATION, 'M'}, {ID_ZOOM_OUT, 'O'},
      {ID_ZOOM_OUT, '-'},      {ID_SELECT_POINTS, 'S'}, {ID_SELECT_POINTS, '-'},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(Command(*h.view, s.id));
    EXPECT_EQ(Tool(*h.view), s.tool) << s.id;
  }
}

TEST(ViewCommands, ToolsRefusedInTheWrongState) {
  ViewHarness h;
  // Nothing loaded: no tool starts.
  for (UINT id : {ID_RULER, ID_ZOOM_IN, ID_ZOOM_OUT, ID_MOVE_BASE_STATION, ID_SELECT_POINTS}) Command(*h.view, id);
  EXPECT_EQ(Tool(*h.view), '-');
  // Markers hidden: the move tool stays off though its button is enabled.
  h.doc.m_bDataLoaded = TRUE;
  h.doc.m_bShowBsMarkers = FALSE;
  Command(*h.view, ID_MOVE_BASE_STATION);
  EXPECT_EQ(Tool(*h.view), '-');
  EXPECT_TRUE(Update(*h.view, ID_MOVE_BASE_STATION).m_bEnabled);
  // Clustering over: selection stays off.
  h.doc.m_bClustering = FALSE;
  Command(*h.view, ID_SELECT_POINTS);
  EXPECT_EQ(Tool(*h.view), '-');
}

TEST(ViewCommands, UpdateHandlersFollowTheDocument) {
  struct Case {
    const char* state;
    BOOL loaded, processed, map, clustering;
    UINT id;
    bool enabled;
    int check;  // -1: untouched
  };
  // The view has the zoom-in tool, the map, compass and info window on and
  // the document's legend shown.
  const Case cases[] = {
      {"empty", 0, 0, 0, 0, ID_ZOOM_IN, false, -1},
      {"loaded", 1, 0, 0, 0, ID_ZOOM_IN, true, 1},
      {"loaded", 1, 0, 0, 0, ID_RULER, true, 0},
      {"loaded", 1, 0, 0, 0, ID_FIT_TO_DATA, true, -1},
      {"loaded", 1, 0, 0, 0, ID_FIT_IN_WINDOW, true, -1},
      {"loaded", 1, 0, 0, 0, ID_SHOW_DIRECTIONS, true, 1},
      {"loaded", 1, 0, 0, 0, ID_INFO_WINDOW, false, -1},
      {"loaded", 1, 0, 0, 0, ID_SHOW_LEGEND, false, -1},
      {"processed", 0, 1, 0, 0, ID_INFO_WINDOW, true, 1},
      {"processed", 0, 1, 0, 0, ID_SHOW_LEGEND, true, 1},
      {"processed", 0, 1, 0, 0, ID_SHOW_GEO_MAP, false, -1},
      {"map", 0, 0, 1, 0, ID_SHOW_GEO_MAP, true, 1},
      {"map", 0, 0, 1, 0, ID_VIEW_MAP_INFO, true, -1},
      {"map", 0, 0, 1, 0, ID_RULER, false, -1},
      {"clustering", 0, 0, 0, 1, ID_SELECT_POINTS, true, 0},
      {"loaded", 1, 0, 0, 0, ID_SELECT_POINTS, false, -1},
  };
  // Each case gets a fresh harness, so no flag set by an earlier case can leak into a later one.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.id);
    ViewHarness h;
    h.doc.m_bDataLoaded = c.loaded;
    h.doc.m_bProcessed = c.processed;
    h.doc.m_bMapLoaded = c.map;
    h.doc.m_bClustering = c.clustering;
    h.doc.m_bShowLegend = TRUE;
    h.view->m_bZoomInMode = TRUE;
    h.view->m_bShowMap = h.view->m_bShowCompass = h.view->m_bInfoWindow = TRUE;
    // The select check is 0 in the clustering case and untouched in the loaded case, although the
    // select flag is set in both.
    h.view->m_bSelectMode = TRUE;  // checked only with data loaded
    const CCmdUI ui = Update(*h.view, c.id);
    EXPECT_TRUE(ui.m_bEnableChanged);
    EXPECT_EQ(ui.m_bEnabled, c.enabled);
    if (c.check < 0) EXPECT_FALSE(ui.m_bCheckChanged);
    else EXPECT_EQ(ui.m_nCheck, c.check);
  }
}

TEST(ViewCommands, DisplayToggles) {
  ViewHarness h;
  h.doc.m_bProcessed = TRUE;
  Command(*h.view, ID_INFO_WINDOW);
  EXPECT_TRUE(h.view->m_bInfoWindow);
  Command(*h.view, ID_SHOW_LEGEND);
  EXPECT_TRUE(h.doc.m_bShowLegend);
  // The second toggle must also hide the legend window, not just clear the document flag.
  Command(*h.view, ID_SHOW_LEGEND);
  EXPECT_FALSE(h.doc.m_bShowLegend);
  EXPECT_FALSE(h.view->m_wndLegend.IsWindowVisible());
  Command(*h.view, ID_SHOW_DIRECTIONS);
  EXPECT_TRUE(h.view->m_bShowCompass);
  // Turning the compass on must also create its bitmap.
  EXPECT_NE(h.view->m_pCompassBitmap, nullptr);
  // A north-up map toggles.
  NorthUpMap(h.doc, -100, 40, 0.001, 1000, 500);
  platform::ModalScript script;
  Command(*h.view, ID_SHOW_GEO_MAP);
  EXPECT_TRUE(h.view->m_bShowMap);
  EXPECT_TRUE(script.Requests().empty());
  // The info window needs processed data.
  h.doc.m_bProcessed = FALSE;
  Command(*h.view, ID_INFO_WINDOW);
  EXPECT_TRUE(h.view->m_bInfoWindow);
}

TEST(ViewCommands, ObliqueMapCannotBeToggled) {
  ViewHarness h;
  h.doc.m_bDataLoaded = TRUE;
  NorthUpMap(h.doc, -100, 40, 0.001, 200, 200);
  // Turned by 30 degrees.
  const double c = std::cos(M_PI / 6) / 0.001, s = std::sin(M_PI / 6) / 0.001;
  // c and s are cos 30 and sin 30 degrees divided by the step, so both pixel axes mix latitude and
  // longitude, and the map is no longer north-up.
  h.doc.m_dMapTransform[0] = s;
  h.doc.m_dMapTransform[1] = c;
  h.doc.m_dMapTransform[4] = -c;
  h.doc.m_dMapTransform[5] = s;
  // The offsets are chosen so that latitude 40, longitude -100 falls at pixel (100, 100), the
  // middle of the 200 x 200 picture.
  h.doc.m_dMapTransform[3] = -(s * 40 + c * -100) + 100;
  h.doc.m_dMapTransform[7] = -(-c * 40 + s * -100) + 100;
  h.view->m_bShowMap = TRUE;
  platform::ModalScript script;
  Command(*h.view, ID_SHOW_GEO_MAP);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "Oblique Projection");
  EXPECT_EQ(script.Requests()[0].text,
            "Please input and process the collection files again to see the data without the map, because the "
            "projection file is not aligned to the north.");
  // The refused toggle leaves the map shown and only reports why.
  EXPECT_TRUE(h.view->m_bShowMap);
}

TEST(ViewCommands, FitInWindowWithoutChannelFitsTheTrack) {
  ViewHarness h;
  h.doc.m_bDataLoaded = TRUE;
  for (auto [y, x] : {std::pair{10.0, 30.0}, {50.0, 20.0}, {30.0, 90.0}}) {
    CData d;
    d.m_dLat = y;
    d.m_dLon = x;
    h.doc.m_Track.push_back(d);
  }
  // Starts from a scrolled view so the test can check that fitting resets it to 0.
  h.view->m_dViewX0 = 0.3;
  Command(*h.view, ID_FIT_IN_WINDOW);
  // Bounding box of the three samples: latitudes 10 to 50 and longitudes 20 to 90, giving origin
  // (10, 20) and extent (40, 70).
  EXPECT_EQ(h.doc.m_DataOrigin.m_dLat, 10);
  EXPECT_EQ(h.doc.m_DataOrigin.m_dLon, 20);
  EXPECT_EQ(h.doc.m_DataExtent.m_dLat, 40);
  EXPECT_EQ(h.doc.m_DataExtent.m_dLon, 70);
  EXPECT_EQ(h.doc.m_WorldOrigin.m_dLat, 10);
  EXPECT_EQ(h.doc.m_WorldExtent.m_dLon, 70);
  EXPECT_EQ(h.view->m_dViewX0, 0);

  // With the map shown on projected data: a tenth more each side, then the
  // same metres per pixel both ways.
  h.view->m_bShowMap = TRUE;
  Command(*h.view, ID_FIT_IN_WINDOW);
  const CRect client = h.view->GetClientRect();
  EXPECT_NEAR(h.doc.m_WorldExtent.m_dLon / client.Width(), h.doc.m_WorldExtent.m_dLat / client.Height(), 1e-9);
  // Longitude is the wider side: 70 + 2 x 7 = 84 wide from 20 - 7 = 13. The latitude extent then
  // follows from the client's aspect ratio.
  EXPECT_NEAR(h.doc.m_WorldExtent.m_dLon, 84, 1e-9);  // the wider side keeps 1.2 x 70
  EXPECT_NEAR(h.doc.m_WorldOrigin.m_dLon, 13, 1e-9);
  // Centred on the track's box.
  EXPECT_NEAR(h.doc.m_WorldOrigin.m_dLat + h.doc.m_WorldExtent.m_dLat / 2, 30, 1e-9);
}

TEST(ViewCommands, FitToDataTakesInTrackAndMap) {
  ViewHarness h;
  h.doc.m_bDataLoaded = TRUE;
  h.doc.m_DataOrigin = CDataGeo(100, 100);
  h.doc.m_DataExtent = CDataGeo(50, 50);
  for (auto [y, x] : {std::pair{-500.0, -500.0}, {120.0, 300.0}}) {
    CData d;
    d.m_dLat = y;
    d.m_dLon = x;
    h.doc.m_Track.push_back(d);
  }
  h.view->m_dViewX0 = 0.5;
  // The stored data rectangle is 100..150 both ways. Only the second sample, (120, 300), widens
  // it, to longitudes 100..300; the sample at (-500, -500) would have lowered both origins if it
  // were read.
  Command(*h.view, ID_FIT_TO_DATA);
  // The first sample is not looked at.
  EXPECT_EQ(h.doc.m_WorldOrigin.m_dLat, 100);
  EXPECT_EQ(h.doc.m_WorldOrigin.m_dLon, 100);
  EXPECT_EQ(h.doc.m_WorldExtent.m_dLat, 50);
  EXPECT_EQ(h.doc.m_WorldExtent.m_dLon, 200);
  EXPECT_EQ(h.doc.m_DataOrigin.m_dLat, 100);  // the data rectangle stays
  EXPECT_EQ(h.view->m_dViewX0, 0);
  EXPECT_EQ(h.view->m_dViewWidth, 1);

  // Map shown: the whole 400 x 250 map, a tenth more, equal scales on a
  // 300 x 100 target.
  h.doc.m_MapExtent = CDataGeo(250, 400);
  h.view->m_bShowMap = TRUE;
  // With the map, latitude 250 grows by a tenth each side to 300 from -25. A 300 x 100 target then
  // needs 900 of longitude for equal scales, more than the map's 480.
  h.view->FitToData(300, 100);
  EXPECT_NEAR(h.doc.m_WorldExtent.m_dLon / 300, h.doc.m_WorldExtent.m_dLat / 100, 1e-9);
  EXPECT_NEAR(h.doc.m_WorldExtent.m_dLat, 1.2 * 250, 1e-9);
  EXPECT_NEAR(h.doc.m_WorldOrigin.m_dLat, -25, 1e-9);
}

TEST(ViewCommands, FitOfASinglePositionLeavesAUsableWorld) {
  // One track position: no width or height to take a scale from.
  ViewHarness h;
  h.doc.m_bDataLoaded = TRUE;
  h.view->m_bShowMap = TRUE;
  CData d;
  d.m_dLat = 5;
  d.m_dLon = 5;
  h.doc.m_Track = {d};
  // A single sample gives zero extent in both directions, which the equal-scale step has to
  // survive without dividing by it.
  Command(*h.view, ID_FIT_IN_WINDOW);
  EXPECT_TRUE(std::isfinite(h.doc.m_WorldOrigin.m_dLat));
  EXPECT_TRUE(std::isfinite(h.doc.m_WorldExtent.m_dLat));
  EXPECT_TRUE(std::isfinite(h.doc.m_WorldOrigin.m_dLon));
  // Drawing with the resulting world must also complete.
  h.Draw();
}

TEST(ViewCommands, MapInformationInTheWestAndNorth) {
  ViewHarness h;
  NorthUpMap(h.doc, -100, 40, 0.001, 1000, 500);
  // Sphere distances from geod along the south edge and the west edge.
  const std::string out = testsupport::RunTool(
      "geod", {"+a=6378137", "+b=6378137", "-I", "+units=m", "-f", "%.6f"}, "40 -100 40 -99\n40 -100 40.5 -100\n");
  double a = 0, b = 0, width = 0, length = 0;
  // The azimuths are read into a and b only to skip them; the third and sixth numbers are the two
  // distances.
  ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf %lf", &a, &b, &width, &a, &b, &length), 6) << out;
  for (double unit : {1.0, 0.3048}) {
    h.doc.m_dUnitFactor = unit;
    platform::ModalScript script;
    CGeoInfoDialog* seen = nullptr;
    std::string w, l;
    script.OnDialog([&](QDialog& d) {
      seen = dynamic_cast<CGeoInfoDialog*>(&d);
      if (seen) {
        EXPECT_EQ(seen->m_strNorth, "40.50000 N");
        EXPECT_EQ(seen->m_strSouth, "40.00000 N");
        EXPECT_EQ(seen->m_strWest, "100.00000 W");
        EXPECT_EQ(seen->m_strEast, "99.00000 W");
        w = seen->m_strWidth;
        l = seen->m_strLength;
      }
      return IDOK;
    });
    Command(*h.view, ID_VIEW_MAP_INFO);
    ASSERT_NE(seen, nullptr);
    // The dialog shows feet when the unit factor is 0.3048, and each distance is divided by that
    // factor, with a tolerance of 0.011.
    const char* suffix = unit > 0.5 ? " m" : " Ft";
    EXPECT_TRUE(w.ends_with(suffix)) << w;
    EXPECT_NEAR(std::stod(w), width / unit, 0.011);
    EXPECT_NEAR(std::stod(l), length / unit, 0.011);
  }
  // Without a map nothing opens.
  h.doc.m_bMapLoaded = FALSE;
  // A fresh script, so the check sees only requests made after the map is unloaded.
  platform::ModalScript script;
  Command(*h.view, ID_VIEW_MAP_INFO);
  EXPECT_TRUE(script.Requests().empty());
}

TEST(ViewCommands, CursorOfTheActiveTool) {
  ViewHarness h;
  h.doc.m_bDataLoaded = TRUE;
  h.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
  struct Case {
    UINT id;
    bool own;
  };
  int step = 0;
  // The move tool is pressed twice, and the arrow is expected after both presses, while the zoom
  // and ruler tools show their own bitmap cursor.
  for (const Case& c : {Case{ID_ZOOM_IN, true}, Case{ID_ZOOM_OUT, true}, Case{ID_RULER, true},
                        Case{ID_MOVE_BASE_STATION, false}, Case{ID_MOVE_BASE_STATION, false}}) {
    Command(*h.view, c.id);
    QTest::mouseMove(h.view.get(), QPoint(50 + step, 50));  // a new position each time, or no move arrives
    ++step;
    EXPECT_EQ(h.view->cursor().shape(), c.own ? Qt::BitmapCursor : Qt::ArrowCursor) << c.id;
  }
}
