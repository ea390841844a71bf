// Where a GeoTIFF lands: corners as GDAL reads them and PROJ converts them
// to WGS 84, each written page with its own matrix, and a reason for every
// page shown without georeference.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/modal.h"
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

// cs2cs from crs to WGS 84: latitude and longitude in degrees.
std::pair<double, double> Cs2cs(const std::string& crs, double x, double y) {
  const std::string out = testsupport::RunTool("cs2cs", {"-f", "%.12f", crs, "EPSG:4326"},
                                               std::to_string(x) + " " + std::to_string(y) + "\n");
  double lat = 0, lon = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "%lf %lf", &lat, &lon), 2) << out;
  return {lat, lon};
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

class GeoTiffPlacementTest : public projtest::ProjectorTest {
 protected:
  // libtiff knows the GeoTIFF tags once libgeotiff has registered them.
  GeoTiffPlacementTest() { XTIFFInitialize(); }
  // The extent a page gets, checked against gdalinfo's corners turned into
  // WGS 84 by cs2cs (1e-6 degree is about 0.1 m).
  // cs2cs takes coordinates in the system's own axis order, gdalinfo gives
  // them easting first: northingFirst swaps them for cs2cs.
  void ExpectCornersAsGdal(const std::string& path, const std::string& crs, bool northingFirst = false) {
    GeoTiffInfo info;
    ASSERT_TRUE(projector::ReadGeoTiffInfo(path, info));
    const std::string json = testsupport::RunTool("gdalinfo", {"-json", path});
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    const QJsonObject corners = doc["cornerCoordinates"].toObject();
    const QJsonArray upperLeft = corners["upperLeft"].toArray();
    const QJsonArray lowerRight = corners["lowerRight"].toArray();
    const QJsonArray size = doc["size"].toArray();
    projector::UtmProjection utm;
    std::string reason;
    const std::optional<GeoExtent> extent =
        projector::GeoExtentOfPage(info, size[0].toInt(), size[1].toInt(), utm, &reason);
    ASSERT_TRUE(extent) << reason;
    const auto corner = [&](const QJsonArray& xy) {
      return northingFirst ? Cs2cs(crs, xy[1].toDouble(), xy[0].toDouble())
                           : Cs2cs(crs, xy[0].toDouble(), xy[1].toDouble());
    };
    const auto [north, west] = corner(upperLeft);
    const auto [south, east] = corner(lowerRight);
    EXPECT_NEAR(extent->origin.m_dGeo1, south, 1e-6);
    EXPECT_NEAR(extent->origin.m_dGeo2, west, 1e-6);
    EXPECT_NEAR(extent->origin.m_dGeo1 + extent->size.m_dGeo1, north, 1e-6);
    EXPECT_NEAR(extent->origin.m_dGeo2 + extent->size.m_dGeo2, east, 1e-6);
  }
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
    ExpectCornersAsGdal(path, "EPSG:32633");
  }
  // Datums other than WGS 84 go through PROJ's transformation to it.
  const struct {
    const char* crs;
    double ulx, uly, lrx, lry;
    bool northingFirst = false;
  } datums[] = {
      {"EPSG:23033", 390000, 5820000, 392000, 5819000},  // ED50 / UTM 33N, about 200 m off WGS 84
      {"EPSG:26717", 600000, 4500000, 604000, 4498000},  // NAD27 / UTM 17N, about 20 m off
      // Systems beyond plain UTM, each placed through PROJ as well.
      {"EPSG:3857", -230000, 7000000, -226000, 6998000},        // Web Mercator
      {"EPSG:2180", 500000, 500000, 502000, 499000, true},      // Polish CS92, northing first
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
    ExpectCornersAsGdal(path, d.crs, d.northingFirst);
  }
  // Geographic, two degrees a pixel: latitude is this system's first axis.
  const std::string plain = m_dir.Path("world.plain.tif");
  tifftest::WriteTiff(plain, {Page{100, 50, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}});
  const std::string world = m_dir.Path("world.tif");
  testsupport::RunTool("gdal_translate", {"-q", "-a_srs", "EPSG:4326", "-a_ullr", "-100", "50", "100", "-50", plain, world});
  ExpectCornersAsGdal(world, "EPSG:4326", true);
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
      {"rotated", with([](GeoTiffInfo& i) { i.m_bTransformed = 1; }), "it is rotated or sheared (a model transformation)"},
      {"noScale", with([](GeoTiffInfo& i) { i.m_dScaleX = 0; }), "it gives no pixel size"},
      {"controlPoints", with([](GeoTiffInfo& i) { i.m_dScaleX = i.m_dScaleY = 0; i.m_nTiePoints = 4; }),
       "it is placed by control points only"},
      {"geocentric", with([](GeoTiffInfo& i) { i.m_strUnsupported = "its coordinates are geocentric"; }),
       "its coordinates are geocentric"},
      {"unknownCrs", with([](GeoTiffInfo& i) { i.m_strCrs = "EPSG:1"; }),
       "its coordinate system (EPSG:1) can not be converted to WGS 84"},
      {"citationWithoutZone", with([](GeoTiffInfo& i) { i.m_strCrs.clear(); }),
       "its pixel size (10) is taken for UTM metres, but it names no UTM zone"},
      {"halfMetreTakenForDegrees", with([](GeoTiffInfo& i) { i.m_strCrs.clear(); i.m_nZone = 33; i.m_dScaleX = i.m_dScaleY = 0.5; }),
       "its pixel size (0.5) is outside the accepted range: its corners lie off the globe"},
  };
  for (const auto& c : cases) {
    projector::UtmProjection utm;
    std::string reason;
    EXPECT_FALSE(projector::GeoExtentOfPage(c.info, 200, 100, utm, &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }

  // The user sees it in one line when such a file is opened.
  const std::string path = m_dir.Path("rotated.tif");
  tifftest::WriteTiff(path, {Page{40, 30, Layout::Gray, COMPRESSION_NONE, tifftest::GrayPattern}},
                      [](TIFF* tif) {
                        const double matrix[16] = {8, 6, 0, 391000, 6, -8, 0, 5819000, 0, 0, 0, 0, 0, 0, 0, 1};
                        TIFFSetField(tif, TIFFTAG_GEOTRANSMATRIX, 16, matrix);
                      });
  platform::ModalScript script;
  ChooseMap(path, script);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0],
            "This GeoTIFF is shown without georeference: it is rotated or sheared (a model transformation).");
  EXPECT_FALSE(m_view->m_bGeoTiff);
  EXPECT_TRUE(m_doc->m_bMapLoaded);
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
  const double south = m_doc->m_Origin.m_dGeo1, west = m_doc->m_Origin.m_dGeo2;
  const double north = south + m_doc->m_Size.m_dGeo1, east = west + m_doc->m_Size.m_dGeo2;

  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    m_view->m_nPage = m_doc->m_nOutputPage = page;
    const std::string out = m_dir.Path("page" + std::to_string(page) + ".ulj");
    m_doc->m_nOutputKind = projector::kPackedOutput;
    ASSERT_TRUE(m_doc->WriteProjectionFile(out));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(out, bytes));
    projector::ProjectionMap written;
    ASSERT_EQ(projector::DecodePackedMap(bytes, written), projector::MapReadStatus::Ok);
    const int w = m_doc->m_Pages[page].m_nWidth, h = m_doc->m_Pages[page].m_nHeight;
    EXPECT_EQ(written.width, w);
    EXPECT_EQ(written.height, h);
    // The extent's corners land on the written picture's corners.
    EXPECT_NEAR(written.matrix.Column(north, west), 0, 1e-6);
    EXPECT_NEAR(written.matrix.Row(north, west), 0, 1e-6);
    EXPECT_NEAR(written.matrix.Column(south, east), w, 1e-6);
    EXPECT_NEAR(written.matrix.Row(south, east), h, 1e-6);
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
