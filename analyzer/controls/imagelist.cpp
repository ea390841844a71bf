/*
 * Keeps each image as its own RGB32 copy cut from a strip bitmap, with an optional copy cut from
 * the mask at the same column. Create must come first, and may be called again only after
 * DeleteImageList. Image turns a masked entry into ARGB, and Draw uses that for masked entries.
 */
#include "analyzer/controls/imagelist.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  (void)grow;
  // A second Create on a live list fails, so a caller that rebuilds the list must call
  // DeleteImageList first.
  if (m_created || cx <= 0 || cy <= 0) return FALSE;
  m_cx = cx;
  m_cy = cy;
  m_flags = flags;
  m_images.clear();
  m_images.reserve(static_cast<size_t>(std::max(initial, 0)));
  m_created = true;
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  if (!m_created) return FALSE;
  m_images.clear();
  m_created = false;
  m_bkColor = CLR_NONE;
  return TRUE;
}

QImage CImageList::Cut(const CBitmap* bitmap, int x, int cx, int cy) {
  QImage part(cx, cy, QImage::Format_RGB32);
  // Starts opaque black, so columns past the source's right edge, or rows below it, come out
  // black.
  part.fill(0xFF000000u);
  QPainter p(&part);
  p.drawImage(QPoint(0, 0), bitmap->Image(), QRect(x, 0, cx, cy));
  return part;
}

int CImageList::Add(const CBitmap* image, const CBitmap* mask) {
  if (!m_created || image == nullptr || !image->GetSafeHandle()) return -1;
  const bool useMask = (m_flags & ILC_MASK) && mask != nullptr && mask->GetSafeHandle();
  // Integer division: a 48-pixel strip with 16-pixel images gives three entries, and a 40-pixel
  // one gives two, dropping the last 8 columns. A strip narrower than one image still gives one
  // entry.
  const int count = std::max(1, image->GetSize().cx / m_cx);
  const int first = GetImageCount();
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.pixels = Cut(image, i * m_cx, m_cx, m_cy);
    if (useMask) entry.open = Cut(mask, i * m_cx, m_cx, m_cy);
    m_images.push_back(std::move(entry));
  }
  return first;
}

BOOL CImageList::Replace(int index, const CBitmap* image, const CBitmap* mask) {
  if (index < 0 || index >= GetImageCount() || image == nullptr || !image->GetSafeHandle()) return FALSE;
  const bool useMask = (m_flags & ILC_MASK) && mask != nullptr && mask->GetSafeHandle();
  Entry& entry = m_images[static_cast<size_t>(index)];
  entry.pixels = Cut(image, 0, m_cx, m_cy);
  // Replacing without a usable mask drops any old mask, so the entry then draws opaque.
  entry.open = useMask ? Cut(mask, 0, m_cx, m_cy) : QImage();
  return TRUE;
}

COLORREF CImageList::SetBkColor(COLORREF color) {
  const COLORREF previous = m_bkColor;
  m_bkColor = color;
  return previous;
}

QImage CImageList::Image(int index) const {
  if (index < 0 || index >= GetImageCount()) return {};
  const Entry& entry = m_images[static_cast<size_t>(index)];
  QImage out = entry.pixels.convertToFormat(QImage::Format_ARGB32);
  if (entry.open.isNull()) return out;
  // Zero is a fully transparent pixel; otherwise the background colour is used with its alpha
  // forced opaque. Only mask pixels that are exactly white take this fill.
  const uint32_t fill = m_bkColor == CLR_NONE ? 0u : (ColorrefToPixel(m_bkColor) | 0xFF000000u);
  for (int y = 0; y < m_cy; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const auto* open = reinterpret_cast<const uint32_t*>(entry.open.constScanLine(y));
    for (int x = 0; x < m_cx; ++x)
      if (open[x] == kWhite) line[x] = fill;
  }
  return out;
}

BOOL CImageList::Draw(CDC* dc, int index, CPoint point, UINT style) const {
  (void)style;
  if (dc == nullptr || index < 0 || index >= GetImageCount()) return FALSE;
  const Entry& entry = m_images[static_cast<size_t>(index)];
  // The style is ignored. An unmasked entry is copied with SRCCOPY, and a masked one goes through
  // Image, so the background colour applies.
  if (entry.open.isNull()) {
    CBitmap bitmap;
    bitmap.Attach(entry.pixels);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    const BOOL done = dc->BitBlt(point.x, point.y, m_cx, m_cy, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
    return done;
  }
  return dc->DrawIcon(point.x, point.y, Image(index));
}
