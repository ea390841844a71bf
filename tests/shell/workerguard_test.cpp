// No command pulls a window from under a running worker. Each test holds a
// real worker mid-run: the workers reach the user interface through the GUI
// thread and wait there, so while the test acts inside one of those calls
// (a dialog the worker asks for, its progress window showing) the worker
// is held; returning opens the gate and the worker runs to its end.
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/shell/tableview.h"
#include "platform/commandids.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

// Runs fn once, on the GUI thread, when the watched window shows.
class OnShow : public QObject {
 public:
  OnShow(QObject* watched, std::function<void()> fn) : m_fn(std::move(fn)) { watched->installEventFilter(this); }
  bool ran = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !ran) {
      ran = true;
      m_fn();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_fn;
};

class WorkerGuardTest : public FrameTest {
 protected:
  static void RunUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(done());
  }
  static void Finish(const std::shared_ptr<CWinThread>& worker) {
    ASSERT_TRUE(worker);
    RunUntil([&] { return worker->IsFinished(); });
    worker->Join();
    QCoreApplication::processEvents();
  }

  // The sample survey loaded and processed, every channel ticked.
  void LoadAndProcess() {
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
    CDataFile file;
    file.m_strPath = testsupport::SourcePath("samples/larkmoor.MRX");
    file.m_strTitle = "larkmoor.MRX";
    file.m_bSelected = TRUE;
    m_doc->m_DataFiles.push_back(file);
    platform::ModalScript script;
    Finish(m_doc->StartLoadDataThread());
    ASSERT_TRUE(m_doc->m_bDataLoaded);
    script.Answer(IDYES);
    CControlView* panel = m_frame->m_pControlView;
    panel->OnDoneClustering();
    Finish(panel->m_pProcessThread);
    ASSERT_TRUE(m_doc->m_bProcessed);
    for (CAPInfo& ap : m_doc->m_ApList) ap.m_bSelected = 1;
  }

  // Every way to replace or destroy the panes is shut while the worker
  // runs, and reaching one anyway changes nothing.
  void ExpectPanesHeld() {
    ASSERT_TRUE(m_doc->IsAnyWorkerRunning());
    CPlenvarView* map = m_frame->m_pMainView;
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(Enabled(ID_WINDOW_TABLE));
    EXPECT_FALSE(Enabled(ID_APP_EXIT));
    // The menu action as a click reaches it, and the command itself.
    Action(ID_WINDOW_TABLE)->trigger();
    m_frame->OnCmdMsg(ID_WINDOW_TABLE, CmdCode::Command, nullptr);
    m_frame->SwitchView(RUNTIME_CLASS(CTableView));
    EXPECT_FALSE(m_frame->close());
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_frame->m_pMainView, map);
    EXPECT_EQ(m_frame->m_wndSplitter.GetPane(0, 1), map);
    EXPECT_FALSE(m_frame->m_bTableShown);
    EXPECT_FALSE(m_doc->m_bTableView);
  }
};

}  // namespace

// "Plot" on the sample, and Window > Table Window while the coverage grid is
// being computed: refused; the worker runs on to its end on the map view's
// own progress dialog.
TEST_F(WorkerGuardTest, TableWindowIsRefusedWhileTheCoverageRuns) {
  LoadAndProcess();
  CControlView* panel = m_frame->m_pControlView;
  CProgressDialog* progress = m_frame->m_pMainView->m_pProgressDlg.get();
  ASSERT_NE(progress, nullptr);
  platform::ModalScript script;
  // The worker has taken the view's progress dialog once it shows, and
  // waits for the GUI thread to finish showing it.
  OnShow gate(progress, [&] { ExpectPanesHeld(); });
  panel->OnPlot();
  ASSERT_TRUE(panel->m_pCoverageThread);
  Finish(panel->m_pCoverageThread);
  EXPECT_TRUE(gate.ran);
  for (const std::string& m : script.Messages()) ADD_FAILURE() << m;
  EXPECT_EQ(panel->m_pCoverageThread->GetExitCode(), 0u);
  EXPECT_TRUE(m_doc->m_bCoverageValid);
  // Free again: the switch goes through.
  EXPECT_TRUE(Enabled(ID_WINDOW_TABLE));
  Trigger(ID_WINDOW_TABLE);
  EXPECT_NE(dynamic_cast<CTableView*>(m_frame->m_wndSplitter.GetPane(0, 1)), nullptr);
  EXPECT_EQ(m_frame->windowTitle().toStdString(), m_doc->GetTitle().empty()
                                                      ? "Untitled (Table View)"
                                                      : m_doc->GetTitle() + " (Table View)");
  // The idle update leaves the table's caption alone; the panel beside the
  // table is empty and has no bar.
  m_frame->OnIdleUpdate();
  EXPECT_TRUE(m_frame->windowTitle().endsWith(" (Table View)"));
  EXPECT_FALSE(panel->VerticalScrollBar()->isVisible());
  EXPECT_FALSE(panel->m_btnChannels.isVisible());
}

// The report writer works on the map view: while it runs, the view stays.
TEST_F(WorkerGuardTest, TableWindowIsRefusedWhileTheReportIsWritten) {
  LoadAndProcess();
  testsupport::TempDir dir;
  CPlenvarView* map = m_frame->m_pMainView;
  map->m_strReportSourceDir = testsupport::SourcePath("analyzer/resources");
  std::vector<std::string> opened;
  map->m_openReport = [&](const std::string& path) {
    opened.push_back(path);
    return true;
  };
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    dynamic_cast<CFileDialog&>(d).m_strPathName = dir.Path("survey.html");
    return IDOK;
  });
  script.OnDialog([](QDialog&) { return IDOK; });  // the options
  script.Answer(IDNO);                              // every file
  // The notes of the first file: the writer waits for them mid-run.
  bool held = false;
  script.OnDialog([&](QDialog&) {
    held = true;
    ExpectPanesHeld();
    return IDCANCEL;
  });
  Trigger(ID_CREATE_HTML_REPORT);
  ASSERT_TRUE(map->m_pReportThread);
  Finish(map->m_pReportThread);
  EXPECT_TRUE(held);
  EXPECT_EQ(opened, std::vector<std::string>{dir.Path("survey.html")});
  EXPECT_TRUE(Enabled(ID_WINDOW_TABLE));
  EXPECT_TRUE(Enabled(ID_APP_EXIT));
}

// Every command that must wait for a running worker is refused with the
// one message about it, before any file is chosen.
TEST(BusyRefusal, EveryCommandThatWaitsSaysTheSame) {
  const struct {
    const char* what;
    std::function<void(CPlenvarDoc&)> run;
  } commands[] = {
      {"New Project", [](CPlenvarDoc& d) { EXPECT_FALSE(d.OnNewDocument()); }},
      {"Open", [](CPlenvarDoc& d) { d.OnOpenWorkSpace(); }},
      {"Open by path", [](CPlenvarDoc& d) { EXPECT_FALSE(d.OnOpenDocument("/no/such.lkq")); }},
      {"Save", [](CPlenvarDoc& d) { d.OnSaveWorkSpace(); }},
      {"Save As", [](CPlenvarDoc& d) { d.OnSaveWorkSpaceAs(); }},
      {"Load Map", [](CPlenvarDoc& d) { d.OnLoadMap(); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    CPlenvarDoc doc;
    doc.m_bStarted = 1;
    ASSERT_TRUE(doc.TryBeginWorker());
    platform::ModalScript script;
    c.run(doc);
    doc.EndWorker();
    ASSERT_EQ(script.Requests().size(), 1u);
    const platform::ModalRequest said = script.Requests()[0];
    EXPECT_EQ(said.kind, platform::ModalRequest::Kind::Message);
    EXPECT_EQ(said.text, "The survey is still being calculated. Please wait until it has finished.");
    EXPECT_EQ(said.caption, "Error");
    EXPECT_EQ(said.type, UINT{MB_OK | MB_ICONSTOP});
  }
  // Idle again: the file selection opens.
  CPlenvarDoc doc;
  doc.m_bStarted = 1;
  platform::ModalScript script;
  EXPECT_FALSE(doc.OnNewDocument());
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].kind, platform::ModalRequest::Kind::Dialog);
}

// A refused log file drops the results, and the map view shows the whole
// area again with no channel selected on the panel.
TEST_F(FrameTest, ResettingTheResultsShowsTheWholeArea) {
  CPlenvarView* map = m_frame->m_pMainView;
  map->m_dViewX0 = 0.25;
  map->m_dViewX1 = 0.5;
  map->m_dViewY0 = 0.1;
  map->m_dViewY1 = 0.3;
  m_frame->m_pControlView->m_nSelectedAp = 2;
  m_doc->ResetResults();
  EXPECT_EQ(map->m_dViewX0, 0);
  EXPECT_EQ(map->m_dViewX1, 1);
  EXPECT_EQ(map->m_dViewY0, 0);
  EXPECT_EQ(map->m_dViewY1, 1);
  EXPECT_EQ(m_frame->m_pControlView->m_nSelectedAp, -1);
}

// The map view's position read-out fits its pane whole, and its hover
// callout goes with the next mouse move once the window is switched off.
TEST_F(FrameTest, PositionReadOutFitsAndTheCalloutGoesWhenSwitchedOff) {
  m_frame->resize(1280, 800);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  CPlenvarView* map = m_frame->m_pMainView;
  QLabel* pane = m_frame->StatusPane(ID_INDICATOR_POSITION);
  for (const char* text : {"(Lon = -2.04170, Lat = 53.51234)", "(X = 12345.678, Y = 2345.678, Power = -87 dBm)"}) {
    map->SetMousePositionText(text);
    EXPECT_EQ(pane->text(), text);
    EXPECT_GE(pane->width(), pane->sizeHint().width()) << text;
    EXPECT_GE(pane->contentsRect().width(), pane->fontMetrics().horizontalAdvance(text)) << text;
  }

  map->m_bInfoWindow = TRUE;
  map->m_ptLastMouse = CPoint(40, 40);
  map->m_wndInfo.ShowWindow(SW_SHOW);
  ASSERT_TRUE(map->m_wndInfo.IsWindowVisible());
  map->m_bInfoWindow = FALSE;
  QTest::mouseMove(map, QPoint(40, 40));
  QCoreApplication::processEvents();
  EXPECT_FALSE(map->m_wndInfo.IsWindowVisible());
}
