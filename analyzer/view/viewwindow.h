// The visible part of the world rectangle and the client area it is drawn
// on: the one mapping between survey coordinates and client pixels that
// every drawing and mouse operation of the map view uses.
//
// World coordinates: x is a position's second coordinate (longitude or
// easting), y its first (latitude or northing), y growing upwards. Client
// pixels: (0, 0) at the top-left corner, y growing downwards. xLeft maps to
// column 0 and xLeft + visW to column W - 1; yBottom maps to row H - 1 and
// yBottom + visH to row 0.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/wintypes.h"

// A double as a pixel coordinate, truncated toward zero. Values far off
// the client (and NaN, which gives 0) are held to a range that later pixel
// arithmetic cannot overflow. Inline: a repaint maps every corner, segment
// end and sample of the survey through it.
inline int TruncateToPixel(double v) {
  // Far beyond any client, yet small enough that px +- a marker size or a
  // circle radius stays an int.
  constexpr double kPixelLimit = 1 << 24;
  if (v >= kPixelLimit) return static_cast<int>(kPixelLimit);
  if (v <= -kPixelLimit) return -static_cast<int>(kPixelLimit);
  if (std::isnan(v)) return 0;
  // A value a rounding error away from a whole pixel is that pixel: the
  // far edge of the visible window, computed as xLeft + visW, must land on
  // the last column and not one short of it. Only a value just short of
  // the next whole number away from zero truncates differently once
  // snapped, so the tolerance is worked out for those alone. (The fraction
  // and its distance to 1 are exact in doubles, so this agrees with
  // snapping to the nearest whole number first.)
  const int whole = static_cast<int>(v);
  const double fraction = v - whole;
  if (fraction >= 0.5 || fraction <= -0.5) {
    const double tolerance = 1e-7 * std::max(1.0, std::fabs(v));
    if (1.0 - std::fabs(fraction) < tolerance) return fraction > 0 ? whole + 1 : whole - 1;
  }
  return whole;
}

struct ViewWindow {
  double xLeft = 0;
  double yBottom = 0;
  double visW = 0;
  double visH = 0;
  int W = 0;
  int H = 0;

  // A window without width or height (a survey of one position, an empty
  // viewport) maps everything to its left column and bottom row instead of
  // dividing by zero.
  bool HasWidth() const { return visW != 0 && std::isfinite(visW); }
  bool HasHeight() const { return visH != 0 && std::isfinite(visH); }

  // World to client, truncated toward zero.
  int PixelX(double x) const { return TruncateToPixel(ExactPixelX(x)); }
  int PixelY(double y) const { return TruncateToPixel(ExactPixelY(y)); }
  CPoint Pixel(double x, double y) const { return CPoint(PixelX(x), PixelY(y)); }
  // The same before truncation: (x - xLeft) * (W - 1) / visW, in that
  // order, so that xLeft + visW lands exactly on column W - 1.
  double ExactPixelX(double x) const { return HasWidth() ? (x - xLeft) * (W - 1) / visW : 0.0; }
  double ExactPixelY(double y) const {
    return HasHeight() ? (H - 1) - (y - yBottom) * (H - 1) / visH : H - 1.0;
  }

  // Client to world (mouse positions). A client one pixel wide or high
  // gives xLeft or yBottom.
  double WorldX(int px) const;
  double WorldY(int py) const;
};
