/*
 * Turns grids of node values into shaded pictures and hands out colours for the coverage display.
 * ShadeLevel maps a value to a level 0..10 within the caller's range, ShadeColor turns a base
 * colour and that level into the node's colour, and Render writes one pixel per node. RenderGrid
 * and RenderGridMulticolor differ only in where each node's base colour comes from; the
 * CPlenvarDoc members forward to the free functions.
 */
#include "analyzer/document/coveragepictures.h"

#include <cmath>

#include "analyzer/controls/colorhelpers.h"
#include "analyzer/document/plenvardoc.h"

void HsvToRgb(float& r, float& g, float& b, float h, float s, float v) {
  if (s == 0.0f) {
    r = g = b = v;
    return;
  }
  // Example: h = 90 gives hh = 1.5, sector 1 and f = 0.5, so r = q = v(1 - 0.5s), g = v and b = p.
  const float hh = h / 60.0f;
  const float fi = std::floor(hh);
  const float f = hh - fi;
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  // Only the six sectors are converted to an integer; any other hue
  // (including one too large for an int) takes the last sector's formula.
  const int i = (fi >= 0.0f && fi < 6.0f) ? static_cast<int>(fi) : 5;
  switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
}

COLORREF NextColor(int& hue) {
  // Example: 240 becomes (240 + 52) % 252 = 40; C++ % keeps the sign, so -100 yields -48 here.
  hue = (hue % 252 + 52) % 252;
  // A counter that was never set may hold a negative value; the circle has
  // no negative hues.
  if (hue < 0) hue += 252;
  return HueToColor(hue, 224, 176);
}

int ShadeLevel(double value, double minimum, double maximum) {
  if (std::isnan(value)) return 10;
  if (!(maximum > minimum)) return value >= maximum ? 0 : 10;
  // Limited before the conversion: far outside the range the quotient would
  // not fit an int.
  const double q = (maximum - value) * 10.0 / (maximum - minimum);
  // Example: range -90..-40 and value -65 give q = 25 * 10 / 50 = 5, level 5; a value above -40
  // makes q negative, level 0.
  if (!(q > 0.0)) return 0;
  if (q >= 10.0) return 10;
  return static_cast<int>(q);
}

COLORREF ShadeColor(COLORREF c, int level) {
  const double f = level / 10.0;
  // Level 0 blends 0.6 towards black and level 4 only 0.12; level 5 blends 0 towards white (c
  // unchanged) and level 10 blends fully.
  if (f < 0.5) return BlendColor(c, 0x000000, 0.6 - 1.2 * f);
  return BlendColor(c, 0xFFFFFF, 2.0 * f - 1.0);
}

namespace {

template <typename ColourOf>
void Render(std::span<const double> grid, int nx, int ny, double minimum, double maximum,
            QImage& bitmap, ColourOf colourOf) {
  if (nx < 1 || ny < 1 ||
      grid.size() < static_cast<size_t>(nx) * static_cast<size_t>(ny)) {
    bitmap = QImage();
    return;
  }
  bitmap = QImage(nx, ny, QImage::Format_RGB32);
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      // Nodes are stored with j running fastest: with ny = 2, node (1, 0) is k = 2 and lands in
      // pixel row 1.
      const size_t k = static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j);
      const COLORREF c = ShadeColor(colourOf(k), ShadeLevel(grid[k], minimum, maximum));
      bitmap.setPixel(i, ny - 1 - j, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  }
}

}  // namespace

void RenderGrid(std::span<const double> grid, int nx, int ny, COLORREF colour, double minimum,
                double maximum, QImage& bitmap) {
  Render(grid, nx, ny, minimum, maximum, bitmap, [colour](size_t) { return colour; });
}

void RenderGridMulticolor(std::span<const double> grid, int nx, int ny,
                          std::span<const COLORREF> colours, double minimum, double maximum,
                          QImage& bitmap) {
  // The trim makes a colour list shorter than nx * ny yield a null picture, so colours[k] is only
  // read below its size.
  if (colours.size() < grid.size()) grid = grid.first(colours.size());
  Render(grid, nx, ny, minimum, maximum, bitmap, [colours](size_t k) { return colours[k]; });
}

void CPlenvarDoc::HsvToRgb(float& r, float& g, float& b, float h, float s, float v) {
  ::HsvToRgb(r, g, b, h, s, v);
}

// The hue counter is the document's own m_nHue, so successive calls continue one sequence.
COLORREF CPlenvarDoc::NextColor() { return ::NextColor(m_nHue); }

void CPlenvarDoc::RenderGrid(std::span<const double> grid, int nx, int ny, COLORREF colour,
                             double minimum, double maximum, QImage& bitmap) {
  ::RenderGrid(grid, nx, ny, colour, minimum, maximum, bitmap);
}

void CPlenvarDoc::RenderGridMulticolor(std::span<const double> grid, int nx, int ny,
                                       std::span<const COLORREF> colours, double minimum,
                                       double maximum, QImage& bitmap) {
  ::RenderGridMulticolor(grid, nx, ny, colours, minimum, maximum, bitmap);
}
