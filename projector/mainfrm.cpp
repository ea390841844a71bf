/*
 * Builds the main window around the view. The constructor arms a one-shot timer that hides the
 * splash, and OnCreate shows the splash and starts that timer after the toolbar and five status
 * panes exist. OnCreateClient makes the view from the creation context and puts it in a grid with
 * its two scroll bars. The window keeps the view in a guarded pointer and deletes it itself.
 * SetStatusPane and Pane work on the labels that OnCreate stored.
 */
#include "projector/mainfrm.h"

#include <QDebug>
#include <QGridLayout>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

#include "platform/app.h"
#include "projector/resource.h"
#include "projector/tessmarkview.h"

namespace projector {

// ID_HELP goes to OnHelp; the map chains to CFrameWnd's map for every other command.
const CmdEntry CMainFrame::messageEntries[] = {
    CommandEntry<&CMainFrame::OnHelp>(ID_HELP),
};
const CmdMap CMainFrame::messageMap{&CFrameWnd::messageMap, messageEntries};

CMainFrame::CMainFrame() {
  setObjectName("mainframe");
  m_splashTimer.setSingleShot(true);
  m_splashTimer.setInterval(kSplashMilliseconds);
  QObject::connect(&m_splashTimer, &QTimer::timeout, this, [this] { m_splash.Hide(); });
}

CMainFrame::~CMainFrame() {
  // Stopped first so that the timeout cannot hide the splash while the frame is being torn down.
  m_splashTimer.stop();
  // The view goes while the frame is still whole.
  delete m_pView.data();
}

int CMainFrame::OnCreate(CCreateContext& context) {
  if (CFrameWnd::OnCreate(context) == -1) return -1;

  HINSTANCE module = AfxGetResourceHandle();
  // If the toolbar fails, returning -1 makes window creation fail as a whole.
  if (!CreateToolBar(module, IDR_MAINFRAME)) {
    qDebug().noquote() << "Failed to create toolbar";
    return -1;
  }
  ToolBar()->setMovable(true);
  ToolBar()->setAllowedAreas(Qt::AllToolBarAreas);

  // Five plain panes of fixed widths; the view fills panes 1 to 4.
  QStatusBar* bar = statusBar();
  bar->setObjectName("statusbar");
  for (int i = 0; i < kPaneCount; ++i) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(QString("pane%1").arg(i));
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setFixedWidth(kPaneWidths[i]);
    // Pane 0 sits on the left as a normal widget; panes 1 to 4 are permanent widgets on the right,
    // which a temporary status message does not cover.
    if (i == 0) bar->addWidget(pane);
    else bar->addPermanentWidget(pane);
    m_panes[i] = pane;
  }

  // The splash stays for its time while the program runs on.
  m_splash.Create(this, module, IDB_SPLASH);
  m_splash.Show();
  m_splashTimer.start();
  return 0;
}

bool CMainFrame::OnCreateClient(CCreateContext& context) {
  // With no view class there is nothing to build, and that counts as success.
  if (context.m_pNewViewClass == nullptr) return true;
  auto* client = new QWidget(this);
  client->setObjectName("client");
  auto* grid = new QGridLayout(client);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  CView* created = context.m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CTessmarkView*>(created);
  // Any class that is not a CTessmarkView is refused, and what was made so far is deleted, because
  // nothing else owns it yet.
  if (view == nullptr) {
    delete created;
    delete client;
    return false;
  }
  view->AttachDocument(context.m_pCurrentDoc);
  // The 100 by 100 rectangle is only a starting size, because the grid layout resizes the view.
  if (!view->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), client, AFX_IDW_PANE_FIRST)) {
    delete view;
    delete client;
    return false;
  }
  auto* vertical = new QScrollBar(Qt::Vertical, client);
  auto* horizontal = new QScrollBar(Qt::Horizontal, client);
  // The view is at cell (0,0), the vertical bar is to its right and the horizontal bar is below
  // it; cell (1,1) stays empty.
  grid->addWidget(view, 0, 0);
  grid->addWidget(vertical, 0, 1);
  grid->addWidget(horizontal, 1, 0);
  view->SetScrollBars(horizontal, vertical);
  m_pView = view;
  setCentralWidget(client);
  return true;
}

CTessmarkView* CMainFrame::View() const { return m_pView.data(); }

QLabel* CMainFrame::Pane(int index) const {
  return index >= 0 && index < kPaneCount ? m_panes[index] : nullptr;
}

void CMainFrame::SetStatusPane(const std::string& text, int pane) {
  // Pane 0 can never be set here.
  if (pane < 1 || pane > 4) return;
  QLabel* label = m_panes[pane];
  if (label == nullptr) return;
  const QString s = QString::fromStdString(text);
  // The width is the text advance plus both frame edges plus 6: for 40 pixels of text and a
  // 1-pixel frame, 48.
  label->setFixedWidth(label->fontMetrics().horizontalAdvance(s) + 2 * label->frameWidth() + 6);
  label->setText(s);
}

void CMainFrame::OnHelp() {
  // Does nothing when there is no application object.
  if (CWinApp* app = AfxGetApp()) CWinApp::OpenHtmlHelp(app->m_pszHelpFilePath);
}

}  // namespace projector
