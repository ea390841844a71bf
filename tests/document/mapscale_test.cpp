// A map's metres per pixel: its left edge's length over its height and its
// top edge's over its width, on the survey's sphere; and a GeoTIFF made
// with GDAL, placed by the projector, written as a projection file and
// loaded under the survey, measures about as the file says.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/modal.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "tests/projector/projectorfixture.h"
#include "tests/support/testsupport.h"

namespace {

// A projection with the user's datum and no EPSG code.
constexpr const char* kUserTm =
    "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
    "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs";

// GDAL's size of a pixel along a row and down a column, in the file's
// units: the lengths of the geotransform's two raster steps.
std::pair<double, double> GdalPixelSize(const std::string& path) {
  const std::string json = testsupport::RunTool("gdalinfo", {"-json", path});
  const QJsonArray g =
      QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["geoTransform"].toArray();
  return {std::hypot(g[1].toDouble(), g[4].toDouble()), std::hypot(g[2].toDouble(), g[5].toDouble())};
}

class MapScaleTest : public projtest::ProjectorTest {};

TEST(MapScale, MeasuredDownTheLeftEdgeAndAlongTheTopEdge) {
  constexpr double kPi = 3.14159265, kRadius = 6378137;
  // The picture's corners top left, top right and bottom left, in degrees;
  // the matrix is made to put them there.
  struct Case {
    const char* name;
    int width, height;
    double topLeftLat, topLeftLon, topRightLat, topRightLon, bottomLeftLat, bottomLeftLon;
    bool leftEdgeLeans;
  };
  // North up with its top-left corner at 50 N, 10 E: the left edge runs
  // 1000 m down the meridian and the top edge 2000 m along the parallel, as
  // the survey's great-circle distance (pi as 3.14159265) measures them, so
  // that each pixel is 2 m either way. Through the picture's middle, or on
  // the ellipsoid, the same map measures otherwise.
  const double down = 1000 / kRadius * 180 / kPi;  // degrees of latitude
  const double across = 2 * std::asin(std::sin(1000 / kRadius) / std::cos(50 * kPi / 180)) * 180 / kPi;
  const Case cases[] = {
      {"north up", 1000, 500, 50, 10, 50, 10 + across, 50 - down, 10, false},
      // Sheared: the top edge climbs to the north-east and the left edge
      // leans east, so that each edge lies at another latitude than the
      // one opposite and measures otherwise; only the left and the top edge
      // give the scales.
      {"sheared", 800, 600, 50, 10, 50.2, 10.3, 49.9, 10.1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // (column, row) = A (lat, lon) + offset, with A taking the top edge's
    // step in degrees to (width, 0) and the left edge's to (0, height).
    const double uLat = c.topRightLat - c.topLeftLat, uLon = c.topRightLon - c.topLeftLon;
    const double vLat = c.bottomLeftLat - c.topLeftLat, vLon = c.bottomLeftLon - c.topLeftLon;
    const double det = uLat * vLon - vLat * uLon;
    projector::ProjectionMap map;
    map.width = c.width;
    map.height = c.height;
    std::array<double, 16>& m = map.matrix.m;
    m[0] = c.width * vLon / det, m[1] = -c.width * vLat / det;
    m[4] = -c.height * uLon / det, m[5] = c.height * uLat / det;
    m[3] = -(m[0] * c.topLeftLat + m[1] * c.topLeftLon);
    m[7] = -(m[4] * c.topLeftLat + m[5] * c.topLeftLon);
    QImage image(c.width, c.height, QImage::Format_RGB32);
    image.fill(Qt::white);
    map.picture = projector::BmpFileFromImage(image);
    testsupport::TempDir dir;
    const std::string path = dir.Path("edges.mrj");
    ASSERT_TRUE(platform::WriteWholeFile(path, projector::EncodePlainMap(map)));

    auto gcd = [](double lat1, double lon1, double lat2, double lon2) {
      return CPlenvarDoc::GreatCircleDistance(lat1, lon1, lat2, lon2);
    };
    const double left = gcd(c.topLeftLat, c.topLeftLon, c.bottomLeftLat, c.bottomLeftLon);
    const double top = gcd(c.topLeftLat, c.topLeftLon, c.topRightLat, c.topRightLon);
    const double right = gcd(c.topRightLat, c.topRightLon, c.topRightLat + vLat, c.topRightLon + vLon);
    const double bottom = gcd(c.bottomLeftLat, c.bottomLeftLon, c.bottomLeftLat + uLat, c.bottomLeftLon + uLon);
    // The fixture is what it claims: the bottom edge (and, once sheared,
    // the right edge) differs from the one opposite by far more than the
    // tolerances below.
    EXPECT_GT(std::fabs(bottom - top), 1e-5 * top);
    EXPECT_EQ(std::fabs(right - left) > 1e-5 * left, c.leftEdgeLeans);

    CPlenvarDoc survey;
    platform::ModalScript script;
    ASSERT_TRUE(survey.LoadMapFile(path, 2));
    EXPECT_EQ(script.Messages(), std::vector<std::string>{});
    // Tolerances: the rounding of the matrix's inversion, some 1e-12 of
    // the lengths.
    EXPECT_NEAR(survey.m_MapExtent.m_dLat, left, 1e-11 * left);
    EXPECT_NEAR(survey.m_MapExtent.m_dLon, top, 1e-11 * top);
    EXPECT_NEAR(survey.m_dPixelScaleX, top / c.width, 1e-11 * top / c.width);
    EXPECT_NEAR(survey.m_dPixelScaleY, left / c.height, 1e-11 * left / c.height);
  }
  // The north-up map's figures.
  EXPECT_NEAR(CPlenvarDoc::GreatCircleDistance(50, 10, 50 - down, 10), 1000, 1e-8);
  EXPECT_NEAR(CPlenvarDoc::GreatCircleDistance(50, 10, 50, 10 + across), 2000, 1e-8);
}

TEST_F(MapScaleTest, AGeoTiffsPixelsMeasureOnTheSurveyAsInTheFile) {
  const struct {
    const char* name;
    int width, height;
    std::vector<std::string> georeference;  // gdal_create's arguments
    std::vector<std::string> edit;          // gdal_edit.py's afterwards, if any
  } cases[] = {
      {"UTM 33N near its meridian", 400, 400, {"-a_srs", "EPSG:32633", "-a_ullr", "391000", "5831000", "403000", "5819000"}, {}},
      {"UTM 17N, far from its meridian", 400, 400, {"-a_srs", "EPSG:32617", "-a_ullr", "200000", "4512000", "212000", "4500000"}, {}},
      {"UTM 33S", 400, 400, {"-a_srs", "EPSG:32733", "-a_ullr", "200000", "8012000", "212000", "8000000"}, {}},
      {"MGA zone 55, south", 400, 400, {"-a_srs", "EPSG:28355", "-a_ullr", "300000", "5812000", "312000", "5800000"}, {}},
      {"British National Grid", 400, 400, {"-a_srs", "EPSG:27700", "-a_ullr", "400000", "312000", "412000", "300000"}, {}},
      {"Lambert-93", 400, 400, {"-a_srs", "EPSG:2154", "-a_ullr", "650000", "6862000", "662000", "6850000"}, {}},
      {"DHDN Gauss-Krueger, northing first", 400, 400, {"-a_srs", "EPSG:31467", "-a_ullr", "3500000", "5512000", "3512000", "5500000"}, {}},
      {"user-defined with TOWGS84", 400, 400, {"-a_srs", kUserTm, "-a_ullr", "3500000", "5512000", "3512000", "5500000"}, {}},
      {"near the equator", 400, 400, {"-a_srs", "EPSG:32631", "-a_ullr", "500000", "12000", "512000", "0"}, {}},
      {"far north", 400, 400, {"-a_srs", "EPSG:32633", "-a_ullr", "500000", "7812000", "512000", "7800000"}, {}},
      // 30 m across and 20 m down a pixel: the two scales are not mixed up.
      {"oblong pixels", 400, 300, {"-a_srs", "EPSG:32633", "-a_ullr", "391000", "5825000", "403000", "5819000"}, {}},
      {"half-metre pixels", 400, 400, {"-a_srs", "EPSG:32633", "-a_ullr", "391000", "5819200", "391200", "5819000"}, {}},
      // Rotated by 30 degrees: the pixel is 30 m along its own row and column.
      {"rotated", 400, 400, {"-a_srs", "EPSG:32633", "-a_ullr", "0", "1", "1", "0"},
       {"-a_ulurll", "390000", "5820000", "400392.3", "5826000", "396000", "5809607.7"}},
      // 100 km at 100 m: the matrix is the best one over a bending grid.
      {"UTM 17N, 100 km", 1000, 1000, {"-a_srs", "EPSG:32617", "-a_ullr", "200000", "4600000", "300000", "4500000"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path("scale.tif");
    std::vector<std::string> args{"-q", "-of", "GTiff", "-outsize", std::to_string(c.width), std::to_string(c.height),
                                  "-bands", "1", "-burn", "200"};
    args.insert(args.end(), c.georeference.begin(), c.georeference.end());
    args.push_back(path);
    testsupport::RunTool("gdal_create", args);
    if (!c.edit.empty()) {
      std::vector<std::string> edit = c.edit;
      edit.push_back(path);
      testsupport::RunTool("gdal_edit.py", edit);
    }
    const auto [gdalX, gdalY] = GdalPixelSize(path);

    platform::ModalScript script;
    if (m_doc->m_bMapLoaded) script.Answer(IDYES);
    projtest::AnswerFile(script, path, 9);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    QApplication::processEvents();
    ASSERT_TRUE(m_doc->m_bProjectionValid);

    for (const auto& [kind, name, filter] :
         {std::tuple(projector::kPlainOutput, "scale.mrj", 1), std::tuple(projector::kPackedOutput, "scale.ulj", 3)}) {
      SCOPED_TRACE(name);
      m_doc->m_nOutputKind = kind;
      const std::string out = m_dir.Path(name);
      ASSERT_TRUE(m_doc->WriteProjectionFile(out));
      // Writing may say what the placement assumes; loading says nothing.
      // (One script for both: a second one would leave the writer's
      // messages unanswered once it ends.)
      CPlenvarDoc survey;
      const size_t told = script.Messages().size();
      ASSERT_TRUE(survey.LoadMapFile(out, filter));
      EXPECT_EQ(script.Messages().size(), told);
      // The survey's sphere and the ellipsoid of the map's grid differ by
      // under 1 % in any direction anywhere; swapped or rotated axes, or a
      // misplaced page, lie far outside that.
      EXPECT_NEAR(survey.m_dPixelScaleX, gdalX, gdalX * 0.01);
      EXPECT_NEAR(survey.m_dPixelScaleY, gdalY, gdalY * 0.01);
    }
  }
}

}  // namespace
