// The artwork of the panel's bitmap sliders: one resource bitmap holding the
// face and the movable parts side by side, one colour of which stands for
// "transparent". Kept with a monochrome mask so the parts can be drawn over
// whatever lies beneath them and hit-tested on their visible pixels only.
#pragma once

#include <memory>

#include "platform/dc.h"
#include "platform/gdi.h"

class CMaskedArtwork {
 public:
  // Which corner pixel gives the transparent colour.
  enum class Key { TopLeft, BottomRight };

  // Loads the bitmap from the resource module; false when it is missing.
  bool Load(UINT bitmapId, Key key);
  void Release();
  bool IsLoaded() const { return m_pImage && m_pMask; }
  // The whole bitmap, face and parts.
  CSize GetSize() const;
  // Outside the artwork nothing is opaque.
  bool Opaque(int x, int y) const;

  // The artwork selected into device contexts for one paint.
  class Selection {
   public:
    Selection(const CMaskedArtwork& artwork, CDC& compatible);
    ~Selection();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // Columns srcX .. srcX + width - 1 at x, full height. Columns beyond
    // the artwork are left alone by all three transfers, so they stay
    // transparent.
    void Draw(CDC& target, int x, int srcX, int width);

   private:
    CDC m_image;
    CDC m_mask;
    CBitmap* m_pOldImage = nullptr;
    CBitmap* m_pOldMask = nullptr;
    int m_nHeight = 0;
  };

 private:
  std::unique_ptr<CBitmap> m_pImage;
  std::unique_ptr<CBitmap> m_pMask;
};
