/*
 * Measures and paints the map view's hover callout. SetText stores the text and returns the window
 * size needed to show it in the window's font. OnPaint copies the parent's picture at this
 * window's place, blends in a grey shadow, then draws the pointer triangle, the white rounded box
 * and the text on top. EnsureFont creates the font on first use, so SetText or OnPaint called
 * before OnCreate still has one.
 */
#include "analyzer/view/infownd.h"

#include <algorithm>

#include "platform/dc.h"

CInfoWnd::CInfoWnd(QWidget* parent) : CWnd(parent) { hide(); }

BOOL CInfoWnd::Create(const std::string& name, const CRect& rect, QWidget* parent, UINT id) {
  const BOOL created = CWnd::Create(name, WS_CHILD, rect, parent, id, WS_EX_TRANSPARENT);
  // The window stays hidden after Create; it is shown only when its owner shows it.
  hide();
  return created;
}

int CInfoWnd::OnCreate() {
  EnsureFont();
  return 0;
}

void CInfoWnd::EnsureFont() {
  if (!m_font.GetSafeHandle()) m_font.CreatePointFont(80, "Time New Roman");
}

CSize CInfoWnd::SetText(const std::string& text) {
  m_strText = text;
  EnsureFont();
  CDC dc;
  dc.SelectObject(&m_font);
  // The width and height of "X" set the margins, and give an empty line its height.
  const CSize x = dc.GetTextExtent("X");
  int width = 0;
  int height = 0;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    CSize size(0, 0);
    // A last empty piece (text ending in "\n", or empty text) adds neither width nor height.
    if (!piece.empty()) {
      size = dc.GetTextExtent(piece);
    } else if (end != std::string::npos) {
      // An empty line still takes a line's height.
      size = x;
    }
    width = std::max(width, static_cast<int>(size.cx));
    height += size.cy;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return CSize(width + x.cx + 20, height + x.cy + 25);
}

void CInfoWnd::OnPaint(CDC& dc) {
  EnsureFont();
  const CRect r = GetClientRect();
  if (r.IsRectEmpty()) return;
  CFont* oldFont = dc.SelectObject(&m_font);
  const CSize x = dc.GetTextExtent("X");
  // The insets leave room for the pointer to reach the window's corner and for the 5-pixel shadow.
  const CRect box(r.left + 10, r.top + 20, r.right - 10, r.bottom - 5);
  const CRect textRect(box.left + x.cx / 2, box.top + x.cy / 2, box.right - x.cx / 2,
                       box.bottom - x.cy / 2);

  CPoint pointer[3];
  // pointer[0] is the window corner picked by m_bRight and m_bBottom; the other two points lie 3
  // and 6 pixels inside the box's matching corner.
  if (m_bRight && !m_bBottom) {
    pointer[0] = CPoint(r.right, r.top);
    pointer[1] = CPoint(box.right - 6, box.top + 3);
    pointer[2] = CPoint(box.right - 3, box.top + 6);
  } else if (!m_bRight && !m_bBottom) {
    pointer[0] = CPoint(r.left, r.top);
    pointer[1] = CPoint(box.left + 3, box.top + 6);
    pointer[2] = CPoint(box.left + 6, box.top + 3);
  } else if (m_bRight) {
    pointer[0] = CPoint(r.right, r.bottom);
    pointer[1] = CPoint(box.right - 6, box.bottom - 3);
    pointer[2] = CPoint(box.right - 3, box.bottom - 6);
  } else {
    pointer[0] = CPoint(r.left, r.bottom);
    pointer[1] = CPoint(box.left + 3, box.bottom - 6);
    pointer[2] = CPoint(box.left + 6, box.bottom - 3);
  }

  // The window lets the view show through: what lies beneath is the
  // parent's picture at this window's place.
  QImage beneath;
  if (auto* parent = dynamic_cast<CWnd*>(parentWidget()); parent && !parent->Surface().isNull())
    beneath = parent->Surface().copy(geometry()).convertToFormat(QImage::Format_RGB32);
  // When no parent picture of exactly this size is available, a white one is used.
  if (beneath.size() != QSize(r.Width(), r.Height())) {
    beneath = QImage(r.Width(), r.Height(), QImage::Format_RGB32);
    beneath.fill(Qt::white);
  }

  // Shadow: the callout moved 5 pixels right and down, drawn in grey on a
  // copy and mixed half and half with the untouched picture.
  QImage shadow = beneath.copy();
  {
    CDC shade(&shadow);
    CPen pen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
    CBrush brush(RGB(0x80, 0x80, 0x80));
    CPen* oldPen = shade.SelectObject(&pen);
    CBrush* oldBrush = shade.SelectObject(&brush);
    const CPoint tri[3] = {pointer[0], pointer[1] + CSize(5, 5), pointer[2] + CSize(5, 5)};
    shade.Polygon(tri, 3);
    shade.RoundRect(box.left + 5, box.top + 5, box.right + 5, box.bottom + 5, 10, 10);
    shade.SelectObject(oldPen);
    shade.SelectObject(oldBrush);
  }
  for (int row = 0; row < shadow.height(); ++row) {
    auto* out = reinterpret_cast<uint32_t*>(shadow.scanLine(row));
    const auto* old = reinterpret_cast<const uint32_t*>(beneath.constScanLine(row));
    for (int col = 0; col < shadow.width(); ++col) {
      uint32_t mixed = 0;
      // Averages the blue, green and red bytes, rounding each half down: 0xC8 and 0x80 give 100 +
      // 64 = 0xA4. Alpha is then forced opaque.
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t a = (old[col] >> shift) & 0xFF;
        const uint32_t b = (out[col] >> shift) & 0xFF;
        mixed |= (a / 2 + b / 2) << shift;
      }
      out[col] = mixed | 0xFF000000u;
    }
  }
  {
    CDC source(&shadow);
    // The blended picture fills the whole client area, which is why OnEraseBkgnd can skip erasing.
    dc.BitBlt(0, 0, r.Width(), r.Height(), &source, 0, 0, SRCCOPY);
  }

  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CBrush blackBrush(RGB(0, 0, 0));
  CBrush white(RGB(255, 255, 255));
  CPen* oldPen = dc.SelectObject(&black);
  CBrush* oldBrush = dc.SelectObject(&blackBrush);
  dc.Polygon(pointer, 3);
  // The box is drawn after the triangle, so its white fill covers the triangle's inner points.
  dc.SelectObject(&white);
  dc.RoundRect(box.left, box.top, box.right, box.bottom, 10, 10);
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  CRect t = textRect;
  dc.DrawText(m_strText, &t, DT_LEFT | DT_TOP);
  dc.SelectObject(oldFont);
}

BOOL CInfoWnd::OnEraseBkgnd(CDC& dc) {
  (void)dc;  // OnPaint covers the whole window with what lies beneath
  return TRUE;
}
