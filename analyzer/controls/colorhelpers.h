// Colour arithmetic on COLORREF values (red in bits 0..7, green 8..15,
// blue 16..23). Free of state; shared by the controls, the coverage
// pictures and the colour sequence.
#pragma once

#include "platform/wintypes.h"

// Each of red, green and blue multiplied by f and truncated towards zero.
// A product outside 0..255 is held at the nearer end rather than wrapping,
// so a factor above 1 saturates and a negative one gives black. Bits 24..31
// of the result are 0.
COLORREF ScaleColor(COLORREF c, double f);

// a * (1 - t) + b * t byte by byte, each part truncated: a at t = 0, b at
// t = 1.
COLORREF BlendColor(COLORREF a, COLORREF b, double t);

// Fade of the range bar: 1.0 below lo, falling linearly to 0.1 at hi and
// 0.1 beyond. The three values are taken as signed 16-bit numbers. When the
// bounds coincide there is no slope: 1.0 at or below them, 0.1 above.
double RangeWeight(int v, int lo, int hi);

// Integer HSV to colour: hue in 252 steps (six sectors of 42; 252 and above
// count as 0), saturation and value 0..255 on a base of 256.
COLORREF HueToColor(int hue, int saturation, int value);
