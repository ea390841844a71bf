// Where a GeoTIFF lands: corners as GDAL reads them and PROJ converts them
// to WGS 84, each written page with its own matrix, and a reason for every
// page shown without georeference.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/modal.h"
#include "projector/dialogselimg.h"
#include "projector/geotiffinfo.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projector/tessmarkview.h"
#include "projector/utmprojection.h"
#include "projectorfixture.h"
#include "tiffsamples.h"

namespace {

using projector::GeoExtent;
using projector::GeoTiffInfo;
using tifftest::Layout;
using tifftest::Page;

// A page's points as GDAL reads them: raster position, then latitude and
// longitude that PROJ's cs2cs gives for gdalinfo's model coordinates in
// gdalinfo's own coordinate system.
struct GdalPoint {
  double column, row, latitude, longitude;
};
struct GdalPage {
  int width = 0, height = 0;
  std::vector<GdalPoint> points;  // the four corners and the centre
};

// The page's footprint as GDAL gives it to PROJ when it chooses the
// transformation to WGS 84: west, south, east, north in degrees.
std::string GdalFootprint(const QJsonObject& gdalinfo) {
  const QJsonArray ring = gdalinfo["wgs84Extent"].toObject()["coordinates"].toArray().first().toArray();
  double west = 180, south = 90, east = -180, north = -90;
  for (const QJsonValue& corner : ring) {
    const double x = corner.toArray()[0].toDouble(), y = corner.toArray()[1].toDouble();
    west = std::min(west, x);
    east = std::max(east, x);
    south = std::min(south, y);
    north = std::max(north, y);
  }
  // Given in 0 to 360, or across the date line, as PROJ takes it: west of
  // 180 degrees, and east lying west of west across the line.
  const double width = east - west;
  west -= 360 * std::floor((west + 180) / 360);
  east = west + width > 180 ? west + width - 360 : west + width;
  return QString("%1,%2,%3,%4").arg(west, 0, 'f', 7).arg(south, 0, 'f', 7).arg(east, 0, 'f', 7).arg(north, 0, 'f', 7).toStdString();
}

GdalPage GdalCorners(const std::string& dataset) {
  const std::string json = testsupport::RunTool("gdalinfo", {"-json", dataset});
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  GdalPage page;
  page.width = doc["size"].toArray()[0].toInt();
  page.height = doc["size"].toArray()[1].toInt();
  const QJsonObject srs = doc["coordinateSystem"].toObject();
  // GDAL keeps easting (or longitude) first; cs2cs takes the system's own
  // axis order, which the mapping [2, 1] says is the other way round.
  const bool swapped = srs["dataAxisToSRSAxisMapping"].toArray().first().toInt() == 2;
  const QJsonObject corners = doc["cornerCoordinates"].toObject();
  // cs2cs takes a geographic system's coordinates in degrees, whatever
  // its angular unit; GDAL gives them in that unit.
  const std::string wkt = srs["wkt"].toString().toStdString();
  double toDegrees = 1;
  if (wkt.rfind("GEOGCRS", 0) == 0) {
    const size_t unit = wkt.find("ANGLEUNIT[", wkt.find("CS[ellipsoidal"));
    const size_t comma = wkt.find(',', unit);
    if (unit != std::string::npos && comma != std::string::npos)
      toDegrees = std::strtod(wkt.c_str() + comma + 1, nullptr) / (M_PI / 180);
  }
  const double w = page.width, h = page.height;
  const struct {
    const char* name;
    double column, row;
  } names[] = {{"upperLeft", 0, 0}, {"upperRight", w, 0}, {"lowerLeft", 0, h}, {"lowerRight", w, h}, {"center", w / 2, h / 2}};
  std::string input;
  for (const auto& n : names) {
    const QJsonArray xy = corners[n.name].toArray();
    const double a = xy[swapped ? 1 : 0].toDouble() * toDegrees, b = xy[swapped ? 0 : 1].toDouble() * toDegrees;
    input += QString::number(a, 'f', 9).toStdString() + " " + QString::number(b, 'f', 9).toStdString() + "\n";
  }
  const std::string out = testsupport::RunTool(
      "cs2cs", {"-f", "%.12f", "--bbox", GdalFootprint(doc), wkt, "EPSG:4326"}, input);
  std::istringstream lines(out);
  for (const auto& n : names) {
    GdalPoint p{n.column, n.row, 0, 0};
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf %lf", &p.latitude, &p.longitude), 2) << out;
    page.points.push_back(p);
  }
  // A fix's longitude lies within -180 to 180 degrees; a map given in 0
  // to 360 must take its centre there, and its corners move with it by
  // whole turns. A map of the globe keeps its edges at -180 and 180, as
  // far east and west of its centre as they lie on the page (PROJ may give
  // an edge a rounding past the line, on the other side).
  const double turns = std::floor((page.points.back().longitude + 180) / 360);
  const double centre = page.points.back().longitude - 360 * turns;
  for (GdalPoint& p : page.points) {
    p.longitude -= 360 * turns;
    const double east = p.column - w / 2;
    if (std::fabs(p.longitude - centre) > 90 && east != 0 && (p.longitude > centre) != (east > 0))
      p.longitude += east > 0 ? 360 : -360;
  }
  return page;
}

// The largest distance, in pixels, between where the matrix puts GDAL's
// points and where they are on the page.
double LargestMiss(const projector::TransformationMatrix& matrix, const GdalPage& page, double columnScale = 1,
                   double rowScale = 1) {
  double worst = 0;
  for (const GdalPoint& p : page.points) {
    const projector::RasterPoint at = matrix.ToRaster({p.latitude, p.longitude});
    worst = std::max(worst, std::hypot(at.column - p.column * columnScale, at.row - p.row * rowScale));
  }
  return worst;
}

// A GeoTIFF written with libgeotiff: one tie point at raster (i, j), 10 m
// pixels, the raster type and an EPSG code.
void WriteGeoTiff(const std::string& path, int width, int height, double i, double j, double x, double y,
                  unsigned short rasterType, unsigned short epsg) {
  const std::string plain = path + ".plain.tif";
  tifftest::WriteTiff(plain, {Page{width, height, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
  std::vector<BYTE> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(plain, bytes));
  ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
  TIFF* tif = XTIFFOpen(path.c_str(), "r+");
  ASSERT_NE(tif, nullptr);
  const double tie[6] = {i, j, 0, x, y, 0};
  const double scale[3] = {10, 10, 0};
  TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
  TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
  GTIF* keys = GTIFNew(tif);
  GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
  GTIFKeySet(keys, GTRasterTypeGeoKey, TYPE_SHORT, 1, rasterType);
  GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, epsg);
  GTIFWriteKeys(keys);
  GTIFFree(keys);
  TIFFRewriteDirectory(tif);
  XTIFFClose(tif);
}

// The georeference one page of a file is written with: a tie point at its
// top-left corner, square pixels and the GeoKeys of an EPSG code or of a
// citation text alone. A page without keys is plain.
struct PageKeys {
  double x = 0, y = 0, pixel = 0;
  unsigned short epsg = 0;
  const char* citation = nullptr;
};

void WriteGeoPages(const std::string& path, const std::vector<Page>& pages, const std::vector<PageKeys>& keys) {
  size_t index = 0;
  tifftest::WriteTiff(path, pages, [&](TIFF* tif) {
    const PageKeys& k = keys[index++];
    if (k.pixel == 0) return;
    const double tie[6] = {0, 0, 0, k.x, k.y, 0};
    const double scale[3] = {k.pixel, k.pixel, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    GTIF* gtif = GTIFNew(tif);
    GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
    GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    if (k.epsg != 0) GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, k.epsg);
    if (k.citation != nullptr) GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, k.citation);
    GTIFWriteKeys(gtif);
    GTIFFree(gtif);
  });
}

// Latitude and longitude of raster positions (pixel corners) as GDAL
// places them and PROJ converts them to WGS 84.
std::vector<std::pair<double, double>> GdalPositions(const std::string& dataset,
                                                     const std::vector<std::pair<double, double>>& at) {
  const QJsonObject info =
      QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::RunTool("gdalinfo", {"-json", dataset}))).object();
  const QJsonArray g = info["geoTransform"].toArray();
  std::string input;
  for (const auto& [c, r] : at)
    input += QString::number(g[0].toDouble() + g[1].toDouble() * c + g[2].toDouble() * r, 'f', 4).toStdString() + " " +
             QString::number(g[3].toDouble() + g[4].toDouble() * c + g[5].toDouble() * r, 'f', 4).toStdString() + "\n";
  const std::string wkt = info["coordinateSystem"].toObject()["wkt"].toString().toStdString();
  std::istringstream out(testsupport::RunTool("cs2cs", {"-f", "%.12f", wkt, "EPSG:4326"}, input));
  std::vector<std::pair<double, double>> positions;
  for (size_t i = 0; i < at.size(); ++i) {
    double latitude = 0, longitude = 0;
    std::string rest;
    out >> latitude >> longitude;
    std::getline(out, rest);
    positions.emplace_back(latitude, longitude);
  }
  return positions;
}

class GeoTiffPlacementTest : public projtest::ProjectorTest {
 protected:
  // libtiff knows the GeoTIFF tags once libgeotiff has registered them.
  GeoTiffPlacementTest() { XTIFFInitialize(); }
  // The page's placement, checked against GDAL and PROJ at its four
  // corners and its centre: GDAL's points land within tolerance pixels
  // (a tenth on a map that small) and within what the fit's own residual
  // says. Nothing when the page is not placed.
  std::optional<projector::GeoPlacement> PlaceAsGdal(const std::string& path, double tolerancePixels = 0.1) {
    GeoTiffInfo info;
    EXPECT_TRUE(projector::ReadGeoTiffInfo(path, info));
    const GdalPage gdal = GdalCorners(path);
    std::string reason;
    std::optional<projector::GeoPlacement> placed =
        projector::PlaceGeoTiffPage(info, gdal.width, gdal.height, &reason);
    EXPECT_TRUE(placed) << reason;
    if (placed) {
      EXPECT_LE(LargestMiss(placed->matrix, gdal), std::min(tolerancePixels, placed->residualPixels + 0.01));
    }
    return placed;
  }
  // The page written as a packed projection file and read back; nothing
  // when it is not written or cannot be read.
  std::optional<projector::ProjectionMap> WritePage(int page) {
    m_view->m_nPage = m_doc->m_nOutputPage = page;
    m_doc->m_nOutputKind = projector::kPackedOutput;
    const std::string out = m_dir.Path("written.ulj");
    std::vector<BYTE> bytes;
    projector::ProjectionMap written;
    if (!m_doc->WriteProjectionFile(out) || !platform::ReadWholeFile(out, bytes) ||
        projector::DecodePackedMap(bytes, written) != projector::MapReadStatus::Ok)
      return std::nullopt;
    return written;
  }
  // Shows another page through Select Images.
  void ChoosePage(int page, platform::ModalScript& script) {
    script.OnDialog([page](QDialog& d) {
      d.findChild<QComboBox*>(QString::number(projector::CDialogSelimg::IDC_COMBO))->setCurrentIndex(page);
      return IDOK;
    });
    m_view->OnSelectImages();
    ASSERT_EQ(m_view->m_nPage, page);
  }
  std::string Pane(int i) { return m_frame->Pane(i)->text().toStdString(); }
  void ChooseMap(const std::string& path, platform::ModalScript& script) {
    if (m_doc->m_bMapLoaded) script.Answer(IDYES);
    projtest::AnswerFile(script, path, 9);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    QApplication::processEvents();
  }
};

TEST_F(GeoTiffPlacementTest, CornersFollowTiePointRasterTypeAndDatum) {
  // Tie points away from the corner, and pixel centres, as GDAL reads them.
  const struct {
    const char* name;
    double i, j;
    unsigned short rasterType;
  } ties[] = {
      {"tie100.tif", 100, 100, RasterPixelIsArea},
      {"point.tif", 0, 0, RasterPixelIsPoint},
      {"point100.tif", 100, 100, RasterPixelIsPoint},
  };
  for (const auto& t : ties) {
    SCOPED_TRACE(t.name);
    const std::string path = m_dir.Path(t.name);
    WriteGeoTiff(path, 300, 200, t.i, t.j, 391000, 5819000, t.rasterType, 32633);
    PlaceAsGdal(path);
  }
  // A ModelTransformation in place of tie point and scale, unrotated and
  // rotated, of either raster type.
  for (const unsigned short rasterType : {RasterPixelIsArea, RasterPixelIsPoint}) {
    for (const bool rotated : {false, true}) {
      SCOPED_TRACE(rotated ? "rotated matrix" : "matrix");
      const std::string path = m_dir.Path("matrix.tif");
      WriteGeoTiff(path, 300, 200, 0, 0, 391000, 5819000, rasterType, 32633);
      TIFF* tif = XTIFFOpen(path.c_str(), "r+");
      ASSERT_NE(tif, nullptr);
      const double matrix[16] = {rotated ? 8.0 : 10.0, rotated ? 6.0 : 0.0, 0, 391000, rotated ? 6.0 : 0.0,
                                 rotated ? -8.0 : -10.0, 0, 5819000, 0, 0, 0, 0, 0, 0, 0, 1};
      TIFFSetField(tif, TIFFTAG_GEOTRANSMATRIX, 16, matrix);
      TIFFUnsetField(tif, TIFFTAG_GEOPIXELSCALE);
      TIFFUnsetField(tif, TIFFTAG_GEOTIEPOINTS);
      TIFFRewriteDirectory(tif);
      XTIFFClose(tif);
      PlaceAsGdal(path);
    }
  }
  // A projected system's code without the model type key: GDAL takes the
  // code.
  {
    SCOPED_TRACE("no model type");
    const std::string path = m_dir.Path("nomodel.tif");
    tifftest::WriteTiff(path, {Page{300, 200, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}}, [](TIFF* tif) {
      const double tie[6] = {0, 0, 0, 391000, 5819000, 0};
      const double scale[3] = {10, 10, 0};
      const uint16_t directory[8] = {1, 1, 0, 1, ProjectedCSTypeGeoKey, 0, 1, 32633};
      TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
      TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
      TIFFSetField(tif, TIFFTAG_GEOKEYDIRECTORY, 8, directory);
    });
    PlaceAsGdal(path);
  }
  // Datums other than WGS 84 go through PROJ's transformation to it.
  const struct {
    const char* crs;
    double ulx, uly, lrx, lry;
  } datums[] = {
      {"EPSG:23033", 390000, 5820000, 392000, 5819000},  // ED50 / UTM 33N, about 200 m off WGS 84
      {"EPSG:26717", 600000, 4500000, 604000, 4498000},  // NAD27 / UTM 17N, about 20 m off
      // Systems beyond plain UTM, each placed through PROJ as well.
      {"EPSG:3857", -230000, 7000000, -226000, 6998000},        // Web Mercator
      {"EPSG:2180", 500000, 500000, 502000, 499000},            // Polish CS92, northing first
      {"EPSG:4647", 32500000, 5800000, 32502000, 5799000},      // zone-prefixed eastings
      {"EPSG:32633", 391000, 5819100, 391100, 5819050},         // UTM at 0.5 m pixels
  };
  for (const auto& d : datums) {
    SCOPED_TRACE(d.crs);
    const std::string plain = m_dir.Path("datum.plain.tif");
    tifftest::WriteTiff(plain, {Page{200, 100, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
    const std::string path = m_dir.Path("datum.tif");
    testsupport::RunTool("gdal_translate", {"-q", "-a_srs", d.crs, "-a_ullr", std::to_string(d.ulx),
                                            std::to_string(d.uly), std::to_string(d.lrx), std::to_string(d.lry),
                                            plain, path});
    PlaceAsGdal(path);
  }
  // Geographic, two degrees a pixel: latitude is this system's first axis.
  const std::string plain = m_dir.Path("world.plain.tif");
  tifftest::WriteTiff(plain, {Page{100, 50, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
  const std::string world = m_dir.Path("world.tif");
  testsupport::RunTool("gdal_translate", {"-q", "-a_srs", "EPSG:4326", "-a_ullr", "-100", "50", "100", "-50", plain, world});
  PlaceAsGdal(world);
}

// A projected DHDN system that no EPSG code names: the keys carry the
// datum, not a code.
constexpr const char* kCustomDhdn =
    "PROJCS[\"DHDN / custom TM 9.5\",GEOGCS[\"DHDN\",DATUM[\"Deutsches_Hauptdreiecksnetz\",SPHEROID[\"Bessel "
    "1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\",\"7004\"]],AUTHORITY[\"EPSG\",\"6314\"]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4314\"]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9.5],PARAMETER[\"scale_factor\",1],"
    "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

// A transverse Mercator and a geographic system on the MGI 1901 datum
// (EPSG datum 1031), neither named by a system code of its own.
constexpr const char* kMgiDatum =
    "GEOGCS[\"MGI 1901\",DATUM[\"MGI_1901\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\","
    "\"7004\"]],AUTHORITY[\"EPSG\",\"1031\"]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
const std::string kMgiDegrees = kMgiDatum;
const std::string kCustomMgi = std::string("PROJCS[\"MGI 1901 / custom TM 16\",") + kMgiDatum +
                               ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
                               "PARAMETER[\"central_meridian\",16],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\","
                               "500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

// Systems on the French NTF datum that no EPSG code names: in grads and in
// radians from Greenwich (datum 6275), in degrees from the Paris meridian
// (datum 6807, whose meridian it is), and a Lambert projection on that.
#define NTF_SPHEROID "SPHEROID[\"Clarke 1880 (IGN)\",6378249.2,293.466021293627,AUTHORITY[\"EPSG\",\"7011\"]]"
constexpr const char* kNtfGrads =
    "GEOGCS[\"NTF in grads\",DATUM[\"Nouvelle_Triangulation_Francaise\"," NTF_SPHEROID ",AUTHORITY[\"EPSG\",\"6275\"]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"grad\",0.015707963267949,AUTHORITY[\"EPSG\",\"9105\"]]]";
constexpr const char* kNtfRadians =
    "GEOGCS[\"NTF in radians\",DATUM[\"Nouvelle_Triangulation_Francaise\"," NTF_SPHEROID ",AUTHORITY[\"EPSG\",\"6275\"]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"radian\",1,AUTHORITY[\"EPSG\",\"9101\"]]]";
#define NTF_PARIS                                                                                                  \
  "GEOGCS[\"NTF Paris in degrees\",DATUM[\"Nouvelle_Triangulation_Francaise_Paris\"," NTF_SPHEROID                \
  ",AUTHORITY[\"EPSG\",\"6807\"]],PRIMEM[\"Paris\",2.33722917,AUTHORITY[\"EPSG\",\"8903\"]],"                  \
  "UNIT[\"degree\",0.0174532925199433]]"
constexpr const char* kNtfParis = NTF_PARIS;
constexpr const char* kNtfParisLambert =
    "PROJCS[\"NTF Paris custom Lambert\"," NTF_PARIS ",PROJECTION[\"Lambert_Conformal_Conic_1SP\"],"
    "PARAMETER[\"latitude_of_origin\",46.8],PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",0.99987742],"
    "PARAMETER[\"false_easting\",600000],PARAMETER[\"false_northing\",2200000],UNIT[\"metre\",1]]";
#undef NTF_PARIS
#undef NTF_SPHEROID

TEST_F(GeoTiffPlacementTest, MapsOfEveryKindLandWhereGdalPutsThem) {
  const struct {
    const char* name;
    int width, height;  // pixels
    std::vector<std::string> georeference;  // gdal_translate's arguments
    std::vector<std::string> edit;          // gdal_edit.py's afterwards, if any
    double tolerancePixels;
    bool noted;  // the residual is above a pixel and the user is told
    // A map of the globe off the date line: the fixes' longitudes that lie
    // a turn away, off it, as the user is told them.
    const char* lost = nullptr;
  } cases[] = {
      // 12 km at 30 m: the best matrix is within 8 m (a quarter pixel).
      {"UTM 17N, far from its meridian", 400, 400, {"-a_srs", "EPSG:32617", "-a_ullr", "200000", "4512000", "212000", "4500000"}, {}, 0.3, false},
      {"British National Grid", 400, 400, {"-a_srs", "EPSG:27700", "-a_ullr", "400000", "312000", "412000", "300000"}, {}, 0.3, false},
      {"MGA zone 55, south", 400, 400, {"-a_srs", "EPSG:28355", "-a_ullr", "300000", "5812000", "312000", "5800000"}, {}, 0.3, false},
      {"Lambert-93", 400, 400, {"-a_srs", "EPSG:2154", "-a_ullr", "700000", "6612000", "712000", "6600000"}, {}, 0.3, false},
      {"UTM 33S", 400, 400, {"-a_srs", "EPSG:32733", "-a_ullr", "200000", "8012000", "212000", "8000000"}, {}, 0.3, false},
      {"DHDN Gauss-Krueger, northing first", 400, 400, {"-a_srs", "EPSG:31467", "-a_ullr", "3500000", "5512000", "3512000", "5500000"}, {}, 0.3, false},
      // Keys without an EPSG code: their TOWGS84, their datum, an ESRI citation.
      {"user-defined with TOWGS84", 400, 400,
       {"-a_srs", "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
                  "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs",
        "-a_ullr", "3500000", "5512000", "3512000", "5500000"}, {}, 0.3, false},
      {"user-defined on the DHDN datum", 400, 400, {"-a_srs", kCustomDhdn, "-a_ullr", "480000", "5512000", "492000", "5500000"}, {}, 0.3, false},
      {"ESRI citation", 400, 400,
       {"-co", "GEOTIFF_KEYS_FLAVOR=ESRI_PE", "-a_srs", kCustomDhdn, "-a_ullr", "480000", "5512000", "492000", "5500000"}, {}, 0.3, false},
      // Datums by codes outside the usual range, and transformations chosen
      // for the sheet's own ground, not its system's nominal area.
      {"NTF Lambert II in Italy", 400, 400, {"-a_srs", "EPSG:27572", "-a_ullr", "1200000", "2012000", "1212000", "2000000"}, {}, 0.3, false},
      // South-oriented: westings and southings grow west and south.
      {"Cape Lo15 at Cape Town", 400, 400, {"-a_srs", "EPSG:22275", "-a_ullr", "-310000", "3754000", "-322000", "3766000"}, {}, 0.3, false},
      {"user-defined on datum 1031", 400, 400, {"-a_srs", kCustomMgi, "-a_ullr", "500000", "5312000", "512000", "5300000"}, {}, 0.3, false},
      {"user-defined geographic on datum 1031", 400, 400, {"-a_srs", kMgiDegrees, "-a_ullr", "16.0", "47.9", "16.1", "47.8"}, {}, 0.1, false},
      // Geographic systems of their own angular unit or prime meridian,
      // and a projection on the Paris meridian.
      {"user-defined geographic in grads", 400, 400, {"-a_srs", kNtfGrads, "-a_ullr", "2.6", "53.0", "2.7", "52.9"}, {}, 0.1, false},
      {"user-defined geographic in radians", 400, 400,
       {"-a_srs", kNtfRadians, "-a_ullr", "0.0408", "0.8378", "0.0410", "0.8376"}, {}, 0.1, false},
      {"user-defined geographic on the Paris meridian", 400, 400,
       {"-a_srs", kNtfParis, "-a_ullr", "0.1", "48.0", "0.2", "47.9"}, {}, 0.1, false},
      {"user-defined Lambert on the Paris meridian", 400, 400,
       {"-a_srs", kNtfParisLambert, "-a_ullr", "600000", "2212000", "612000", "2200000"}, {}, 0.3, false},
      // Rotated by 30 degrees: a ModelTransformation that the matrix holds.
      {"rotated", 400, 400, {"-a_srs", "EPSG:32633", "-a_ullr", "0", "1", "1", "0"},
       {"-a_ulurll", "390000", "5820000", "400392.3", "5826000", "396000", "5809607.7"}, 0.3, false},
      {"geographic, longitudes past 180", 400, 400, {"-a_srs", "EPSG:4326", "-a_ullr", "200.0", "20.1", "200.1", "20.0"}, {}, 0.1, false},
      // The whole globe in degrees, at any pixel size and either raster
      // type: its edges at -180 and 180 degrees are one meridian, not a
      // crossing of the date line.
      {"the globe at 6 degrees", 60, 30, {"-a_srs", "EPSG:4326", "-a_ullr", "-180", "90", "180", "-90"}, {}, 0.1, false},
      {"the globe at 6 degrees, pixel centres", 60, 30,
       {"-mo", "AREA_OR_POINT=Point", "-a_srs", "EPSG:4326", "-a_ullr", "-180", "90", "180", "-90"}, {}, 0.1, false},
      {"the globe at 0.5 degrees", 720, 360, {"-a_srs", "EPSG:4326", "-a_ullr", "-180", "90", "180", "-90"}, {}, 0.1, false},
      {"the globe at 7.2 degrees, pixel centres", 50, 25,
       {"-mo", "AREA_OR_POINT=Point", "-a_srs", "EPSG:4326", "-a_ullr", "-180", "90", "180", "-90"}, {}, 0.1, false},
      // Pixel centres on both -180 and 180 degrees: the edge columns show
      // one meridian twice, and every fix still has its pixel.
      {"the globe with a centre on either edge", 61, 30,
       {"-mo", "AREA_OR_POINT=Point", "-a_srs", "EPSG:4326", "-a_ullr", "-183", "90", "183", "-90"}, {}, 0.1, false},
      // Pixel centres from -180 degrees: the first column straddles the
      // line by half a pixel, which is no crossing.
      {"the globe with its first centre on the line", 60, 30,
       {"-mo", "AREA_OR_POINT=Point", "-a_srs", "EPSG:4326", "-a_ullr", "-183", "90", "177", "-90"}, {}, 0.1, false},
      // A turn wide from any first longitude: in 0 to 360, from -170, or
      // shifted by more than half a pixel; in grads from Paris.
      {"the globe from 0 to 360 degrees", 720, 360, {"-a_srs", "EPSG:4326", "-a_ullr", "0", "90", "360", "-90"}, {}, 0.1, false,
       "fixes from 0 to 180 degrees"},
      {"the globe from -170 degrees", 720, 360, {"-a_srs", "EPSG:4326", "-a_ullr", "-170", "90", "190", "-90"}, {}, 0.1, false,
       "fixes from -180 to -170 degrees"},
      {"the globe shifted by 0.6 pixels", 720, 360,
       {"-a_srs", "EPSG:4326", "-a_ullr", "-179.7", "90", "180.3", "-90"}, {}, 0.1, false, "fixes from -180 to -179.7 degrees"},
      // An even number of pixel corners across: the centre of the page
      // lies between two of them, just west of 180 degrees.
      {"the globe from 0 to 360 degrees, odd columns", 61, 30,
       {"-a_srs", "EPSG:4326", "-a_ullr", "-0.05", "90", "359.95", "-90"}, {}, 0.1, false},
      {"the globe in grads from Paris", 400, 200, {"-a_srs", "EPSG:4807", "-a_ullr", "-200", "100", "200", "-100"}, {}, 0.1, false},
      // Pixel centres on both poles (and both edges): the edge rows reach
      // half a pixel past the pole.
      {"the globe with centres on both poles", 361, 181,
       {"-mo", "AREA_OR_POINT=Point", "-a_srs", "EPSG:4326", "-a_ullr", "-180.5", "90.5", "180.5", "-90.5"}, {}, 0.1, false},
      {"half the globe, from the date line", 60, 60, {"-a_srs", "EPSG:4326", "-a_ullr", "0", "90", "180", "-90"}, {}, 0.1, false},
      {"the globe on another datum", 60, 30, {"-a_srs", "EPSG:4230", "-a_ullr", "-180", "90", "180", "-90"}, {}, 0.1, false},
      {"the globe in metres of a world projection", 60, 30,
       {"-a_srs", "EPSG:4087", "-a_ullr", "-20037508.342789", "10018754.171395", "20037508.342789", "-10018754.171395"},
       {}, 0.1, false},
      // 100 km at 100 m: UTM bends by a few pixels over the page.
      {"UTM 17N, 100 km", 1000, 1000, {"-a_srs", "EPSG:32617", "-a_ullr", "200000", "4600000", "300000", "4500000"}, {}, 4, true},
      // 40 km at 100 m near 72 degrees north: about two pixels.
      {"polar stereographic, 40 km", 400, 400, {"-a_srs", "EPSG:3413", "-a_ullr", "0", "-2000000", "40000", "-2040000"}, {}, 2.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = m_dir.Path("kind.plain.tif");
    tifftest::WriteTiff(plain, {Page{c.width, c.height, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
    const std::string path = m_dir.Path("kind.tif");
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.georeference.begin(), c.georeference.end());
    args.insert(args.end(), {plain, path});
    testsupport::RunTool("gdal_translate", args);
    if (!c.edit.empty()) {
      std::vector<std::string> edit = c.edit;
      edit.push_back(path);
      testsupport::RunTool("gdal_edit.py", edit);
    }
    const std::optional<projector::GeoPlacement> placed = PlaceAsGdal(path, c.tolerancePixels);
    ASSERT_TRUE(placed);
    const GdalPage gdal = GdalCorners(path);
    EXPECT_EQ(placed->note.find("the best affine matrix is up to") != std::string::npos, c.noted) << placed->note;
    EXPECT_EQ(placed->note.find("WGS 84 is assumed"), std::string::npos) << placed->note;
    if (c.lost != nullptr) {
      EXPECT_NE(placed->note.find(std::string("its edges are not on the date line: ") + c.lost), std::string::npos)
          << placed->note;
    }

    // Loaded, written and read back, the page keeps its place.
    platform::ModalScript script;
    ChooseMap(path, script);
    ASSERT_TRUE(m_doc->m_bProjectionValid);
    const std::optional<projector::ProjectionMap> written = WritePage(0);
    ASSERT_TRUE(written);
    EXPECT_LE(LargestMiss(written->matrix, gdal), c.tolerancePixels);
  }
}

TEST_F(GeoTiffPlacementTest, MapsNoAffineMatrixCanHoldAreRefusedWithTheirFigure) {
  const struct {
    const char* name;
    std::vector<std::string> georeference;
    int side = 400;  // pixels
  } cases[] = {
      {"around the pole", {"-a_srs", "EPSG:3413", "-a_ullr", "-20000", "20000", "20000", "-20000"}},
      // The Web Mercator world in 64 pixels: the best matrix misses by
      // about six pixels, hundreds of kilometres, and puts its top edge
      // far past the pole.
      {"the Web Mercator world",
       {"-a_srs", "EPSG:3857", "-a_ullr", "-20037508.342789", "20037508.342789", "20037508.342789", "-20037508.342789"},
       64},
      {"across the date line", {"-a_srs", "EPSG:32601", "-a_ullr", "250000", "6700000", "400000", "6600000"}},
      // 2000 km of the Arctic at 5 km: too curved for one matrix, far from the pole.
      {"a polar map of a continent", {"-a_srs", "EPSG:3413", "-a_ullr", "0", "-1000000", "2000000", "-3000000"}},
      // Degrees across the date line, given past 180 either way: the
      // survey's fixes jump there as they do for the projected map.
      {"geographic, east across the date line", {"-a_srs", "EPSG:4326", "-a_ullr", "179.97", "-16.49", "180.03", "-16.54"}},
      {"geographic, west across the date line", {"-a_srs", "EPSG:4326", "-a_ullr", "-180.03", "-16.49", "-179.97", "-16.54"}},
      {"geographic, a few pixels across the date line", {"-a_srs", "EPSG:4326", "-a_ullr", "179.9999", "-16.49", "180.0001", "-16.4901"}},
      // Up to the pole: along its top row a pixel covers no ground, and a
      // miss along it is none.
      {"geographic, across the date line to the pole", {"-a_srs", "EPSG:4326", "-a_ullr", "170", "90", "190", "60"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = m_dir.Path("far.plain.tif");
    tifftest::WriteTiff(plain, {Page{c.side, c.side, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
    const std::string path = m_dir.Path("far.tif");
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.georeference.begin(), c.georeference.end());
    args.insert(args.end(), {plain, path});
    testsupport::RunTool("gdal_translate", args);
    platform::ModalScript script;
    ChooseMap(path, script);
    EXPECT_FALSE(m_view->m_bGeoTiff);
    ASSERT_FALSE(script.Messages().empty());
    const std::string told = script.Messages().back();
    const std::string prefix =
        "This GeoTIFF is shown without georeference: no affine matrix can hold it: the best one is ";
    ASSERT_EQ(told.rfind(prefix, 0), 0u) << told;
    // Its metres and pixels are one error: the metres are that many of
    // the page's pixels on the ground, whose size GDAL's corners give.
    double metres = 0, pixels = 0;
    ASSERT_EQ(std::sscanf(told.c_str() + prefix.size(), "%lf m (%lf pixels)", &metres, &pixels), 2) << told;
    EXPECT_GT(metres, 0) << told;
    const GdalPage gdal = GdalCorners(path);
    const auto ground = [&](int a, int b, double across) {
      const GdalPoint& p = gdal.points[size_t(a)];
      const GdalPoint& q = gdal.points[size_t(b)];
      return testsupport::WrittenDistance(p.latitude, p.longitude, q.latitude, q.longitude) / across;
    };
    // Upper and lower edges across, left and right edges down.
    const double sizes[] = {ground(0, 1, gdal.width), ground(2, 3, gdal.width), ground(0, 2, gdal.height),
                            ground(1, 3, gdal.height)};
    EXPECT_GE(metres / pixels, 0.8 * *std::min_element(std::begin(sizes), std::end(sizes))) << told;
    EXPECT_LE(metres / pixels, 1.2 * *std::max_element(std::begin(sizes), std::end(sizes))) << told;
  }
}

TEST_F(GeoTiffPlacementTest, AMapEndingAtTheDateLineHoldsTheFixesOfItsOwnSide) {
  // Two degree sheets of Fiji that end at 180 degrees, one from each side;
  // a fix 0.01 degrees from the line lands on the sheet of its side only.
  const struct {
    const char* west;
    const char* east;
    double inside, outside;  // longitudes of two fixes at latitude -16.515
  } cases[] = {{"179.96", "180", 179.99, -179.99}, {"-180", "-179.96", -179.99, 179.99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.west);
    const std::string plain = m_dir.Path("line.plain.tif");
    tifftest::WriteTiff(plain, {Page{400, 500, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
    const std::string path = m_dir.Path("line.tif");
    testsupport::RunTool("gdal_translate", {"-q", "-a_srs", "EPSG:4326", "-a_ullr", c.west, "-16.49", c.east, "-16.54", plain, path});
    const std::optional<projector::GeoPlacement> placed = PlaceAsGdal(path, 0.1);
    ASSERT_TRUE(placed);
    const projector::RasterPoint inside = placed->matrix.ToRaster({-16.515, c.inside});
    const projector::RasterPoint outside = placed->matrix.ToRaster({-16.515, c.outside});
    EXPECT_NEAR(inside.row, 250, 0.5);
    EXPECT_TRUE(inside.column > 0 && inside.column < 400) << inside.column;
    EXPECT_FALSE(outside.column > 0 && outside.column < 400) << outside.column;
  }
}

TEST_F(GeoTiffPlacementTest, TheResidualDecidesBetweenANoteAndARefusal) {
  // The same 100 km of UTM far from its meridian at ever finer pixels:
  // the best matrix's residual in pixels grows with the pixel count, so
  // sizes can be chosen whose residual is 0.9, 1.1, 19 and 21 pixels.
  GeoTiffInfo sheet;
  sheet.m_strCrs = "EPSG:32617";
  sheet.m_dTieX = 200000;
  sheet.m_dTieY = 4600000;
  sheet.m_dScaleX = sheet.m_dScaleY = 100;
  sheet.m_nWidth = sheet.m_nHeight = 1000;
  std::string reason;
  const std::optional<projector::GeoPlacement> base = projector::PlaceGeoTiffPage(sheet, 1000, 1000, &reason);
  ASSERT_TRUE(base) << reason;
  const double perPixel = base->residualPixels / 1000;
  const struct {
    double residual;
    bool placed, noted;
  } cases[] = {{0.9, true, false}, {1.1, true, true}, {19, true, true}, {21, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.residual);
    const int size = int(std::lround(c.residual / perPixel));
    const std::optional<projector::GeoPlacement> placed =
        projector::PlaceGeoTiffPage(sheet.ScaledTo(size, size), size, size, &reason);
    ASSERT_EQ(bool(placed), c.placed) << reason;
    if (placed) {
      EXPECT_NEAR(placed->residualPixels, c.residual, 0.05);
      EXPECT_EQ(placed->note.find("the best affine matrix is up to") != std::string::npos, c.noted) << placed->note;
    } else {
      EXPECT_EQ(reason.rfind("no affine matrix can hold it: the best one is ", 0), 0u) << reason;
      EXPECT_NE(reason.find("(21.0 pixels)"), std::string::npos) << reason;
    }
  }
}

TEST_F(GeoTiffPlacementTest, EachPageIsPlacedByItsOwnKeysAndOverviewsByTheFirsts) {
  // Page 0 near Berlin, page 1 a map of its own in North America, page 2 a
  // half-size overview of page 0 without keys, page 3 a page without keys
  // that is no overview.
  const std::string path = m_dir.Path("pages.tif");
  int index = 0;
  const std::vector<Page> pages = {{200, 100, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                                   {120, 80, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                                   {100, 50, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                                   {30, 20, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}};
  tifftest::WriteTiff(path, pages, [&index](TIFF* tif) {
    const int page = index++;
    if (page == 2) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    if (page >= 2) return;
    const double tie[6] = {0, 0, 0, page == 0 ? 391000.0 : 600000.0, page == 0 ? 5819000.0 : 4500000.0, 0};
    const double scale[3] = {page == 0 ? 10.0 : 25.0, page == 0 ? 10.0 : 25.0, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    GTIF* keys = GTIFNew(tif);
    GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
    GTIFKeySet(keys, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, page == 0 ? 32633 : 26717);
    GTIFWriteKeys(keys);
    GTIFFree(keys);
  });
  platform::ModalScript script;
  ChooseMap(path, script);
  ASSERT_EQ(m_doc->m_Pages.size(), 4u);
  ASSERT_TRUE(m_view->m_bGeoTiff);
  const struct {
    int page;
    const char* gdalDirectory;  // GDAL's name of the directory whose place the page takes
  } placed[] = {{0, "GTIFF_DIR:1:"}, {1, "GTIFF_DIR:2:"}, {2, "GTIFF_DIR:1:"}};
  for (const auto& p : placed) {
    SCOPED_TRACE(p.page);
    const GdalPage gdal = GdalCorners(p.gdalDirectory + path);
    const std::optional<projector::ProjectionMap> written = WritePage(p.page);
    ASSERT_TRUE(written);
    EXPECT_LE(LargestMiss(written->matrix, gdal, double(written->width) / gdal.width,
                          double(written->height) / gdal.height),
              0.1);
  }
  // Choosing the overview says nothing; choosing the page without keys
  // says why it has no place, and it is not written with another page's.
  const std::string noPlace =
      "This GeoTIFF is shown without georeference: image 3 carries no georeference of its own and is no "
      "reduced copy of the first.";
  size_t before = script.Messages().size();
  ChoosePage(2, script);
  EXPECT_EQ(script.Messages().size(), before);
  ChoosePage(3, script);
  ASSERT_EQ(m_doc->m_nOutputPage, 3);
  ASSERT_EQ(script.Messages().size(), before + 1);
  EXPECT_EQ(script.Messages().back(), noPlace);
  before = script.Messages().size();
  EXPECT_FALSE(m_doc->WriteProjectionFile(m_dir.Path("page3.ulj")));
  ASSERT_EQ(script.Messages().size(), before + 1);
  EXPECT_EQ(script.Messages().back(), noPlace);
}

TEST_F(GeoTiffPlacementTest, EachPageShowsMeasuresAndWritesItsOwnPlace) {
  // Three maps of three coordinate systems and sizes in one file: near
  // Berlin, over London and in Ohio.
  const std::string path = m_dir.Path("three.tif");
  WriteGeoPages(path,
                {{200, 100, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                 {120, 160, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                 {90, 60, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}},
                {{391000, 5819000, 10, 32633}, {530000, 182000, 25, 27700}, {600000, 4500000, 50, 26717}});
  platform::ModalScript script;
  ChooseMap(path, script);
  ASSERT_EQ(m_doc->m_Pages.size(), 3u);
  m_doc->m_dUnitFactor = 1.0;  // metres
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    if (page > 0) ChoosePage(page, script);
    EXPECT_TRUE(m_view->m_bGeoTiff);
    const projector::DIBSection& shown = m_doc->m_Pages[page];
    // The middle of the picture on the view, and a point a quarter of the
    // way in, read in the shown page's own pixels.
    const std::optional<projector::ViewMapping> mapping = m_view->Mapping();
    ASSERT_TRUE(mapping);
    const CRect rect = mapping->PictureRect();
    const CPoint centre(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
    const CPoint quarter(rect.left + rect.Width() / 4, rect.top + rect.Height() / 4);
    int64_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    ASSERT_TRUE(mapping->PicturePixel(centre, shown.m_nWidth, shown.m_nHeight, c0, r0));
    ASSERT_TRUE(mapping->PicturePixel(quarter, shown.m_nWidth, shown.m_nHeight, c1, r1));
    const auto gdal = GdalPositions("GTIFF_DIR:" + std::to_string(page + 1) + ":" + path,
                                    {{double(c0), double(r0)}, {double(c1), double(r1)}});

    projtest::Hover(m_view, QPoint(centre.x, centre.y));
    double longitude = 0, latitude = 0;
    ASSERT_EQ(std::sscanf(Pane(2).c_str(), "(%lf, %lf)", &longitude, &latitude), 2) << Pane(2);
    EXPECT_NEAR(latitude, gdal[0].first, 2e-5);
    EXPECT_NEAR(longitude, gdal[0].second, 2e-5);

    m_frame->ExecuteCommand(projector::ID_MEASURE_DISTANCE);
    ASSERT_TRUE(m_view->m_bMeasureMode);
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(centre.x, centre.y));
    QTest::mouseMove(m_view, QPoint(quarter.x, quarter.y));
    const double expected =
        projector::GreatCircleDistance(gdal[0].first, gdal[0].second, gdal[1].first, gdal[1].second);
    double shownDistance = 0;
    char unit[8] = "";
    ASSERT_EQ(std::sscanf(Pane(4).c_str(), "d = %lf %7s", &shownDistance, unit), 2) << Pane(4);
    EXPECT_NEAR(std::string(unit) == "KMs" ? shownDistance * 1000 : shownDistance, expected, 2) << Pane(4);
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(quarter.x, quarter.y));

    const std::optional<projector::ProjectionMap> written = WritePage(page);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, shown.m_nWidth);
    EXPECT_LE(LargestMiss(written->matrix, GdalCorners("GTIFF_DIR:" + std::to_string(page + 1) + ":" + path)), 0.1);
  }
}

TEST_F(GeoTiffPlacementTest, APageWithKeysIsAMapWhateverTheFirstPageIs) {
  // Page 1 lies over London by its own keys; page 0 is plain, or has keys
  // of its own that no matrix can hold (across the date line).
  const PageKeys london{530000, 182000, 25, 27700};
  const struct {
    const char* name;
    PageKeys first;
    const char* firstTold;  // when page 0 is written; a prefix
  } cases[] = {
      {"plain", {}, "Invalid projection. Need more points."},
      {"refused", {250000, 6700000, 375, 32601},
       "This GeoTIFF is shown without georeference: no affine matrix can hold it: the best one is "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path(std::string(c.name) + ".tif");
    WriteGeoPages(path,
                  {{400, 267, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                   {120, 160, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}},
                  {c.first, london});
    platform::ModalScript script;
    ChooseMap(path, script);
    ASSERT_EQ(m_doc->m_Pages.size(), 2u);
    EXPECT_FALSE(m_view->m_bGeoTiff);
    size_t before = script.Messages().size();
    ChoosePage(1, script);
    EXPECT_EQ(script.Messages().size(), before);  // nothing to say of page 1
    EXPECT_TRUE(m_view->m_bGeoTiff);
    m_frame->ExecuteCommand(projector::ID_MEASURE_DISTANCE);
    EXPECT_TRUE(m_view->m_bMeasureMode);
    m_frame->ExecuteCommand(projector::ID_MEASURE_DISTANCE);
    const std::optional<projector::ProjectionMap> written = WritePage(1);
    ASSERT_TRUE(written) << (script.Messages().empty() ? "" : script.Messages().back());
    EXPECT_LE(LargestMiss(written->matrix, GdalCorners("GTIFF_DIR:2:" + path)), 0.1);
    // Page 0 is no map by itself: writing it says why.
    ChoosePage(0, script);
    EXPECT_FALSE(m_view->m_bGeoTiff);
    before = script.Messages().size();
    EXPECT_FALSE(WritePage(0));
    ASSERT_EQ(script.Messages().size(), before + 1);
    EXPECT_EQ(script.Messages().back().rfind(c.firstTold, 0), 0u) << script.Messages().back();
  }
}

TEST_F(GeoTiffPlacementTest, ALaterPagesNoteIsToldWhenItIsChosenAndWritten) {
  // Page 1 names its UTM zone in a citation without a datum.
  const std::string path = m_dir.Path("noted.tif");
  WriteGeoPages(path,
                {{200, 100, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern},
                 {120, 80, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}},
                {{391000, 5819000, 10, 32633}, {391000, 5819000, 10, 0, "UTM zone 33N"}});
  platform::ModalScript script;
  ChooseMap(path, script);
  const std::string note = "This GeoTIFF is placed, but no datum is named; WGS 84 is assumed.";
  size_t before = script.Messages().size();
  ChoosePage(1, script);
  ASSERT_EQ(script.Messages().size(), before + 1);
  EXPECT_EQ(script.Messages().back(), note);
  before = script.Messages().size();
  ASSERT_TRUE(WritePage(1));
  ASSERT_EQ(script.Messages().size(), before + 1);
  EXPECT_EQ(script.Messages().back(), note);
}

TEST_F(GeoTiffPlacementTest, APagePlacedByItsKeysStaysPlacedWhateverTheReferencePointsSay) {
  const std::string path = m_dir.Path("placed.tif");
  WriteGeoPages(path, {{200, 100, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}}, {{391000, 5819000, 10, 32633}});
  platform::ModalScript script;
  ChooseMap(path, script);
  ASSERT_TRUE(m_doc->m_bProjectionValid);
  const projector::TransformationMatrix placed = m_doc->m_dMatrix;
  // Six points far from agreeing: the fit is rejected, which would leave
  // the projection invalid.
  const double spots[6][4] = {{0.1, 0.1, 52, 13}, {0.9, 0.1, 52, 14}, {0.1, 0.9, 53, 13},
                              {0.9, 0.9, 50, 17}, {0.5, 0.5, 55, 10}, {0.3, 0.7, 49, 19}};
  for (const auto& p : spots) m_doc->m_Points.emplace_back(p[2] * 3600, p[3] * 3600, p[0], p[1]);
  m_view->FitReferencePoints();
  ASSERT_FALSE(script.Messages().empty());
  EXPECT_EQ(script.Requests().back().caption, "TarvixProjector");
  EXPECT_TRUE(m_doc->m_bProjectionValid);
  EXPECT_EQ(m_doc->m_dMatrix, placed);
  const std::optional<projector::ProjectionMap> written = WritePage(0);
  ASSERT_TRUE(written);
  EXPECT_LE(LargestMiss(written->matrix, GdalCorners(path)), 0.1);
}

TEST_F(GeoTiffPlacementTest, EveryOrientationPutsEachPixelWhereGdalPutsIt) {
  // Three coloured spots on a stored RGB raster of 60 x 40 at 10 m, in
  // strips of 8 rows that are read a band at a time; GDAL
  // places the raster as stored, whatever the Orientation tag says, while
  // the page is shown upright: the written map must show each spot's
  // colour where GDAL's position of it lands.
  struct Spot {
    int column, row;
    QRgb colour;
  };
  const Spot spots[] = {{5, 5, qRgb(255, 0, 0)}, {50, 8, qRgb(0, 255, 0)}, {10, 30, qRgb(0, 0, 255)}};
  const auto colour = [&spots](int x, int y) {
    for (const Spot& s : spots)
      if (std::abs(x - s.column) <= 1 && std::abs(y - s.row) <= 1) return s.colour;
    return qRgb(0, 0, 0);
  };
  for (uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path = m_dir.Path("oriented.tif");
    tifftest::WriteTiff(path, {Page{60, 40, Layout::Rgb, COMPRESSION_NONE, colour}}, [orientation](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
      tifftest::TagUtm33(tif, 391000, 5819000);
    });
    // GDAL's model position of each spot's centre, through PROJ to WGS 84.
    const QJsonArray g = QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::RunTool(
                                                     "gdalinfo", {"-json", path})))
                             .object()["geoTransform"]
                             .toArray();
    std::string input;
    for (const Spot& s : spots) {
      const double c = s.column + 0.5, r = s.row + 0.5;
      input += QString::number(g[0].toDouble() + g[1].toDouble() * c + g[2].toDouble() * r, 'f', 3).toStdString() +
               " " +
               QString::number(g[3].toDouble() + g[4].toDouble() * c + g[5].toDouble() * r, 'f', 3).toStdString() +
               "\n";
    }
    std::istringstream ground(testsupport::RunTool("cs2cs", {"-f", "%.12f", "EPSG:32633", "EPSG:4326"}, input));

    platform::ModalScript script;
    ChooseMap(path, script);
    ASSERT_TRUE(m_doc->m_bProjectionValid);
    const std::optional<projector::ProjectionMap> written = WritePage(0);
    ASSERT_TRUE(written);
    const QImage picture = QImage::fromData(written->picture.data(), int(written->picture.size()), "BMP");
    ASSERT_FALSE(picture.isNull());
    for (const Spot& s : spots) {
      double latitude = 0, longitude = 0;
      std::string rest;
      ground >> latitude >> longitude;
      std::getline(ground, rest);
      const projector::RasterPoint at = written->matrix.ToRaster({latitude, longitude});
      EXPECT_EQ(picture.pixel(int(std::floor(at.column)), int(std::floor(at.row))), s.colour)
          << "spot at " << s.column << ", " << s.row << " lands on " << at.column << ", " << at.row;
    }
  }
}

TEST_F(GeoTiffPlacementTest, DamagedGeoKeyDirectoriesAreToldAndNotUsed) {
  using Words = std::vector<uint16_t>;
  const struct {
    const char* name;
    Words directory;
    const char* reason;
  } cases[] = {
      {"shorter than its header", {1, 1, 0}, "its GeoKey directory is shorter than its header"},
      {"another version", {2, 1, 0, 1, 1024, 0, 1, 1}, "its GeoKey directory has version 2, not 1"},
      {"more keys than it holds", {1, 1, 0, 5, 1024, 0, 1, 1}, "its GeoKey directory names 5 keys but holds 1"},
      {"keys out of order", {1, 1, 0, 2, 3072, 0, 1, 32633, 1024, 0, 1, 1},
       "its GeoKeys are repeated or out of order (key 1024)"},
      {"a key repeated", {1, 1, 0, 2, 1024, 0, 1, 1, 1024, 0, 1, 2},
       "its GeoKeys are repeated or out of order (key 1024)"},
      {"two values in place", {1, 1, 0, 1, 1024, 0, 2, 1}, "its GeoKey 1024 holds 2 values in place of one"},
      {"beyond the doubles", {1, 1, 0, 1, 2057, 34736, 1, 5}, "its GeoKey 2057 lies beyond the double parameters"},
      {"beyond the text", {1, 1, 0, 1, 1026, 34737, 30, 0}, "its GeoKey 1026 lies beyond the text parameters"},
      {"beyond the directory", {1, 1, 0, 1, 2056, 34735, 2, 100}, "its GeoKey 2056 lies beyond the key directory"},
      {"kept in another tag", {1, 1, 0, 1, 1024, 33550, 1, 0}, "its GeoKey 1024 is kept in tag 33550, which holds no GeoKeys"},
      // A key kept as another type than its own would be copied out at the
      // width it is stored in.
      {"a code kept as a double", {1, 1, 0, 1, 1024, 34736, 1, 0}, "its GeoKey 1024 is kept as doubles, not as a short"},
      {"a code kept as text", {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 34737, 5, 0}, "its GeoKey 3072 is kept as text, not as a short"},
      {"a parameter kept as a short", {1, 1, 0, 2, 1024, 0, 1, 1, 3080, 0, 1, 9}, "its GeoKey 3080 is kept as a short, not as doubles"},
      {"a citation kept as doubles", {1, 1, 0, 1, 1026, 34736, 2, 0}, "its GeoKey 1026 is kept as doubles, not as text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path("keys.tif");
    const Words directory = c.directory;
    tifftest::WriteTiff(path, {Page{40, 30, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}},
                        [&directory](TIFF* tif) {
                          const double tie[6] = {0, 0, 0, 391000, 5819000, 0};
                          const double scale[3] = {10, 10, 0};
                          TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
                          TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
                          TIFFSetField(tif, TIFFTAG_GEOASCIIPARAMS, "short|");
                          const double params[2] = {1, 32633};
                          TIFFSetField(tif, TIFFTAG_GEODOUBLEPARAMS, 2, params);
                          TIFFSetField(tif, TIFFTAG_GEOKEYDIRECTORY, int(directory.size()), directory.data());
                        });
    platform::ModalScript script;
    ChooseMap(path, script);
    EXPECT_FALSE(m_view->m_bGeoTiff);
    ASSERT_FALSE(script.Messages().empty());
    EXPECT_EQ(script.Messages().back(), std::string("This GeoTIFF is shown without georeference: ") + c.reason + ".");
  }
}

TEST_F(GeoTiffPlacementTest, CoordinateSystemsFromCitationsAndKeysSayWhatWasAssumed) {
  // Citation texts with a model type key and no code, placed by the
  // citation's zone and datum, checked against cs2cs of the system meant.
  // Geographic pages (in degrees, 0.0001 a pixel) take the citation's
  // datum as projected ones do, whichever citation key names it.
  const struct {
    const char* citation;
    const char* crs;  // what the citation means, for cs2cs
    bool assumed;     // no datum is named: the user is told WGS 84 is assumed
    bool geographic = false;
    geokey_t key = GTCitationGeoKey;
  } cases[] = {
      {"ED50 / UTM zone 33N", "EPSG:23033", false},
      {"NAD27 / UTM zone 17N", "EPSG:26717", false},
      {"WGS_1984_UTM_Zone_33N", "EPSG:32633", false},
      {"UTM zone 33N", "EPSG:32633", true},
      {"NAD27", "EPSG:4267", false, true},
      {"NAD27", "EPSG:4267", false, true, GeogCitationGeoKey},
      {"Ohio, in degrees", "EPSG:4326", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.citation);
    const std::string path = m_dir.Path("cited.tif");
    const std::string citation = c.citation;
    const bool nad27 = std::string(c.crs) == "EPSG:26717";
    const double x = c.geographic ? -84.0 : nad27 ? 600000 : 391000;
    const double y = c.geographic ? 40.7 : nad27 ? 4500000 : 5819000;
    const double pixel = c.geographic ? 0.0001 : 10;
    tifftest::WriteTiff(path, {Page{300, 200, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}},
                        [&](TIFF* tif) {
                          const double tie[6] = {0, 0, 0, x, y, 0};
                          const double scale[3] = {pixel, pixel, 0};
                          TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
                          TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
                          GTIF* keys = GTIFNew(tif);
                          GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1,
                                     c.geographic ? ModelTypeGeographic : ModelTypeProjected);
                          GTIFKeySet(keys, c.key, TYPE_ASCII, 0, citation.c_str());
                          GTIFWriteKeys(keys);
                          GTIFFree(keys);
                        });
    GeoTiffInfo info;
    ASSERT_TRUE(projector::ReadGeoTiffInfo(path, info));
    std::string reason;
    const std::optional<projector::GeoPlacement> placed = projector::PlaceGeoTiffPage(info, 300, 200, &reason);
    ASSERT_TRUE(placed) << reason;
    std::string input;
    GdalPage expected;
    for (const auto& [c0, r0] : {std::pair(0, 0), std::pair(300, 0), std::pair(0, 200), std::pair(300, 200), std::pair(150, 100)}) {
      expected.points.push_back({double(c0), double(r0), 0, 0});
      // cs2cs takes a geographic system's latitude first.
      const double east = x + pixel * c0, north = y - pixel * r0;
      input += c.geographic ? std::to_string(north) + " " + std::to_string(east) + "\n"
                            : std::to_string(east) + " " + std::to_string(north) + "\n";
    }
    std::istringstream out(testsupport::RunTool("cs2cs", {"-f", "%.12f", c.crs, "EPSG:4326"}, input));
    for (GdalPoint& p : expected.points) out >> p.latitude >> p.longitude >> std::ws >> reason;
    EXPECT_LE(LargestMiss(placed->matrix, expected), 0.1);
    EXPECT_EQ(placed->note == "no datum is named; WGS 84 is assumed", c.assumed) << placed->note;
  }
}

// Transverse Mercator of UTM zone 31 on NTF, centred 3 degrees east of Paris.
constexpr const char* kUtm31FromParis =
    "PROJCS[\"NTF / TM 5.33722917\",GEOGCS[\"NTF\",DATUM[\"Nouvelle_Triangulation_Francaise\",SPHEROID[\"Clarke 1880 "
    "(IGN)\",6378249.2,293.466021293627],AUTHORITY[\"EPSG\",\"6275\"]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
    "0.0174532925199433],AUTHORITY[\"EPSG\",\"4275\"]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
    "PARAMETER[\"central_meridian\",5.33722917],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

TEST_F(GeoTiffPlacementTest, KeysOfTheirOwnAngularUnitAndPrimeMeridianAreHeldOrRefused) {
  // User-defined systems on the NTF datum (6275, counted from Greenwich)
  // whose keys count from the Paris meridian, or in a unit of their own:
  // placed as the EPSG system that means the same (NTF (Paris) counts
  // from Paris, in degrees as cs2cs takes it), or refused with the reason.
  constexpr unsigned short kNone = 0;
  const struct {
    const char* name;
    bool projected;
    unsigned short unit, meridian;
    double meridianLong, unitSize;  // keys given when not 0
    double x, y, pixel;             // the tie point and pixel size, in the keys' units
    double toDegrees;               // degrees per unit of the keys
    double metre;                   // a metre in pixels, at least
    const char* crs;                // what the keys mean, for cs2cs; nullptr when refused
    const char* reason = "";
    unsigned short geographic = KvUserDefined;  // GeographicTypeGeoKey
    unsigned short projection = 0;              // ProjectionGeoKey, in place of a Lambert projection's keys
    const char* note = "";                      // what the user is told with the placed page
  } cases[] = {
      {"degrees from Paris", false, 9102, 8903, 0, 0, 0.1, 48.0, 0.001, 1, 1 / 74.0, "EPSG:4807"},
      {"grads from Paris by its longitude", false, 9105, KvUserDefined, 2.5969213, 0, 0.1, 53.0, 0.001, 0.9,
       1 / 67.0, "EPSG:4807"},
      {"a unit of its own size", false, KvUserDefined, kNone, 0, M_PI / 200, 2.6, 53.0, 0.001, 0.9, 1 / 67.0,
       "EPSG:4275"},
      // Lambert zone II of NTF (Paris), built on datum 6275 with the Paris
      // meridian: its central meridian is Paris's.
      {"Lambert from Paris", true, 9105, 8903, 0, 0, 600000, 2212000, 30, 1, 1 / 30.0, "EPSG:27572"},
      // UTM zone 31 by its code, its meridian 3 degrees east of Paris's.
      {"a UTM zone from Paris", true, 9102, 8903, 0, 0, 500000, 5300000, 30, 1, 1 / 30.0, kUtm31FromParis, "", KvUserDefined,
       16031},
      // The same on NTF (Paris) by its code, which counts from Paris itself.
      {"Lambert on a geographic system from Paris", true, kNone, kNone, 0, 0, 600000, 2212000, 30, 1, 1 / 30.0,
       "EPSG:27572", "", 4807},
      // NTF (Paris) by its code, which counts in grads, with keys that say
      // degrees, or the Greenwich meridian: the keys are followed, as GDAL
      // follows them, and the user is told.
      {"a code in grads with keys in degrees", false, 9102, kNone, 0, 0, 0.1, 48.0, 0.001, 1, 1 / 74.0, "EPSG:4807", "",
       4807, 0, "its keys give it another angular unit than EPSG:4807 has; the keys are followed"},
      {"a code from Paris with keys from Greenwich", false, kNone, 8901, 0, 0, 2.6, 53.0, 0.001, 0.9, 1 / 67.0,
       "EPSG:4275", "", 4807, 0, "its keys give it another prime meridian than EPSG:4807 has; the keys are followed"},
      {"sexagesimal degrees", false, 9110, kNone, 0, 0, 2.3, 48.0, 0.001, 1, 0, nullptr,
       "its angular unit (9110) is not a multiple of the degree that PROJ knows"},
      {"an unknown unit", false, 1234, kNone, 0, 0, 2.3, 48.0, 0.001, 1, 0, nullptr,
       "its angular unit (1234) is not a multiple of the degree that PROJ knows"},
      // Codes of units that are no angles: read as one, a metre or the
      // unity would be a radian.
      {"a metre for an angle", false, 9001, kNone, 0, 0, 2.3, 48.0, 0.001, 1, 0, nullptr,
       "its angular unit (9001) is a linear unit, not an angle"},
      {"the unity for an angle", false, 9201, kNone, 0, 0, 2.3, 48.0, 0.001, 1, 0, nullptr,
       "its angular unit (9201) is a scale unit, not an angle"},
      {"a code with a metre for its angle", false, 9001, kNone, 0, 0, 2.3, 48.0, 0.001, 1, 0, nullptr,
       "its angular unit (9001) is a linear unit, not an angle", 4807},
      {"a unit of its own without a size", false, KvUserDefined, kNone, 0, 0, 2.3, 48.0, 0.001, 1, 0, nullptr,
       "its angular unit is user-defined, but its size is not given"},
      {"an unknown meridian", true, 9102, 1234, 0, 0, 600000, 2212000, 30, 1, 0, nullptr,
       "its prime meridian (1234) is not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path("angles.tif");
    tifftest::WriteTiff(path, {Page{400, 400, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}}, [&](TIFF* tif) {
      const double tie[6] = {0, 0, 0, c.x, c.y, 0};
      const double scale[3] = {c.pixel, c.pixel, 0};
      TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
      TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
      GTIF* keys = GTIFNew(tif);
      GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, c.projected ? ModelTypeProjected : ModelTypeGeographic);
      GTIFKeySet(keys, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
      GTIFKeySet(keys, GeographicTypeGeoKey, TYPE_SHORT, 1, c.geographic);
      if (c.geographic == KvUserDefined) {
        GTIFKeySet(keys, GeogGeodeticDatumGeoKey, TYPE_SHORT, 1, 6275);
        GTIFKeySet(keys, GeogEllipsoidGeoKey, TYPE_SHORT, 1, 7011);
      }
      if (c.unit != kNone) GTIFKeySet(keys, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, c.unit);
      if (c.unitSize != 0) GTIFKeySet(keys, GeogAngularUnitSizeGeoKey, TYPE_DOUBLE, 1, c.unitSize);
      if (c.meridian != kNone) GTIFKeySet(keys, GeogPrimeMeridianGeoKey, TYPE_SHORT, 1, c.meridian);
      if (c.meridianLong != 0) GTIFKeySet(keys, GeogPrimeMeridianLongGeoKey, TYPE_DOUBLE, 1, c.meridianLong);
      if (c.projection != 0) {
        GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, KvUserDefined);
        GTIFKeySet(keys, ProjectionGeoKey, TYPE_SHORT, 1, c.projection);
        GTIFKeySet(keys, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
      } else if (c.projected) {
        // Angles of the projection in degrees, as GDAL and libgeotiff read them.
        GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, KvUserDefined);
        GTIFKeySet(keys, ProjectionGeoKey, TYPE_SHORT, 1, KvUserDefined);
        GTIFKeySet(keys, ProjCoordTransGeoKey, TYPE_SHORT, 1, CT_LambertConfConic_1SP);
        GTIFKeySet(keys, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
        GTIFKeySet(keys, ProjNatOriginLatGeoKey, TYPE_DOUBLE, 1, 46.8);
        GTIFKeySet(keys, ProjNatOriginLongGeoKey, TYPE_DOUBLE, 1, 0.0);
        GTIFKeySet(keys, ProjScaleAtNatOriginGeoKey, TYPE_DOUBLE, 1, 0.99987742);
        GTIFKeySet(keys, ProjFalseEastingGeoKey, TYPE_DOUBLE, 1, 600000.0);
        GTIFKeySet(keys, ProjFalseNorthingGeoKey, TYPE_DOUBLE, 1, 2200000.0);
      }
      GTIFWriteKeys(keys);
      GTIFFree(keys);
    });
    GeoTiffInfo info;
    ASSERT_TRUE(projector::ReadGeoTiffInfo(path, info));
    std::string reason;
    const std::optional<projector::GeoPlacement> placed = projector::PlaceGeoTiffPage(info, 400, 400, &reason);
    if (c.crs == nullptr) {
      EXPECT_FALSE(placed);
      EXPECT_EQ(reason, c.reason);
      continue;
    }
    ASSERT_TRUE(placed) << reason;
    std::string input;
    GdalPage expected;
    for (const auto& [c0, r0] : {std::pair(0, 0), std::pair(400, 0), std::pair(0, 400), std::pair(400, 400), std::pair(200, 200)}) {
      expected.points.push_back({double(c0), double(r0), 0, 0});
      const double east = (c.x + c.pixel * c0) * c.toDegrees, north = (c.y - c.pixel * r0) * c.toDegrees;
      // cs2cs takes a geographic system's latitude first, in degrees.
      input += c.projected ? QString::asprintf("%.9f %.9f\n", east, north).toStdString()
                           : QString::asprintf("%.9f %.9f\n", north, east).toStdString();
    }
    std::istringstream out(testsupport::RunTool("cs2cs", {"-f", "%.12f", c.crs, "EPSG:4326"}, input));
    for (GdalPoint& p : expected.points) out >> p.latitude >> p.longitude >> std::ws >> reason;
    // Within a metre of PROJ, beyond what any affine matrix misses by.
    EXPECT_LE(LargestMiss(placed->matrix, expected), placed->residualPixels + c.metre);
    EXPECT_EQ(placed->note, c.note);
  }
}

TEST_F(GeoTiffPlacementTest, PagesThatCannotBePlacedSayWhy) {
  GeoTiffInfo base;
  base.m_dTieX = 391000;
  base.m_dTieY = 5819000;
  base.m_dScaleX = base.m_dScaleY = 10;
  base.m_strCrs = "EPSG:32633";
  const auto with = [&](auto change) {
    GeoTiffInfo info = base;
    change(info);
    return info;
  };
  const struct {
    const char* name;
    GeoTiffInfo info;
    const char* reason;
  } cases[] = {
      {"noScale", with([](GeoTiffInfo& i) { i.m_dScaleX = 0; }), "it gives no pixel size"},
      {"controlPoints", with([](GeoTiffInfo& i) { i.m_dScaleX = i.m_dScaleY = 0; i.m_nTiePoints = 4; }),
       "it is placed by control points only"},
      {"geocentric", with([](GeoTiffInfo& i) { i.m_strUnsupported = "its coordinates are geocentric"; }),
       "its coordinates are geocentric"},
      {"unknownCrs", with([](GeoTiffInfo& i) { i.m_strCrs = "EPSG:1"; }),
       "its coordinate system (EPSG:1) can not be converted to WGS 84"},
      {"citationWithoutZone", with([](GeoTiffInfo& i) { i.m_strCrs.clear(); i.m_bHasCitation = 1; }),
       "its pixel size (10) is taken for UTM metres, but it names no UTM zone"},
      {"halfMetreTakenForDegrees", with([](GeoTiffInfo& i) { i.m_strCrs.clear(); i.m_nZone = 33; i.m_dScaleX = i.m_dScaleY = 0.5; }),
       "its pixel size (0.5) is outside the accepted range: its corners lie off the globe"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(projector::GeoExtentOfPage(c.info, 200, 100, &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }

  // The user sees it in one line when such a file is opened: a file whose
  // georeferencing tags are there but incomplete is never shown silently
  // without its place.
  // Each file carries the first values of a tie point, a pixel scale and
  // a rotated matrix, as many as the row says, and GeoKeys or not.
  const double tie[6] = {0, 0, 0, 391000, 5819000, 0};
  const double scale[3] = {10, 10, 0};
  const double matrix[16] = {8, 6, 0, 391000, 6, -8, 0, 5819000, 0, 0, 0, 0, 0, 0, 0, 1};
  const struct {
    const char* name;
    int ties, scales, matrixValues;
    bool keys;
    const char* reason;
    const char* sidecar = nullptr;  // a file beside it that names its system for other programs
  } files[] = {
      {"a matrix without keys", 0, 0, 16, false, "it names no coordinate system: it carries neither GeoKeys nor a citation"},
      {"a tie point without keys", 6, 3, 0, false,
       "it names no coordinate system: it carries neither GeoKeys nor a citation, and incomplete.tif.aux.xml beside it "
       "is not read", "incomplete.tif.aux.xml"},
      {"a projection file beside it", 6, 3, 0, false,
       "it names no coordinate system: it carries neither GeoKeys nor a citation, and incomplete.prj beside it is not "
       "read", "incomplete.prj"},
      {"keys only", 0, 0, 0, true, "it gives neither a tie point nor a transformation matrix"},
      {"a short tie point", 3, 3, 0, true, "its tie point holds 3 of its 6 values"},
      {"a short pixel scale", 6, 1, 0, true, "its pixel scale holds 1 of its 3 values"},
      {"a short matrix", 0, 0, 6, true, "its transformation matrix holds 6 of its 16 values"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = m_dir.Path("incomplete.tif");
    tifftest::WriteTiff(path, {Page{40, 30, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}}, [&](TIFF* tif) {
      if (f.ties > 0) TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, f.ties, tie);
      if (f.scales > 0) TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, f.scales, scale);
      if (f.matrixValues > 0) TIFFSetField(tif, TIFFTAG_GEOTRANSMATRIX, f.matrixValues, matrix);
      if (!f.keys) return;
      GTIF* keys = GTIFNew(tif);
      GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
      GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32633);
      GTIFWriteKeys(keys);
      GTIFFree(keys);
    });
    const std::string sidecar = f.sidecar != nullptr ? m_dir.Path(f.sidecar) : std::string();
    if (!sidecar.empty()) {
      ASSERT_TRUE(platform::WriteWholeFile(sidecar, std::vector<BYTE>{'<', '/', '>'}));
    }
    platform::ModalScript script;
    ChooseMap(path, script);
    if (!sidecar.empty()) std::remove(sidecar.c_str());
    ASSERT_FALSE(script.Messages().empty());
    EXPECT_EQ(script.Messages().back(), std::string("This GeoTIFF is shown without georeference: ") + f.reason + ".");
    EXPECT_FALSE(m_view->m_bGeoTiff);
    EXPECT_TRUE(m_doc->m_bMapLoaded);
  }
}

TEST_F(GeoTiffPlacementTest, EachWrittenPageCarriesItsOwnMatrix) {
  // A GeoTIFF with internal overviews: page 1 is half the size of page 0.
  const std::string plain = m_dir.Path("big.plain.tif");
  tifftest::WriteTiff(plain, {Page{400, 300, Layout::Rgb, COMPRESSION_NONE, tifftest::Pattern}});
  const std::string path = m_dir.Path("big.tif");
  testsupport::RunTool("gdal_translate",
                       {"-q", "-a_srs", "EPSG:32633", "-a_ullr", "390000", "5820000", "394000", "5817000", plain, path});
  testsupport::RunTool("gdaladdo", {"-q", path, "2"});
  platform::ModalScript script;
  ChooseMap(path, script);
  ASSERT_EQ(m_doc->m_Pages.size(), 2u);
  ASSERT_EQ(m_doc->m_Pages[1].m_nWidth, 200);
  ASSERT_TRUE(m_doc->m_bProjectionValid);
  const GdalPage gdal = GdalCorners(path);

  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    const std::optional<projector::ProjectionMap> written = WritePage(page);
    ASSERT_TRUE(written);
    const int w = m_doc->m_Pages[page].m_nWidth, h = m_doc->m_Pages[page].m_nHeight;
    EXPECT_EQ(written->width, w);
    EXPECT_EQ(written->height, h);
    // The overview covers the first page's ground in fewer pixels.
    EXPECT_LE(LargestMiss(written->matrix, gdal, double(w) / gdal.width, double(h) / gdal.height), 0.1);
  }
}

TEST_F(GeoTiffPlacementTest, ALargeSheetIsWrittenAndReadBack) {
  // 6000 x 6000, beyond Qt's default reader allocation limit.
  const std::string path = m_dir.Path("sheet.tif");
  tifftest::WriteTiff(path, {Page{6000, 6000, Layout::Gray, COMPRESSION_LZW, tifftest::GrayPattern}},
                      [](TIFF* tif) {
                        const double tie[6] = {0, 0, 0, 13.3, 52.6, 0};
                        const double scale[3] = {0.00002, 0.00002, 0};
                        TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
                        TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
                      });
  platform::ModalScript script;
  ChooseMap(path, script);
  ASSERT_TRUE(m_doc->m_bProjectionValid) << (script.Messages().empty() ? "" : script.Messages()[0]);
  const std::string out = m_dir.Path("sheet.ulj");
  m_doc->m_nOutputKind = projector::kPackedOutput;
  ASSERT_TRUE(m_doc->WriteProjectionFile(out));
  ASSERT_TRUE(m_doc->LoadProjectionFile(out, true)) << (script.Messages().empty() ? "" : script.Messages().back());
  EXPECT_EQ(m_doc->m_nWidth, 6000);
  EXPECT_EQ(m_doc->m_nHeight, 6000);
  EXPECT_TRUE(m_doc->m_bProjectionValid);
}

TEST_F(GeoTiffPlacementTest, ANewMapStartsWithTheToolsOff) {
  const std::string first = m_dir.Path("first.tif");
  tifftest::WriteTiff(first, {Page{40, 30, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
  platform::ModalScript script;
  ChooseMap(first, script);
  m_view->m_bRangeMode = TRUE;
  m_view->m_RangeStart = CPoint(10, 10);
  m_view->m_RangeEnd = CPoint(50, 40);
  m_view->m_dRangeRight = 0.5;
  m_doc->m_bSetPoints = TRUE;
  ChooseMap(first, script);
  EXPECT_FALSE(m_view->m_bRangeMode);
  EXPECT_FALSE(m_doc->m_bSetPoints);
  EXPECT_EQ(m_view->m_RangeStart, CPoint(-1, -1));
  EXPECT_EQ(m_view->m_dRangeRight, 0);
}

}  // namespace
