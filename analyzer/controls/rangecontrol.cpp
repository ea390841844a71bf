#include "analyzer/controls/rangecontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analyzer/controls/colorhelpers.h"
#include "analyzer/controls/controltext.h"

namespace {

constexpr int kTrackStart = 30;
constexpr double kTrackLength = 140.0;
constexpr int kThumbWidth = 11;
constexpr int kLowThumbColumn = 205;
constexpr int kHighThumbColumn = 212;
// The drawn thumbs sit 5 (low) and 7 (high) pixels left of their value's
// column; the high thumb is hit-tested 2 pixels further left.
constexpr int kLowThumbOffset = 5;
constexpr int kHighThumbOffset = 7;
constexpr int kBarTop = 9;
constexpr int kBarHeight = 14;
constexpr int kTextBand = 32;

// Truncation towards zero. Values set from outside are not clamped, so a
// far-off one is held where pixel arithmetic on it cannot overflow.
int Trunc(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kFar = 1 << 29;
  return static_cast<int>(std::clamp(std::trunc(v), -kFar, kFar));
}

// Wraps like a 32-bit product, without the overflow.
int Times256(int v) { return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(v) * 256)); }

// The values' bold face, 8 pixels to the character unless narrowed.
constexpr int kValueCharWidth = 8;

// Prints a value centred between left and right, in the bold face
// narrowed as far as it must be to fit.
void DrawValue(CDC& dc, int value, int left, int right) {
  controltext::DrawFittedText(dc, std::to_string(value), CRect(left, 0, right, kTextBand), kValueCharWidth,
                              FW_BOLD);
}

}  // namespace

CRangeControl::~CRangeControl() { DestroyWindow(); }

BOOL CRangeControl::Create(const std::string& caption, DWORD style, const CRect& rect,
                           QWidget* parent, UINT id, UINT bitmapId, int lower, int upper,
                           const std::string& unit) {
  m_nBitmapId = bitmapId;
  m_nMin = lower;
  m_nMax = upper;
  m_strUnit = unit;
  return CWnd::Create(caption, style, rect, parent, id, WS_EX_TRANSPARENT);
}

void CRangeControl::SetValues(int low, int high) {
  m_nLow = low;
  m_nHigh = high;
  Invalidate(FALSE);
}

double CRangeControl::Scale() const {
  // Coinciding limits would divide by zero; every value then sits at the
  // start of the track and every position means the lower limit.
  if (m_nMax == m_nMin) return 0.0;
  return kTrackLength / (static_cast<double>(m_nMax) - m_nMin);
}

int CRangeControl::Position(int v) const {
  return Trunc((static_cast<double>(v) - m_nMin) * Scale() + kTrackStart);
}

int CRangeControl::ValueAt(int column) const {
  const double scale = Scale();
  if (scale == 0.0) return m_nMin;
  return Trunc((column - kTrackStart) / scale + m_nMin);
}

int CRangeControl::OnCreate() {
  if (CWnd::OnCreate() == -1) return -1;
  if (!m_artwork.Load(m_nBitmapId, CMaskedArtwork::Key::TopLeft)) return -1;
  const CSize full = m_artwork.GetSize();
  m_size = CSize(full.cx - 22, full.cy);
  return 0;
}

void CRangeControl::OnDestroy() {
  CWnd::OnDestroy();
  m_artwork.Release();
}

void CRangeControl::OnPaint(CDC& dc) {
  if (!m_artwork.IsLoaded()) return;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap face;
  face.CreateCompatibleBitmap(&dc, m_size.cx, m_size.cy);
  CBitmap* oldFace = memory.SelectObject(&face);
  memory.BitBlt(0, 0, m_size.cx, m_size.cy, &dc, 0, 0, SRCCOPY);
  memory.FillSolidRect(0, 0, m_size.cx, m_size.cy, m_crBackground);

  // The bar fades from white at the low thumb towards the bar colour at the
  // high one.
  const int pL = Position(m_nLow);
  const int pH = Position(m_nHigh);
  // Only the columns on the face are worked out.
  const int first = std::max(pL, 0);
  const int last = std::min(pH, m_size.cx - 1);
  for (int x = first; x <= last; ++x) {
    const double t = static_cast<double>(x - pL) / (pH - pL + 1);
    const int a = static_cast<int16_t>(
        static_cast<uint32_t>(Trunc((m_nLow + t * (static_cast<double>(m_nHigh) - m_nLow)) * 256)));
    const double weight = RangeWeight(a, Times256(m_nLow), Times256(m_nHigh));
    memory.FillSolidRect(x, kBarTop, 1, kBarHeight, BlendColor(m_crBar, RGB(255, 255, 255), weight));
  }

  memory.SetBkColor(RGB(255, 255, 255));
  memory.SetTextColor(RGB(0, 0, 0));
  memory.SetBkMode(TRANSPARENT);
  {
    CMaskedArtwork::Selection artwork(m_artwork, dc);
    artwork.Draw(memory, 0, 0, m_size.cx);
    artwork.Draw(memory, pL - kLowThumbOffset, kLowThumbColumn, kThumbWidth);
    artwork.Draw(memory, pH - kHighThumbOffset, kHighThumbColumn, kThumbWidth);
  }

  // The values stand in the room the thumbs leave at the ends of the face
  // when they stand at the limits, a pixel clear of them: a digit under a
  // thumb, or cut at the face's edge, would read as another number.
  const int lowRoom = Position(m_nMin) - kLowThumbOffset - 1;
  const int highRoom = Position(m_nMax) - kHighThumbOffset + kThumbWidth + 1;
  DrawValue(memory, m_nLow, 0, lowRoom);
  DrawValue(memory, m_nHigh, highRoom, m_size.cx);
  CFont unit;
  controltext::CreateFace(unit, 6, FW_BOLD);
  CFont* oldFont = memory.SelectObject(&unit);
  // Centred on x = 208, beyond the program's 200-pixel faces; a unit wider
  // than 16 pixels is not let into the high value's room.
  const int unitWidth = memory.GetTextExtent(m_strUnit).cx;
  const int unitLeft = std::max(200 + (16 - unitWidth) / 2, 200);
  CRect unitBand(unitLeft, 0, unitLeft + unitWidth, kTextBand);
  memory.DrawText(m_strUnit, unitBand, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  memory.SelectObject(oldFont);

  dc.BitBlt(0, 0, m_size.cx, m_size.cy, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(oldFace);
}

int CRangeControl::HitTest(CPoint point) {
  const int x = point.x;
  const int y = point.y;
  const int qL = Position(m_nLow);
  const int qH = Trunc((static_cast<double>(m_nHigh) - m_nMin) * Scale() + kTrackStart - 2);
  if (x >= qL - 5 && x <= qL + 5 && m_artwork.Opaque(kLowThumbColumn + x - qL + 5, y)) {
    m_ptGrab = CPoint(x - qL + 5, y);
    return 1;
  }
  if (x >= qH - 5 && x <= qH + 5 && m_artwork.Opaque(kHighThumbColumn + x - qH + 5, y)) {
    m_ptGrab = CPoint(x - qH + 5, y);
    return 2;
  }
  m_ptGrab = CPoint(0, 0);
  return 0;
}

void CRangeControl::DragTo(CPoint point) {
  const int left = point.x - m_ptGrab.x;
  if (m_nDragThumb == 1) {
    int v = ValueAt(left + kLowThumbOffset);
    if (v < m_nMin) v = m_nMin;
    if (v > m_nHigh) v = m_nHigh;
    m_nLow = v;
  } else if (m_nDragThumb == 2) {
    int v = ValueAt(left + kHighThumbOffset);
    if (v > m_nMax) v = m_nMax;
    if (v < m_nLow) v = m_nLow;
    m_nHigh = v;
  }
}

void CRangeControl::OnLButtonDown(UINT flags, CPoint point) {
  m_nDragThumb = HitTest(point);
  if (m_nDragThumb != 0) SetCapture();
  CWnd::OnLButtonDown(flags, point);
}

void CRangeControl::OnMouseMove(UINT flags, CPoint point) {
  if (m_nDragThumb != 0) {
    DragTo(point);
    Invalidate(FALSE);
  }
  CWnd::OnMouseMove(flags, point);
}

void CRangeControl::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  if (m_nDragThumb != 0) {
    DragTo(point);
    Invalidate(FALSE);
    RangeNotify record;
    record.hdr.code = kRangeNotifyCode;
    record.low = m_nLow;
    record.high = m_nHigh;
    SendNotify(&record.hdr);
  }
  m_nDragThumb = 0;
  CWnd::OnLButtonUp(flags, point);
}
