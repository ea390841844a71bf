// Base of the programs' own windows and controls: a QWidget whose Qt
// events arrive as the handler calls the drawing and mouse code expects
// (OnPaint, OnLButtonDown(flags, point), OnSize, OnTimer, ...), and that
// reports to its parent synchronously through OnNotify and OnCommand.
//
// A window paints into its own surface (a QImage of the client size), as
// a window device context would: OnPaint runs only when the window was
// invalidated, drawing through a CClientDC outside OnPaint lands on the
// screen at once, and BitBlt from the window's context reads back what is
// shown. Coordinates are client pixels, y downwards.
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

#include "platform/dc.h"
#include "platform/wintypes.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

class CWnd;
class QTimer;

// Header of every notification record; a control's own record begins with
// it, so the parent can route by control id and code.
struct NMHDR {
  CWnd* hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// Key and button flags of the mouse handlers.
enum : UINT { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };

// Notification codes of buttons (OnCommand).
enum : UINT { BN_CLICKED = 0 };

// OnSize types.
enum : UINT { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8 };

// Window styles.
enum : DWORD {
  WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_BORDER = 0x00800000,
  WS_TABSTOP = 0x00010000,
};
enum : DWORD { WS_EX_TRANSPARENT = 0x00000020 };

// SetWindowPos flags.
enum : UINT {
  SWP_NOSIZE = 0x1,
  SWP_NOMOVE = 0x2,
  SWP_NOZORDER = 0x4,
  SWP_NOREDRAW = 0x8,
  SWP_NOACTIVATE = 0x10,
  SWP_SHOWWINDOW = 0x40,
  SWP_HIDEWINDOW = 0x80,
};

// Messages that reach OnSetCursor and WindowProc.
enum : UINT {
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_USER = 0x0400,
};
enum : UINT { HTCLIENT = 1 };

// Scroll codes of OnVScroll and OnHScroll (up/left and down/right share theirs).
enum : UINT {
  SB_LINEUP = 0,
  SB_LINELEFT = 0,
  SB_LINEDOWN = 1,
  SB_LINERIGHT = 1,
  SB_PAGEUP = 2,
  SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3,
  SB_PAGERIGHT = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_LEFT = 6,
  SB_BOTTOM = 7,
  SB_RIGHT = 7,
  SB_ENDSCROLL = 8,
};

// The scroll code of a Qt scroll bar's action (QAbstractSlider::SliderAction);
// SB_ENDSCROLL for actions without one.
UINT ScrollCodeFromAction(int action);

// The lines a wheel delta scrolls: the desktop's lines per notch (120) for
// each whole notch. A fine-grained wheel or touch pad sends parts of a
// notch; *remainder keeps what is short of a notch until the next call.
int WheelLines(int* remainder, int delta);

// Mouse hover tracking (TrackMouseEvent).
enum : DWORD { TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000 };
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;  // the system's hover time, 400 ms

// Virtual keys of OnKeyDown.
enum : UINT {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
  VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70,
};

namespace platform {

// Receiver of notifications and button clicks from child controls. CWnd
// is one; a dialog that hosts the programs' controls can be one too. A
// control reports to the nearest ancestor widget that is a NotifyTarget.
class NotifyTarget {
 public:
  virtual ~NotifyTarget() = default;
  // id is the control id; the record behind header begins with it. TRUE
  // when handled; *result is the notification's answer.
  virtual BOOL OnNotify(WPARAM id, NMHDR* header, LRESULT* result) {
    (void)id; (void)header; (void)result;
    return FALSE;
  }
  // A button click (code BN_CLICKED) or another control command.
  virtual BOOL OnCommand(UINT id, UINT code) {
    (void)id; (void)code;
    return FALSE;
  }
};

}  // namespace platform

class CWnd : public QWidget, public platform::NotifyTarget {
 public:
  explicit CWnd(QWidget* parent = nullptr);
  ~CWnd() override;

  // Places the window in parent at rect with the control id, runs
  // OnCreate (-1 fails the creation) and OnSize, and shows it when the
  // style has WS_VISIBLE.
  BOOL Create(const std::string& windowName, DWORD style, const CRect& rect, QWidget* parent,
              UINT id, DWORD exStyle = 0);
  // Runs OnDestroy on the window, then on its child windows, and hides it.
  // The object stays; deleting a parent destroys its child windows first.
  // A class whose OnDestroy matters and that is deleted directly calls
  // DestroyWindow in its own destructor.
  BOOL DestroyWindow();
  bool IsDestroyed() const { return m_destroyed; }
  DWORD GetStyle() const { return m_style; }
  DWORD GetExStyle() const { return m_exStyle; }

  UINT GetDlgCtrlID() const { return m_id; }
  UINT SetDlgCtrlID(UINT id);
  // The parent window, when the parent widget is a CWnd.
  CWnd* GetParent() const;
  // The child window with the id, or null.
  CWnd* GetDlgItem(UINT id) const;

  // Invalidate, UpdateWindow, ShowWindow, EnableWindow, SetWindowText,
  // MoveWindow and SetWindowPos may be called from worker threads: they
  // are then carried out on the GUI thread, in order, while the worker goes
  // on (what they return is the state at the time of the call). Everything
  // else belongs to the GUI thread.
  void GetClientRect(CRect* rect) const;
  CRect GetClientRect() const;
  // Position and size in screen coordinates.
  void GetWindowRect(CRect* rect) const;
  void ClientToScreen(CPoint* p) const;
  void ScreenToClient(CPoint* p) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const CRect& r, BOOL repaint = TRUE) { MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  // TRUE when the window was visible before.
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  // TRUE when the window was disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;

  // Repainting: the next paint runs OnEraseBkgnd (when erase) and OnPaint.
  // A window whose children follow its state may first bring them up to
  // date (virtual for that).
  virtual void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const CRect* rect, BOOL erase = TRUE);
  // Paints now when the window is invalid.
  void UpdateWindow();
  // What the window shows.
  const QImage& Surface() const { return m_surface; }

  // Mouse capture: the captured window receives the mouse events.
  CWnd* SetCapture();
  static CWnd* GetCapture();

  // Timers: OnTimer(id) every elapse milliseconds until KillTimer; a second
  // SetTimer with the same id replaces the first.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* unused = nullptr);
  BOOL KillTimer(UINT_PTR id);

  // Asks for one OnMouseHover after the mouse rests (TME_HOVER) and for
  // OnMouseLeave when it leaves (TME_LEAVE); both end once they fired.
  BOOL TrackMouseEvent(DWORD flags, DWORD hoverTime = HOVER_DEFAULT);

  // Sends header (and the record it begins) to the parent and returns its
  // answer; idFrom and hwndFrom are filled in here.
  LRESULT SendNotify(NMHDR* header);
  // Reports a command (BN_CLICKED) with this window's id to the parent.
  BOOL SendCommand(UINT code);
  // Raw messages (button check state and the like) reach WindowProc.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  // Handlers. The mouse point is in client coordinates; flags are MK_*.
  virtual int OnCreate() { return 0; }
  virtual void OnDestroy() {}
  virtual void OnPaint(CDC& dc) { (void)dc; }
  // Fills the client area with the window's background colour; TRUE when
  // erased.
  virtual BOOL OnEraseBkgnd(CDC& dc);
  virtual void OnSize(UINT type, int cx, int cy) { (void)type; (void)cx; (void)cy; }
  virtual void OnLButtonDown(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnLButtonUp(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnLButtonDblClk(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnRButtonDown(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnRButtonUp(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnRButtonDblClk(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnMouseMove(UINT flags, CPoint point) { (void)flags; (void)point; }
  // delta: multiples of 120 per notch, positive away from the user; point
  // in screen coordinates.
  virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point) {
    (void)flags; (void)delta; (void)point;
    return FALSE;
  }
  virtual void OnMouseHover(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnMouseLeave() {}
  // Asked before every mouse message; a handler that sets the cursor
  // (setCursor) returns TRUE; FALSE puts back the arrow.
  virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    (void)wnd; (void)hitTest; (void)message;
    return FALSE;
  }
  virtual void OnTimer(UINT_PTR id) { (void)id; }
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags) { (void)key; (void)repeat; (void)flags; }
  virtual void OnSetFocus(CWnd* oldWnd) { (void)oldWnd; }
  virtual void OnKillFocus(CWnd* newWnd) { (void)newWnd; }
  virtual void OnEnable(BOOL enable) { (void)enable; }
  virtual void OnShowWindow(BOOL show, UINT status) { (void)show; (void)status; }
  // Messages sent with SendMessage.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    (void)message; (void)wParam; (void)lParam;
    return 0;
  }

  // Qt events mapped to the handlers.
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class CClientDC;
  friend class CPaintDC;
  void PaintNow();
  void EnsureCreated();
  void ReportSize();
  void AskCursor(UINT message);
  platform::NotifyTarget* FindNotifyTarget() const;
  void HoverElapsed();

  QImage m_surface;
  bool m_invalid = true;
  bool m_inPaintEvent = false;
  bool m_erase = true;
  bool m_created = false;
  bool m_destroyed = false;
  UINT m_id = 0;
  DWORD m_style = 0;
  DWORD m_exStyle = 0;
  CSize m_reportedSize{-1, -1};
  std::map<UINT_PTR, int> m_timers;  // our id -> Qt timer id
  QTimer* m_hoverTimer = nullptr;
  bool m_trackLeave = false;
  CPoint m_hoverPoint;
  UINT m_hoverFlags = 0;
};

// Releases the mouse capture, whoever holds it.
BOOL ReleaseCapture();

// Drawing on a window outside OnPaint: straight onto what it shows.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  CWnd* m_wnd;
};

// The device context OnPaint receives.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
};
