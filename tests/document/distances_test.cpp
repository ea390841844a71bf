#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/tolvane.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"

TEST(GreatCircleDistance, AgreesWithGeodOnASphere) {
  struct Pair {
    double lat1, lon1, lat2, lon2;
  };
  const std::vector<Pair> pairs = {
      {0, 0, 0, 1},
      {45, 10, 45.0009, 10},            // about 100 m
      {51.4778, -0.0015, 51.4780, -0.0010},  // a few tens of metres
      {45, 10, 46, 12},
      {-33.86, 151.21, 37.77, -122.42},  // across the date line
      {89.5, 0, 89.5, 180},              // over the pole
      {-70, -60, 70, 120},
      {0, 0, 0.5, 179.7},                // nearly antipodal
      {10, 20, -30, -40},
  };
  std::string input;
  for (const Pair& p : pairs) {
    char line[128];
    std::snprintf(line, sizeof line, "%.10f %.10f %.10f %.10f\n", p.lat1, p.lon1, p.lat2, p.lon2);
    input += line;
  }
  // Millimetres give the distance to a micrometre in geod's fixed format.
  std::istringstream out(testsupport::RunTool(
      "geod", {"+a=6378137", "+b=6378137", "+units=mm", "-I", "-f", "%.6f"}, input));
  for (const Pair& p : pairs) {
    double az12 = 0, az21 = 0, mm = 0;
    ASSERT_TRUE(out >> az12 >> az21 >> mm);
    const double expected = mm / 1000;
    const double d = CPlenvarDoc::GreatCircleDistance(p.lat1, p.lon1, p.lat2, p.lon2);
    // pi is taken as 3.14159265, about 1e-9 off: far inside the tolerance.
    EXPECT_NEAR(d, expected, 1e-6 * expected) << p.lat1 << " " << p.lon1 << " " << p.lat2 << " "
                                              << p.lon2;
    EXPECT_DOUBLE_EQ(CPlenvarDoc::GreatCircleDistance(p.lat2, p.lon2, p.lat1, p.lon1), d);
  }
}

TEST(GreatCircleDistance, OneDegreeOfTheEquatorAndZero) {
  EXPECT_DOUBLE_EQ(CPlenvarDoc::GreatCircleDistance(0, 0, 0, 1), 6378137 * 3.14159265 / 180);
  EXPECT_EQ(CPlenvarDoc::GreatCircleDistance(47.3, 8.5, 47.3, 8.5), 0.0);
}

TEST(GreatCircleDistance, NearlyAntipodalPairsGiveHalfTheCircumference) {
  // Rounding carries the haversine term of these pairs one unit past 1.
  const double pairs[][4] = {
      {0.48020183532263527, 85.914156587616674, -0.480201545882043, 265.91415630499654},
      {-0.32909848877410292, -36.072154989029769, 0.32909915663877165, 143.92784435456588},
  };
  for (const auto& p : pairs) {
    const double d = CPlenvarDoc::GreatCircleDistance(p[0], p[1], p[2], p[3]);
    // Half the circumference, to the few centimetres that the short pi and
    // the micro-degrees off the antipode make.
    EXPECT_NEAR(d, 6378137 * M_PI, 0.1);
    // The decoders measure their averaging windows with the same function.
    EXPECT_EQ(CReceiverLogDecoder::GreatCircleDistance(p[0], p[1], p[2], p[3]), d);
    EXPECT_EQ(CTolvane::GreatCircleDistance(p[0], p[1], p[2], p[3]), d);
  }
}

namespace {

// A map 1600 x 1200 pixels, slightly rotated, so every entry of the
// matrix takes part.
void SetRotatedMap(CPlenvarDoc& doc) {
  doc.m_dMapTransform = {};
  doc.m_dMapTransform[0] = 120;     // column per degree of latitude
  doc.m_dMapTransform[1] = 9000;    // column per degree of longitude
  doc.m_dMapTransform[3] = -76000;
  doc.m_dMapTransform[4] = -13000;  // rows grow southwards
  doc.m_dMapTransform[5] = 150;
  doc.m_dMapTransform[7] = 615000;
  doc.m_nMapHeight = 1200;
  doc.m_dPixelScaleX = 1.5;
  doc.m_dPixelScaleY = 1.25;
}

}  // namespace

TEST(MapTransform, ForwardPutsYUpFromTheBottomEdge) {
  CPlenvarDoc doc;
  SetRotatedMap(doc);
  double x = 0, y = 0;
  doc.MapTransform(47.25, 8.5, x, y, true);
  const double column = 120 * 47.25 + 9000 * 8.5 - 76000;
  const double row = -13000 * 47.25 + 150 * 8.5 + 615000;
  EXPECT_DOUBLE_EQ(x, column * 1.5);
  EXPECT_DOUBLE_EQ(y, (1200 - row) * 1.25);
}

TEST(MapTransform, InverseUndoesForward) {
  CPlenvarDoc doc;
  SetRotatedMap(doc);
  for (double lat : {47.20, 47.25, 47.31}) {
    for (double lon : {8.42, 8.5, 8.61}) {
      double x = 0, y = 0, lonBack = 0, latBack = 0;
      doc.MapTransform(lat, lon, x, y, true);
      doc.MapTransform(x, y, lonBack, latBack, false);  // longitude comes first
      EXPECT_NEAR(latBack, lat, 1e-10);
      EXPECT_NEAR(lonBack, lon, 1e-10);
    }
  }
}

TEST(MapTransform, SingularMatrixIsReportedEachTimeAndLeavesTheOutputs) {
  CPlenvarDoc doc;
  doc.m_nMapHeight = 100;
  doc.m_dPixelScaleX = doc.m_dPixelScaleY = 1;
  // A matrix without rank: both rows proportional.
  doc.m_dMapTransform[0] = 2;
  doc.m_dMapTransform[1] = 4;
  doc.m_dMapTransform[4] = 1;
  doc.m_dMapTransform[5] = 2;
  platform::ModalScript script;
  double lon = 7, lat = 9;
  doc.MapTransform(10, 20, lon, lat, false);
  doc.MapTransform(30, 40, lon, lat, false);
  EXPECT_EQ(lon, 7);
  EXPECT_EQ(lat, 9);
  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.text, "Invalid Transformation Matrix");
    EXPECT_EQ(r.caption, "Error");
    EXPECT_EQ(r.type & MB_ICONMASK, UINT(MB_ICONERROR));
  }
  // The forward direction has nothing to refuse.
  double x = 0, y = 0;
  doc.MapTransform(1, 1, x, y, true);
  EXPECT_EQ(script.Requests().size(), 2u);
}
