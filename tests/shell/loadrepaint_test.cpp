// What the map view shows while a load replaces the survey under it: each
// repaint draws the survey before the load, the one after it, or none,
// never a mixture; and the old survey's legend is gone before a refused
// file's message shows. The real load worker is held mid-run by a message
// box it asks for, answered from the test while the view repaints.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Runs fn on the GUI thread before each paint of the watched widget.
class OnPaint : public QObject {
 public:
  OnPaint(QObject* watched, std::function<void()> fn) : m_fn(std::move(fn)) { watched->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) m_fn();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_fn;
};

class LoadRepaintTest : public MapViewFrameTest {
 protected:
  void SetUp() override {
    MapViewFrameTest::SetUp();
    m_frame->resize(1000, 700);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  }

  // The receiver's log of the sample survey under name in the test folder.
  CDataFile Copy(const std::string& name) {
    const std::string path = m_dir.Path(name);
    fs::copy_file(testsupport::SourcePath("samples/larkmoor.MRX"), path, fs::copy_options::overwrite_existing);
    CDataFile file;
    file.m_strPath = path;
    file.m_strTitle = name;
    file.m_bSelected = TRUE;
    return file;
  }

  // The files loaded, processed and every channel plotted, the legend on.
  void LoadAndPlot(const std::vector<CDataFile>& files) {
    m_doc->m_DataFiles = files;
    {
      platform::ModalScript script;
      Finish(m_doc->StartLoadDataThread().get());
    }
    ASSERT_TRUE(m_doc->m_bDataLoaded);
    ProcessAndPlotEveryChannel(*m_doc, *m_frame->m_pControlView);
    m_doc->m_bShowLegend = TRUE;
    Render();
  }

  std::vector<std::string> Labels() {
    std::vector<std::string> texts;
    for (const CPlenvarView::AxisLabel& label : View()->ShownAxisLabels()) texts.push_back(label.text);
    return texts;
  }

  testsupport::TempDir m_dir;
};

}  // namespace

// Load Map under a processed survey in degrees reads it again onto the
// map. The second log has gone missing since, so the load stops on its
// message mid-run, the first file read. The view is repainted as the map
// comes, while the worker waits, and at every paint in between.
TEST_F(LoadRepaintTest, AxisLabelsShowTheOldSurveyTheNewOneOrNone) {
  ASSERT_NO_FATAL_FAILURE(LoadAndPlot({Copy("first.MRX"), Copy("second.MRX")}));
  const std::vector<std::string> before = Labels();
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(m_doc->m_bProjected);
  fs::remove(m_dir.Path("second.MRX"));

  std::vector<std::vector<std::string>> painted;
  OnPaint watch(View(), [&] { painted.push_back(Labels()); });
  platform::ModalScript script;
  ChooseSampleMap(script);
  bool held = false;
  script.OnMessage([&](const platform::ModalRequest& request) {
    held = request.text.rfind("Could not open file", 0) == 0;
    platform::RunOnGuiThread([&] {
      View()->Invalidate();
      View()->UpdateWindow();
      painted.push_back(Labels());
    });
    return IDOK;
  });
  Trigger(ID_LOAD_MAP);
  // The map has come; the worker has not yet taken a step.
  Render();
  painted.push_back(Labels());
  ASSERT_TRUE(m_doc->m_pLoadThread);
  Finish(m_doc->m_pLoadThread.get());
  EXPECT_TRUE(held);
  EXPECT_EQ(script.Requests().size(), 2u);  // the file dialog and the message

  ASSERT_TRUE(m_doc->m_bProjected);
  ASSERT_TRUE(m_doc->m_bDataLoaded);
  Render();
  const std::vector<std::string> after = Labels();
  ASSERT_FALSE(after.empty());
  ASSERT_NE(after, before);
  ASSERT_GE(painted.size(), 3u);
  for (const std::vector<std::string>& labels : painted) {
    if (labels.empty() || labels == before || labels == after) continue;
    std::string shown;
    for (const std::string& text : labels) shown += " " + text;
    ADD_FAILURE() << "labels of neither survey:" << shown;
  }

  // A map replaced under All Files reads nothing: the survey, in the
  // metres of the map that went, goes with it and is read again in
  // degrees, which the view shows as before any map.
  platform::ModalScript replace;
  ChooseSampleMap(replace, 4).Answer(IDYES);
  Trigger(ID_LOAD_MAP);
  EXPECT_EQ(replace.Unanswered(), 0);
  ASSERT_TRUE(m_doc->m_pLoadThread);
  Finish(m_doc->m_pLoadThread.get());
  Render();
  EXPECT_FALSE(m_doc->m_bProjected);
  EXPECT_FALSE(m_doc->m_ApList.empty());
  const std::vector<std::string> again = Labels();
  EXPECT_FALSE(again.empty());
  EXPECT_NE(again, after);
}

// A load that refuses a file: when its message shows, the legend of the
// survey that went has gone too.
TEST_F(LoadRepaintTest, AFailedLoadTakesTheLegendDownBeforeItsMessage) {
  ASSERT_NO_FATAL_FAILURE(LoadAndPlot({Copy("first.MRX")}));
  ASSERT_TRUE(View()->m_wndLegend.isVisible());

  // The logger's file, read as a receiver log, is refused.
  CDataFile logger;
  logger.m_strPath = testsupport::SourcePath("samples/larkmoor.TVX");
  logger.m_strTitle = "larkmoor.TVX";
  logger.m_bSelected = TRUE;
  m_doc->m_DataFiles.push_back(logger);
  platform::ModalScript script;
  bool legendShown = true;
  script.OnMessage([&](const platform::ModalRequest&) {
    legendShown = platform::CallOnGuiThread([&] { return View()->m_wndLegend.isVisible(); });
    return IDOK;
  });
  Finish(m_doc->StartLoadDataThread().get());
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].rfind("File is not a valid MRX or ZEQ file", 0), 0u) << script.Messages()[0];
  EXPECT_FALSE(legendShown);
  EXPECT_FALSE(View()->m_wndLegend.isVisible());
}
