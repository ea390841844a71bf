// The hover read-out of the map view: a white callout box with rounded
// corners, a pointer from one of its corners to the mouse, a soft shadow
// blended with what lies beneath, and a text of one or more lines.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"
#include "platform/wnd.h"

class CInfoWnd : public CWnd {
 public:
  explicit CInfoWnd(QWidget* parent = nullptr);

  // A child window (extended style transparent) named name.
  BOOL Create(const std::string& name, const CRect& rect, QWidget* parent, UINT id);

  // Stores the text (lines separated by "\n") and returns the size the
  // window needs to show it.
  CSize SetText(const std::string& text);
  // Which corner the pointer leaves from: right or left, bottom or top.
  void SetCorner(int32_t right, int32_t bottom) {
    m_bRight = right;
    m_bBottom = bottom;
  }

  CFont m_font;
  std::string m_strText;
  int32_t m_bRight = 0;
  int32_t m_bBottom = 0;

 protected:
  int OnCreate() override;
  void OnPaint(CDC& dc) override;
  BOOL OnEraseBkgnd(CDC& dc) override;

 private:
  void EnsureFont();
};
