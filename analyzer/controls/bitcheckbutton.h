// The small icon check box of the control panel: one window showing one of
// three equally sized images cut from a bitmap strip (unchecked, checked,
// disabled look, left to right). Every left click is reported to the parent
// as BN_CLICKED; in click-to-toggle mode the state turns over first, so the
// parent's handler already sees the new state.
#pragma once

#include <memory>

#include "platform/gdi.h"
#include "platform/wnd.h"

// Check-state messages of buttons.
enum : UINT { BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1 };
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };

class CBitCheckButton : public CWnd {
 public:
  CBitCheckButton() = default;
  ~CBitCheckButton() override;

  // The caption is kept as the window text and never drawn.
  BOOL Create(const std::string& caption, DWORD style, const CRect& rect, QWidget* parent, UINT id);

  // Replaces the strip by bitmap id of the current resource module. Neither
  // resizes nor repaints. A bitmap that cannot be loaded leaves the button
  // without a strip (it then paints nothing); FALSE in that case.
  BOOL SetBitmap(UINT bitmapId);
  void SetToggle(bool toggle) { m_bToggle = toggle; }
  // 0 unchecked, 1 checked, 2 disabled look.
  void SetCheck(int state);
  int GetCheck() const { return m_nState; }
  CSize GetImageSize() const { return m_sizeImage; }

 protected:
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_bToggle = false;
  CSize m_sizeImage;
  std::unique_ptr<CBitmap> m_pStrip;
  int m_nState = 0;
};
