// The sample survey as a new user meets it: the street map and both logs
// of samples/ go through the real frame, the processing and the coverage
// run, and the map view is looked at pixel by pixel.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "analyzer/view/viewwindow.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"
#include "tools/simulator/streetmap.h"

namespace {

class SampleSurveyTest : public MapViewFrameTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Every layer that would sit on top of the map and its coverage is off.
  void OnlyMapAndCoverage(bool coverage) {
    m_doc->m_bShowPath = FALSE;
    m_doc->m_bShowBands = FALSE;
    m_doc->m_bShowContour = FALSE;
    m_doc->m_bShowBsMarkers = FALSE;
    m_doc->m_bShowCellRadius = FALSE;
    m_doc->m_bShowLegend = FALSE;
    m_doc->m_bGridX = FALSE;
    m_doc->m_bGridY = FALSE;
    m_doc->m_bShowCoverage = coverage ? TRUE : FALSE;
    m_doc->m_nTransparency = 255;
  }
};

// A project holds the logs of one kind: the receiver's, or the logger's.
TEST_P(SampleSurveyTest, TrackLiesOnTheStreetsAndCoverageInsideTheMap) {
  m_frame->resize(1100, 800);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  CControlView* panel = m_frame->m_pControlView;

  // The map first, as the toolbar's "Load the map of the measured area".
  EXPECT_TRUE(LoadSampleMap().empty());
  ASSERT_TRUE(m_doc->m_bMapLoaded);
  EXPECT_EQ(m_doc->m_nMapWidth, 600);
  EXPECT_EQ(m_doc->m_nMapHeight, 500);

  // The log of the drive; the load projects it onto the map.
  CDataFile file;
  file.m_strPath = testsupport::SourcePath(std::string("samples/") + GetParam());
  file.m_strTitle = GetParam();
  file.m_bSelected = TRUE;
  m_doc->m_DataFiles.push_back(file);
  {
    platform::ModalScript script;
    std::shared_ptr<CWinThread> load = m_doc->StartLoadDataThread();
    Finish(load.get());
    for (const std::string& m : script.Messages()) ADD_FAILURE() << m;
  }
  ASSERT_TRUE(m_doc->m_bDataLoaded);
  ASSERT_TRUE(m_doc->m_bProjected);
  ASSERT_GT(m_doc->m_Track.size(), 800u);

  // Clusters confirmed, then every channel plotted.
  ProcessAndPlotEveryChannel(*m_doc, *panel);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(View()->m_bShowMap);

  // The map alone: under every position of the track lies a street.
  OnlyMapAndCoverage(false);
  const QImage map = Render();
  const ViewWindow vw = View()->VisibleWindow();
  ASSERT_EQ(map.width(), vw.W);
  size_t onStreet = 0;
  for (const CData& d : m_doc->m_Track) {
    const CPoint p = vw.Pixel(d.m_dLon, d.m_dLat);
    ASSERT_TRUE(map.rect().contains(p.x, p.y)) << p.x << "," << p.y;
    if (map.pixel(p.x, p.y) == simulator::kStreetColour) ++onStreet;
    else ADD_FAILURE() << "off the streets at " << p.x << "," << p.y;
  }
  EXPECT_EQ(onStreet, m_doc->m_Track.size());

  // The map's own rectangle on the screen, and land at its corners.
  const CRect mapRect(vw.PixelX(m_doc->m_MapOrigin.m_dLon), vw.PixelY(m_doc->m_MapOrigin.m_dLat + m_doc->m_MapExtent.m_dLat),
                      vw.PixelX(m_doc->m_MapOrigin.m_dLon + m_doc->m_MapExtent.m_dLon),
                      vw.PixelY(m_doc->m_MapOrigin.m_dLat));
  ASSERT_GT(mapRect.Width(), 400);
  ASSERT_GT(mapRect.Height(), 300);
  EXPECT_EQ(map.pixel(mapRect.left + 3, mapRect.top + 60), simulator::kLandColour);
  EXPECT_EQ(map.pixel(mapRect.right - 60, mapRect.bottom - 60), simulator::kLandColour);

  // With the coverage: it covers much of the map and nothing beyond it.
  OnlyMapAndCoverage(true);
  const QImage covered = Render();
  ASSERT_EQ(covered.size(), map.size());
  size_t inside = 0, outside = 0;
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      if (covered.pixel(x, y) == map.pixel(x, y)) continue;
      const bool in = x >= mapRect.left && x <= mapRect.right && y >= mapRect.top && y <= mapRect.bottom;
      (in ? inside : outside)++;
    }
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(inside, static_cast<size_t>(mapRect.Width()) * mapRect.Height() / 3);
}

INSTANTIATE_TEST_SUITE_P(Logs, SampleSurveyTest, ::testing::Values("larkmoor.MRX", "larkmoor.TVX"));

}  // namespace
