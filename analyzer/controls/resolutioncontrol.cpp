#include "analyzer/controls/resolutioncontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analyzer/controls/controltext.h"

namespace {

constexpr int kPartWidth = 11;
constexpr int kArrowX = 3;
constexpr int kLabelRight = 93;
constexpr int kLabelTop = 1;
// The label's room starts a pixel in from the face's left edge; its face
// is 6 pixels to the character unless narrowed.
constexpr int kLabelLeft = 1;
constexpr int kLabelCharWidth = 6;

}  // namespace

CResolutionControl::~CResolutionControl() { DestroyWindow(); }

BOOL CResolutionControl::Create(const std::string& caption, DWORD style, const CRect& rect,
                                QWidget* parent, UINT id, UINT bitmapId) {
  m_nBitmapId = bitmapId;
  return CWnd::Create(caption, style, rect, parent, id, WS_EX_TRANSPARENT);
}

int CResolutionControl::PositionOf(double value) const {
  // Coinciding bounds leave no span to divide by: the thumb goes to the
  // start. A value far outside the range is held where pixel arithmetic on
  // the position cannot overflow.
  const double span = m_dMaximum - m_dMinimum;
  if (span == 0.0 || std::isnan(value) || std::isnan(span)) return 0;
  constexpr double kFar = 1 << 29;
  // A value that is a position's own but for the rounding of how it was
  // computed (the cell size and the range's end from one length, divided
  // in another order) stands on that position, not one below it.
  constexpr double kNoise = 1e-9;
  return static_cast<int>(
      std::clamp(std::trunc((value - m_dMinimum) / span * kLastPosition + kNoise), -kFar, kFar));
}

double CResolutionControl::ValueAt(int position) const {
  return (m_dMaximum - m_dMinimum) * position / kLastPosition + m_dMinimum;
}

void CResolutionControl::SetRange(double value, double minimum, double maximum, double defaultValue,
                                  const std::string& unit) {
  m_strUnit = unit;
  m_dMaximum = maximum;
  m_dMinimum = minimum;
  m_dDefault = defaultValue;
  m_nPosition = PositionOf(value);
  Invalidate(TRUE);
}

std::string CResolutionControl::Label() const {
  char text[512];
  std::snprintf(text, sizeof text, m_bWholeNumber ? "%4.0f %s" : "%4.1f %s", GetValue(), m_strUnit.c_str());
  return text;
}

int CResolutionControl::OnCreate() {
  if (CWnd::OnCreate() == -1) return -1;
  if (!m_artwork.Load(m_nBitmapId, CMaskedArtwork::Key::BottomRight)) return -1;
  const CSize full = m_artwork.GetSize();
  m_size = CSize(full.cx - 33, full.cy);
  return 0;
}

void CResolutionControl::OnDestroy() {
  CWnd::OnDestroy();
  m_artwork.Release();
}

BOOL CResolutionControl::OnEraseBkgnd(CDC& dc) {
  // The face has no fill of its own: like any transparent window, the
  // control shows what its parent painted beneath it.
  CWnd::OnEraseBkgnd(dc);
  const CWnd* parent = GetParent();
  if (parent == nullptr || parent->Surface().isNull()) return TRUE;
  const QRect under = geometry().intersected(parent->Surface().rect());
  if (under.isEmpty()) return TRUE;
  CBitmap beneath;
  beneath.Attach(parent->Surface().copy(under));
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(&beneath);
  dc.BitBlt(under.x() - x(), under.y() - y(), under.width(), under.height(), &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
  return TRUE;
}

void CResolutionControl::OnPaint(CDC& dc) {
  if (!m_artwork.IsLoaded()) return;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap face;
  face.CreateCompatibleBitmap(&dc, m_size.cx, m_size.cy);
  CBitmap* oldFace = memory.SelectObject(&face);
  memory.SetBkColor(RGB(255, 255, 255));
  memory.SetTextColor(RGB(0, 0, 0));
  // What the window shows is the background: the face has no fill of its own.
  memory.BitBlt(0, 0, m_size.cx, m_size.cy, &dc, 0, 0, SRCCOPY);

  {
    CMaskedArtwork::Selection artwork(m_artwork, dc);
    artwork.Draw(memory, 0, 0, m_size.cx);
    artwork.Draw(memory, m_nPosition, m_size.cx, kPartWidth);
    artwork.Draw(memory, kArrowX, m_size.cx + (m_nDrag == 2 ? 2 : 1) * kPartWidth, kPartWidth);
  }

  // A long value with its unit is narrowed rather than cut at the face's
  // left edge.
  const std::string label = Label();
  CFont font;
  controltext::CreateFittingFont(font, memory, label, kLabelRight - kLabelLeft, kLabelCharWidth, FW_NORMAL);
  CFont* oldFont = memory.SelectObject(&font);
  memory.SetBkMode(TRANSPARENT);
  memory.TextOut(kLabelRight - memory.GetTextExtent(label).cx, kLabelTop, label);
  memory.SelectObject(oldFont);

  dc.BitBlt(0, 0, m_size.cx, m_size.cy, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(oldFace);
}

int CResolutionControl::HitTest(CPoint point) {
  const int x = point.x;
  const int y = point.y;
  int result = 0;
  if (x >= m_nPosition && x <= m_nPosition + 10 && m_artwork.Opaque(m_size.cx + x - m_nPosition, y)) {
    m_ptGrab = CPoint(x - m_nPosition, y);
    result = 1;
  }
  // The arrow is drawn from column face width + 11 at x = 3.
  if (x > 2 && x < 14 && m_artwork.Opaque(m_size.cx + 8 + x, y)) result = 2;
  return result;
}

void CResolutionControl::Notify() {
  ResolutionNotify record;
  record.hdr.code = kResolutionNotifyCode;
  record.value = GetValue();
  SendNotify(&record.hdr);
}

void CResolutionControl::OnLButtonDown(UINT flags, CPoint point) {
  m_nDrag = HitTest(point);
  if (m_nDrag != 0) SetCapture();
  if (m_nDrag == 2) {
    m_nPosition = PositionOf(m_dDefault);
    Notify();
    Invalidate(TRUE);
  }
  CWnd::OnLButtonDown(flags, point);
}

void CResolutionControl::OnMouseMove(UINT flags, CPoint point) {
  if (m_nDrag == 1) {
    m_nPosition = std::clamp(point.x - m_ptGrab.x, 0, kLastPosition);
    Invalidate(TRUE);
  }
  CWnd::OnMouseMove(flags, point);
}

void CResolutionControl::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  if (m_nDrag == 1) {
    m_nPosition = std::clamp(point.x - m_ptGrab.x, 0, kLastPosition);
    Notify();
  }
  m_nDrag = 0;
  Invalidate(TRUE);
  CWnd::OnLButtonUp(flags, point);
}
