#include <gtest/gtest.h>

#include "analysisfixture.h"
#include "analyzer/document/plenvardoc.h"

namespace {

void AddChannel(CPlenvarDoc& doc, double y0, double x0, double h, double w, bool selected) {
  CAPInfo ap;
  ap.m_geoOrigin = CDataGeo(y0, x0);
  ap.m_geoSize = CDataGeo(h, w);
  ap.m_bSelected = selected ? 1 : 0;
  doc.m_ApList.push_back(std::move(ap));
}

void ExpectGeo(const CDataGeo& g, double lat, double lon) {
  EXPECT_NEAR(g.m_dLat, lat, 1e-9);
  EXPECT_NEAR(g.m_dLon, lon, 1e-9);
}

}  // namespace

TEST(FitPlotRange, DoesNothingBeforeDataIsLoaded) {
  CPlenvarDoc doc;
  AddChannel(doc, 10, 20, 5, 6, true);
  doc.m_DataOrigin = CDataGeo(1, 2);
  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_DataOrigin, 1, 2);
}

TEST(FitPlotRange, SelectedChannelsGiveThePlotAreaAndTheWorld) {
  CPlenvarDoc doc;
  RecordingPanes panes;
  doc.m_pPanes = &panes;
  doc.m_bDataLoaded = TRUE;
  AddChannel(doc, 51.0, -1.2, 0.01, 0.02, true);
  AddChannel(doc, 51.0, -1.1, 0.02, 0.01, false);  // between the two: ignored
  AddChannel(doc, 51.005, -1.0, 0.01, 0.03, true);

  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_DataOrigin, 51.0, -1.2);
  ExpectGeo(doc.m_DataExtent, 0.015, 0.23);
  ExpectGeo(doc.m_WorldOrigin, 51.0, -1.2);
  ExpectGeo(doc.m_WorldExtent, 0.015, 0.23);
  EXPECT_TRUE(panes.viewportResets.empty());

  panes.mapShown = true;  // on degrees: 20 % larger, no aspect fitting
  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_WorldOrigin, 51.0 - 0.0015, -1.2 - 0.023);
  ExpectGeo(doc.m_WorldExtent, 0.018, 0.276);
  ExpectGeo(doc.m_DataExtent, 0.015, 0.23);
}

TEST(FitPlotRange, MapMetresAreFittedToThePictureAspect) {
  CPlenvarDoc doc;
  RecordingPanes panes;
  panes.mapShown = true;
  panes.client = CSize(800, 800);
  doc.m_pPanes = &panes;
  doc.m_bProcessed = TRUE;
  doc.m_bProjected = TRUE;
  AddChannel(doc, 100, 200, 50, 100, true);

  // Box 100 x 50, with the margin 120 x 60: on 800 x 800 pixels the height
  // grows to 120 and the origin moves down by half the growth.
  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_WorldExtent, 120, 120);
  ExpectGeo(doc.m_WorldOrigin, 100 - 5 - 30, 200 - 10);

  // A given picture size wins over the view's: 120 x 60 on 800 x 500.
  doc.FitPlotRange(800, 500);
  ExpectGeo(doc.m_WorldExtent, 75, 120);
  ExpectGeo(doc.m_WorldOrigin, 95 - 7.5, 190);
  ExpectGeo(doc.m_DataExtent, 50, 100);
}

TEST(FitPlotRange, WithoutSelectionTheTrackAndTheWholeMap) {
  CPlenvarDoc doc;
  RecordingPanes panes;
  doc.m_pPanes = &panes;
  doc.m_bDataLoaded = TRUE;
  doc.m_bProjected = TRUE;
  doc.m_MapExtent = CDataGeo(1000, 1000);
  AddChannel(doc, 0, 0, 10, 10, false);
  for (auto [y, x] : {std::pair{300.0, 400.0}, {350.0, 700.0}, {320.0, 450.0}}) {
    CData s;
    s.m_dLat = y;
    s.m_dLon = x;
    doc.m_Track.push_back(s);
  }

  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_DataOrigin, 300, 400);
  ExpectGeo(doc.m_DataExtent, 50, 300);
  ExpectGeo(doc.m_WorldOrigin, 300, 400);  // map hidden: the track's box
  ASSERT_EQ(panes.viewportResets.size(), 1u);
  EXPECT_TRUE(panes.viewportResets[0]);

  panes.mapShown = true;
  panes.client = CSize(600, 600);
  doc.FitPlotRange(0, 0);
  ExpectGeo(doc.m_DataExtent, 50, 300);  // the plot area keeps the track's box
  ExpectGeo(doc.m_WorldOrigin, -100, -100);
  ExpectGeo(doc.m_WorldExtent, 1200, 1200);
}

TEST(FitPlotRange, BoxWithoutWidthKeepsAZeroPlotAreaButAVisibleWorld) {
  // Degrees: the missing axis takes a tenth of the current world (0.2 by
  // 0.4 degrees) and its origin moves back by a twentieth.
  struct Case {
    double h, w;           // the channel's box at (51.0, -1.0)
    double worldH, worldW;
    double worldY, worldX;
  };
  for (const Case& c : {Case{0.01, 0.0, 0.01, 0.04, 51.0, -1.02},
                        Case{0.0, 0.03, 0.02, 0.03, 50.99, -1.0}}) {
    CPlenvarDoc doc;
    doc.m_bDataLoaded = TRUE;
    doc.m_WorldExtent = CDataGeo(0.2, 0.4);
    AddChannel(doc, 51.0, -1.0, c.h, c.w, true);
    doc.FitPlotRange(0, 0);
    ExpectGeo(doc.m_DataExtent, c.h, c.w);
    ExpectGeo(doc.m_WorldExtent, c.worldH, c.worldW);
    ExpectGeo(doc.m_WorldOrigin, c.worldY, c.worldX);
  }

  // Projected: a tenth of the map, the origin stays.
  CPlenvarDoc metres;
  RecordingPanes panes;
  panes.mapShown = true;
  panes.client = CSize(0, 0);  // no picture yet: no aspect to fit
  metres.m_pPanes = &panes;
  metres.m_bDataLoaded = metres.m_bProjected = TRUE;
  metres.m_MapExtent = CDataGeo(500, 800);
  AddChannel(metres, 100, 100, 0, 0, true);
  metres.FitPlotRange(0, 0);
  ExpectGeo(metres.m_DataExtent, 0, 0);
  ExpectGeo(metres.m_WorldExtent, 60, 96);
  ExpectGeo(metres.m_WorldOrigin, 95, 92);
}
