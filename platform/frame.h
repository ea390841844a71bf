// A program's top-level frame: menu, accelerators, toolbar and status bar
// built from resources, and the place where commands enter the route.
//
// Every menu item, toolbar button and accelerator is one QAction per command
// id. Triggering it offers the command along the frame's route (OnCmdMsg):
// the active view (then its document), the frame, the application. The
// enabled and checked states come from update handlers along the same
// route, refreshed when a menu opens and when the program falls idle.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include "platform/cmdtarget.h"
#include "platform/resources.h"
#include "platform/view.h"

class CDocument;
class QToolBar;

class CFrameWnd : public QMainWindow, public CCmdTarget {
 public:
  CFrameWnd();
  ~CFrameWnd() override;
  CFrameWnd(const CFrameWnd&) = delete;
  CFrameWnd& operator=(const CFrameWnd&) = delete;

  // Builds the frame for a document from resource id: title, icon, menu and
  // accelerators, then OnCreate. False when creation fails; the frame is
  // then unusable and should be destroyed.
  bool LoadFrame(UINT id, CDocument* document, const CRuntimeClass* viewClass = nullptr);
  // Sends every view its initial update and makes the first view active.
  void InitialUpdateFrame();
  // Gives the panes of a frame not yet shown the sizes they will be shown
  // at, so that what is fitted to a view before the first show fits.
  void LayOutBeforeShow();

  // The single action of a command id, made on first use.
  QAction* Action(UINT id);
  bool HasAction(UINT id) const { return m_actions.count(id) != 0; }
  // Offers a command along the route as a menu choice would; ignored when
  // the command is disabled at that moment.
  bool ExecuteCommand(UINT id);
  // Refreshes one action / every action from the update handlers.
  void UpdateAction(QAction* action);
  void OnIdleUpdate();

  CView* GetActiveView() const { return m_pActiveView; }
  void SetActiveView(CView* view);
  CDocument* GetActiveDocument() const;
  UINT GetResourceId() const { return m_nIDResource; }

  QToolBar* ToolBar() const { return m_pToolBar; }
  // The status-bar pane of an indicator id (ID_SEPARATOR: the message pane).
  QLabel* StatusPane(UINT id) const;
  // Shows text in the message pane; empty restores the idle text.
  void SetMessageText(const QString& text);
  // Puts text into the indicator pane id and makes the pane as wide as
  // the text needs (no width for an empty text).
  void SetPaneText(UINT id, const std::string& text);

  // The active view's and the frame's own maps, then the application's.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;

  // Called by a view that is being destroyed.
  void ViewDestroyed(CView* view);

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];

  // 0 to go on, -1 to abort creation. The base builds the client area.
  virtual int OnCreate(CCreateContext& context);
  // The base fills the client area with one view of the context's class.
  virtual bool OnCreateClient(CCreateContext& context);

  // Toolbar of resource id with its buttons, icons, prompts and tooltips.
  bool CreateToolBar(HINSTANCE module, UINT id);
  // Status bar with the given panes; texts and widths from the strings.
  bool CreateStatusBar(HINSTANCE module, const std::vector<UINT>& indicators);

  void OnBarCheck(UINT id);
  void OnUpdateControlBarMenu(CCmdUI* ui);
  void OnNextPane(UINT id);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // "document - program" in the caption, refreshed when idle; a frame
  // whose view sets a caption of its own keeps it by overriding this.
  virtual void UpdateFrameTitle();
  // Status panes that show the document's state, refreshed with the
  // caption so that they follow every change of the document.
  virtual void UpdateStatusPanes() {}

  CDocument* m_pDocument = nullptr;

 public:
  // The program's part of the caption ("Larkmoor Analyzer").
  const std::string& ProgramTitle() const { return m_strTitle; }

 protected:

 private:
  void BuildMenu(HINSTANCE module, const std::vector<platform::MenuItem>& popups);
  void FillMenu(QMenu* menu, const std::vector<platform::MenuItem>& items);
  void UpdateMenu(QMenu* menu);
  void UpdateRecentFiles(QMenu* menu);
  void RequestIdleUpdate();
  std::vector<CView*> Views() const;

  UINT m_nIDResource = 0;
  std::string m_strTitle;
  std::map<UINT, QAction*> m_actions;
  QToolBar* m_pToolBar = nullptr;
  QLabel* m_pMessagePane = nullptr;
  QString m_strIdleMessage;
  std::map<UINT, QLabel*> m_statusPanes;
  QPointer<CView> m_pActiveView;
  QTimer m_idleTimer;
  QMetaObject::Connection m_focusConnection;
  bool m_bIdlePending = false;
  QAction* m_pRecentPlaceholder = nullptr;
  QString m_strRecentEmpty;
  std::vector<QAction*> m_recentExtra;
};
