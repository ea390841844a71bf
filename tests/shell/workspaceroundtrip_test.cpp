// A project saved and opened again in a fresh main frame looks as it did:
// the panel and the map view are compared pixel by pixel, over rounds of
// save and reopen, one of them in a program whose own load had failed.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

std::function<int(QDialog&)> Choose(std::string path, int filter = 1) {
  return [path, filter](QDialog& d) {
    auto& dialog = dynamic_cast<CFileDialog&>(d);
    dialog.m_strPathName = path;
    dialog.m_nFilterIndex = filter;
    return IDOK;
  };
}

// A document and its main frame, as the program has them.
struct Program {
  std::unique_ptr<CPlenvarDoc> doc = std::make_unique<CPlenvarDoc>();
  QPointer<CMainFrame> frame = new CMainFrame;

  Program() {
    AfxSetResourceHandle(larkmoor::Resources());
    EXPECT_TRUE(frame->LoadFrame(IDR_MAINFRAME, doc.get(), RUNTIME_CLASS(CPlenvarView)));
    theApp.m_pMainWnd = frame.data();
    frame->InitialUpdateFrame();
    frame->SplashTimer().stop();
    frame->m_splash.Hide();
    frame->resize(1100, 800);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
  }
  ~Program() {
    delete frame.data();
    theApp.m_pMainWnd = nullptr;
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Trigger(UINT id) {
    frame->OnIdleUpdate();
    frame->Action(id)->trigger();
  }

  CControlView& Panel() { return *frame->m_pControlView; }

  QImage Grab(QWidget* widget) {
    widget->update();
    QCoreApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  QImage PanelPixels() { return Grab(frame->m_pControlView); }
  QImage ViewPixels() { return Grab(frame->m_pMainView); }
};

// The sample survey on its map, processed and plotted, with the panel set
// the way a user leaves it.
void Survey(Program& p) {
  {
    platform::ModalScript script;
    script.OnDialog(Choose(testsupport::SourcePath("samples/larkmoor.mrj"), 2));
    p.Trigger(ID_LOAD_MAP);
  }
  CDataFile file;
  file.m_strPath = testsupport::SourcePath("samples/larkmoor.MRX");
  file.m_strTitle = "larkmoor.MRX";
  file.m_bSelected = TRUE;
  p.doc->m_DataFiles.push_back(file);
  {
    platform::ModalScript script;
    Finish(p.doc->StartLoadDataThread().get());
  }
  CControlView& panel = p.Panel();
  platform::ModalScript script;
  script.Answer(IDYES);
  p.PanelPixels();
  QTest::mouseClick(&panel.m_btnDone, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  Finish(panel.m_pProcessThread.get());
  QTest::mouseClick(&panel.m_btnChannels, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  p.PanelPixels();
  // Every channel ticked, as a click on the tree's root does.
  const HTREEITEM root = panel.m_treeChannels.GetRootItem();
  panel.m_treeChannels.SetCheck(root, TRUE);
  panel.OnTreeStateClick(root);
  QTest::mouseClick(&panel.m_btnPlot, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  Finish(panel.m_pCoverageThread.get());
  ASSERT_TRUE(p.doc->m_bCoverageValid);

  QTest::mouseClick(&panel.m_btnViewOptions, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  p.PanelPixels();
  // The transparency thumb dragged to 22.
  panel.m_rngTransparency.m_nDragThumb = 1;
  panel.m_rngTransparency.SetValues(22, panel.m_rngTransparency.m_nHigh);
  RangeNotify drag;
  drag.low = 22;
  drag.high = panel.m_rngTransparency.m_nHigh;
  panel.OnTransparencyRange(drag);
  panel.m_rngTransparency.m_nDragThumb = 0;
  p.doc->m_bShowContour = TRUE;
  p.doc->m_bShowLegend = TRUE;
}

// New Project with a file that is no log: the load fails and leaves its
// traces in the document that the work space is then opened into.
void FailedLoad(Program& p, const std::string& folder) {
  const std::string bogus = folder + "/random.MRX";
  ASSERT_TRUE(platform::SaveWholeFile(bogus, std::string_view("not a survey at all")));
  CDataFile file;
  file.m_strPath = bogus;
  file.m_strTitle = "random.MRX";
  file.m_bSelected = TRUE;
  p.doc->m_DataFiles = {file};
  platform::ModalScript script;
  script.Answer(IDOK).Answer(IDOK).Answer(IDOK);
  Finish(p.doc->StartLoadDataThread().get());
  EXPECT_FALSE(script.Messages().empty());
}

TEST(WorkSpaceRoundTrip, ReopensTheSamePanelAndViewRoundAfterRound) {
  testsupport::TempDir dir;
  const std::string path = dir.Path("site.lkq");
  QImage panel, view;
  int transparency = 0;
  {
    Program first;
    Survey(first);
    if (HasFatalFailure()) return;
    platform::ModalScript script;
    script.OnDialog(Choose(path));
    first.Trigger(ID_FILE_SAVE_AS);
    EXPECT_TRUE(script.Messages().empty());
    panel = first.PanelPixels();
    view = first.ViewPixels();
    transparency = first.doc->m_nTransparency;
  }
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    Program next;
    if (round == 2) FailedLoad(next, dir.Path(""));
    {
      platform::ModalScript script;
      script.OnDialog(Choose(path));
      next.Trigger(ID_FILE_OPEN);
      EXPECT_TRUE(script.Messages().empty());
    }
    EXPECT_EQ(next.doc->m_nTransparency, transparency);
    EXPECT_EQ(next.Panel().m_rngTransparency.m_nLow, 22);
    EXPECT_TRUE(next.PanelPixels() == panel) << "the panel differs";
    EXPECT_TRUE(next.ViewPixels() == view) << "the view differs";
    // Save writes back to the opened file without asking.
    platform::ModalScript script;
    next.Trigger(ID_FILE_SAVE);
    EXPECT_TRUE(script.Requests().empty());
  }
}

}  // namespace
