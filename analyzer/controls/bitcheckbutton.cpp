/*
 * A button window that paints one frame of a three-frame bitmap strip for its state, toggles on a
 * left press when set to, and tells its parent of each press. SetBitmap copies the strip into a
 * bitmap the window owns and fixes the frame size. OnPaint copies the frame for the state, or the
 * third frame while the window is disabled. BM_GETCHECK and BM_SETCHECK read and set the same
 * state.
 */
#include "analyzer/controls/bitcheckbutton.h"

#include "platform/resources.h"

CBitCheckButton::~CBitCheckButton() { DestroyWindow(); }

BOOL CBitCheckButton::Create(const std::string& caption, DWORD style, const CRect& rect,
                             QWidget* parent, UINT id) {
  return CWnd::Create(caption, style, rect, parent, id);
}

BOOL CBitCheckButton::SetBitmap(UINT bitmapId) {
  // Cleared first, so a failed load leaves no strip and a zero size.
  m_pStrip.reset();
  m_sizeImage = CSize(0, 0);
  const HINSTANCE module = AfxGetResourceHandle();
  CBitmap loaded;
  if (module == nullptr || !loaded.Attach(module->Bitmap(bitmapId))) return FALSE;

  BITMAP bm;
  loaded.GetBitmap(&bm);
  // Each frame is a third of the width: a 48 by 16 strip gives 16 by 16 frames.
  m_sizeImage = CSize(bm.bmWidth / 3, bm.bmHeight);

  // Every surface has the same format, so no window context is needed to
  // make the copy compatible with the screen.
  auto strip = std::make_unique<CBitmap>();
  strip->CreateCompatibleBitmap(nullptr, bm.bmWidth, bm.bmHeight);
  CDC source;
  CDC target;
  source.CreateCompatibleDC(nullptr);
  target.CreateCompatibleDC(nullptr);
  CBitmap* oldSource = source.SelectObject(&loaded);
  CBitmap* oldTarget = target.SelectObject(strip.get());
  target.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &source, 0, 0, SRCCOPY);
  // The old objects go back before the DCs are destroyed, so neither bitmap is left selected.
  source.SelectObject(oldSource);
  target.SelectObject(oldTarget);
  m_pStrip = std::move(strip);
  return TRUE;
}

void CBitCheckButton::SetCheck(int state) {
  m_nState = state;
  Invalidate(FALSE);
}

void CBitCheckButton::OnPaint(CDC& dc) {
  if (!m_pStrip) return;
  const int index = IsWindowEnabled() ? m_nState : 2;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(m_pStrip.get());
  dc.BitBlt(0, 0, m_sizeImage.cx, m_sizeImage.cy, &memory, index * m_sizeImage.cx, 0, SRCCOPY);
  memory.SelectObject(old);
}

void CBitCheckButton::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bToggle) {
    // Only 0 and 1 swap; state 2 stays.
    if (m_nState == 1) m_nState = 0;
    else if (m_nState == 0) m_nState = 1;
  }
  // Sent, not posted: the parent acts on the new state before the repaint.
  SendCommand(BN_CLICKED);
  Invalidate(FALSE);
  CWnd::OnLButtonDown(flags, point);
}

void CBitCheckButton::OnDestroy() {
  CWnd::OnDestroy();
  m_pStrip.reset();
}

LRESULT CBitCheckButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK:
      return m_nState == 1 ? 1 : m_nState == 2 ? 2 : 0;
    case BM_SETCHECK:
      // Values above 2 are ignored, though the button still repaints.
      if (wParam <= 2) m_nState = static_cast<int>(wParam);
      Invalidate(FALSE);
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}
