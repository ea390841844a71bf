// Larkmoor Analyzer's main window: menu, toolbar, status bar, the start-up
// splash, and a splitter with the control panel on the left and the map or
// table view on the right. Every other part finds the two panes here.
#pragma once

#include <QPointer>
#include <QTimer>

#include <string>

#include "analyzer/controls/splashwnd.h"
#include "platform/frame.h"
#include "platform/splitterwnd.h"

class CControlView;
class CPlenvarView;

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Puts text into the mouse-position pane and makes the pane as wide as
  // the text (an empty text leaves no pane width).
  void SetMousePositionText(const std::string& text);
  // While the table is shown, the position pane counts the document's
  // points and channels as they are now.
  void UpdateStatusPanes() override;
  // Replaces pane (0,1) by a new view of the class unless it already is one.
  void SwitchView(const CRuntimeClass* viewClass);

  // Shows the frame: at once, or when the splash window goes.
  void ShowWhenReady();
  bool SplashActive() const { return m_splashTimer.isActive(); }
  QTimer& SplashTimer() { return m_splashTimer; }

  void OnHtmlHelp();
  void OnWindowGraph();
  void OnWindowTable();
  void OnUpdateWindowGraph(CCmdUI* ui);
  void OnUpdateWindowTable(CCmdUI* ui);

  // The control panel first, then the framework's order.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;

  // A worker (load, processing, coverage, report) holds pointers into the
  // panes and their progress dialogs: while one runs, no command may
  // replace or destroy them.
  bool WorkerRunning() const;
  void OnUpdateAppExit(CCmdUI* ui);

  static constexpr int kControlPanelWidth = 237;
  static constexpr int kSplashMilliseconds = 4000;

  CSplitterWnd m_wndSplitter;
  BOOL m_bTableShown = FALSE;
  BOOL m_bSavedDataReady = FALSE;
  BOOL m_bSavedProcessed = FALSE;
  BOOL m_bSavedMeasurementOpen = FALSE;
  BOOL m_bSavedChannelsOpen = FALSE;
  BOOL m_bSavedReliabilityOpen = FALSE;
  BOOL m_bSavedViewOptionsOpen = FALSE;
  SPLASH m_splash;
  // Pane (0,0); set once.
  CControlView* m_pControlView = nullptr;
  // Pane (0,1) while it is the map view; null while the table is shown
  // (and it can never be left dangling: the pointer clears itself when the
  // view goes).
  QPointer<CPlenvarView> m_pMainView;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];

  int OnCreate(CCreateContext& context) override;
  bool OnCreateClient(CCreateContext& context) override;
  // Closing while a worker runs is refused: the workers' windows go with
  // the frame.
  void closeEvent(QCloseEvent* event) override;
  // The table view's caption stays while the table is shown.
  void UpdateFrameTitle() override;

 private:
  // Points m_pMainView at pane (0,1) and gives a map view what it reads
  // from the control panel.
  void LinkMapView();
  void OnSplashDone();
  // Shows the frame, activated, with the focus in the control panel.
  void ShowNow();

  QTimer m_splashTimer;
  bool m_bShowPending = false;
};
