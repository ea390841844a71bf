// The owner-drawn push button of the control panel: its face is one of up
// to three equally sized bitmaps (normal, pressed, disabled) and a caption
// is written over it in its own font and colours. The button takes the size
// of its bitmaps when it paints. A click (button released over it) is
// reported to the parent as BN_CLICKED.
#pragma once

#include <string>

#include "analyzer/controls/imagelist.h"
#include "platform/gdi.h"
#include "platform/wnd.h"

// Button styles (the low four bits of the window style).
enum : DWORD { BS_PUSHBUTTON = 0x0, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF };

// What an owner-drawn control is asked to draw.
enum : UINT { ODT_BUTTON = 4 };
enum : UINT { ODA_DRAWENTIRE = 0x1 };
enum : UINT { ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10 };
struct DRAWITEMSTRUCT {
  UINT CtlType = ODT_BUTTON;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  CWnd* hwndItem = nullptr;
  CDC* hDC = nullptr;
  CRect rcItem;
};

class CImageTextButton : public CWnd {
 public:
  CImageTextButton();
  ~CImageTextButton() override;

  // Rebuilds the face images; a pressed or disabled id of 0 is skipped.
  void SetBitmaps(UINT normalId, UINT pressedId, UINT disabledId);
  // Takes effect at the next repaint.
  void SetText(const std::string& text) { m_strText = text; }
  const std::string& GetText() const { return m_strText; }
  // The caption's origin in button coordinates; (-1, -1) centres it.
  void SetTextPos(int x, int y);
  void SetColors(const COLORREF& normal, const COLORREF& disabled);
  // The caption's font: normal weight, default character set. Only the first
  // call creates it; the font stays for the life of the button.
  void SetFont(const std::string& faceName, int height);

  virtual void DrawItem(DRAWITEMSTRUCT* item);

  // True while the left button is held down over the button.
  bool IsPressed() const { return m_bPressed; }

 protected:
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnSetFocus(CWnd* oldWnd) override;
  void OnKillFocus(CWnd* newWnd) override;
  void OnEnable(BOOL enable) override;

 private:
  BITMAP m_bmInfo;
  CImageList m_images;
  BOOL m_bImagesLoaded = FALSE;
  std::string m_strText;
  CRect m_rcImage;
  COLORREF m_crText = 0xFFFFFF;
  COLORREF m_crTextDisabled = 0xFFFFFF;
  int m_nTextX = -1;
  int m_nTextY = -1;
  UINT m_nTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  CFont m_font;

  bool m_bTracking = false;  // left button went down on the button
  bool m_bPressed = false;
};
