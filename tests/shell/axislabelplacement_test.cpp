// The map view's axis labels beside the legend and the compass on the
// sample survey: looked at in the grabbed view, with log file names that
// make the legend narrow and wider than the view, at window sizes from
// large to narrower and lower than the legend.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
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
// Labels side by side are at least this far apart.
constexpr int kLabelGap = 3;

bool Inside(const CRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A log file's title and the main window's sizes to look at it in, each
// with the fewest axis labels that the legend and compass leave room for.
struct Layout {
  const char* name;
  const char* title;
  std::vector<std::pair<QSize, size_t>> frames;
};
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class AxisLabelPlacementTest : public MapViewFrameTest, public ::testing::WithParamInterface<Layout> {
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
// view, touches its edge or runs into another, each is readable on its rim, and the legend and the compass stay apart, whole
// in the view and clear of the axis captions. The labels' pixels are told
// apart by grabbing the view again without them.
TEST_P(AxisLabelPlacementTest, LabelsKeepClearOfTheLegendAndTheCompass) {
  m_frame->resize(1100, 800);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  ASSERT_NO_FATAL_FAILURE(LoadSurvey(GetParam().title));
  CPlenvarView* view = View();
  m_doc->m_bShowLegend = TRUE;
  m_doc->m_bGridX = m_doc->m_bGridY = FALSE;  // the grid lines may pass under both
  m_doc->m_nGridLines = 10;
  view->OnShowDirections();
  ASSERT_TRUE(view->m_bShowCompass);

  for (const auto& [frameSize, fewestLabels] : GetParam().frames) {
    m_frame->resize(frameSize);
    QCoreApplication::processEvents();
    const QImage shown = Render();
    const std::vector<CRect> areas = view->OverlaidAreas(shown.width(), shown.height());
    const std::vector<CPlenvarView::AxisLabel> labels = view->ShownAxisLabels();
    m_doc->m_nGridLines = 0;
    const QImage bare = Render();
    m_doc->m_nGridLines = 10;
    const std::string where = std::to_string(shown.width()) + "x" + std::to_string(shown.height());
    ASSERT_EQ(shown.size(), bare.size());
    ASSERT_FALSE(areas.empty()) << where;
    ASSERT_GE(labels.size(), fewestLabels) << where;
    const CRect captions = view->AxisCaptionBox(shown.height());

    // The legend at the top-right corner, its left edge in the view, its
    // texts ending clear of its right edge; the titles it cut short whole
    // in its tool-tip.
    const CRect& legend = areas[0];
    EXPECT_TRUE(legend.left >= 0 && legend.top == 0 && legend.right == shown.width()) << where;
    EXPECT_FALSE(Overlap(legend, captions)) << where << ": the legend over the axis captions";
    // Whole in the view, however low: its bottom edge shows across it.
    ASSERT_LE(legend.bottom, shown.height()) << where;
    for (int x = legend.left; x < legend.right; ++x)
      EXPECT_EQ(shown.pixel(x, legend.bottom - 1), qRgb(0x14, 0x14, 0x14)) << where << ": legend's bottom edge at " << x;
    for (int y = 0; y < legend.bottom - 1; ++y) {
      EXPECT_EQ(shown.pixel(legend.left, y), qRgb(0x14, 0x14, 0x14)) << where << ": legend edge at row " << y;
      for (int x = legend.right - 3; x < legend.right; ++x)
        EXPECT_EQ(shown.pixel(x, y), qRgb(255, 255, 255)) << where << ": legend text at its edge, " << x << "," << y;
      if (HasFailure()) return;
    }
    const QString tip = view->m_wndLegend.toolTip();
    const CSize needs = view->m_wndLegend.CalcSize();
    const QString title = QString::fromUtf8(GetParam().title);
    if (needs.cx > legend.Width())
      EXPECT_TRUE(tip.contains(title)) << where << ": " << tip.toStdString();
    else if (needs.cy <= legend.Height())
      EXPECT_TRUE(tip.isEmpty()) << where << ": " << tip.toStdString();
    else  // lower than it needs: the tip names the title when its row went
      EXPECT_TRUE(tip.isEmpty() || tip.contains(title)) << where << ": " << tip.toStdString();

    // The compass, where some place holds it whole.
    if (areas.size() == 2) {
      const CRect& compass = areas[1];
      EXPECT_FALSE(Overlap(legend, compass)) << where << ": the compass under the legend";
      EXPECT_FALSE(Overlap(captions, compass)) << where << ": the compass over the axis captions";
      EXPECT_TRUE(compass.left >= 0 && compass.top >= 0 && compass.right <= shown.width() &&
                  compass.bottom <= shown.height())
          << where << ": the compass cut by the view's edge";
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      const CRect& box = labels[i].box;
      // A pixel clear of the view's edges, and of the scroll bars beside them.
      EXPECT_TRUE(box.left >= 1 && box.top >= 1 && box.right <= shown.width() - 1 && box.bottom <= shown.height() - 1)
          << where << " " << labels[i].text << " touches the view's edge";
      for (const CRect& area : areas) EXPECT_FALSE(Overlap(box, area)) << where << " " << labels[i].text;
      EXPECT_FALSE(Overlap(CRect(box.left - kLabelGap, box.top, box.right, box.bottom), captions))
          << where << " " << labels[i].text << " against the axis captions";
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(Overlap(CRect(box.left - kLabelGap, box.top, box.right + kLabelGap, box.bottom), labels[j].box))
            << where << ": " << labels[i].text << " / " << labels[j].text << " too close to read apart";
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
    EXPECT_GE(labelPixels, labels.size() * 10) << where;
    // Readable over whatever lies beneath, the darkest coverage included:
    // the text's black pixels border only text or its white rim.
    for (const CPlenvarView::AxisLabel& l : labels)
      for (int y = l.box.top; y < l.box.bottom; ++y)
        for (int x = l.box.left; x < l.box.right; ++x) {
          if (shown.pixel(x, y) != qRgb(0, 0, 0) || bare.pixel(x, y) == qRgb(0, 0, 0)) continue;
          for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const QRgb next = shown.pixel(x + dx, y + dy);
            EXPECT_TRUE(next == qRgb(0, 0, 0) || next == qRgb(255, 255, 255))
                << where << ": " << l.text << " unrimmed at " << x << "," << y;
          }
          if (HasFailure()) return;
        }
    // The compass shows whole where it was placed.
    if (areas.size() < 2) continue;
    const QImage compass = view->m_pCompassBitmap->Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(compass.size(), QSize(areas[1].Width(), areas[1].Height()));
    EXPECT_EQ(shown.copy(areas[1].left, areas[1].top, compass.width(), compass.height()), compass) << where;
  }
}

// The long title makes the legend span a view under about 1000 pixels,
// and wider than one under about 600. The lower windows leave the view
// no room for the compass below the legend, or less height than the
// legend's; in the lowest, narrow ones no place holds the compass, and
// the long title's legend leaves none for a label.
INSTANTIATE_TEST_SUITE_P(
    LogNames, AxisLabelPlacementTest,
    ::testing::Values(Layout{"ShortTitle", "larkmoor.MRX",
                             {{{1100, 800}, 6}, {{700, 750}, 6}, {{420, 400}, 4}, {{380, 500}, 4},
                              {{1100, 250}, 6}, {{420, 330}, 4}}},
                      Layout{"LongTitle", "larkmoor survey, northern ring road, second pass with the roof "
                             "antenna and the long cable.MRX",
                             {{{1100, 800}, 6}, {{700, 750}, 6}, {{560, 600}, 4}, {{950, 330}, 4}, {{700, 250}, 0},
                              {{420, 250}, 0}}}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
