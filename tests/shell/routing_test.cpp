#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include "analyzer/shell/tableview.h"
#include "tests/shell/shellfixture.h"

namespace {

// A command that no real pane handles yet, so the tests own it.
constexpr UINT kShared = 32899;

// A map view that handles Zoom in and the shared command and counts.
class CountingMapView : public CPlenvarView {
 public:
  void OnZoomIn() { ++zoomIns; }
  void OnShared() { ++shared; }
  void OnInitialUpdate() override {
    ++initialUpdates;
    CPlenvarView::OnInitialUpdate();
  }
  int zoomIns = 0;
  int shared = 0;
  int initialUpdates = 0;
  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry entries[];
};
const CmdEntry CountingMapView::entries[] = {
    CommandEntry<&CountingMapView::OnZoomIn>(ID_ZOOM_IN),
    CommandEntry<&CountingMapView::OnShared>(kShared),
};
const CmdMap CountingMapView::messageMap{&CPlenvarView::messageMap, entries};

// A document that handles the shared command too, and checks it.
class CountingDoc : public CPlenvarDoc {
 public:
  void OnShared() { ++shared; }
  void OnUpdateShared(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(1);
  }
  int shared = 0;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry entries[];
  static const CmdMap messageMap;
};
const CmdEntry CountingDoc::entries[] = {
    CommandEntry<&CountingDoc::OnShared>(kShared),
    UpdateUIEntry<&CountingDoc::OnUpdateShared>(kShared),
};
const CmdMap CountingDoc::messageMap{nullptr, entries};

class RoutingTest : public FrameTest {
 protected:
  void SetUp() override {
    auto doc = std::make_unique<CountingDoc>();
    m_countingDoc = doc.get();
    m_doc = std::move(doc);
    FrameTest::SetUp();
  }
  CountingMapView* MapView() {
    return dynamic_cast<CountingMapView*>(m_frame->m_wndSplitter.GetPane(0, 1));
  }
  CountingDoc* m_countingDoc = nullptr;
};

}  // namespace

TEST_F(RoutingTest, MapViewCommandWorksWhileTheControlPanelHasTheFocus) {
  m_frame->SwitchView(RUNTIME_CLASS(CountingMapView));
  ASSERT_NE(MapView(), nullptr);
  m_frame->show();
  m_frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
  m_frame->m_pControlView->setFocusPolicy(Qt::StrongFocus);
  m_frame->m_pControlView->setFocus();
  EXPECT_TRUE(testsupport::WaitFor([&] { return m_frame->GetActiveView() == static_cast<CView*>(m_frame->m_pControlView); }));

  m_countingDoc->m_bDataLoaded = TRUE;  // zooming is offered once there is data
  EXPECT_TRUE(Enabled(ID_ZOOM_IN));
  Trigger(ID_ZOOM_IN);
  EXPECT_EQ(MapView()->zoomIns, 1);

  // F6 moves to the next pane through its accelerator.
  QTest::keyClick(m_frame->m_pControlView, Qt::Key_F6);
  EXPECT_EQ(m_frame->GetActiveView(), static_cast<CView*>(MapView()));

  // The toolbar button is the same action.
  QWidget* button = m_frame->ToolBar()->widgetForAction(Action(ID_ZOOM_IN));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(MapView()->zoomIns, 2);
}

TEST_F(RoutingTest, RightPaneHasTheFirstWordThenTheDocument) {
  m_frame->SwitchView(RUNTIME_CLASS(CountingMapView));
  m_frame->SetActiveView(m_frame->m_pControlView);
  Trigger(kShared);
  EXPECT_EQ(MapView()->shared, 1);
  EXPECT_EQ(m_countingDoc->shared, 0);

  // With the table in pane (0,1) nobody there handles it: the document does.
  m_frame->SwitchView(RUNTIME_CLASS(CTableView));
  Trigger(kShared);
  EXPECT_EQ(m_countingDoc->shared, 1);
  // The document's update handler checks the item.
  m_frame->OnIdleUpdate();
  EXPECT_TRUE(Action(kShared)->isChecked());
}

TEST_F(RoutingTest, CommandsWithoutHandlerAreDisabledAndDoNothing) {
  // No pane, document, frame or application handles Copy.
  EXPECT_FALSE(Enabled(ID_EDIT_COPY));
  EXPECT_FALSE(m_frame->ExecuteCommand(ID_EDIT_COPY));
  // The frame's and the application's own commands are enabled.
  EXPECT_TRUE(Enabled(ID_HTML_HELP));
  EXPECT_TRUE(Enabled(ID_APP_ABOUT));
  EXPECT_TRUE(Enabled(ID_APP_EXIT));
}

TEST_F(RoutingTest, MenuStatesAreRefreshedWhenTheMenuOpens) {
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  QMenu* window = nullptr;
  for (QAction* a : m_frame->menuBar()->actions())
    if (a->text() == "Window") window = a->menu();
  ASSERT_NE(window, nullptr);
  m_frame->OnIdleUpdate();
  EXPECT_FALSE(Action(ID_WINDOW_TABLE)->isEnabled());

  // The state changes behind the menu's back; opening it shows the change
  // before any idle time passes.
  m_doc->m_bProcessed = TRUE;
  window->popup(QPoint(10, 10));
  EXPECT_TRUE(Action(ID_WINDOW_TABLE)->isEnabled());
  EXPECT_FALSE(Action(ID_WINDOW_GRAPH)->isEnabled());
  window->hide();
}

TEST_F(RoutingTest, IdleTimeRefreshesTheToolbar) {
  m_frame->SwitchView(RUNTIME_CLASS(CountingMapView));
  m_frame->OnIdleUpdate();
  m_frame->SwitchView(RUNTIME_CLASS(CTableView));
  // Nothing refreshes by hand: the idle refresh catches up on its own.
  EXPECT_TRUE(testsupport::WaitFor([&] { return !Action(ID_ZOOM_IN)->isEnabled(); }, 2000));
}

TEST_F(RoutingTest, SwitchViewReplacesTheRightPaneAndNeverLeavesADanglingPointer) {
  QPointer<CPlenvarView> first = m_frame->m_pMainView.data();
  ASSERT_NE(first, nullptr);

  m_frame->SwitchView(RUNTIME_CLASS(CountingMapView));
  EXPECT_EQ(first, nullptr) << "the old view is destroyed";
  CountingMapView* second = MapView();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(m_frame->m_pMainView, second);
  EXPECT_EQ(second->GetDocument(), m_doc.get());
  EXPECT_EQ(second->initialUpdates, 1);

  // Already of that class: nothing happens.
  m_frame->SwitchView(RUNTIME_CLASS(CPlenvarView));
  EXPECT_EQ(MapView(), second);

  // A table in pane (0,1): no map view pointer at all.
  m_frame->SwitchView(RUNTIME_CLASS(CTableView));
  EXPECT_EQ(m_frame->m_pMainView, nullptr);
  EXPECT_NE(dynamic_cast<CTableView*>(m_frame->m_wndSplitter.GetPane(0, 1)), nullptr);
  EXPECT_EQ(m_frame->m_wndSplitter.GetPane(0, 0), m_frame->m_pControlView);
}

TEST_F(FrameTest, TableAndGraphWindowsSaveAndRestoreThePanelAndTheFlags) {
  // Neither is offered before the document has been processed.
  EXPECT_FALSE(Enabled(ID_WINDOW_TABLE));
  EXPECT_FALSE(Enabled(ID_WINDOW_GRAPH));

  m_doc->m_bProcessed = TRUE;
  m_doc->m_bCoverageValid = TRUE;
  CControlView* panel = m_frame->m_pControlView;
  panel->m_bViewOptionsOpen = TRUE;
  panel->m_bReliabilityOpen = TRUE;
  QPointer<CPlenvarView> oldMap = m_frame->m_pMainView.data();
  oldMap->m_bShowMap = TRUE;
  oldMap->m_dViewX0 = 0.25;
  ASSERT_TRUE(Enabled(ID_WINDOW_TABLE));
  EXPECT_FALSE(Enabled(ID_WINDOW_GRAPH));

  Trigger(ID_WINDOW_TABLE);
  EXPECT_TRUE(m_frame->m_bTableShown);
  EXPECT_TRUE(m_doc->m_bTableView);
  EXPECT_EQ(oldMap, nullptr);
  EXPECT_EQ(m_frame->m_pMainView, nullptr);
  EXPECT_NE(dynamic_cast<CTableView*>(m_frame->m_wndSplitter.GetPane(0, 1)), nullptr);
  EXPECT_FALSE(m_doc->m_bProcessed);
  EXPECT_FALSE(m_doc->m_bCoverageValid);
  EXPECT_FALSE(panel->m_bViewOptionsOpen);
  EXPECT_FALSE(panel->m_bReliabilityOpen);
  EXPECT_FALSE(Enabled(ID_WINDOW_TABLE));
  EXPECT_TRUE(Enabled(ID_WINDOW_GRAPH));
  // Help and About stay available in the table.
  EXPECT_TRUE(Enabled(ID_HTML_HELP));
  EXPECT_TRUE(Enabled(ID_APP_ABOUT));

  Trigger(ID_WINDOW_GRAPH);
  EXPECT_FALSE(m_frame->m_bTableShown);
  EXPECT_FALSE(m_doc->m_bTableView);
  EXPECT_TRUE(m_doc->m_bProcessed);
  EXPECT_TRUE(m_doc->m_bCoverageValid);
  EXPECT_TRUE(panel->m_bViewOptionsOpen);
  EXPECT_TRUE(panel->m_bReliabilityOpen);
  EXPECT_FALSE(panel->m_bChannelsOpen);
  // A new map view with its defaults: map hidden, the whole area.
  CPlenvarView* map = m_frame->m_pMainView;
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map, m_frame->m_wndSplitter.GetPane(0, 1));
  EXPECT_FALSE(map->m_bShowMap);
  EXPECT_EQ(map->m_dViewX0, 0.0);
  EXPECT_EQ(map->m_dViewX1, 1.0);
  EXPECT_EQ(map->m_dViewY0, 0.0);
  EXPECT_EQ(map->m_dViewY1, 1.0);
  EXPECT_EQ(map->GetDocument(), m_doc.get());
  EXPECT_TRUE(Enabled(ID_WINDOW_TABLE));
  EXPECT_FALSE(Enabled(ID_WINDOW_GRAPH));

  // Once shown after processing, the table stays on offer until a load
  // clears the saved flag.
  m_doc->m_bProcessed = FALSE;
  EXPECT_TRUE(Enabled(ID_WINDOW_TABLE));
  m_frame->m_bSavedDataReady = FALSE;
  EXPECT_FALSE(Enabled(ID_WINDOW_TABLE));
}

TEST_F(RoutingTest, EveryNewMapViewReadsThePanelsContourRange) {
  m_frame->SwitchView(RUNTIME_CLASS(CTableView));
  m_frame->SwitchView(RUNTIME_CLASS(CPlenvarView));
  CPlenvarView* view = m_frame->m_pMainView;
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->m_contourRange);
  m_frame->m_pControlView->m_rngContour.m_nLow = -85;
  m_frame->m_pControlView->m_rngContour.m_nHigh = -60;
  EXPECT_EQ(view->m_contourRange(), std::make_pair(-85, -60));
}
