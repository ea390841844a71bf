/*
 * Loads the button's faces from the resource module into an image list and paints them itself.
 * OnPaint gathers the enabled, pressed and focus state into a DRAWITEMSTRUCT and passes it to
 * DrawItem for the owner-drawn style. DrawItem picks the face from that state and writes the
 * caption over it. The mouse handlers maintain m_bTracking and m_bPressed and report a completed
 * click.
 */
#include "analyzer/controls/imagetextbutton.h"

#include <cstring>

#include "platform/resources.h"

namespace {

bool LoadBitmap(CBitmap& bitmap, UINT id) {
  const HINSTANCE module = AfxGetResourceHandle();
  // False when no resource module is set or when the id yields no bitmap.
  return module != nullptr && bitmap.Attach(module->Bitmap(id));
}

}  // namespace

CImageTextButton::CImageTextButton() {
  // A click gives the button the focus, as a push button takes it.
  setFocusPolicy(Qt::ClickFocus);
}

CImageTextButton::~CImageTextButton() { DestroyWindow(); }

void CImageTextButton::SetBitmaps(UINT normalId, UINT pressedId, UINT disabledId) {
  if (m_bImagesLoaded) {
    // The list refuses a second Create, so it is emptied first. If the normal face then fails to
    // load, DrawItem paints only the frame and caption.
    m_images.DeleteImageList();
    m_bImagesLoaded = FALSE;
  }
  CBitmap bitmap;
  if (!LoadBitmap(bitmap, normalId)) return;
  bitmap.GetBitmap(&m_bmInfo);
  m_rcImage = CRect(0, 0, m_bmInfo.bmWidth, m_bmInfo.bmHeight);
  if (!m_images.Create(m_bmInfo.bmWidth, m_bmInfo.bmHeight, ILC_COLORDDB, 1, 2)) return;
  // ILC_COLORDDB lacks the ILC_MASK bit, so the mask argument is ignored and every face draws
  // opaque. Faces that load keep their load order: normal, then pressed, then disabled.
  m_images.Add(&bitmap, &bitmap);
  for (UINT id : {pressedId, disabledId}) {
    if (id == 0) continue;
    CBitmap face;
    if (LoadBitmap(face, id)) m_images.Add(&face, &face);
  }
  m_bImagesLoaded = TRUE;
}

void CImageTextButton::SetTextPos(int x, int y) {
  m_nTextX = x;
  m_nTextY = y;
}

void CImageTextButton::SetColors(const COLORREF& normal, const COLORREF& disabled) {
  m_crText = normal;
  m_crTextDisabled = disabled;
}

void CImageTextButton::SetFont(const std::string& faceName, int height) {
  if (m_font.GetSafeHandle()) return;
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // Copies at most LF_FACESIZE - 1 characters, so the terminator always fits; a longer name is
  // cut.
  const size_t n = std::min(faceName.size(), static_cast<size_t>(LF_FACESIZE - 1));
  std::memcpy(lf.lfFaceName, faceName.data(), n);
  lf.lfFaceName[n] = '\0';
  m_font.CreateFontIndirect(&lf);
}

void CImageTextButton::OnPaint(CDC& dc) {
  DRAWITEMSTRUCT item;
  item.CtlID = GetDlgCtrlID();
  item.hwndItem = this;
  item.hDC = &dc;
  item.rcItem = GetClientRect();
  if (m_bPressed) item.itemState |= ODS_SELECTED;
  if (!IsWindowEnabled()) item.itemState |= ODS_DISABLED;
  if (hasFocus()) item.itemState |= ODS_FOCUS;
  if ((GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
    DrawItem(&item);
    return;
  }
  // Not owner-drawn: a plain push button with the window text.
  CRect r = item.rcItem;
  dc.DrawFrameControl(&r, DFC_BUTTON, DFCS_BUTTONPUSH | (m_bPressed ? UINT{DFCS_PUSHED} : 0u));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(IsWindowEnabled() ? RGB(0, 0, 0) : RGB(160, 160, 160));
  dc.DrawText(GetWindowText(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CImageTextButton::DrawItem(DRAWITEMSTRUCT* item) {
  if (item == nullptr || item->CtlType != ODT_BUTTON || item->hDC == nullptr) return;
  CDC& dc = *item->hDC;
  int count = 0;
  if (!m_bImagesLoaded) {
    // With no faces, the caption area is the whole client rectangle.
    m_rcImage = item->rcItem;
  } else {
    count = m_images.GetImageCount();
    // Resizing to the size the window already has would only ask for
    // another paint.
    if (width() != m_bmInfo.bmWidth || height() != m_bmInfo.bmHeight)
      SetWindowPos(nullptr, 0, 0, m_bmInfo.bmWidth, m_bmInfo.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
  }

  CRect frame = m_rcImage;
  dc.DrawFrameControl(&frame, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);

  // Used only without faces; with faces, the state always picks m_crText or m_crTextDisabled.
  COLORREF textColor = 0xC81414;
  if (m_bImagesLoaded) {
    int index = 0;
    if (item->itemState & ODS_DISABLED) {
      // The disabled face is used only when all three loaded, and the pressed face when at least
      // two did. Otherwise index 0 is used.
      index = count == 3 ? 2 : 0;
      textColor = m_crTextDisabled;
    } else if (item->itemState & ODS_SELECTED) {
      index = count >= 2 ? 1 : 0;
      textColor = m_crText;
    } else {
      textColor = m_crText;
    }
    m_images.Draw(&dc, index, m_rcImage.TopLeft(), ILD_NORMAL);
  }

  if (!m_strText.empty()) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(textColor);
    CFont* old = m_font.GetSafeHandle() ? dc.SelectObject(&m_font) : nullptr;
    // If either coordinate is -1, the caption is laid out in m_rcImage with m_nTextFormat;
    // otherwise it starts at the given point.
    if (m_nTextX == -1 || m_nTextY == -1) {
      CRect r = m_rcImage;
      dc.DrawText(m_strText, r, m_nTextFormat);
    } else {
      dc.TextOut(m_nTextX, m_nTextY, m_strText);
    }
    if (old) dc.SelectObject(old);
  }
}

// ---- push-button behaviour ----

void CImageTextButton::OnLButtonDown(UINT flags, CPoint point) {
  (void)flags;
  (void)point;
  m_bTracking = true;
  m_bPressed = true;
  // Capture keeps move and up messages coming here after the pointer leaves, so dragging off and
  // back un-presses and re-presses the button.
  SetCapture();
  setFocus(Qt::MouseFocusReason);
  Invalidate(FALSE);
}

void CImageTextButton::OnLButtonDblClk(UINT flags, CPoint point) {
  // A second quick click is a click of its own.
  OnLButtonDown(flags, point);
}

void CImageTextButton::OnMouseMove(UINT flags, CPoint point) {
  (void)flags;
  if (!m_bTracking) return;
  const bool inside = GetClientRect().PtInRect(point);
  if (inside != m_bPressed) {
    m_bPressed = inside;
    Invalidate(FALSE);
  }
}

void CImageTextButton::OnLButtonUp(UINT flags, CPoint point) {
  (void)flags;
  if (!m_bTracking) return;
  m_bTracking = false;
  if (GetCapture() == this) ReleaseCapture();
  const bool clicked = GetClientRect().PtInRect(point);
  m_bPressed = false;
  Invalidate(FALSE);
  // Releasing outside the client rectangle cancels the click; the face is repainted unpressed
  // either way.
  if (clicked) SendCommand(BN_CLICKED);
}

void CImageTextButton::OnSetFocus(CWnd* oldWnd) {
  CWnd::OnSetFocus(oldWnd);
  // Repaints with erasing so the new focus state in the next DRAWITEMSTRUCT is drawn.
  Invalidate(TRUE);
}

void CImageTextButton::OnKillFocus(CWnd* newWnd) {
  CWnd::OnKillFocus(newWnd);
  Invalidate(TRUE);
}

void CImageTextButton::OnEnable(BOOL enable) {
  CWnd::OnEnable(enable);
  if (!enable) {
    // Once tracking is dropped, a later button-up returns early and sends no BN_CLICKED.
    m_bTracking = false;
    m_bPressed = false;
  }
  Invalidate(TRUE);
}
