/*
 * Builds the main window around a one-row, two-column splitter: the control panel sits in the left
 * pane, and the right pane is swapped between the map view and the table view. OnCreate makes the
 * toolbar and status bar and starts the splash with a single-shot timer. OnCreateClient then
 * builds the splitter and both panes, and ShowWhenReady holds the window back until that timer
 * fires OnSplashDone. Commands reach the control panel before the frame's own routing. Switching
 * to the table stashes the document's processed flags and the panel's section states in the
 * m_bSaved fields and clears them, switching back restores them, and both switches, closing and
 * exit are refused while WorkerRunning reports a worker.
 */
#include "analyzer/shell/mainfrm.h"

#include <QCloseEvent>
#include <QDebug>
#include <QStatusBar>
#include <QToolBar>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/shell/controlview.h"
#include "analyzer/shell/tableview.h"
#include "analyzer/view/plenvarview.h"
#include "platform/app.h"
#include "platform/textformat.h"

namespace {

// Indicator IDs handed to CreateStatusBar in this order; SetMousePositionText finds the position
// pane by its ID, not by its place.
const UINT kIndicators[] = {
    ID_SEPARATOR, ID_INDICATOR_POSITION, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL,
};

}  // namespace

// An ID may have both a command and an update handler; ID_APP_EXIT has only the update handler, so
// exit is greyed out while a worker runs.
const CmdEntry CMainFrame::messageEntries[] = {
    CommandEntry<&CMainFrame::OnHtmlHelp>(ID_HTML_HELP),
    CommandEntry<&CMainFrame::OnWindowGraph>(ID_WINDOW_GRAPH),
    CommandEntry<&CMainFrame::OnWindowTable>(ID_WINDOW_TABLE),
    UpdateUIEntry<&CMainFrame::OnUpdateWindowGraph>(ID_WINDOW_GRAPH),
    UpdateUIEntry<&CMainFrame::OnUpdateWindowTable>(ID_WINDOW_TABLE),
    UpdateUIEntry<&CMainFrame::OnUpdateAppExit>(ID_APP_EXIT),
};
// IDs not listed here fall back to the base frame's map, given as the parent.
const CmdMap CMainFrame::messageMap{&CFrameWnd::messageMap, messageEntries};

CMainFrame::CMainFrame() {
  setObjectName("mainframe");
  // Single-shot, so OnSplashDone runs once each time the timer is started.
  m_splashTimer.setSingleShot(true);
  m_splashTimer.setInterval(kSplashMilliseconds);
  QObject::connect(&m_splashTimer, &QTimer::timeout, this, [this] { OnSplashDone(); });
}

CMainFrame::~CMainFrame() {
  // Stopping the timer first keeps OnSplashDone from firing into a frame that is being torn down.
  m_splashTimer.stop();
  // The views go before the frame's own parts, while the frame is whole.
  m_pMainView = nullptr;
  m_wndSplitter.DeleteView(0, 1);
  m_wndSplitter.DeleteView(0, 0);
  m_pControlView = nullptr;
}

int CMainFrame::OnCreate(CCreateContext& context) {
  // Any -1 reports failure to the framework; toolbar or status bar failures are logged and stop
  // creation before the splash is started.
  if (CFrameWnd::OnCreate(context) == -1) return -1;

  HINSTANCE module = AfxGetResourceHandle();
  if (!CreateToolBar(module, IDR_MAINFRAME)) {
    qDebug().noquote() << "Failed to create toolbar\n";
    return -1;
  }
  ToolBar()->setMovable(true);
  ToolBar()->setAllowedAreas(Qt::AllToolBarAreas);

  if (!CreateStatusBar(module, std::vector<UINT>(std::begin(kIndicators), std::end(kIndicators)))) {
    qDebug().noquote() << "Failed to create status bar\n";
    return -1;
  }

  // The splash stays for its time while the event loop runs on: the frame
  // appears when it goes (ShowWhenReady), and nothing waits meanwhile.
  m_splash.Create(this, module, IDB_SPLASH);
  m_splash.Show();
  m_splashTimer.start();
  return 0;
}

bool CMainFrame::OnCreateClient(CCreateContext& context) {
  // One row and two columns: column 0 holds the panel and column 1 the map or table.
  if (!m_wndSplitter.CreateStatic(this, 1, 2)) return false;
  if (!m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CControlView), QSize(kControlPanelWidth, 100),
                                &context) ||
      !m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(CPlenvarView), QSize(100, 100), &context)) {
    // If either view fails, the left pane is removed and the splitter hidden before failure is
    // reported.
    m_wndSplitter.DeleteView(0, 0);
    m_wndSplitter.hide();
    return false;
  }
  m_wndSplitter.setObjectName("splitter");
  setCentralWidget(&m_wndSplitter);
  // This pins the panel at kControlPanelWidth and gives the rest to the view, at least 100. For
  // example, a frame 1000 wide gives {237, 763}, and one 300 wide gives {237, 100}.
  m_wndSplitter.setSizes({kControlPanelWidth, std::max(100, width() - kControlPanelWidth)});
  // Read once here; after this the frame reaches the panel only through this pointer.
  m_pControlView = dynamic_cast<CControlView*>(m_wndSplitter.GetPane(0, 0));
  LinkMapView();
  return true;
}

void CMainFrame::LinkMapView() {
  m_pMainView = dynamic_cast<CPlenvarView*>(m_wndSplitter.GetPane(0, 1));
  // If either pane is not of the expected class, no contour reader is installed.
  if (m_pMainView == nullptr || m_pControlView == nullptr) return;
  // The legend shows the contour range the panel's control is set to; the
  // view library cannot see the panel, so the frame hands it a reader.
  QPointer<CControlView> panel = m_pControlView;
  // The lambda holds a QPointer, so a panel destroyed first makes the reader yield {0, 0} instead
  // of reading a freed widget.
  m_pMainView->m_contourRange = [panel]() -> std::pair<int, int> {
    if (panel == nullptr) return {0, 0};
    return {panel->m_rngContour.m_nLow, panel->m_rngContour.m_nHigh};
  };
}

void CMainFrame::ShowWhenReady() {
  // While the splash timer runs, the request is only remembered and OnSplashDone shows the frame;
  // after the timer has fired, showing is immediate.
  if (m_splashTimer.isActive()) {
    m_bShowPending = true;
    return;
  }
  ShowNow();
}

void CMainFrame::OnSplashDone() {
  // The splash hides whether or not a show is pending, and the flag is cleared before ShowNow so
  // the frame is shown only once.
  m_splash.Hide();
  if (m_bShowPending) {
    m_bShowPending = false;
    ShowNow();
  }
}

void CMainFrame::ShowNow() {
  show();
  activateWindow();
  // The panel holds the focus however the program was started: a project
  // opened at start-up must not hand it to the first edit the panel shows.
  if (m_pControlView != nullptr) m_pControlView->setFocus();
}

bool CMainFrame::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) {
  // The panel gets the first chance at every command and update; only what it leaves unhandled
  // reaches the frame's map and the base routing.
  if (m_pControlView != nullptr && m_pControlView->OnCmdMsg(id, code, ui)) return true;
  return CFrameWnd::OnCmdMsg(id, code, ui);
}

void CMainFrame::SetMousePositionText(const std::string& text) {
  SetPaneText(ID_INDICATOR_POSITION, text);
}

bool CMainFrame::WorkerRunning() const {
  // A missing panel or document counts as no worker running.
  const CPlenvarDoc* doc = m_pControlView != nullptr ? m_pControlView->GetDocument() : nullptr;
  return doc != nullptr && doc->IsAnyWorkerRunning();
}

void CMainFrame::OnUpdateAppExit(CCmdUI* ui) { ui->Enable(!WorkerRunning()); }

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (WorkerRunning()) {
    // ignore() keeps the window open; the base closeEvent runs only when no worker is running.
    event->ignore();
    return;
  }
  CFrameWnd::closeEvent(event);
}

void CMainFrame::UpdateFrameTitle() {
  // While the table is shown, the base class is not asked to rewrite the caption.
  if (!m_bTableShown) CFrameWnd::UpdateFrameTitle();
}

void CMainFrame::UpdateStatusPanes() {
  const CPlenvarDoc* doc = m_pControlView != nullptr ? m_pControlView->GetDocument() : nullptr;
  if (!m_bTableShown || doc == nullptr) return;
  // Example: 120 points and 4 entries in m_ApList read "120 Points, 4 APs".
  SetMousePositionText(platform::FormatText("%d Points, %d APs", static_cast<int>(doc->m_Points.size()),
                                  static_cast<int>(doc->m_ApList.size())));
}

void CMainFrame::SwitchView(const CRuntimeClass* viewClass) {
  CView* old = m_wndSplitter.GetPane(0, 1);
  // Nothing happens for a null class, when pane (0,1) already has that class, or while a worker
  // runs.
  if (viewClass == nullptr || viewClass->IsKindOf(old) || WorkerRunning()) return;
  // Nobody may reach the old view once it starts to go.
  m_pMainView = nullptr;
  // What the old view showed in the position pane is not the new one's.
  SetMousePositionText("");
  // The current widths are saved so the new view opens with the panel where the user left it; a
  // list that is not two entries long is not applied.
  QList<int> widths = m_wndSplitter.sizes();
  m_wndSplitter.DeleteView(0, 1);
  // The panel becomes the active view before the old pane is replaced, so the frame never keeps
  // the deleted view as active.
  SetActiveView(m_pControlView);
  // The nominal 10x10 size is replaced by the saved widths and RecalcLayout below.
  m_wndSplitter.CreateView(0, 1, viewClass, QSize(10, 10), nullptr);
  if (widths.size() == 2) m_wndSplitter.setSizes(widths);
  m_wndSplitter.RecalcLayout();
  // For a table view m_pMainView stays null; a new map view gets the pointer and its contour
  // reader again.
  LinkMapView();
}

void CMainFrame::OnHtmlHelp() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  const std::string path = app->m_pszHelpFilePath;
  CWinApp::OpenHtmlHelp(path);
}

void CMainFrame::OnWindowTable() {
  if (WorkerRunning()) return;
  CPlenvarDoc* doc = m_pControlView->GetDocument();
  // m_bSavedDataReady takes m_bProcessed and m_bSavedProcessed takes m_bCoverageValid, and
  // OnWindowGraph puts them back the same way. The panel is repainted with everything cleared
  // before the right pane is replaced.
  m_bTableShown = TRUE;
  doc->m_bTableView = TRUE;
  m_bSavedDataReady = doc->m_bProcessed;
  m_bSavedProcessed = doc->m_bCoverageValid;
  m_bSavedViewOptionsOpen = m_pControlView->m_bViewOptionsOpen;
  m_bSavedMeasurementOpen = m_pControlView->m_bMeasurementOpen;
  m_bSavedChannelsOpen = m_pControlView->m_bChannelsOpen;
  m_bSavedReliabilityOpen = m_pControlView->m_bReliabilityOpen;
  // Without processed data the panel shows only its background.
  doc->m_bProcessed = FALSE;
  doc->m_bCoverageValid = FALSE;
  m_pControlView->m_bViewOptionsOpen = FALSE;
  m_pControlView->m_bMeasurementOpen = FALSE;
  m_pControlView->m_bChannelsOpen = FALSE;
  m_pControlView->m_bReliabilityOpen = FALSE;
  m_pControlView->UpdateWindow();
  m_pControlView->Invalidate(TRUE);
  m_pControlView->ShowWindow(SW_SHOW);
  SwitchView(RUNTIME_CLASS(CTableView));
  activateWindow();
  setFocus();
}

void CMainFrame::OnWindowGraph() {
  if (WorkerRunning()) return;
  CPlenvarDoc* doc = m_pControlView->GetDocument();
  m_bTableShown = FALSE;
  doc->m_bTableView = FALSE;
  // Restores exactly what OnWindowTable saved, including whether each panel section was open.
  doc->m_bProcessed = m_bSavedDataReady;
  doc->m_bCoverageValid = m_bSavedProcessed;
  m_pControlView->m_bViewOptionsOpen = m_bSavedViewOptionsOpen;
  m_pControlView->m_bMeasurementOpen = m_bSavedMeasurementOpen;
  m_pControlView->m_bChannelsOpen = m_bSavedChannelsOpen;
  m_pControlView->m_bReliabilityOpen = m_bSavedReliabilityOpen;
  m_pControlView->UpdateWindow();
  m_pControlView->Invalidate(TRUE);
  SwitchView(RUNTIME_CLASS(CPlenvarView));
  activateWindow();
  setFocus();
}

void CMainFrame::OnUpdateWindowGraph(CCmdUI* ui) {
  const CPlenvarDoc* doc = m_pControlView != nullptr ? m_pControlView->GetDocument() : nullptr;
  // The check uses the class of pane (0,1) rather than m_bTableShown, so the command follows the
  // pane that is actually there.
  const bool isMap = dynamic_cast<CPlenvarView*>(m_wndSplitter.GetPane(0, 1)) != nullptr;
  // The table view is never a dead end: whatever the document went through
  // meanwhile, the way back to the map stays open.
  ui->Enable(!isMap && (m_bTableShown || m_bSavedDataReady || (doc != nullptr && doc->m_bProcessed)) &&
             !WorkerRunning());
}

void CMainFrame::OnUpdateWindowTable(CCmdUI* ui) {
  const CPlenvarDoc* doc = m_pControlView != nullptr ? m_pControlView->GetDocument() : nullptr;
  const bool isTable = dynamic_cast<CTableView*>(m_wndSplitter.GetPane(0, 1)) != nullptr;
  // The table needs processed data, either saved before a switch or present in the document now,
  // and is never offered while the table is already up.
  ui->Enable(!isTable && (m_bSavedDataReady || (doc != nullptr && doc->m_bProcessed)) &&
            !WorkerRunning());
}
