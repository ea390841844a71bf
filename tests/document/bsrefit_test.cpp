#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

#include "analysisfixture.h"
#include "platform/modal.h"

namespace {

// A fitted channel on map metres whose means follow -30 - 35 log10(d)
// from (510, 490); the document's working fit is marked so a change shows.
struct Refit {
  Refit() {
    doc.m_pPanes = &panes;
    doc.m_bProjected = TRUE;
    doc.m_bProcessed = TRUE;
    CAPInfo ap;
    ap.m_LocalMeans = LatticeMeans(200, 200, 30, 21, 510, 490, -35, -30);
    ap.m_geoOrigin = CDataGeo(200, 200);
    ap.m_geoSize = CDataGeo(600, 600);
    ap.m_nGridRows = 50;
    ap.m_nGridCols = 40;
    ap.m_dSlope = -1;
    ap.m_Grid.assign(2000, -1);
    ap.m_crColor = RGB(200, 0, 0);
    doc.m_ApList.push_back(std::move(ap));
    doc.m_SavedBsPos = CDataGeo(100, 100);
    doc.m_dSlope = doc.m_dIntercept = doc.m_dMeanLevel = doc.m_dShadowStd = 7;
  }
  CAPInfo& Channel() { return doc.m_ApList[0]; }

  CPlenvarDoc doc;
  RecordingPanes panes;
};

}  // namespace

TEST(RecalculateBs, AcceptedPositionRefitsTheChannel) {
  Refit r;
  r.panes.reliabilityOpen = true;
  r.doc.m_bColorPathNpt = TRUE;
  r.doc.m_bShowCoverage = FALSE;
  r.Channel().m_geoBs = CDataGeo(510, 490);
  platform::ModalScript script;
  r.doc.RecalculateBs(0);

  EXPECT_TRUE(script.Messages().empty());
  const CAPInfo& ap = r.Channel();
  // Tolerances: 1e-9 dB, the rounding of sums over 441 means on an exact
  // line.
  EXPECT_NEAR(ap.m_dSlope, -35, 1e-9);
  EXPECT_NEAR(ap.m_dIntercept, -30, 1e-9);
  EXPECT_NEAR(ap.m_dShadowStd, 0, 1e-9);
  EXPECT_EQ(r.doc.m_dSlope, ap.m_dSlope);
  EXPECT_EQ(r.doc.m_SavedBsPos.m_dLat, 510);
  ASSERT_EQ(ap.m_Grid.size(), 2000u);  // the channel's own 50 x 40 nodes
  EXPECT_GE(ap.m_dGridMax, ap.m_dGridMin);
  ASSERT_NE(ap.m_pGridBitmap, nullptr);
  EXPECT_EQ(ap.m_pGridBitmap->width(), 50);
  EXPECT_EQ(ap.m_pGridBitmap->height(), 40);
  EXPECT_TRUE(r.doc.m_bShowCoverage);
  EXPECT_FALSE(r.doc.m_bColorPathNpt);
  EXPECT_EQ(r.panes.reliabilityCleared, 1);
  EXPECT_FALSE(r.panes.panelProgress.IsShown());
  EXPECT_EQ(r.panes.panelProgress.m_ctlProgress.GetPos(), 100);
}

TEST(RecalculateBs, RefusedPositionLeavesEveryFitAsItWas) {
  Refit r;
  r.doc.m_bColorPath = TRUE;
  // At the far corner the levels rise with the distance.
  r.Channel().m_geoBs = CDataGeo(800, 800);
  platform::ModalScript script;
  script.Answer(IDOK);
  r.doc.RecalculateBs(0);

  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "This BS position results in wrong progation parameters.");
  EXPECT_EQ(requests[0].caption, "Invalid Position");
  EXPECT_EQ(requests[0].type, UINT(MB_OKCANCEL | MB_ICONERROR));
  const CAPInfo& ap = r.Channel();
  EXPECT_EQ(ap.m_geoBs.m_dLat, 100);  // back where the drag started
  EXPECT_EQ(ap.m_dSlope, -1);
  EXPECT_EQ(ap.m_Grid[0], -1);
  EXPECT_EQ(ap.m_pGridBitmap, nullptr);
  for (double v : {r.doc.m_dSlope, r.doc.m_dIntercept, r.doc.m_dMeanLevel, r.doc.m_dShadowStd})
    EXPECT_EQ(v, 7);
  EXPECT_TRUE(r.doc.m_bShowCoverage);
  EXPECT_FALSE(r.doc.m_bColorPath);
  EXPECT_FALSE(r.panes.panelProgress.IsShown());
}

TEST(RecalculateBs, RefusalAfterAnAcceptedDropReturnsToIt) {
  Refit r;
  platform::ModalScript script;
  r.Channel().m_geoBs = CDataGeo(500, 500);
  r.doc.RecalculateBs(0);
  r.Channel().m_geoBs = CDataGeo(800, 800);
  r.doc.RecalculateBs(0);
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(r.Channel().m_geoBs.m_dLat, 500);
  EXPECT_EQ(r.Channel().m_geoBs.m_dLon, 500);
}

TEST(RecalculateBs, ShortChannelsAndUnknownIndicesKeepTheirModel) {
  Refit r;
  r.Channel().m_LocalMeans.resize(20);
  r.Channel().m_geoBs = CDataGeo(800, 800);
  platform::ModalScript script;
  for (int index : {-1, 1, 0}) r.doc.RecalculateBs(index);
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_EQ(r.Channel().m_geoBs.m_dLat, 800);  // the dropped position stays
  EXPECT_EQ(r.Channel().m_dSlope, -1);
  EXPECT_EQ(r.doc.m_dSlope, 7);
}

TEST(RecalculateBs, FitThatIsNotFiniteIsRefused) {
  Refit r;
  CData broken = r.Channel().m_LocalMeans[5];
  broken.m_dValue = std::nan("");
  r.Channel().m_LocalMeans.Set(5, broken);
  r.Channel().m_geoBs = CDataGeo(510, 490);
  platform::ModalScript script;
  r.doc.RecalculateBs(0);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(r.Channel().m_geoBs.m_dLat, 100);
  EXPECT_EQ(r.Channel().m_dSlope, -1);
  EXPECT_EQ(r.doc.m_dSlope, 7);
}

TEST(RecalculateBs, RefusalBoundIsASlopeAboveMinusTen) {
  // The two rings around (0, 0) with the outer ring `drop` dB under the
  // inner one: the line through them falls by exactly `drop` dB per decade
  // (every distance and level is exact in binary), so -10 itself is
  // accepted and only a flatter line refused.
  struct Case {
    double drop;
    bool accepted;
  };
  for (const Case& c : {Case{10.25, true}, Case{10, true}, Case{9.75, false}}) {
    Refit r;
    r.Channel().m_LocalMeans = TwoRings(-40, -40 - c.drop);
    r.Channel().m_geoBs = CDataGeo(0, 0);
    platform::ModalScript script;
    script.Answer(IDOK);
    r.doc.RecalculateBs(0);
    EXPECT_EQ(script.Messages().empty(), c.accepted) << c.drop;
    EXPECT_EQ(r.Channel().m_geoBs.m_dLat, c.accepted ? 0 : 100) << c.drop;
    EXPECT_EQ(r.Channel().m_dSlope, c.accepted ? -c.drop : -1) << c.drop;
  }
}

TEST(RecalculateBs, GridBlendsLineAndInterpolation) {
  // The rings fit exactly at (0, 0): b = -35, a = -5. Node (0, 0) is the
  // corner (-100, -100), log10 of 141.42 m = 2.150515 from the station,
  // whose three nearest means are on the outer ring at -75 dBm:
  // 0.6 x (-5 - 35 x 2.150515) + 0.4 x -75 = -78.1608 dBm.
  Refit r;
  CAPInfo& ap = r.Channel();
  ap.m_LocalMeans = TwoRings(-40, -75);
  ap.m_geoOrigin = CDataGeo(-100, -100);
  ap.m_geoSize = CDataGeo(200, 200);
  ap.m_geoBs = CDataGeo(0, 0);
  platform::ModalScript script;
  r.doc.RecalculateBs(0);
  ASSERT_TRUE(script.Messages().empty());
  // Tolerances: 1e-9 dB, the rounding of a 32-term fit on an exact line.
  EXPECT_NEAR(ap.m_dSlope, -35, 1e-9);
  EXPECT_NEAR(ap.m_dIntercept, -5, 1e-9);
  ASSERT_EQ(ap.m_Grid.size(), 2000u);
  // Tolerance: 1e-4 dB, the rounding of the figure worked out above.
  EXPECT_NEAR(ap.m_Grid[0], -78.1608, 1e-4);
}

TEST(RecalculateBs, AMeanUnderTheDroppedStationTakesNoPartInTheLine) {
  // The rings lie on -5 - 35 log10(d) exactly; the mean the station is
  // dropped on lies at no distance, so that no level of its fits the line
  // or bends it: the slope, intercept and deviation are those of the rings.
  for (const bool projected : {true, false}) {
    SCOPED_TRACE(projected ? "map metres" : "degrees");
    Refit r;
    r.doc.m_bProjected = projected;
    const CDataGeo bs = projected ? CDataGeo(0, 0) : CDataGeo(54.45, -2.05);
    std::vector<CData> means = TwoRings(-40, -75);
    if (!projected) {
      // The rings a few metres across in degrees, their levels from the
      // great-circle distances.
      for (CData& m : means) {
        m.m_dLat = bs.m_dLat + m.m_dLat * 1e-5;
        m.m_dLon = bs.m_dLon + m.m_dLon * 1e-5;
        m.m_dValue = -5 - 35 * std::log10(CPlenvarDoc::GreatCircleDistance(m.m_dLat, m.m_dLon, bs.m_dLat, bs.m_dLon));
      }
    }
    means.push_back(MeanAt(bs.m_dLat, bs.m_dLon, -90));
    CAPInfo& ap = r.Channel();
    ap.m_LocalMeans = means;
    const double half = projected ? 100 : 1e-3;
    ap.m_geoOrigin = CDataGeo(bs.m_dLat - half, bs.m_dLon - half);
    ap.m_geoSize = CDataGeo(2 * half, 2 * half);
    ap.m_geoBs = bs;
    platform::ModalScript script;
    r.doc.RecalculateBs(0);
    ASSERT_TRUE(script.Messages().empty());
    // Tolerances: 1e-9 dB, the rounding of a 32-term fit on an exact line.
    EXPECT_NEAR(ap.m_dSlope, -35, 1e-9);
    EXPECT_NEAR(ap.m_dIntercept, -5, 1e-9);
    EXPECT_NEAR(ap.m_dShadowStd, 0, 1e-9);
    EXPECT_TRUE(std::isfinite(ap.m_dGridMin));
  }
}
