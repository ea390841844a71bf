#include "analyzer/records/transformationmatrix.h"

#include <cmath>

namespace projector {

bool TransformationMatrix::IsValid() const { return std::fabs(m[0] * m[5] - m[1] * m[4]) > 0; }

void TransformationMatrix::Read(platform::BinaryReader& in) {
  for (double& v : m) v = in.F64LE();
}

void TransformationMatrix::Write(platform::BinaryWriter& out) const {
  for (double v : m) out.F64LE(v);
}

}  // namespace projector
