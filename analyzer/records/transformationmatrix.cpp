/*
 * Tests, inverts and serialises the georeference matrix; Read and Write move all 16 doubles in
 * array order, as little-endian values.
 */
#include "analyzer/records/transformationmatrix.h"

#include <cmath>

namespace projector {

bool TransformationMatrix::IsValid() const { return std::fabs(m[0] * m[5] - m[1] * m[4]) > 0; }

std::optional<GeoPoint> TransformationMatrix::ToGeo(const RasterPoint& pixel) const {
  // Cramer's rule on the 2 x 2 part: with m0=2, m5=3, m3=10, m7=5 and the rest 0, pixel (14, 11)
  // gives det 6, dc 4, dr 6, so latitude 2, longitude 2.
  const double det = m[0] * m[5] - m[1] * m[4];
  if (!(std::fabs(det) > 0)) return std::nullopt;
  const double dc = pixel.column - m[3];
  const double dr = pixel.row - m[7];
  return GeoPoint{(m[5] * dc - m[1] * dr) / det, (m[0] * dr - m[4] * dc) / det};
}

void TransformationMatrix::Read(platform::BinaryReader& in) {
  for (double& v : m) v = in.F64LE();
}

void TransformationMatrix::Write(platform::BinaryWriter& out) const {
  for (double v : m) out.F64LE(v);
}

}  // namespace projector
