#include "analyzer/records/transformationmatrix.h"

#include <gtest/gtest.h>

namespace {

using projector::GeoPoint;
using projector::RasterPoint;
using projector::TransformationMatrix;

TransformationMatrix Matrix(double m0, double m1, double m3, double m4, double m5, double m7) {
  TransformationMatrix t;
  t.m[0] = m0, t.m[1] = m1, t.m[3] = m3, t.m[4] = m4, t.m[5] = m5, t.m[7] = m7;
  return t;
}

// The inverse undoes the forward mapping; values worked by hand for the
// north-up map (row grows southwards: m4 < 0).
TEST(TransformationMatrix, InverseUndoesTheForwardMapping) {
  // 1000 px per degree of longitude, 2000 px per degree of latitude, origin
  // at 54.5 N 2.0 W in the top-left corner.
  const TransformationMatrix north = Matrix(0, 1000, 2000, -2000, 0, 109000);
  const RasterPoint p = north.ToRaster({54.45, -1.9});
  EXPECT_NEAR(p.column, 100, 1e-9);  // (-1.9 + 2.0) * 1000
  EXPECT_NEAR(p.row, 100, 1e-9);     // (54.5 - 54.45) * 2000
  const auto back = north.ToGeo({100, 100});
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->latitude, 54.45, 1e-12);
  EXPECT_NEAR(back->longitude, -1.9, 1e-12);

  const TransformationMatrix sheared = Matrix(3, 7, -11, -5, 2, 13);
  for (const GeoPoint g : {GeoPoint{0, 0}, GeoPoint{-33.9, 151.2}, GeoPoint{89.9, -179.9}}) {
    const auto again = sheared.ToGeo(sheared.ToRaster(g));
    ASSERT_TRUE(again);
    EXPECT_NEAR(again->latitude, g.latitude, 1e-9);
    EXPECT_NEAR(again->longitude, g.longitude, 1e-9);
  }
}

TEST(TransformationMatrix, SingularMatrixHasNoInverse) {
  EXPECT_FALSE(TransformationMatrix{}.ToGeo({1, 1}));
  EXPECT_FALSE(Matrix(1, 2, 0, 2, 4, 0).ToGeo({1, 1}));
}

}  // namespace
