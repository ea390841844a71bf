/*
 * Tests run the document's commands through scripted modal dialogs: choosing survey files for a
 * new document, switching the length unit, and enabling commands. platform::ModalScript catches
 * each dialog and message box, records its text and caption, and answers with a callback that may
 * edit the dialog's fields before returning IDOK or IDCANCEL. Recording panes capture what the
 * document pushes out, such as axis ranges and radius units. TryBeginWorker and EndWorker bracket
 * the cases where a worker holds the file list, and every test that takes the slot releases it.
 */
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analyzer/controls/dsdselectdialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/document/analysisfixture.h"

namespace {

// Keeps each unit factor the document hands to the radius display, in call order, so a test can
// see how many times and with which unit it was told.
class UnitPanes : public RecordingPanes {
 public:
  void ShowRadiusInUnit(double unitFactor) override { radiusUnits.push_back(unitFactor); }
  std::vector<double> radiusUnits;
};

// The title is the text after the last '/'; with no '/' at all, npos + 1 wraps to 0 and the whole
// path becomes the title.
CDataFile LogFile(const std::string& path) {
  CDataFile f;
  f.m_strTitle = path.substr(path.find_last_of('/') + 1);
  f.m_strPath = path;
  f.m_bSelected = TRUE;
  return f;
}

TEST(NewDocument, TheStartUpCallShowsNothingAndTheNextOpensTheFileSelection) {
  CPlenvarDoc doc;
  platform::ModalScript script;
  // Right after construction the first call only marks the document as started and opens no
  // dialog.
  EXPECT_TRUE(doc.OnNewDocument());
  EXPECT_TRUE(script.Requests().empty());
  EXPECT_EQ(doc.m_bStarted, 1);

  // The selection starts from a copy of the project's files, ticks
  // included; Cancel leaves the project's list as it was.
  doc.m_DataFiles = {LogFile("/survey/a.mrx"), LogFile("/survey/b.mrx")};
  doc.m_DataFiles[1].m_bSelected = FALSE;
  std::vector<std::pair<std::string, BOOL>> offered;
  // The callback records what the dialog was given, then empties the dialog's list before
  // cancelling; the project still has two files afterwards, so the dialog worked on its own copy.
  script.OnDialog([&](QDialog& d) {
    auto& dialog = dynamic_cast<CDSDSelectDialog&>(d);
    for (const CDataFile& f : dialog.m_files) offered.emplace_back(f.m_strPath, f.m_bSelected);
    dialog.m_files.clear();
    return IDCANCEL;
  });
  EXPECT_FALSE(doc.OnNewDocument());
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "Select the Survey Data File ");
  EXPECT_EQ(offered, (std::vector<std::pair<std::string, BOOL>>{{"/survey/a.mrx", TRUE}, {"/survey/b.mrx", FALSE}}));
  EXPECT_EQ(doc.m_DataFiles.size(), 2u);
  EXPECT_EQ(doc.m_pLoadThread, nullptr);
}

TEST(NewDocument, OkTakesTheListAndTheMergeFlagAndStartsTheLoad) {
  CPlenvarDoc doc;
  doc.m_bStarted = 1;
  doc.m_bMergeData = TRUE;
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    auto& dialog = dynamic_cast<CDSDSelectDialog&>(d);
    dialog.m_files = {LogFile("/nowhere/b.tvx"), LogFile("/nowhere/c.tvx")};
    dialog.m_bMerge = FALSE;
    return IDOK;
  });
  EXPECT_TRUE(doc.OnNewDocument());
  ASSERT_NE(doc.m_pLoadThread, nullptr);
  // The load runs on its own thread and edits m_DataFiles, so it must be joined before the list is
  // checked; Join is given a bound of 60000.
  ASSERT_TRUE(doc.m_pLoadThread->Join(60000));
  EXPECT_EQ(doc.m_bMergeData, FALSE);
  // The load ran: the first file could not be opened and is unticked; the
  // load ended there and left the second as it was.
  ASSERT_EQ(doc.m_DataFiles.size(), 2u);
  EXPECT_FALSE(doc.m_DataFiles[0].m_bSelected);
  EXPECT_TRUE(doc.m_DataFiles[1].m_bSelected);
  ASSERT_FALSE(script.Messages().empty());
  EXPECT_EQ(script.Messages()[0].rfind("Could not open file", 0), 0u);
}

TEST(NewDocument, RefusedInTheTableViewAndWhileAWorkerRuns) {
  CPlenvarDoc doc;
  doc.m_bStarted = 1;
  doc.m_DataFiles = {LogFile("/survey/a.mrx")};
  {
    doc.m_bTableView = TRUE;
    platform::ModalScript script;
    EXPECT_FALSE(doc.OnNewDocument());
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].text, "Please Select Graph Window");
    EXPECT_EQ(script.Requests()[0].caption, "Invalid Window");
    EXPECT_EQ(script.Requests()[0].type, UINT(MB_OK | MB_ICONERROR));
    doc.m_bTableView = FALSE;
  }
  {
    // A worker reads the file list: the list the user chose must not
    // replace it under the worker.
    ASSERT_TRUE(doc.TryBeginWorker());
    platform::ModalScript script;
    script.OnDialog([](QDialog& d) {
      dynamic_cast<CDSDSelectDialog&>(d).m_files = {LogFile("/other/z.mrx")};
      return IDOK;
    });
    EXPECT_FALSE(doc.OnNewDocument());
    EXPECT_EQ(doc.m_DataFiles[0].m_strPath, "/survey/a.mrx");
    EXPECT_EQ(doc.m_pLoadThread, nullptr);
    // Releases the worker slot taken above so the document ends the test idle.
    doc.EndWorker();
  }
}

// A processed project in map metres, 2000 m wide and 1000 m high.
struct MetricProject {
  // The extent of 1000 by 2000 gives grid steps of 20 and 40 at fifty cells per side. The five
  // antenna heights mix a number, an empty string, a negative value, text and a padded value with
  // a suffix, to show which ones get converted.
  MetricProject() {
    doc.m_pPanes = &panes;
    doc.m_bProcessed = TRUE;
    doc.m_bProjected = TRUE;
    doc.m_DataOrigin = CDataGeo(100, 200);
    doc.m_DataExtent = CDataGeo(1000, 2000);
    for (const char* h : {"10", "", "-3", "abc", " 2.5m"}) {
      CApFile site;
      site.m_strAntennaHeight = h;
      doc.m_ApFiles.push_back(site);
    }
    // Counts the repaints that each run of the unit command asks for.
    doc.AddViewUpdate([this] { ++repaints; });
  }
  // Runs the unit command, choosing with the keyboard in the combo box.
  void Choose(Qt::Key key, int answer = IDOK) {
    platform::ModalScript script;
    script.OnDialog([key, answer](QDialog& d) {
      // The unit starts as feet (factor 0.3048): Down moves the combo box to Meter, and Up stays
      // on Feet or comes back to it.
      QTest::keyClick(d.findChild<QComboBox*>("1079"), key);
      return answer;
    });
    doc.OnSelectMetric();
  }
  std::vector<std::string> Heights() const {
    std::vector<std::string> h;
    for (const CApFile& s : doc.m_ApFiles) h.push_back(s.m_strAntennaHeight);
    return h;
  }

  UnitPanes panes;
  CPlenvarDoc doc;
  int repaints = 0;
};

// Worked numbers: 10 ft × 0.3048 = 3.048, written as " 3.05", and 2.5 × 0.3048 = 0.762, written as
// " 0.76". The range minimums 5 and 2.5 are an eighth of the 40 and 20 steps.
TEST(SelectMetric, SwitchingUnitsRescalesGridControlsAndAntennaHeights) {
  MetricProject p;
  p.panes.reliabilityOpen = true;
  p.Choose(Qt::Key_Down);  // Feet -> Meter
  EXPECT_DOUBLE_EQ(p.doc.m_dUnitFactor, 1.0);
  EXPECT_FALSE(p.doc.m_bUnitUnchanged);
  EXPECT_DOUBLE_EQ(p.doc.m_dGridResX, 40);
  EXPECT_DOUBLE_EQ(p.doc.m_dGridResY, 20);
  ASSERT_EQ(p.panes.ranges.size(), 2u);
  const RecordingPanes::Range& x = p.panes.ranges[0];
  const RecordingPanes::Range& y = p.panes.ranges[1];
  EXPECT_EQ(x.axis, 0);
  EXPECT_EQ(x.unit, "Meter(X)");
  EXPECT_DOUBLE_EQ(x.value, 40);
  EXPECT_DOUBLE_EQ(x.minimum, 5);
  EXPECT_DOUBLE_EQ(x.maximum, 40);
  EXPECT_DOUBLE_EQ(x.defaultValue, 40);
  EXPECT_EQ(y.axis, 1);
  EXPECT_EQ(y.unit, "Meter(Y)");
  EXPECT_DOUBLE_EQ(y.minimum, 2.5);
  EXPECT_EQ(p.doc.m_strAxisCaption, "Meter(Y)");
  EXPECT_EQ(p.panes.radiusUnits, std::vector<double>{1.0});
  EXPECT_EQ(p.Heights(), (std::vector<std::string>{" 3.05", "", "-3", "abc", " 0.76"}));

  p.Choose(Qt::Key_Up);  // back to feet
  EXPECT_DOUBLE_EQ(p.doc.m_dUnitFactor, 0.3048);
  EXPECT_DOUBLE_EQ(p.doc.m_dGridResX, 2000 / 50 / 0.3048);
  EXPECT_EQ(p.panes.ranges.back().unit, "Feet(Y)");
  // Converting back works from the rounded strings: 3.05 / 0.3048 ≈ 10.007 gives "10.01", and 0.76
  // / 0.3048 ≈ 2.493 gives " 2.49", so a round trip drifts.
  EXPECT_EQ(p.Heights(), (std::vector<std::string>{"10.01", "", "-3", "abc", " 2.49"}));
  EXPECT_EQ(p.repaints, 2);
}

// Whether the same unit is kept or the dialog is cancelled, the factor, grid and heights stay as
// they were, no ranges are sent, and exactly one repaint still happens.
TEST(SelectMetric, TheSameUnitOrCancelChangesNothingButRepaints) {
  for (int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer);
    MetricProject p;
    p.doc.m_dGridResX = 7;
    p.Choose(Qt::Key_Up, answer);  // stays on Feet, or is cancelled
    EXPECT_DOUBLE_EQ(p.doc.m_dUnitFactor, 0.3048);
    EXPECT_TRUE(p.doc.m_bUnitUnchanged);
    EXPECT_DOUBLE_EQ(p.doc.m_dGridResX, 7);
    EXPECT_TRUE(p.panes.ranges.empty());
    EXPECT_EQ(p.Heights()[0], "10");
    EXPECT_EQ(p.repaints, 1);
  }
  // A cancelled switch to metres keeps feet.
  MetricProject p;
  p.Choose(Qt::Key_Down, IDCANCEL);
  EXPECT_DOUBLE_EQ(p.doc.m_dUnitFactor, 0.3048);
  EXPECT_TRUE(p.panes.ranges.empty());
}

TEST(SelectMetric, DegreeProjectsMeasureTheirAreaOnTheSphere) {
  MetricProject p;
  p.doc.m_bProjected = FALSE;
  p.doc.m_bProcessed = FALSE;
  p.doc.m_bDataLoaded = TRUE;
  p.doc.m_DataOrigin = CDataGeo(0, 10);
  p.doc.m_DataExtent = CDataGeo(0.5, 1.0);  // degrees of latitude, longitude
  p.Choose(Qt::Key_Down);
  // 6378137 × 3.14159265 / 180 ≈ 111319.49 m per degree. The 1.0° of longitude gives an X step of
  // about 2226.39, and the 0.5° of latitude half of that.
  const double metresPerDegree = 6378137 * 3.14159265 / 180;
  EXPECT_NEAR(p.doc.m_dGridResX, metresPerDegree / 50, 1e-6);
  EXPECT_NEAR(p.doc.m_dGridResY, 0.5 * metresPerDegree / 50, 1e-6);
  // Without data nothing is rescaled, but for the site records set aside
  // for a reload of the survey: they are read in the new unit then.
  MetricProject idle;
  idle.doc.m_bProcessed = FALSE;
  CPlenvarDoc::TypedChannel aside;
  aside.site.m_strAntennaHeight = "10";
  // Two channel records are set aside under 2412. Only the set-aside heights are converted: "10"
  // becomes " 3.05", the empty one stays empty, and the project's own sites keep "10".
  idle.doc.m_SiteRecordsAside[2412] = {aside, CPlenvarDoc::TypedChannel()};
  idle.Choose(Qt::Key_Down);
  EXPECT_DOUBLE_EQ(idle.doc.m_dUnitFactor, 1.0);
  EXPECT_TRUE(idle.panes.ranges.empty());
  EXPECT_EQ(idle.Heights()[0], "10");
  EXPECT_EQ(idle.doc.m_SiteRecordsAside[2412][0].site.m_strAntennaHeight, " 3.05");
  EXPECT_EQ(idle.doc.m_SiteRecordsAside[2412][1].site.m_strAntennaHeight, "");
}

TEST(DocumentCommands, UpdateHandlersFollowTheState) {
  struct State {
    BOOL tableView, processed;
    bool worker;
    bool saveGraph, selectMetric, loadMap;
  };
  // Columns are table view, processed, worker running, then the expected enabling of save graph,
  // select metric and load map. The new-document command stays enabled in every state.
  const State states[] = {
      {FALSE, FALSE, false, false, true, true},
      {FALSE, TRUE, false, true, true, true},
      {TRUE, TRUE, false, false, false, true},
      {TRUE, FALSE, false, false, false, true},
      // A new map would change the transform under a running load.
      {FALSE, TRUE, true, true, true, false},
  };
  for (const State& s : states) {
    SCOPED_TRACE(testing::Message() << s.tableView << s.processed << s.worker);
    CPlenvarDoc doc;
    doc.m_bTableView = s.tableView;
    doc.m_bProcessed = s.processed;
    if (s.worker) {
      ASSERT_TRUE(doc.TryBeginWorker());
    }
    auto enabled = [&](UINT id) {
      CCmdUI ui(id);
      doc.RouteUpdate(ui);
      return ui.m_bEnabled;
    };
    EXPECT_EQ(enabled(ID_SAVE_GRAPH_IMAGE), s.saveGraph);
    EXPECT_EQ(enabled(ID_SELECT_METRIC), s.selectMetric);
    EXPECT_EQ(enabled(ID_LOAD_MAP), s.loadMap);
    EXPECT_TRUE(enabled(ID_FILE_NEW));
    if (s.worker) doc.EndWorker();
  }
}

}  // namespace
