#include "analyzer/view/plenvarview.h"

#include "analyzer/document/plenvardoc.h"
#include "platform/dc.h"

// The view's commands join this map as they are built (an entry table
// like the frame's).
const CmdMap CPlenvarView::messageMap{&CCmdTarget::messageMap, {}};

CPlenvarView::CPlenvarView() { setObjectName("mapview"); }

CPlenvarView::~CPlenvarView() = default;

CPlenvarDoc* CPlenvarView::GetDocument() const {
  return dynamic_cast<CPlenvarDoc*>(CView::GetDocument());
}

void CPlenvarView::OnInitialUpdate() { CView::OnInitialUpdate(); }

void CPlenvarView::OnDraw(CDC* dc) {
  CRect rc = GetClientRect();
  dc->FillSolidRect(rc, RGB(255, 255, 255));
}
