// The map/graph view: the right-hand pane of the main frame. It keeps only
// display state; everything it shows belongs to the document.
#pragma once

#include "platform/view.h"
#include "platform/wintypes.h"

class CPlenvarDoc;

class CPlenvarView : public CView {
 public:
  CPlenvarView();
  ~CPlenvarView() override;

  CPlenvarDoc* GetDocument() const;

  void OnInitialUpdate() override;

  // Viewport: the visible part of the world rectangle, in fractions of its
  // width and height; a new view shows the whole rectangle.
  double m_dViewHeight = 1;
  double m_dViewWidth = 1;
  double m_dViewY0 = 0;
  double m_dViewX0 = 0;
  double m_dViewX1 = 1;
  double m_dViewY1 = 1;
  int32_t m_nVScrollPos = 0;
  int32_t m_nHScrollPos = 0;
  int32_t m_nHitBs = -1;

  BOOL m_bInfoWindow = FALSE;
  BOOL m_bShowMap = FALSE;
  BOOL m_bShowCompass = FALSE;
  // Mouse tools; at most one is on.
  BOOL m_bMoveBsMode = FALSE;
  BOOL m_bZoomOutMode = FALSE;
  BOOL m_bZoomInMode = FALSE;
  BOOL m_bSelectMode = FALSE;
  BOOL m_bRulerMode = FALSE;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }

  void OnDraw(CDC* dc) override;
};
