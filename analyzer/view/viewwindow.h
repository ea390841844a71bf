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

#include "platform/wintypes.h"

// A double as a pixel coordinate, truncated toward zero. Values far off
// the client (and NaN, which gives 0) are held to a range that later pixel
// arithmetic cannot overflow.
int TruncateToPixel(double v);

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
  bool HasWidth() const;
  bool HasHeight() const;

  // World to client, truncated toward zero.
  int PixelX(double x) const { return TruncateToPixel(ExactPixelX(x)); }
  int PixelY(double y) const { return TruncateToPixel(ExactPixelY(y)); }
  CPoint Pixel(double x, double y) const { return CPoint(PixelX(x), PixelY(y)); }
  // The same before truncation: (x - xLeft) * (W - 1) / visW, in that
  // order, so that xLeft + visW lands exactly on column W - 1.
  double ExactPixelX(double x) const;
  double ExactPixelY(double y) const;

  // Client to world (mouse positions). A client one pixel wide or high
  // gives xLeft or yBottom.
  double WorldX(int px) const;
  double WorldY(int py) const;
};
