// The plot range in the real frame: it follows the map view's show-map
// switch, as the view's own "Fit in the window" does.

#include <gtest/gtest.h>

#include "analyzer/resources/resource.h"
#include "tests/shell/shellfixture.h"

namespace {

void ExpectGeo(const CDataGeo& g, double lat, double lon) {
  EXPECT_DOUBLE_EQ(g.m_dLat, lat);
  EXPECT_DOUBLE_EQ(g.m_dLon, lon);
}

}  // namespace

TEST_F(FrameTest, PlotRangeFollowsTheShowMapSwitch) {
  CPlenvarDoc& doc = *m_doc;
  CPlenvarView* view = m_frame->m_pMainView.data();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(doc.m_pPanes, nullptr);
  doc.m_bDataLoaded = TRUE;
  doc.m_bProjected = TRUE;
  doc.m_MapExtent = CDataGeo(1000, 2000);
  // A track whose box is (200, 300) .. (400, 700), well inside the map.
  for (const auto& [y, x] : {std::pair{200.0, 500.0}, {400.0, 300.0}, {300.0, 700.0}}) {
    CData s;
    s.m_dLat = y;
    s.m_dLon = x;
    doc.m_Track.push_back(s);
  }

  // Without a map, and with a loaded map the user hid, the world is the
  // track's box itself, whichever way it is fitted.
  struct Case {
    const char* what;
    BOOL mapLoaded;
  } cases[] = {{"no map", FALSE}, {"map hidden", TRUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc.m_bMapLoaded = c.mapLoaded;
    view->m_bShowMap = FALSE;
    doc.m_WorldOrigin = doc.m_WorldExtent = CDataGeo();
    doc.FitPlotRange(0, 0);
    ExpectGeo(doc.m_DataOrigin, 200, 300);
    ExpectGeo(doc.m_DataExtent, 200, 400);
    ExpectGeo(doc.m_WorldOrigin, 200, 300);
    ExpectGeo(doc.m_WorldExtent, 200, 400);
    doc.m_WorldOrigin = doc.m_WorldExtent = CDataGeo();
    Trigger(ID_FIT_IN_WINDOW);
    ExpectGeo(doc.m_WorldOrigin, 200, 300);
    ExpectGeo(doc.m_WorldExtent, 200, 400);
  }

  // The map shown: the world takes in the whole map with a tenth around
  // it, and then the view's aspect; the plot area stays the track's box.
  view->m_bShowMap = TRUE;
  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_DataExtent, 200, 400);
  EXPECT_LE(doc.m_WorldOrigin.m_dLat, -100);
  EXPECT_LE(doc.m_WorldOrigin.m_dLon, -200);
  EXPECT_GE(doc.m_WorldOrigin.m_dLat + doc.m_WorldExtent.m_dLat, 1100);
  EXPECT_GE(doc.m_WorldOrigin.m_dLon + doc.m_WorldExtent.m_dLon, 2200);
}
