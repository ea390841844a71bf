// Contour lines and filled contour bands of a gridded field.
//
// The grid holds nx columns of ny values: node (i, j) at index i * ny + j,
// lying at (x[i], y[j]); both position arrays ascend. Every cell is split at
// its centre into four triangles on which the field is taken as linear (the
// centre gets the mean of the four corners), so no cell is ambiguous and the
// lines and the bands of one level follow the same boundary.
//
// Both walks append their results to the caller's arrays and close them with
// one run record (count and colour); a grid whose sizes do not match nx and
// ny gives an empty run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analyzer/records/data.h"

// Colour components 0..255 of one run.
struct ContourColor {
  int32_t m_nRed = 0;
  int32_t m_nGreen = 0;
  int32_t m_nBlue = 0;
  friend bool operator==(const ContourColor&, const ContourColor&) = default;
};

// The colour of level z within the range lo..hi: a dark, saturated blue at
// lo rising to a light, half-saturated yellow at hi. A range without width
// gives the top colour from hi upwards and the bottom colour below it, and a
// level outside the range keeps its components within 0..255.
ContourColor LevelColor(double z, double lo, double hi);

// Appends the segments where the field crosses level z, cells row by row from
// the first y upwards, and then one run record; returns the segment count.
int TraceContourLines(std::span<const double> grid, int nx, int ny,
                      std::span<const double> x, std::span<const double> y, double z,
                      const ContourColor& colour, std::vector<CData_Contour>& segments,
                      std::vector<CData_Pos>& runs);

// Appends polygons of three or four corners that cover the part of the field
// at or above level z, and then one run record; returns the polygon count.
// Cells wholly above the level are covered by rectangles, merged along a row.
int FillContourBands(std::span<const double> grid, int nx, int ny,
                     std::span<const double> x, std::span<const double> y, double z,
                     const ContourColor& colour, std::vector<CData_Area>& polygons,
                     std::vector<CData_Pos>& runs);
