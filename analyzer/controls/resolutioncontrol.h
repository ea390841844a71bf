// A one-thumb slider of 85 positions (0..84, also the thumb's left edge in
// pixels) mapped linearly onto a range of doubles, with the current value
// and a unit printed over it and a small arrow at its left end that sets
// the value back to a default. The artwork is one bitmap: the face in
// columns 0 .. width - 34, then the thumb, the reset arrow and the pressed
// reset arrow, 11 columns each; the colour of the bottom-right pixel is
// transparent.
#pragma once

#include <memory>
#include <string>

#include "analyzer/controls/maskedartwork.h"
#include "platform/gdi.h"
#include "platform/wnd.h"

struct ResolutionNotify {
  NMHDR hdr;
  double value = 0.0;
};
constexpr UINT kResolutionNotifyCode = 101;

class CResolutionControl : public CWnd {
 public:
  static constexpr int kLastPosition = 84;

  CResolutionControl() = default;
  ~CResolutionControl() override;

  // Fails when the bitmap cannot be loaded.
  BOOL Create(const std::string& caption, DWORD style, const CRect& rect, QWidget* parent, UINT id,
              UINT bitmapId);
  // The value is not kept: it places the thumb (not clamped) and is always
  // read back from the thumb's position.
  void SetRange(double value, double minimum, double maximum, double defaultValue,
                const std::string& unit);
  CSize GetSize() const { return m_size; }

  int GetPosition() const { return m_nPosition; }
  double GetValue() const { return ValueAt(m_nPosition); }
  // The label as drawn: "%4.0f %s" with a whole-number label, else "%4.1f %s".
  std::string Label() const;
  // 0 nothing, 1 the thumb, 2 the reset arrow (which wins where both lie).
  int HitTest(CPoint point);

  // 1: the label shows whole numbers; 0: one decimal.
  BYTE m_bWholeNumber = 1;

 protected:
  int OnCreate() override;
  void OnDestroy() override;
  void OnPaint(CDC& dc) override;
  BOOL OnEraseBkgnd(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;

 private:
  double ValueAt(int position) const;
  int PositionOf(double value) const;
  void Notify();

  CMaskedArtwork m_artwork;
  UINT m_nBitmapId = 0;
  CSize m_size;
  int m_nPosition = 0;
  int m_nDrag = 0;
  CPoint m_ptGrab;
  std::string m_strUnit;
  double m_dMaximum = 10.0;
  double m_dMinimum = 1.0;
  double m_dDefault = 5.0;
};
