// The control panel: the left pane of the main frame, which drives the
// analysis. Every command reaches the right-hand pane through it first.
#pragma once

#include "platform/view.h"
#include "platform/wintypes.h"

class CPlenvarDoc;

class CControlView : public CView {
 public:
  CControlView();
  ~CControlView() override;

  CPlenvarDoc* GetDocument() const;

  // Offers the command to pane (0,1) of the main frame's splitter first
  // (the map or table view, then the document), then to the panel's own
  // map and the document.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;
  void OnInitialUpdate() override;

  // Which sections are open.
  BOOL m_bViewOptionsOpen = FALSE;
  BOOL m_bChannelsOpen = FALSE;
  BOOL m_bMeasurementOpen = FALSE;
  BOOL m_bGraphOpen = FALSE;
  BOOL m_bReliabilityOpen = FALSE;
  // The channel whose base station the panel shows; -1 for none.
  int32_t m_nSelectedAp = -1;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  void OnDraw(CDC* dc) override;
};
