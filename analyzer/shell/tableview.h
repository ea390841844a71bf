// The table view: pane (0,1) of the main frame while the Window menu's
// "Table Window" is chosen, in place of the map view.
#pragma once

#include "platform/view.h"

class CPlenvarDoc;

class CTableView : public CView {
 public:
  CTableView();
  ~CTableView() override;

  CPlenvarDoc* GetDocument() const;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  void OnDraw(CDC* dc) override;
};
