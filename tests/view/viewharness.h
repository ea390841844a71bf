// A document and a map view on it, sized but not shown, drawn into a
// picture of the client size.
#pragma once

#include <QImage>

#include <memory>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "platform/dc.h"

struct ViewHarness {
  // World rectangle (0, 0) .. (size, size) in map metres over a client of
  // (size + 1) x (size + 1) pixels: world (x, y) lands on pixel (x, size - y).
  explicit ViewHarness(int size = 200) : W(size + 1), H(size + 1) {
    doc.m_WorldOrigin = CDataGeo(0, 0);
    doc.m_WorldExtent = CDataGeo(size, size);
    doc.m_bProjected = TRUE;
    doc.m_bLatLon = 0;
    for (int i = 0; i < 10; ++i) {
      // Ten colours a pixel check can tell apart.
      doc.m_ColorScale[i] = RGB(20 * i + 10, 255 - 20 * i, 100);
      doc.m_ColorScaleRgb[i] = (static_cast<uint32_t>(20 * i + 10) << 16) |
                               (static_cast<uint32_t>(255 - 20 * i) << 8) | 100u;
    }
    view = std::make_unique<CPlenvarView>();
    view->AttachDocument(&doc);
    view->resize(W, H);
  }

  QImage Draw() {
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::black);
    CDC dc(&image);
    view->OnDraw(&dc);
    return image;
  }

  int W;
  int H;
  CPlenvarDoc doc;  // outlives the view
  std::unique_ptr<CPlenvarView> view;
};

inline QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
inline QRgb Rgb(int r, int g, int b) { return static_cast<QRgb>((r << 16) | (g << 8) | b); }
// Channel value of colour c blended over white with constant alpha a, as
// the blend rounds.
inline int OverWhite(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }
