/*
 * Load copies the resource into a colour bitmap and derives a one-bit mask from it. Opaque reads
 * that mask for hit tests. Selection selects both bitmaps into memory contexts for one paint and
 * restores the old ones when destroyed, so it must end before Release or before the artwork is
 * destroyed.
 */
#include "analyzer/controls/maskedartwork.h"

#include <cstdint>

#include "platform/resources.h"

namespace {

constexpr uint32_t kRgb = 0x00FFFFFFu;

}  // namespace

bool CMaskedArtwork::Load(UINT bitmapId, Key key) {
  const HINSTANCE module = AfxGetResourceHandle();
  CBitmap loaded;
  if (module == nullptr || !loaded.Attach(module->Bitmap(bitmapId))) return false;
  const CSize full = loaded.GetSize();

  m_pImage = std::make_unique<CBitmap>();
  m_pMask = std::make_unique<CBitmap>();
  m_pImage->CreateCompatibleBitmap(nullptr, full.cx, full.cy);
  m_pMask->CreateBitmap(full.cx, full.cy, 1, 1);

  CDC source, image, mask;
  source.CreateCompatibleDC(nullptr);
  image.CreateCompatibleDC(nullptr);
  mask.CreateCompatibleDC(nullptr);
  CBitmap* oldSource = source.SelectObject(&loaded);
  CBitmap* oldImage = image.SelectObject(m_pImage.get());
  CBitmap* oldMask = mask.SelectObject(m_pMask.get());
  image.BitBlt(0, 0, full.cx, full.cy, &source, 0, 0, SRCCOPY);
  // The chosen corner's colour becomes the background colour. The colour-to-monochrome copy below
  // then turns pixels of that colour white and all others black.
  image.SetBkColor(key == Key::TopLeft ? image.GetPixel(0, 0) : image.GetPixel(full.cx - 1, full.cy - 1));
  mask.BitBlt(0, 0, full.cx, full.cy, &image, 0, 0, SRCCOPY);
  source.SelectObject(oldSource);
  image.SelectObject(oldImage);
  mask.SelectObject(oldMask);
  return true;
}

void CMaskedArtwork::Release() {
  m_pImage.reset();
  m_pMask.reset();
}

CSize CMaskedArtwork::GetSize() const { return m_pImage ? m_pImage->GetSize() : CSize(0, 0); }

bool CMaskedArtwork::Opaque(int x, int y) const {
  if (!m_pMask) return false;
  const QImage& mask = m_pMask->Image();
  if (x < 0 || y < 0 || x >= mask.width() || y >= mask.height()) return false;
  // Alpha bits are ignored; a black mask pixel is a visible one.
  return (mask.pixel(x, y) & kRgb) == 0;
}

CMaskedArtwork::Selection::Selection(const CMaskedArtwork& artwork, CDC& compatible)
    : m_nHeight(artwork.GetSize().cy) {
  m_image.CreateCompatibleDC(&compatible);
  m_mask.CreateCompatibleDC(&compatible);
  m_pOldImage = m_image.SelectObject(artwork.m_pImage.get());
  m_pOldMask = m_mask.SelectObject(artwork.m_pMask.get());
}

CMaskedArtwork::Selection::~Selection() {
  m_image.SelectObject(m_pOldImage);
  m_mask.SelectObject(m_pOldMask);
}

void CMaskedArtwork::Selection::Draw(CDC& target, int x, int srcX, int width) {
  // Three transfers give a transparent draw. Where the mask is white, dest XOR image XOR image
  // leaves dest unchanged. Where it is black, the AND clears dest and the second XOR leaves just
  // the image.
  target.BitBlt(x, 0, width, m_nHeight, &m_image, srcX, 0, SRCINVERT);
  target.BitBlt(x, 0, width, m_nHeight, &m_mask, srcX, 0, SRCAND);
  target.BitBlt(x, 0, width, m_nHeight, &m_image, srcX, 0, SRCINVERT);
}
