/*
 * Builds and runs the program's main window. LoadFrame reads the title, icon, menu and
 * accelerators from the resource module, places the window and creates the client view through
 * OnCreate and OnCreateClient. Each command id has one QAction, made on first use by Action;
 * triggering it goes through ExecuteCommand, which asks the update handlers first and then offers
 * the command to the active view, the frame's own map and the application. Enabled and checked
 * states are refreshed by OnIdleUpdate, which runs every 250 ms and also soon after input or
 * activation changes. Menus refresh their own items as they open, and the recent-file placeholder
 * stands in for the list's entries.
 */
#include "platform/frame.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "platform/app.h"
#include "platform/commandids.h"
#include "platform/document.h"
#include "platform/file.h"

namespace {

// "Prompt\nTooltip": the first line goes to the status bar, the second is
// the tooltip; a prompt without a tooltip serves as both.
std::pair<QString, QString> SplitPrompt(const std::string& text) {
  const QString s = QString::fromStdString(text);
  // "Open a file\nOpen" gives {"Open a file", "Open"}; "Save" with no newline gives {"Save",
  // "Save"}.
  const qsizetype nl = s.indexOf('\n');
  if (nl < 0) return {s, s};
  return {s.left(nl), s.mid(nl + 1)};
}

}  // namespace

// The toolbar and status-bar ids share one toggle and one check-state handler, and the next and
// previous pane ids share OnNextPane, which tells them apart by id.
const CmdEntry CFrameWnd::messageEntries[] = {
    CommandRangeEntry<&CFrameWnd::OnBarCheck>(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR),
    UpdateUIRangeEntry<&CFrameWnd::OnUpdateControlBarMenu>(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR),
    CommandRangeEntry<&CFrameWnd::OnNextPane>(ID_NEXT_PANE, ID_PREV_PANE),
};
// Ids not found here are looked up in CCmdTarget's map.
const CmdMap CFrameWnd::messageMap{&CCmdTarget::messageMap, messageEntries};

CFrameWnd::CFrameWnd() {
  // Closing the window deletes the frame, so the destructor's clean-up runs on close.
  setAttribute(Qt::WA_DeleteOnClose);
  // Idle refresh: soon after every user action, and now and then for state
  // that changes behind the user's back (a worker finishing).
  m_idleTimer.setInterval(250);
  QObject::connect(&m_idleTimer, &QTimer::timeout, this, [this] { OnIdleUpdate(); });
  m_idleTimer.start();
  // The filter is installed on the application, so it sees input to every widget in the program,
  // not only this frame's.
  qApp->installEventFilter(this);
  // Walks up from the newly focused widget to the nearest CView; only a view of this frame becomes
  // active, and the search stops at the first view, so focus in another frame's view leaves this
  // one unchanged.
  m_focusConnection = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    for (QWidget* w = now; w != nullptr; w = w->parentWidget()) {
      if (auto* view = dynamic_cast<CView*>(w)) {
        if (view->GetParentFrame() == this) SetActiveView(view);
        return;
      }
    }
  });
}

CFrameWnd::~CFrameWnd() {
  // Children still go after this; their focus changes must not reach a
  // frame that is half gone.
  QObject::disconnect(m_focusConnection);
  qApp->removeEventFilter(this);
  m_idleTimer.stop();
  CWinApp* app = AfxGetApp();
  // Clears the application's main-window pointer so that it does not point at a deleted frame.
  if (app != nullptr && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

bool CFrameWnd::LoadFrame(UINT id, CDocument* document, const CRuntimeClass* viewClass) {
  m_nIDResource = id;
  m_pDocument = document;
  HINSTANCE module = AfxGetResourceHandle();
  if (module != nullptr) {
    const std::string docString = module->String(id);
    // The title is the resource string up to its first newline; a string without one is taken
    // whole, because find returns npos.
    m_strTitle = docString.substr(0, docString.find('\n'));
    QIcon icon = module->Icon(id);
    if (!icon.isNull()) setWindowIcon(icon);
    if (const auto* menu = module->Menu(id)) BuildMenu(module, *menu);
    if (const auto* accels = module->Accelerators(id)) {
      for (const platform::Accelerator& a : *accels) {
        // Accelerator keys are appended to the action's shortcuts, so several accelerators for one
        // id all trigger the same command.
        QAction* action = Action(a.id);
        QList<QKeySequence> keys = action->shortcuts();
        keys.append(QKeySequence(QString::fromStdString(a.key)));
        action->setShortcuts(keys);
      }
    }
  }
  // With no resource title, the application's name serves as the title, or an empty title if there
  // is no application.
  if (m_strTitle.empty()) m_strTitle = AfxGetApp() ? AfxGetApp()->AppName() : std::string();
  // A default place for the window: most of the screen, centred.
  QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1280, 800);
  // On a 1920x1080 available area this gives min(1280, 1728) by min(860, 972), so 1280x860, which
  // is then centred on that area.
  QSize size(std::min(1280, avail.width() * 9 / 10), std::min(860, avail.height() * 9 / 10));
  resize(size);
  move(avail.center() - QPoint(size.width() / 2, size.height() / 2));

  CCreateContext context{document, viewClass};
  // A -1 from OnCreate makes LoadFrame fail before the caption is set.
  if (OnCreate(context) == -1) return false;
  UpdateFrameTitle();
  return true;
}

void CFrameWnd::InitialUpdateFrame() {
  std::vector<CView*> views = Views();
  // Every view gets its initial update before one is made active. The first view in child order
  // becomes active only if focus has not already chosen one.
  for (CView* v : views) v->OnInitialUpdate();
  if (m_pActiveView == nullptr && !views.empty()) SetActiveView(views.front());
  // Runs at once, so the actions, caption and panes are right before the frame is first shown.
  OnIdleUpdate();
}

void CFrameWnd::LayOutBeforeShow() {
  ensurePolished();
  if (QLayout* own = layout()) own->activate();
  // Outer widgets first: each layout or splitter places its children in
  // the size its own parent has just given it.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (QLayout* inner = w->layout()) inner->activate();
    if (auto* splitter = qobject_cast<QSplitter*>(w)) splitter->refresh();
  }
}

int CFrameWnd::OnCreate(CCreateContext& context) { return OnCreateClient(context) ? 0 : -1; }

bool CFrameWnd::OnCreateClient(CCreateContext& context) {
  // With no view class the client area stays empty and creation still succeeds.
  if (context.m_pNewViewClass == nullptr) return true;
  CView* view = context.m_pNewViewClass->CreateObject();
  if (view == nullptr) return false;
  view->AttachDocument(context.m_pCurrentDoc);
  if (!view->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), this, AFX_IDW_PANE_FIRST)) {
    // The view is deleted here because a failed Create leaves it with no parent to own it.
    delete view;
    return false;
  }
  // The main window takes ownership of the view as its central widget.
  setCentralWidget(view);
  return true;
}

std::vector<CView*> CFrameWnd::Views() const {
  // findChildren searches all descendants, so views inside splitters or other containers are found
  // too.
  std::vector<CView*> views;
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* v = dynamic_cast<CView*>(w)) views.push_back(v);
  return views;
}

// m_pActiveView is a QPointer, so it also becomes null by itself when the view is deleted.
void CFrameWnd::SetActiveView(CView* view) { m_pActiveView = view; }

void CFrameWnd::ViewDestroyed(CView* view) {
  if (m_pActiveView == view) m_pActiveView = nullptr;
}

CDocument* CFrameWnd::GetActiveDocument() const {
  // The active view's document wins; the frame's own document serves when there is no view or the
  // view has none.
  if (m_pActiveView != nullptr && m_pActiveView->GetDocument() != nullptr)
    return m_pActiveView->GetDocument();
  return m_pDocument;
}

QAction* CFrameWnd::Action(UINT id) {
  auto it = m_actions.find(id);
  if (it != m_actions.end()) return it->second;
  auto* action = new QAction(this);
  // The id is stored in the action so that UpdateAction can route the update for it later.
  action->setData(id);
  // The window owns the action so that its shortcut works whether or not
  // the command is on a menu.
  addAction(action);
  QObject::connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
  m_actions[id] = action;
  return action;
}

bool CFrameWnd::ExecuteCommand(UINT id) {
  CCmdUI ui(id);
  // The update handlers decide first, so a command that is disabled at this moment is not run and
  // false is returned.
  RouteUpdate(ui);
  bool handled = false;
  if (ui.m_bEnabled) handled = OnCmdMsg(id, CmdCode::Command, nullptr);
  // The frame may have been closed by the command (Exit).
  RequestIdleUpdate();
  return handled;
}

bool CFrameWnd::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) {
  // The first handler along the route wins: the active view's route, then the frame's own map,
  // then the application's.
  if (m_pActiveView != nullptr && m_pActiveView->OnCmdMsg(id, code, ui)) return true;
  if (CCmdTarget::OnCmdMsg(id, code, ui)) return true;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, code, ui);
}

void CFrameWnd::UpdateAction(QAction* action) {
  // The recent-file entry stands for the list: greyed while it is empty,
  // whatever the command's handler would say.
  if (action == m_pRecentPlaceholder) {
    CWinApp* app = AfxGetApp();
    const platform::CRecentFileList* list = app != nullptr ? app->RecentFileList() : nullptr;
    action->setEnabled(list != nullptr && !list->Entries().empty());
    return;
  }
  // The command id comes from the action's data, set in Action.
  const UINT id = action->data().toUInt();
  CCmdUI ui(id);
  RouteUpdate(ui);
  action->setEnabled(ui.m_bEnabled);
  // Only a handler that called SetCheck makes the action checkable; if no handler checks it this
  // time, a checkable action is unchecked but stays checkable.
  if (ui.m_bCheckChanged) {
    action->setCheckable(true);
    action->setChecked(ui.m_nCheck != 0);
  } else if (action->isCheckable()) {
    action->setChecked(false);
  }
}

void CFrameWnd::OnIdleUpdate() {
  // The flag is cleared first, so a request made during this update schedules another one.
  m_bIdlePending = false;
  for (auto& [id, action] : m_actions) UpdateAction(action);
  UpdateFrameTitle();
  UpdateStatusPanes();
}

void CFrameWnd::RequestIdleUpdate() {
  if (m_bIdlePending) return;
  m_bIdlePending = true;
  // A zero-delay single shot runs once control returns to the event loop, and it is dropped if the
  // frame has been deleted by then; several input events in a row therefore cause one update.
  QTimer::singleShot(0, this, [this] { OnIdleUpdate(); });
}

bool CFrameWnd::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
      RequestIdleUpdate();
      break;
    default:
      break;
  }
  (void)watched;
  // Returning false lets every event reach its target; the filter only watches.
  return false;
}

void CFrameWnd::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) RequestIdleUpdate();
  QMainWindow::changeEvent(event);
}

void CFrameWnd::UpdateFrameTitle() {
  QString title = QString::fromStdString(m_strTitle);
  if (CDocument* doc = GetActiveDocument()) {
    std::string name = doc->GetTitle();
    // A document "Report" in a program titled "Analyzer" gives the caption "Report - Analyzer"; an
    // empty document title gives "Untitled - Analyzer".
    if (name.empty()) name = "Untitled";
    // A title is often a file's name, whose bytes need not be UTF-8.
    title = platform::ReadableText(name) + " - " + title;
  }
  // The caption is set only when it changes, so the 250 ms refresh does not reset an unchanged
  // one.
  if (windowTitle() != title) setWindowTitle(title);
}

void CFrameWnd::BuildMenu(HINSTANCE module, const std::vector<platform::MenuItem>& popups) {
  // This default is kept unless the menu has an ID_FILE_MRU_FILE1 item, whose own text then
  // replaces it.
  m_strRecentEmpty = "Recent File";
  (void)module;
  for (const platform::MenuItem& popup : popups) {
    QMenu* menu = menuBar()->addMenu(QString::fromStdString(popup.text));
    FillMenu(menu, popup.items);
  }
}

void CFrameWnd::FillMenu(QMenu* menu, const std::vector<platform::MenuItem>& items) {
  // Each menu and submenu connects its own aboutToShow, so opening any of them refreshes exactly
  // the items it holds.
  QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
  for (const platform::MenuItem& item : items) {
    if (item.separator) {
      menu->addSeparator();
    } else if (item.IsPopup()) {
      FillMenu(menu->addMenu(QString::fromStdString(item.text)), item.items);
    } else {
      QAction* action = Action(item.id);
      action->setText(QString::fromStdString(item.text));
      menu->addAction(action);
      if (item.id == ID_FILE_MRU_FILE1) {
        m_pRecentPlaceholder = action;
        // The placeholder's resource text is kept as the text shown while the recent list is
        // empty.
        m_strRecentEmpty = action->text();
      }
    }
  }
  // The status-bar prompt of each item.
  if (HINSTANCE module = AfxGetResourceHandle()) {
    // Separators and submenu entries are skipped; other items get the first line of their
    // command's string as a status tip.
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->menu() == nullptr && module->HasString(a->data().toUInt()))
        a->setStatusTip(SplitPrompt(module->String(a->data().toUInt())).first);
  }
}

void CFrameWnd::UpdateMenu(QMenu* menu) {
  // The recent entries are rebuilt before the other items are refreshed. The placeholder and the
  // added recent entries are then skipped, because their state comes from the recent-file list.
  if (m_pRecentPlaceholder != nullptr && menu->actions().contains(m_pRecentPlaceholder))
    UpdateRecentFiles(menu);
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || a->menu() != nullptr) continue;
    if (a == m_pRecentPlaceholder ||
        std::find(m_recentExtra.begin(), m_recentExtra.end(), a) != m_recentExtra.end())
      continue;
    UpdateAction(a);
  }
}

void CFrameWnd::UpdateRecentFiles(QMenu* menu) {
  CWinApp* app = AfxGetApp();
  platform::CRecentFileList* list = app != nullptr ? app->RecentFileList() : nullptr;
  if (list == nullptr) {
    // With no list, the placeholder shows its empty-list text and stays disabled.
    m_pRecentPlaceholder->setText(m_strRecentEmpty);
    m_pRecentPlaceholder->setEnabled(false);
    return;
  }
  list->UpdateMenu(menu, m_pRecentPlaceholder, m_strRecentEmpty, m_recentExtra);
  for (QAction* a : m_recentExtra) {
    const UINT id = a->data().toUInt();
    // Each added recent entry runs the command id stored in its data through ExecuteCommand.
    QObject::connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
  }
}

bool CFrameWnd::CreateToolBar(HINSTANCE module, UINT id) {
  const platform::ToolBarResource* bar = module != nullptr ? module->ToolBar(id) : nullptr;
  if (bar == nullptr) return false;
  m_pToolBar = new QToolBar(this);
  m_pToolBar->setObjectName("toolbar");
  m_pToolBar->setIconSize(QSize(bar->buttonWidth, bar->buttonHeight));
  for (UINT cmd : bar->buttons) {
    if (cmd == ID_SEPARATOR) {
      m_pToolBar->addSeparator();
      continue;
    }
    // Toolbar buttons reuse the menu's action for the same id, so a button and its menu item share
    // state and handler.
    QAction* action = Action(cmd);
    action->setIcon(module->ToolBarButton(id, cmd));
    auto [prompt, tip] = SplitPrompt(module->String(cmd));
    action->setStatusTip(prompt);
    action->setToolTip(tip);
    m_pToolBar->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, m_pToolBar);
  return true;
}

bool CFrameWnd::CreateStatusBar(HINSTANCE module, const std::vector<UINT>& indicators) {
  if (module == nullptr) return false;
  QStatusBar* bar = statusBar();
  bar->setObjectName("statusbar");
  for (UINT id : indicators) {
    auto* pane = new QLabel(bar);
    if (id == ID_SEPARATOR) {
      // The ID_SEPARATOR pane is the message pane: it stretches over the free width and starts
      // with the idle-message string.
      m_strIdleMessage = QString::fromStdString(module->String(AFX_IDS_IDLEMESSAGE));
      pane->setText(m_strIdleMessage);
      m_pMessagePane = pane;
      bar->addWidget(pane, 1);
    } else {
      // An indicator pane is as wide as its string; the lock-key panes stay
      // blank, as the keyboard's lock state cannot be read here.
      const QString text = QString::fromStdString(module->String(id));
      // One indicator without a string makes the whole status bar fail, leaving the panes added so
      // far in place.
      if (text.isEmpty()) return false;
      pane->setFrameShape(QFrame::Panel);
      pane->setFrameShadow(QFrame::Sunken);
      const bool lockKey = id == ID_INDICATOR_CAPS || id == ID_INDICATOR_NUM || id == ID_INDICATOR_SCRL;
      pane->setText(lockKey ? QString() : text);
      // The width is measured from the indicator's string even for the blank lock-key panes, so
      // every pane keeps the width its string needs.
      pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(text) + 2 * pane->frameWidth() + 4);
      bar->addPermanentWidget(pane);
    }
    m_statusPanes[id] = pane;
  }
  return true;
}

void CFrameWnd::SetPaneText(UINT id, const std::string& text) {
  QLabel* pane = StatusPane(id);
  if (pane == nullptr) return;
  const QString s = QString::fromStdString(text);
  // An unchanged text returns early, with no resize and no repaint.
  if (pane->text() == s) return;
  pane->setText(s);
  // The label's own hint counts its frame, margins and indent, which the
  // bare text advance leaves out.
  pane->setFixedWidth(s.isEmpty() ? 0
                                  : std::max(pane->sizeHint().width(),
                                             pane->fontMetrics().horizontalAdvance(s) +
                                                 2 * pane->frameWidth() + 4));
  // repaint paints at once rather than at the next pass of the event loop.
  pane->repaint();
}

QLabel* CFrameWnd::StatusPane(UINT id) const {
  auto it = m_statusPanes.find(id);
  return it == m_statusPanes.end() ? nullptr : it->second;
}

void CFrameWnd::SetMessageText(const QString& text) {
  // An empty text brings back the idle message read when the status bar was created.
  if (m_pMessagePane != nullptr) m_pMessagePane->setText(text.isEmpty() ? m_strIdleMessage : text);
}

void CFrameWnd::OnBarCheck(UINT id) {
  // Every id other than ID_VIEW_TOOLBAR maps to the status bar. With no toolbar created the
  // pointer is null and nothing toggles.
  QWidget* bar = id == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(m_pToolBar) : statusBar();
  // Toggles: a hidden bar is shown and a shown bar is hidden.
  if (bar != nullptr) bar->setVisible(bar->isHidden());
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* ui) {
  QWidget* bar = ui->m_nID == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(m_pToolBar) : statusBar();
  // The menu item is disabled when the bar does not exist, and checked only while the bar is
  // shown.
  ui->Enable(bar != nullptr);
  ui->SetCheck(bar != nullptr && !bar->isHidden());
}

void CFrameWnd::OnNextPane(UINT id) {
  std::vector<CView*> views = Views();
  if (views.empty()) return;
  auto it = std::find(views.begin(), views.end(), m_pActiveView.data());
  size_t i = it == views.end() ? 0 : static_cast<size_t>(it - views.begin());
  // With three views and the active one at index 0, next gives (0+1)%3 = 1 and previous gives
  // (0+3-1)%3 = 2; adding views.size() keeps the unsigned index from wrapping below zero.
  i = id == ID_NEXT_PANE ? (i + 1) % views.size() : (i + views.size() - 1) % views.size();
  SetActiveView(views[i]);
  views[i]->setFocus();
}
