#include "analyzer/shell/controlview.h"

#include "analyzer/document/plenvardoc.h"
#include "analyzer/shell/mainfrm.h"
#include "platform/app.h"
#include "platform/dc.h"

// The panel's commands join this map as they are built.
const CmdMap CControlView::messageMap{&CCmdTarget::messageMap, {}};

CControlView::CControlView() { setObjectName("controlview"); }

CControlView::~CControlView() = default;

CPlenvarDoc* CControlView::GetDocument() const {
  return dynamic_cast<CPlenvarDoc*>(CView::GetDocument());
}

bool CControlView::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) {
  // While the frame is being built it may not be the main window yet, nor
  // have its right-hand pane.
  CWinApp* app = AfxGetApp();
  auto* frame = app != nullptr ? dynamic_cast<CMainFrame*>(app->m_pMainWnd.data()) : nullptr;
  CView* right = frame != nullptr ? frame->m_wndSplitter.GetPane(0, 1) : nullptr;
  if (right != nullptr && right != this && right->OnCmdMsg(id, code, ui)) return true;
  return CView::OnCmdMsg(id, code, ui);
}

void CControlView::OnInitialUpdate() { CView::OnInitialUpdate(); }

void CControlView::OnDraw(CDC* dc) {
  // The panel's background is the face colour of buttons.
  const QColor face = palette().color(QPalette::Button);
  dc->FillSolidRect(GetClientRect(), RGB(face.red(), face.green(), face.blue()));
}
