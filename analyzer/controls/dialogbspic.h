// "BS Image Selection": the marker picture of one base station, one of six
// icons painted by the dialog itself. Clicking an icon chooses it; the
// chosen one is framed and shown again under "Selected:".
#pragma once

#include <array>
#include <cstdint>

#include "platform/modal.h"
#include "platform/wintypes.h"

class CDC;

class CDialogBspic : public CDialog {
 public:
  enum { IDD = 255 };
  static constexpr int kPictures = 6;
  static constexpr int kSquare = 32;
  // Icon ids in index order; the first is also a new channel's marker.
  static constexpr std::array<int32_t, kPictures> kIconIds = {185, 257, 258, 259, 260, 261};
  static constexpr CPoint kSelectedAt{82, 165};
  static constexpr COLORREF kFrameColor = RGB(20, 20, 20);

  explicit CDialogBspic(QWidget* parent = nullptr);

  // Preset by the caller before DoModal, read back after IDOK.
  int32_t m_nIndex = 0;
  int32_t m_nBitmapId = 185;

  // Top-left corner of picture index (client pixels).
  static CPoint PictureOrigin(int index);

 protected:
  // Draws the six pictures, the frame of the chosen one and the chosen
  // picture; an index out of range falls back to the first picture.
  void OnPaint(CDC& dc);
  void OnLButtonDown(CPoint point);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void DrawPicture(CDC& dc, CPoint at, int32_t iconId) const;
  static void FrameSquare(CDC& dc, CPoint at);
};
