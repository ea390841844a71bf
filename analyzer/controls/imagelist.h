// A list of equally sized images, optionally with masks, drawn by index:
// the faces of the image-and-text buttons and the colour squares of the
// channel tree. A mask is a monochrome bitmap, white where the image is
// transparent.
#pragma once

#include <QImage>

#include <vector>

#include "platform/dc.h"
#include "platform/gdi.h"

// Creation flags.
enum : UINT { ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020,
              ILC_COLORDDB = 0x00FE };
// Drawing styles.
enum : UINT { ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001 };
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

class CImageList {
 public:
  CImageList() = default;
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  // initial and grow are capacity hints only.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL DeleteImageList();
  const void* GetSafeHandle() const { return m_created ? this : nullptr; }

  // Appends the bitmap, cut into as many images as its width holds (at
  // least one); mask may be null and is ignored by a list without ILC_MASK.
  // The index of the first new image, or -1.
  int Add(const CBitmap* image, const CBitmap* mask);
  BOOL Replace(int index, const CBitmap* image, const CBitmap* mask);
  int GetImageCount() const { return static_cast<int>(m_images.size()); }
  CSize GetImageSize() const { return {m_cx, m_cy}; }

  // The colour the transparent parts take when drawn; CLR_NONE leaves them
  // open. Returns the previous colour.
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return m_bkColor; }

  // Draws image index at point.
  BOOL Draw(CDC* dc, int index, CPoint point, UINT style) const;
  // Image index with its transparency as alpha (background colour applied);
  // a null image for a bad index.
  QImage Image(int index) const;

 private:
  struct Entry {
    QImage pixels;  // RGB32, m_cx x m_cy
    QImage open;    // Format_Mono-like mask as RGB32 (white = transparent); null without mask
  };
  static QImage Cut(const CBitmap* bitmap, int x, int cx, int cy);

  bool m_created = false;
  int m_cx = 0;
  int m_cy = 0;
  UINT m_flags = 0;
  COLORREF m_bkColor = CLR_NONE;
  std::vector<Entry> m_images;
};
