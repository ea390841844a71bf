// The control panel's two-thumb slider: a low and a high value on a fixed
// 140-pixel track (x = 30 at the lower limit, x = 170 at the upper), a
// shaded bar between the thumbs and the two values printed at the ends.
// All artwork comes from one bitmap: the face in columns 0 .. width - 23,
// the low thumb from column 205 and the high thumb from column 212, 11
// pixels wide each; the colour of the top-left pixel is transparent.
// The parent hears of a change only when the mouse is released.
#pragma once

#include <memory>
#include <string>

#include "analyzer/controls/maskedartwork.h"
#include "platform/gdi.h"
#include "platform/wnd.h"

struct RangeNotify {
  NMHDR hdr;
  int low = 0;
  int high = 0;
};
constexpr UINT kRangeNotifyCode = 100;

class CRangeControl : public CWnd {
 public:
  CRangeControl() = default;
  ~CRangeControl() override;

  // Fails when the bitmap cannot be loaded or is too narrow for the thumbs.
  BOOL Create(const std::string& caption, DWORD style, const CRect& rect, QWidget* parent, UINT id,
              UINT bitmapId, int lower, int upper, const std::string& unit);

  // Both values as given, not clamped.
  void SetValues(int low, int high);
  void SetBkColor(COLORREF color) { m_crBackground = color; }
  void SetBarColor(COLORREF color) { m_crBar = color; }
  CSize GetSize() const { return m_size; }

  // 0 none, 1 low thumb, 2 high thumb; the grab point is set for 1 and 2.
  int HitTest(CPoint point);
  // Left pixel column of value v on the track.
  int Position(int v) const;

  int m_nLow = 0;
  int m_nHigh = 0;
  int m_nDragThumb = 0;
  int m_nMin = 0;
  int m_nMax = 0;

 protected:
  int OnCreate() override;
  void OnDestroy() override;
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;

 private:
  // Pixels per unit; 0 when the limits coincide, which puts every value at
  // the start of the track.
  double Scale() const;
  int ValueAt(int column) const;
  void DragTo(CPoint point);

  CMaskedArtwork m_artwork;
  CSize m_size;
  COLORREF m_crBackground = 0xFFFFFF;
  COLORREF m_crBar = 0x801010;
  CPoint m_ptGrab;
  UINT m_nBitmapId = 0;
  std::string m_strUnit;
};
