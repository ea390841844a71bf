/*
 * Ties a view to at most one document through a change callback whose id the destructor hands
 * back. Commands go to the view's own map, then to the document's. The enclosing frame is found by
 * walking the Qt parent chain.
 */
#include "platform/view.h"

#include "platform/document.h"
#include "platform/frame.h"

CView::CView(QWidget* parent) : CWnd(parent) {}

CView::~CView() {
  // Unregistering with the id from AddViewUpdate stops the document calling OnDocumentChanged on a
  // dead view.
  if (m_pDocument != nullptr) m_pDocument->RemoveViewUpdate(m_nUpdateId);
  if (CFrameWnd* frame = GetParentFrame()) frame->ViewDestroyed(this);
}

void CView::AttachDocument(CDocument* document) {
  if (m_pDocument != nullptr || document == nullptr) return;
  m_pDocument = document;
  m_nUpdateId = document->AddViewUpdate([this] { OnDocumentChanged(); });
}

bool CView::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) {
  if (CCmdTarget::OnCmdMsg(id, code, ui)) return true;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(id, code, ui);
}

CFrameWnd* CView::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
  return nullptr;
}
