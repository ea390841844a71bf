// A project saved and opened again in a fresh main frame looks as it did:
// the panel and the map view are compared pixel by pixel, over rounds of
// save and reopen, one of them in a program whose own load had failed.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/controls/unitdialog.h"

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
  // The power range's high thumb dragged down to -40 dBm before channels
  // are picked: their pictures are drawn with it.
  panel.m_rngPower.m_nDragThumb = 2;
  panel.m_rngPower.SetValues(panel.m_rngPower.m_nLow, -40);
  RangeNotify power;
  power.low = panel.m_rngPower.m_nLow;
  power.high = -40;
  panel.OnPowerRange(power);
  panel.m_rngPower.m_nDragThumb = 0;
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

  // The contour's low thumb dragged up, as a user picks a level.
  CRangeControl& contour = panel.m_rngContour;
  const int level = contour.m_nLow + (contour.m_nHigh - contour.m_nLow) / 3;
  contour.m_nDragThumb = 1;
  contour.SetValues(level, contour.m_nHigh);
  RangeNotify pick;
  pick.low = level;
  pick.high = contour.m_nHigh;
  panel.OnContourRange(pick);
  contour.m_nDragThumb = 0;

  // The second channel picked alone in the tree and named.
  const HTREEITEM first = panel.m_treeChannels.GetChildItem(root);
  const HTREEITEM second = panel.m_treeChannels.GetNextSiblingItem(first);
  ASSERT_NE(second, nullptr);
  panel.m_treeChannels.SetCheck(first, FALSE);
  panel.OnTreeStateClick(first);
  panel.m_treeChannels.SetCheck(second, TRUE);
  panel.OnTreeStateClick(second);
  ASSERT_EQ(panel.m_nSelectedAp, 1);
  panel.m_editBsName.SetWindowText("North mast");
  panel.m_editBsPower.SetWindowText("30");
  panel.m_editBsGain.SetWindowText("6");
  panel.m_editBsHeight.SetWindowText("12.5");
  panel.m_editBsDirection.SetWindowText("NE");
  panel.m_editBsPosY.SetWindowText(std::to_string(p.doc->m_DataOrigin.m_dLat + p.doc->m_DataExtent.m_dLat / 2));
  panel.m_editBsPosX.SetWindowText(std::to_string(p.doc->m_DataOrigin.m_dLon + p.doc->m_DataExtent.m_dLon / 2));
  panel.OnInputBsInfo();
  ASSERT_TRUE(p.doc->m_ApList[1].m_bBsInput);

  // Display switches ticked and the grid lines dragged to 7.
  for (auto [box, handler] : {std::pair{&panel.m_chkGridX, &CControlView::OnXGrid},
                              std::pair{&panel.m_chkWalkPath, &CControlView::OnWalkPath},
                              std::pair{&panel.m_chkBsMarkers, &CControlView::OnBsMarkers}}) {
    box->SetCheck(1);
    (panel.*handler)();
  }
  panel.m_resGridLines.SetRange(7, 3, 10, 5, "Lines");
  panel.OnGridLines(panel.m_resGridLines.GetValue());

  // Feet on display, and a note on the log file.
  script.OnDialog([](QDialog& d) {
    dynamic_cast<CUnitDialog&>(d).m_nUnit = CUnitDialog::kFeet;
    return IDOK;
  });
  p.Trigger(ID_SELECT_METRIC);
  p.doc->m_DataFiles[0].m_strNotes = "walked at noon";
}

// What the user set and the format stores, as text to compare between the
// saved project and the reopened one.
std::vector<std::pair<std::string, std::string>> StoredState(Program& p) {
  const CPlenvarDoc& d = *p.doc;
  CControlView& c = p.Panel();
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](std::string name, auto value) {
    std::ostringstream text;
    text << value;
    out.emplace_back(std::move(name), text.str());
  };
  add("transparency", d.m_nTransparency);
  add("transparency thumb", c.m_rngTransparency.m_nLow);
  add("contour thumbs", std::to_string(c.m_rngContour.m_nLow) + ".." + std::to_string(c.m_rngContour.m_nHigh));
  add("contour limits", std::to_string(c.m_rngContour.m_nMin) + ".." + std::to_string(c.m_rngContour.m_nMax));
  add("panel contour", std::to_string(c.m_nContourLow) + ".." + std::to_string(c.m_nContourHigh));
  add("power thumbs", std::to_string(c.m_rngPower.m_nLow) + ".." + std::to_string(c.m_rngPower.m_nHigh));
  add("power range", std::to_string(d.m_nPowerRangeMin) + ".." + std::to_string(d.m_nPowerRangeMax));
  add("sections", std::to_string(c.m_bChannelsOpen) + std::to_string(c.m_bMeasurementOpen) +
                      std::to_string(c.m_bReliabilityOpen) + std::to_string(c.m_bViewOptionsOpen) +
                      std::to_string(c.m_bGraphOpen));
  add("panel channel", c.m_nSelectedAp);
  add("document channel", d.m_nSelectedAp);
  add("unit", d.m_dUnitFactor);
  add("resolution", std::to_string(c.m_resMatrixX.GetValue()) + " " + std::to_string(c.m_resMatrixY.GetValue()));
  add("grid resolution", std::to_string(d.m_dGridResX) + " " + std::to_string(d.m_dGridResY));
  add("metric", d.m_nGraphType);
  add("colour mode", d.m_nColorMode);
  add("switches", std::to_string(d.m_bShowLegend) + std::to_string(d.m_bShowContour) +
                      std::to_string(d.m_bShowBands) + std::to_string(d.m_bShowCoverage) +
                      std::to_string(d.m_bShowCellRadius) + std::to_string(d.m_bShowBsMarkers) +
                      std::to_string(d.m_bShowPath) + std::to_string(d.m_bMapLoaded) +
                      std::to_string(p.frame->m_pMainView->m_bShowMap));
  std::string checks;
  for (const CBitCheckButton* box : {&c.m_chkWalkPath, &c.m_chkBsMarkers, &c.m_chkOverlap,
                                     &c.m_chkMultipleContours, &c.m_chkGridX,
                                     &c.m_chkGridY, &c.m_chkColorPath, &c.m_chkColorPathAveraged,
                                     &c.m_chkColorPathNpt, &c.m_chkColorPathReliability, &c.m_chkColorPathDbRange})
    checks += std::to_string(box->GetCheck());
  add("check boxes", checks);
  add("path without GPS offered", c.m_chkNoGps.isEnabled());
  add("coverage overlay offered", c.m_chkOverlap.isEnabled());
  add("grid lines control", c.m_resGridLines.GetValue());
  add("single channel analysis", c.m_radSingleBs && c.m_radSingleBs->isChecked());
  add("grid lines", std::to_string(d.m_nGridLines) + " " + std::to_string(d.m_bGridX) + std::to_string(d.m_bGridY));
  for (size_t i = 0; i < d.m_ApList.size(); ++i) {
    const CAPInfo& ap = d.m_ApList[i];
    add("channel " + std::to_string(i),
        ap.m_strName + " " + std::to_string(ap.m_bSelected) + " " + std::to_string(ap.m_crColor) + " " +
            std::to_string(ap.m_nBsBitmapIndex) + " " + std::to_string(ap.m_nGridRows) + "x" +
            std::to_string(ap.m_nGridCols) + " " + std::to_string(ap.m_nChannel) + " station " +
            std::to_string(ap.m_bBsInput) + " " + std::to_string(ap.m_geoBs.m_dLat) + " " +
            std::to_string(ap.m_geoBs.m_dLon));
  }
  for (size_t i = 0; i < d.m_ApFiles.size(); ++i) {
    const CApFile& site = d.m_ApFiles[i];
    add("site " + std::to_string(i), site.m_strTransPower + "|" + site.m_strAntennaGain + "|" +
                                         site.m_strAntennaHeight + "|" + site.m_strDirection + "|" + site.m_strNotes);
  }
  for (const CEdit* edit : {&c.m_editBsName, &c.m_editBsPower, &c.m_editBsGain, &c.m_editBsHeight,
                            &c.m_editBsDirection, &c.m_editBsPosY, &c.m_editBsPosX})
    add("station edit", edit->GetWindowText());
  for (size_t i = 0; i < d.m_DataFiles.size(); ++i) {
    const CDataFile& f = d.m_DataFiles[i];
    add("file " + std::to_string(i), f.m_strPath + " " + f.m_strNotes + " " + std::to_string(f.m_bSelected));
  }
  const CApTreeCtrl& tree = c.m_treeChannels;
  for (HTREEITEM item = tree.GetChildItem(tree.GetRootItem()); item != nullptr; item = tree.GetNextSiblingItem(item))
    add("tree", tree.GetItemText(item) + " " + std::to_string(tree.GetCheck(item)));
  return out;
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

// A check box of the coverage section ticked, as a click does.
void Tick(Program& p, CBitCheckButton CControlView::*box, void (CControlView::*handler)()) {
  CControlView& panel = p.Panel();
  (panel.*box).SetCheck(1);
  (panel.*handler)();
}

TEST(WorkSpaceRoundTrip, ReopensTheSamePanelAndViewRoundAfterRound) {
  struct Case {
    const char* what;
    std::function<void(Program&)> more;  // after the settings every case makes
  };
  const Case cases[] = {
      {"the survey as set", [](Program&) {}},
      {"the coverage overlay", [](Program& p) { Tick(p, &CControlView::m_chkOverlap, &CControlView::OnCoverageOverlay); }},
      {"multiple contours",
       [](Program& p) { Tick(p, &CControlView::m_chkMultipleContours, &CControlView::OnMultipleContours); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string path = dir.Path("site.lkq");
    QImage panel, view;
    std::vector<std::pair<std::string, std::string>> state;
    {
      Program first;
      Survey(first);
      if (HasFatalFailure()) return;
      c.more(first);
      platform::ModalScript script;
      script.OnDialog(Choose(path));
      first.Trigger(ID_FILE_SAVE_AS);
      EXPECT_TRUE(script.Messages().empty());
      panel = first.PanelPixels();
      view = first.ViewPixels();
      state = StoredState(first);
    }
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      Program next;
      if (round == 2) FailedLoad(next, dir.Path(""));
      // A project of its own, looked at closer, before the work space.
      if (round == 3) {
        Survey(next);
        if (HasFatalFailure()) return;
        next.Trigger(ID_ZOOM_IN);
        QWidget* map = next.frame->m_pMainView;
        QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, map->rect().center());
        next.Trigger(ID_ZOOM_IN);
        EXPECT_FALSE(next.ViewPixels() == view) << "no zoom";
      }
      {
        platform::ModalScript script;
        script.OnDialog(Choose(path));
        next.Trigger(ID_FILE_OPEN);
        EXPECT_TRUE(script.Messages().empty());
      }
      EXPECT_EQ(next.Panel().m_rngTransparency.m_nLow, 22);
      const auto reopened = StoredState(next);
      ASSERT_EQ(reopened.size(), state.size());
      for (size_t i = 0; i < state.size(); ++i) EXPECT_EQ(reopened[i], state[i]);
      EXPECT_TRUE(next.PanelPixels() == panel) << "the panel differs";
      EXPECT_TRUE(next.ViewPixels() == view) << "the view differs";
      // Save writes back to the opened file without asking.
      platform::ModalScript script;
      next.Trigger(ID_FILE_SAVE);
      EXPECT_TRUE(script.Requests().empty());
    }
  }
}

// A load that reads nothing leaves nothing computed, and no legend of the
// survey before it on the screen.
TEST(WorkSpaceRoundTrip, AFailedLoadLeavesNoLegendOfTheSurveyBefore) {
  testsupport::TempDir dir;
  Program p;
  Survey(p);
  if (HasFatalFailure()) return;
  p.ViewPixels();
  CLegendWnd& legend = p.frame->m_pMainView->m_wndLegend;
  ASSERT_TRUE(legend.isVisible());
  FailedLoad(p, dir.Path(""));
  p.ViewPixels();
  EXPECT_TRUE(p.doc->m_ApList.empty());
  EXPECT_FALSE(legend.isVisible());
}

// The program as it starts: its application object over a settings folder
// of the test's own, its own frame, document and recent-file list.
class StartedProgram {
 public:
  explicit StartedProgram(const std::string& settings) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings));
    AfxSetResourceHandle(larkmoor::Resources());
  }
  ~StartedProgram() { Quit(); }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Starts with these arguments and waits for the frame after the splash.
  bool Start(std::vector<std::string> args) {
    theApp.SetCommandLine(std::move(args));
    if (!theApp.InitInstance()) return false;
    frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd.data());
    if (frame == nullptr) return false;
    frame->SplashTimer().setInterval(1);
    return testsupport::WaitFor([this] { return frame->isVisible(); }) && QTest::qWaitForWindowExposed(frame);
  }
  void Quit() {
    theApp.ExitInstance();
    theApp.SetCommandLine({});
  }
  void Trigger(UINT id) {
    frame->OnIdleUpdate();
    frame->Action(id)->trigger();
  }
  CPlenvarDoc& Doc() { return *static_cast<CPlenvarDoc*>(theApp.DocTemplate()->GetDocument()); }
  // What the user sees of the project: the caption, the panel and the map.
  struct Screen {
    QString title;
    QImage panel, view;
    bool operator==(const Screen&) const = default;
  };
  Screen Look() {
    frame->OnIdleUpdate();
    const auto grab = [](QWidget* w) {
      w->update();
      QCoreApplication::processEvents();
      return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    return {frame->windowTitle(), grab(frame->m_pControlView), grab(frame->m_pMainView)};
  }

  QPointer<CMainFrame> frame;
};

// A work space or a projection map opened by its path, at start-up (the
// command line, the desktop's "open with") or from the recent-file list,
// gives the screen that File > Open or the map command gives, pixel for
// pixel; Save afterwards writes back the very bytes that were read.
TEST(WorkSpaceRoundTrip, OpeningByPathIsOpeningThroughTheMenu) {
  testsupport::TempDir dir;
  const std::string path = dir.Path("site.lkq");
  {
    Program first;
    Survey(first);
    if (HasFatalFailure()) return;
    platform::ModalScript script;
    script.OnDialog(Choose(path));
    first.Trigger(ID_FILE_SAVE_AS);
  }
  std::vector<uint8_t> saved;
  ASSERT_TRUE(platform::ReadWholeFile(path, saved));
  const std::string map = testsupport::SourcePath("samples/larkmoor.mrj");

  StartedProgram program(dir.Path("settings"));
  // Started from the folder of the files, as a shell in it starts it.
  struct WorkingFolder {
    QString before = QDir::currentPath();
    ~WorkingFolder() { QDir::setCurrent(before); }
  } workingFolder;
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Path(""))));
  struct Road {
    const char* what;
    std::vector<std::string> args;
    std::function<void(StartedProgram&)> open;  // after the start
  };
  const auto menu = [](UINT command, std::string file, int filter) {
    return [command, file, filter](StartedProgram& p) {
      platform::ModalScript script;
      script.OnDialog(Choose(file, filter));
      p.Trigger(command);
      EXPECT_TRUE(script.Messages().empty());
    };
  };
  const auto recent = [](StartedProgram& p) {
    platform::ModalScript script;
    p.Trigger(ID_FILE_MRU_FILE1);
    EXPECT_TRUE(script.Requests().empty());
  };
  const auto none = [](StartedProgram&) {};
  // Each group: the menu's road first, then the roads by path.
  const std::vector<std::vector<Road>> groups = {
      {{"File > Open", {}, menu(ID_FILE_OPEN, path, 1)},
       {"the command line", {path}, none},
       {"a path relative to the folder started in", {"./site.lkq"}, none},
       {"the recent-file list", {}, recent}},
      {{"the map command", {}, menu(ID_LOAD_MAP, map, 2)},
       {"a map on the command line", {map}, none},
       {"a map from the recent-file list", {}, recent}},
  };
  for (const std::vector<Road>& group : groups) {
    StartedProgram::Screen expected;
    for (const Road& road : group) {
      SCOPED_TRACE(road.what);
      ASSERT_TRUE(program.Start(road.args));
      road.open(program);
      // Named, and listed, by its whole path whatever road it came by.
      const std::string& file = &group == &groups.front() ? path : map;
      EXPECT_EQ(program.Doc().GetPathName(), file);
      EXPECT_EQ(theApp.RecentFileList()->Entries().front(), file);
      const StartedProgram::Screen screen = program.Look();
      if (&road == &group.front()) {
        expected = screen;
      } else {
        EXPECT_EQ(screen.title, expected.title);
        EXPECT_TRUE(screen.panel == expected.panel) << "the panel differs";
        EXPECT_TRUE(screen.view == expected.view) << "the view differs";
      }
      if (&group == &groups.front()) {
        // Save writes where the work space came from, unasked, and the
        // same bytes.
        platform::ModalScript script;
        program.Trigger(ID_FILE_SAVE);
        EXPECT_TRUE(script.Requests().empty());
        std::vector<uint8_t> again;
        ASSERT_TRUE(platform::ReadWholeFile(path, again));
        EXPECT_TRUE(again == saved) << "the work space changed";
      }
      program.Quit();
    }
  }
}

}  // namespace
