// The map view's axis labels beside the legend and the compass on the
// sample survey: looked at in the grabbed view, with log file names that
// make the legend narrow and wide, at two window sizes.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

bool Overlap(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

constexpr int kCaptionWidth = 30;
constexpr int kCaptionHeight = 32;

bool Inside(const CRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class AxisLabelPlacementTest : public MapViewFrameTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The street map and the receiver's log under the given name, processed,
  // every channel plotted.
  void LoadSurvey(const std::string& title) {
    LoadSampleMap();
    ASSERT_TRUE(m_doc->m_bMapLoaded);
    CDataFile file;
    file.m_strPath = testsupport::SourcePath("samples/larkmoor.MRX");
    file.m_strTitle = title;
    file.m_bSelected = TRUE;
    m_doc->m_DataFiles.push_back(file);
    {
      platform::ModalScript script;
      std::shared_ptr<CWinThread> load = m_doc->StartLoadDataThread();
      Finish(load.get());
    }
    ASSERT_TRUE(m_doc->m_bDataLoaded);
    ProcessAndPlotEveryChannel(*m_doc, *m_frame->m_pControlView);
  }
};

// No axis label lies under the legend or the compass, none runs out of the
// view or into another, and the legend and the compass stay apart. The
// labels' pixels are told apart by grabbing the view again without them.
TEST_P(AxisLabelPlacementTest, LabelsKeepClearOfTheLegendAndTheCompass) {
  m_frame->resize(1100, 800);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  ASSERT_NO_FATAL_FAILURE(LoadSurvey(GetParam()));
  CPlenvarView* view = View();
  m_doc->m_bShowLegend = TRUE;
  m_doc->m_bGridX = m_doc->m_bGridY = FALSE;  // the grid lines may pass under both
  m_doc->m_nGridLines = 10;
  view->OnShowDirections();
  ASSERT_TRUE(view->m_bShowCompass);

  // In the narrower window the long name's legend spans the view, and
  // its lower edge runs through a row of y labels.
  for (const QSize frameSize : {QSize(1100, 800), QSize(700, 750)}) {
    m_frame->resize(frameSize);
    QCoreApplication::processEvents();
    const QImage shown = Render();
    const std::vector<CRect> areas = view->OverlaidAreas(shown.width());
    const std::vector<CPlenvarView::AxisLabel> labels = view->ShownAxisLabels();
    m_doc->m_nGridLines = 0;
    const QImage bare = Render();
    m_doc->m_nGridLines = 10;
    const std::string where = std::to_string(shown.width()) + "x" + std::to_string(shown.height());
    ASSERT_EQ(shown.size(), bare.size());
    ASSERT_EQ(areas.size(), 2u) << where;
    ASSERT_GE(labels.size(), 6u) << where;


    EXPECT_FALSE(Overlap(areas[0], areas[1])) << where << ": the compass under the legend";
    for (size_t i = 0; i < labels.size(); ++i) {
      const CRect& box = labels[i].box;
      EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= shown.width() && box.bottom <= shown.height())
          << where << " " << labels[i].text;
      for (const CRect& area : areas) EXPECT_FALSE(Overlap(box, area)) << where << " " << labels[i].text;
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(Overlap(box, labels[j].box)) << where << " " << labels[i].text << " / " << labels[j].text;
    }
    // Every pixel the labels change lies in a label's box, and none of
    // those boxes is covered: the labels showed and were whole.
    size_t labelPixels = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        if (shown.pixel(x, y) == bare.pixel(x, y)) continue;
        // The axis captions in the bottom-left corner are in both grabs;
        // without labels their text has a background of its own.
        if (x < kCaptionWidth && y >= shown.height() - kCaptionHeight) continue;
        ++labelPixels;
        bool inBox = false;
        for (const CPlenvarView::AxisLabel& l : labels) inBox = inBox || Inside(l.box, x, y);
        EXPECT_TRUE(inBox) << where << ": label pixel outside the labels at " << x << "," << y;
        for (const CRect& area : areas)
          EXPECT_FALSE(Inside(area, x, y)) << where << ": label pixel under the legend or compass at " << x << "," << y;
        if (HasFailure()) return;
      }
    EXPECT_GT(labelPixels, labels.size() * 10) << where;
    // The compass shows whole where it was placed.
    const QImage compass = view->m_pCompassBitmap->Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(compass.size(), QSize(areas[1].Width(), areas[1].Height()));
    EXPECT_EQ(shown.copy(areas[1].left, areas[1].top, compass.width(), compass.height()), compass) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(LogNames, AxisLabelPlacementTest,
                         ::testing::Values("larkmoor.MRX",
                                           "larkmoor survey, northern ring road, second pass with the roof "
                                           "antenna and the long cable.MRX"));

}  // namespace
