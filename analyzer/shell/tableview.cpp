#include "analyzer/shell/tableview.h"

#include "analyzer/document/plenvardoc.h"
#include "platform/dc.h"

const CmdMap CTableView::messageMap{&CCmdTarget::messageMap, {}};

CTableView::CTableView() { setObjectName("tableview"); }

CTableView::~CTableView() = default;

CPlenvarDoc* CTableView::GetDocument() const {
  return dynamic_cast<CPlenvarDoc*>(CView::GetDocument());
}

void CTableView::OnDraw(CDC* dc) { dc->FillSolidRect(GetClientRect(), RGB(255, 255, 255)); }
