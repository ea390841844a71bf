#include "analyzer/controls/colorhelpers.h"

#include <cstdint>

namespace {

COLORREF ScaleByte(COLORREF c, int shift, double f) {
  const double product = static_cast<double>((c >> shift) & 0xFF) * f;
  // !(product > 0) also catches NaN, which must not reach the conversion.
  if (!(product > 0.0)) return 0;
  const int value = product >= 255.0 ? 255 : static_cast<int>(product);
  return static_cast<COLORREF>(value) << shift;
}

}  // namespace

COLORREF ScaleColor(COLORREF c, double f) {
  return ScaleByte(c, 0, f) | ScaleByte(c, 8, f) | ScaleByte(c, 16, f);
}

COLORREF BlendColor(COLORREF a, COLORREF b, double t) {
  // For t within 0..1 no byte of the sum passes 255; outside it one of the
  // two parts is black and the other saturated, so the sum cannot carry
  // into the next byte either.
  return ScaleColor(a, 1.0 - t) + ScaleColor(b, t);
}

double RangeWeight(int v, int lo, int hi) {
  const int16_t value = static_cast<int16_t>(v);
  const int16_t low = static_cast<int16_t>(lo);
  const int16_t high = static_cast<int16_t>(hi);
  if (value < low) return 1.0;
  if (value > high) return 0.1;
  if (high == low) return 1.0;
  return 0.1 + 0.9 * static_cast<double>(high - value) / static_cast<double>(high - low);
}

COLORREF HueToColor(int hue, int saturation, int value) {
  const int s = saturation;
  const int v = value;
  if (s == 0) return RGB(v & 0xFF, v & 0xFF, v & 0xFF);
  if (hue >= 252) hue = 0;
  const int sector = hue / 42;
  const int r = hue % 42;
  const int p = (256 - s) * v / 256;
  const int q = (256 - s * r / 42) * v / 256;
  const int t = (256 - (42 - r) * s / 42) * v / 256;
  switch (sector) {
    case 0: return RGB(v, t, p);
    case 1: return RGB(q, v, p);
    case 2: return RGB(p, v, t);
    case 3: return RGB(p, q, v);
    case 4: return RGB(t, p, v);
    default: return RGB(v, p, q);
  }
}
