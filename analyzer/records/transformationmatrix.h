// The georeference stored with a map: 16 doubles, a 4 x 4 matrix row by
// row, of which six are used.
//
// Convention: from latitude and longitude in decimal degrees to a pixel of
// the picture, column from the left edge and row from the TOP edge (y grows
// downwards in raster coordinates):
//   column = m0 * latitude + m1 * longitude + m3
//   row    = m4 * latitude + m5 * longitude + m7
// The other ten values are written as 0 and never read.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/binaryio.h"

namespace projector {

struct GeoPoint {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
};

struct RasterPoint {
  double column = 0;  // pixels from the left edge
  double row = 0;     // pixels from the TOP edge
};

struct TransformationMatrix {
  static constexpr size_t kSize = 16 * 8;

  std::array<double, 16> m{};

  // The readers accept any matrix whose 2 x 2 part is not singular; there
  // is deliberately no tolerance.
  bool IsValid() const;
  double Column(double latitude, double longitude) const { return m[0] * latitude + m[1] * longitude + m[3]; }
  double Row(double latitude, double longitude) const { return m[4] * latitude + m[5] * longitude + m[7]; }
  RasterPoint ToRaster(const GeoPoint& geo) const {
    return {Column(geo.latitude, geo.longitude), Row(geo.latitude, geo.longitude)};
  }
  // The inverse of ToRaster; empty when the 2 x 2 part is singular. It shows
  // nothing to the user: a caller that must report a singular map does so.
  std::optional<GeoPoint> ToGeo(const RasterPoint& pixel) const;

  // The same georeference on the same ground drawn at another pixel size:
  // columns scaled by columnScale and rows by rowScale (an overview of half
  // the size gives 0.5, 0.5).
  TransformationMatrix ForRasterScaled(double columnScale, double rowScale) const {
    TransformationMatrix scaled = *this;
    for (int i : {0, 1, 3}) scaled.m[i] *= columnScale;
    for (int i : {4, 5, 7}) scaled.m[i] *= rowScale;
    return scaled;
  }

  void Read(platform::BinaryReader& in);
  void Write(platform::BinaryWriter& out) const;

  friend bool operator==(const TransformationMatrix&, const TransformationMatrix&) = default;
};

}  // namespace projector
