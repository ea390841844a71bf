// Colours of the coverage display: grid pictures shaded from a base colour,
// the colour sequence of files and channels, and the HSV conversion of the
// contour runs. Nothing here keeps state; the hue counter is the caller's.
#pragma once

#include <QImage>

#include <span>

#include "platform/wintypes.h"

// Hexcone HSV to RGB in single precision: hue in degrees, saturation and
// value 0..1, results 0..1. A hue outside 0..360 falls into the last sector.
void HsvToRgb(float& r, float& g, float& b, float h, float s, float v);

// Advances the hue counter (0..251) by 52 steps around its circle of 252 and
// returns the strong, medium-dark colour of the new hue; the sequence repeats
// after 63 colours.
COLORREF NextColor(int& hue);

// Shade level 0..10 of a value within minimum..maximum: 0 for the top tenth
// and above, 10 at or below the minimum. A range without width (maximum not
// above minimum) puts a value at or above the maximum at 0 and any other at
// 10; a NaN value counts as no coverage (10).
int ShadeLevel(double value, double minimum, double maximum);

// The colour of a node: c darkened towards black in the upper half of the
// range (40 % of c at the top), c itself at level 5, then fading to white.
COLORREF ShadeColor(COLORREF c, int level);

// A picture of nx by ny pixels, node (i, j) at column i and row ny - 1 - j
// (j grows upwards), every node shaded from the one colour. A grid shorter
// than nx * ny (or a size below 1) leaves a null picture.
void RenderGrid(std::span<const double> grid, int nx, int ny, COLORREF colour, double minimum,
                double maximum, QImage& bitmap);

// As RenderGrid, each node shaded from its own colour (same index as the
// grid).
void RenderGridMulticolor(std::span<const double> grid, int nx, int ny,
                          std::span<const COLORREF> colours, double minimum, double maximum,
                          QImage& bitmap);
