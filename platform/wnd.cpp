/*
 * Turns Qt widget events into CWnd's Win32-style handlers, with MK_ flags, virtual-key codes and
 * client points. Painting goes through an off-screen image, m_surface. Invalidate marks it,
 * PaintNow redraws it through OnEraseBkgnd and OnPaint, and paintEvent copies it to the screen, so
 * CClientDC drawing done outside a paint is kept. m_created and m_destroyed record the window's
 * life: Create and EnsureCreated do nothing once it is created, and DestroyWindow does nothing
 * once it is destroyed. Several window calls made off the GUI thread are posted there instead of
 * run.
 */
#include "platform/wnd.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include "platform/thread.h"

namespace {

// Only these three buttons and Shift and Control set bits; other buttons and modifiers add
// nothing.
UINT KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  UINT flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

// Rounds the fractional widget-relative position to whole pixels; the widget's own rectangle is
// the client area GetClientRect reports.
CPoint ClientPoint(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return CPoint(p.x(), p.y());
}

// Relies on Qt's letter, digit and F-key codes being consecutive: Qt::Key_C is two past Key_A,
// which gives 'A' + 2, that is 'C'. A key with no entry gives 0, and keyPressEvent passes such
// keys on to QWidget.
UINT VirtualKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

// The hover delay used when TrackMouseEvent is given HOVER_DEFAULT.
constexpr int kDefaultHoverMs = 400;

// Worker threads change windows too (captions, check states, repaints).
// Off the GUI thread such a call is posted there, in order, and the caller
// goes on; true when it was posted.
template <class F>
bool PostedFromWorker(CWnd* wnd, F fn) {
  if (platform::IsGuiThread()) return false;
  // The QPointer becomes null if the window is deleted before the GUI thread reaches the call, and
  // the posted call is then dropped.
  platform::PostToGuiThread([target = QPointer<CWnd>(wnd), fn = std::move(fn)] {
    if (target) fn(target.data());
  });
  return true;
}

}  // namespace

CWnd::CWnd(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // every move is reported, as without Qt
  // The widget paints every pixel itself from m_surface, so Qt is told not to clear the background
  // before each paintEvent.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

CWnd::~CWnd() {
  // Child windows hear of their end while they are still whole objects;
  // this window's own OnDestroy belongs to its most derived destructor.
  const bool was = m_destroyed;
  m_destroyed = true;
  // If DestroyWindow already ran, the children have already been told. Otherwise each child CWnd
  // gets DestroyWindow, and its OnDestroy can still run because the child's own destructor has not
  // started.
  if (!was) {
    for (QObject* child : children())
      if (auto* wnd = dynamic_cast<CWnd*>(child)) wnd->DestroyWindow();
  }
  // Releases a mouse grab held by this window, so capture does not outlive it.
  if (GetCapture() == this) ReleaseCapture();
}

BOOL CWnd::Create(const std::string& windowName, DWORD style, const CRect& rect, QWidget* parent,
                  UINT id, DWORD exStyle) {
  // A second Create fails. So does a Create after EnsureCreated has made the window on its first
  // show.
  if (m_created) return FALSE;
  if (parent && parent != parentWidget()) setParent(parent);
  m_style = style;
  m_exStyle = exStyle;
  m_id = id;
  setWindowTitle(QString::fromStdString(windowName));
  setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  if (style & WS_DISABLED) setEnabled(false);
  m_created = true;
  // A window that was destroyed before it was ever created can still be created here.
  m_destroyed = false;
  // m_created is already true while OnCreate runs, so calls it makes (ReportSize among them) treat
  // the window as created. A result of -1 undoes this, and the window is not shown.
  if (OnCreate() == -1) {
    m_created = false;
    return FALSE;
  }
  // Reports the size now that m_created is set; a resize seen before this point was not passed to
  // OnSize.
  ReportSize();
  if (style & WS_VISIBLE) show();
  return TRUE;
}

void CWnd::EnsureCreated() {
  // A window made the Qt way (constructed and shown) is created on its
  // first show.
  if (m_created || m_destroyed) return;
  // Unlike Create, this ignores OnCreate's result, and the window stays created.
  m_created = true;
  OnCreate();
  ReportSize();
}

// Timers, the hover timer and capture are dropped before OnDestroy, so no OnTimer or OnMouseHover
// reaches a destroyed window. OnDestroy runs only for a created window, then the children are
// destroyed, parent first, and hide comes last.
BOOL CWnd::DestroyWindow() {
  if (m_destroyed) return FALSE;
  m_destroyed = true;
  if (GetCapture() == this) ReleaseCapture();
  for (const auto& [id, qtId] : m_timers) killTimer(qtId);
  m_timers.clear();
  if (m_hoverTimer) m_hoverTimer->stop();
  if (m_created) OnDestroy();
  for (QObject* child : children())
    if (auto* wnd = dynamic_cast<CWnd*>(child)) wnd->DestroyWindow();
  hide();
  return TRUE;
}

UINT CWnd::SetDlgCtrlID(UINT id) {
  const UINT previous = m_id;
  m_id = id;
  return previous;
}

CWnd* CWnd::GetParent() const { return dynamic_cast<CWnd*>(parentWidget()); }

// Searches direct children only and returns the first CWnd with that id in Qt's child order; a
// later child with the same id is never found.
CWnd* CWnd::GetDlgItem(UINT id) const {
  for (QObject* child : children())
    if (auto* wnd = dynamic_cast<CWnd*>(child); wnd && wnd->m_id == id) return wnd;
  return nullptr;
}

void CWnd::GetClientRect(CRect* rect) const {
  if (rect) *rect = GetClientRect();
}

CRect CWnd::GetClientRect() const { return CRect(0, 0, width(), height()); }

void CWnd::GetWindowRect(CRect* rect) const {
  if (!rect) return;
  // The top-left in screen coordinates comes from mapping the client origin; the widget's width
  // and height are added to it.
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  *rect = CRect(origin.x(), origin.y(), origin.x() + width(), origin.y() + height());
}

void CWnd::ClientToScreen(CPoint* p) const {
  if (!p) return;
  const QPoint g = mapToGlobal(QPoint(p->x, p->y));
  *p = CPoint(g.x(), g.y());
}

void CWnd::ScreenToClient(CPoint* p) const {
  if (!p) return;
  const QPoint c = mapFromGlobal(QPoint(p->x, p->y));
  *p = CPoint(c.x(), c.y());
}

void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint) {
  // Off the GUI thread the move is posted and the call returns at once. On the GUI thread, OnSize
  // follows immediately through ReportSize if the size changed.
  if (PostedFromWorker(this, [=](CWnd* wnd) { wnd->MoveWindow(x, y, w, h, repaint); })) return;
  setGeometry(x, y, w, h);
  ReportSize();
  if (repaint) Invalidate();
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  (void)insertAfter;  // stacking order among siblings is not used
  // From a worker thread this returns TRUE before anything has moved.
  if (PostedFromWorker(this, [=](CWnd* wnd) { wnd->SetWindowPos(nullptr, x, y, cx, cy, flags); })) return TRUE;
  QRect g = geometry();
  if (!(flags & SWP_NOMOVE)) g.moveTo(x, y);
  if (!(flags & SWP_NOSIZE)) g.setSize(QSize(cx, cy));
  setGeometry(g);
  ReportSize();
  if (flags & SWP_SHOWWINDOW) show();
  if (flags & SWP_HIDEWINDOW) hide();
  // Only a change of size asks for a repaint; a move alone leaves the surface image as it is.
  if (!(flags & SWP_NOREDRAW) && !(flags & SWP_NOSIZE)) Invalidate();
  return TRUE;
}

BOOL CWnd::ShowWindow(int command) {
  // The previous visibility is read before any posting, so a worker gets the state as it was at
  // its call, even though the change comes later.
  const BOOL was = isVisible() ? TRUE : FALSE;
  if (PostedFromWorker(this, [command](CWnd* wnd) { wnd->ShowWindow(command); })) return was;
  if (command == SW_HIDE) hide();
  else show();
  return was;
}

BOOL CWnd::IsWindowVisible() const { return isVisible() ? TRUE : FALSE; }

BOOL CWnd::EnableWindow(BOOL enable) {
  // Returns whether the window was disabled before the call, which is the opposite of isEnabled.
  const BOOL wasDisabled = isEnabled() ? FALSE : TRUE;
  if (PostedFromWorker(this, [enable](CWnd* wnd) { wnd->EnableWindow(enable); })) return wasDisabled;
  setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return isEnabled() ? TRUE : FALSE; }

void CWnd::SetWindowText(const std::string& text) {
  if (PostedFromWorker(this, [text](CWnd* wnd) { wnd->SetWindowText(text); })) return;
  setWindowTitle(QString::fromStdString(text));
}

std::string CWnd::GetWindowText() const { return windowTitle().toStdString(); }

// ---- painting ----

void CWnd::Invalidate(BOOL erase) {
  if (PostedFromWorker(this, [erase](CWnd* wnd) { wnd->Invalidate(erase); })) return;
  // m_invalid tells paintEvent to redraw the surface. Once set, m_erase stays set until a paint
  // uses it, so Invalidate(FALSE) never cancels an earlier request to erase.
  m_invalid = true;
  if (erase) m_erase = true;
  update();
}

void CWnd::InvalidateRect(const CRect* rect, BOOL erase) {
  (void)rect;  // the whole window is repainted; OnPaint draws all of it anyway
  Invalidate(erase);
}

void CWnd::UpdateWindow() {
  if (PostedFromWorker(this, [](CWnd* wnd) { wnd->UpdateWindow(); })) return;
  // Paints synchronously only when something invalidated the window; otherwise the surface is
  // already current.
  if (m_invalid) PaintNow();
}

void CWnd::PaintNow() {
  // A zero-sized widget still gets a 1×1 surface, so CDC always has an image to draw on.
  const QSize size(std::max(width(), 1), std::max(height(), 1));
  // On a size change the old picture is copied into the corner of a background-filled image, and
  // an erase is forced. A window grown from 100×50 to 120×60 keeps its top-left 100×50 pixels
  // until OnEraseBkgnd and OnPaint draw over them.
  if (m_surface.size() != size) {
    QImage grown(size, QImage::Format_RGB32);
    grown.fill(palette().color(backgroundRole()));
    if (!m_surface.isNull()) {
      QPainter p(&grown);
      p.drawImage(0, 0, m_surface);
    }
    m_surface = grown;
    m_erase = true;
  }
  const bool erase = m_erase;
  // Cleared first: an Invalidate from inside OnPaint asks for another paint.
  m_invalid = false;
  m_erase = false;
  CPaintDC dc(this);
  if (erase) OnEraseBkgnd(dc);
  OnPaint(dc);
  // Outside a paint event the new surface still has to reach the screen, so Qt is asked for a
  // paint. Inside paintEvent the copy follows at once, so no further paint is requested.
  if (!m_inPaintEvent) update();
}

BOOL CWnd::OnEraseBkgnd(CDC& dc) {
  dc.FillSolidRect(GetClientRect(), FromQColor(palette().color(backgroundRole())));
  return TRUE;
}

void CWnd::paintEvent(QPaintEvent* event) {
  (void)event;
  m_inPaintEvent = true;
  // The surface is redrawn only when it was invalidated or no longer matches the widget's size;
  // otherwise the last picture is copied unchanged.
  if (m_invalid || m_surface.size() != size()) {
    m_invalid = true;
    PaintNow();
  }
  m_inPaintEvent = false;
  QPainter p(this);
  p.drawImage(0, 0, m_surface);
}

void CWnd::ReportSize() {
  const CSize size(width(), height());
  // OnSize is sent only for a created window, and only when the size differs from the last one
  // reported. The geometry calls and resizes that all land here therefore give one OnSize for each
  // distinct size.
  if (size == m_reportedSize || !m_created) return;
  m_reportedSize = size;
  OnSize(SIZE_RESTORED, size.cx, size.cy);
}

void CWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize invalidates and erases the whole surface; PaintNow builds the new image at the next
  // paint.
  m_invalid = true;
  m_erase = true;
  ReportSize();
}

void CWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show of a window that never went through Create runs OnCreate here, before
  // OnShowWindow.
  EnsureCreated();
  OnShowWindow(TRUE, 0);
}

void CWnd::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  OnShowWindow(FALSE, 0);
}

// ---- mouse ----

void CWnd::AskCursor(UINT message) {
  // When OnSetCursor returns FALSE, the widget's own cursor is unset, so it falls back to its
  // parent's.
  if (!OnSetCursor(this, HTCLIENT, message)) unsetCursor();
}

void CWnd::mousePressEvent(QMouseEvent* event) {
  const UINT flags = KeyFlags(event->buttons(), event->modifiers());
  const CPoint point = ClientPoint(event);
  if (event->button() == Qt::LeftButton) {
    AskCursor(WM_LBUTTONDOWN);
    OnLButtonDown(flags, point);
  } else if (event->button() == Qt::RightButton) {
    AskCursor(WM_RBUTTONDOWN);
    OnRButtonDown(flags, point);
  }
  // A middle-button press reaches no handler, but it is still accepted and so is not passed to the
  // parent widget.
  event->accept();
}

void CWnd::mouseReleaseEvent(QMouseEvent* event) {
  // On a release, buttons() no longer holds the released button, so the flags show only the
  // buttons still down.
  const UINT flags = KeyFlags(event->buttons(), event->modifiers());
  const CPoint point = ClientPoint(event);
  if (event->button() == Qt::LeftButton) OnLButtonUp(flags, point);
  else if (event->button() == Qt::RightButton) OnRButtonUp(flags, point);
  event->accept();
}

void CWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  const UINT flags = KeyFlags(event->buttons(), event->modifiers());
  const CPoint point = ClientPoint(event);
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(flags, point);
  else if (event->button() == Qt::RightButton) OnRButtonDblClk(flags, point);
  event->accept();
}

void CWnd::mouseMoveEvent(QMouseEvent* event) {
  const UINT flags = KeyFlags(event->buttons(), event->modifiers());
  const CPoint point = ClientPoint(event);
  AskCursor(WM_MOUSEMOVE);
  // While the hover timer is pending, each move restarts it, so OnMouseHover fires only after the
  // pointer has rested for the whole delay. Once the timer has fired, moves no longer restart it
  // until TrackMouseEvent is called again.
  if (m_hoverTimer && m_hoverTimer->isActive() && point != m_hoverPoint) {
    // The mouse has not come to rest yet.
    m_hoverPoint = point;
    m_hoverFlags = flags;
    m_hoverTimer->start();
  }
  OnMouseMove(flags, point);
  event->accept();
}

void CWnd::wheelEvent(QWheelEvent* event) {
  const UINT flags = KeyFlags(event->buttons(), event->modifiers());
  const QPoint g = event->globalPosition().toPoint();
  // angleDelta is in eighths of a degree, usually 120 per notch, and is clamped so the cast to
  // short cannot wrap. The point is passed in screen coordinates, unlike the client points of the
  // other mouse handlers.
  const int delta = std::clamp(event->angleDelta().y(), -32768, 32767);
  // An ignored wheel event lets Qt offer it to the parent widget.
  if (OnMouseWheel(flags, static_cast<short>(delta), CPoint(g.x(), g.y()))) event->accept();
  else event->ignore();
}

void CWnd::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (m_hoverTimer) m_hoverTimer->stop();
  // Leave tracking works once: OnMouseLeave runs a single time, and another TrackMouseEvent with
  // TME_LEAVE is needed for the next one.
  if (m_trackLeave) {
    m_trackLeave = false;
    OnMouseLeave();
  }
}

BOOL CWnd::TrackMouseEvent(DWORD flags, DWORD hoverTime) {
  if (flags & TME_CANCEL) {
    if (flags & TME_HOVER && m_hoverTimer) m_hoverTimer->stop();
    if (flags & TME_LEAVE) m_trackLeave = false;
    return TRUE;
  }
  if (flags & TME_LEAVE) m_trackLeave = true;
  if (flags & TME_HOVER) {
    if (!m_hoverTimer) {
      m_hoverTimer = new QTimer(this);  // owned by this window as its Qt child
      m_hoverTimer->setSingleShot(true);
      connect(m_hoverTimer, &QTimer::timeout, this, [this] { HoverElapsed(); });
    }
    // The hover point starts where the cursor is now, so the hover fires there if the mouse never
    // moves.
    const QPoint p = mapFromGlobal(QCursor::pos());
    m_hoverPoint = CPoint(p.x(), p.y());
    m_hoverFlags = KeyFlags(QApplication::mouseButtons(), QApplication::keyboardModifiers());
    // HOVER_DEFAULT selects kDefaultHoverMs; any other value is taken as milliseconds.
    m_hoverTimer->start(hoverTime == HOVER_DEFAULT ? kDefaultHoverMs : static_cast<int>(hoverTime));
  }
  return TRUE;
}

void CWnd::HoverElapsed() { OnMouseHover(m_hoverFlags, m_hoverPoint); }

CWnd* CWnd::SetCapture() {
  // Returns the window that held the capture before, or null when no CWnd held it.
  CWnd* previous = GetCapture();
  grabMouse();
  return previous;
}

// A grab held by a plain QWidget that is not a CWnd reads as no capture.
CWnd* CWnd::GetCapture() { return dynamic_cast<CWnd*>(QWidget::mouseGrabber()); }

BOOL ReleaseCapture() {
  // Releases whichever widget holds the grab, not only a CWnd.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  return TRUE;
}

// ---- timers, keys, focus ----

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* unused) {
  (void)unused;
  // Id 0 is refused because 0 is also the failure result. Setting an id already in use replaces
  // its timer, and an elapse of 0 is raised to 1 ms.
  if (id == 0) return 0;
  KillTimer(id);
  const int qtId = startTimer(static_cast<int>(std::max<UINT>(elapse, 1)));
  // startTimer returns 0 when it cannot start a timer.
  if (qtId == 0) return 0;
  m_timers[id] = qtId;
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  const auto it = m_timers.find(id);
  if (it == m_timers.end()) return FALSE;
  killTimer(it->second);
  m_timers.erase(it);
  return TRUE;
}

void CWnd::timerEvent(QTimerEvent* event) {
  // A linear search maps Qt's timer id back to the caller's id; an id not in the map goes to
  // QWidget.
  for (const auto& [id, qtId] : m_timers)
    if (qtId == event->timerId()) {
      OnTimer(id);
      return;
    }
  QWidget::timerEvent(event);
}

void CWnd::keyPressEvent(QKeyEvent* event) {
  const UINT key = VirtualKey(event->key());
  if (key == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  // The repeat count is at least 1. 0x4000, Win32's previous-key-state bit, marks an auto-repeated
  // press.
  OnKeyDown(key, static_cast<UINT>(std::max(1, event->count())), event->isAutoRepeat() ? 0x4000 : 0);
}

void CWnd::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The handlers are always given null as the other window; it is not looked up.
  OnSetFocus(nullptr);
}

void CWnd::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  OnKillFocus(nullptr);
}

void CWnd::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // OnEnable follows every change of enabled state, including changes made by EnableWindow and by
  // WS_DISABLED in Create.
  if (event->type() == QEvent::EnabledChange) OnEnable(isEnabled() ? TRUE : FALSE);
}

// ---- notifications ----

platform::NotifyTarget* CWnd::FindNotifyTarget() const {
  // Walks through all ancestors, not just the direct parent, and stops at the nearest one that
  // implements NotifyTarget.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* target = dynamic_cast<platform::NotifyTarget*>(w)) return target;
  return nullptr;
}

LRESULT CWnd::SendNotify(NMHDR* header) {
  // The sender fields are filled in before delivery, so the caller sets only the code; with no
  // target the result stays 0.
  if (!header) return 0;
  header->hwndFrom = this;
  header->idFrom = m_id;
  LRESULT result = 0;
  if (platform::NotifyTarget* target = FindNotifyTarget()) target->OnNotify(m_id, header, &result);
  return result;
}

BOOL CWnd::SendCommand(UINT code) {
  platform::NotifyTarget* target = FindNotifyTarget();
  // Returns FALSE when no ancestor takes notifications.
  return target ? target->OnCommand(m_id, code) : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Calls WindowProc directly on the calling thread; nothing is queued or posted.
  return WindowProc(message, wParam, lParam);
}

// ---- device contexts of a window ----

CClientDC::CClientDC(CWnd* wnd) : CDC(wnd ? &wnd->m_surface : nullptr), m_wnd(wnd) {
  // A surface out of step with the widget's size is rebuilt first, so the drawing lands on an
  // image the size of the window.
  if (m_wnd && m_wnd->m_surface.size() != m_wnd->size()) m_wnd->PaintNow();
}

CClientDC::~CClientDC() {
  // The drawing is already in m_surface; the update makes paintEvent copy it to the screen.
  if (m_wnd) m_wnd->update();
}

// Draws straight into the surface without resizing it; PaintNow has already matched the surface to
// the window.
CPaintDC::CPaintDC(CWnd* wnd) : CDC(wnd ? &wnd->m_surface : nullptr) {}

// Turns wheel deltas into scroll lines and carries over any part of a notch not yet used. With
// remainder 0 and delta 60, nothing scrolls and 60 is kept. A second 60 makes 120, which is one
// notch, multiplied by the system's lines per notch (at least 1).
int WheelLines(int* remainder, int delta) {
  int total = delta;
  if (remainder != nullptr) total += *remainder;
  const int notches = total / 120;
  if (remainder != nullptr) *remainder = total - notches * 120;
  return notches * std::max(1, QApplication::wheelScrollLines());
}

UINT ScrollCodeFromAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    // Any action not listed above, such as SliderNoAction, ends the scroll.
    default: return SB_ENDSCROLL;
  }
}
