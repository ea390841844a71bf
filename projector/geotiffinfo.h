// The georeference a TIFF file carries in its GeoTIFF tags: where its
// top-left corner lies, the size of a pixel, and the UTM zone and datum
// named in its citation text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "projector/datageo.h"

namespace projector {

class UtmProjection;

struct GeoTiffInfo {
  // Model position of the page's top-left corner: easting and northing in
  // metres, or longitude and latitude in degrees.
  double m_dTieX = 0;
  double m_dTieY = 0;
  // Model units per pixel.
  double m_dScaleX = 0;
  double m_dScaleY = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nZone = 0;
  int32_t m_bHasZone = 0;
  // 0 none, 1 from a zone number or "NAD27", 6 "WGS84" (see EllipsoidOfDatum).
  int32_t m_nDatum = 0;
  // The zone lies south of the equator ("zone 55S", "Southern Hemisphere").
  int32_t m_bSouth = 0;

  // The raster position of the tie point (pixel column I and row J); the
  // tie point above is the model position of that raster position.
  double m_dTieI = 0;
  double m_dTieJ = 0;
  // PixelIsPoint: raster positions name pixel centres, not corners.
  int32_t m_bPixelIsPoint = 0;
  // Placed by a full transformation matrix (possibly rotated) instead of a
  // tie point and scale, or by several tie points only.
  int32_t m_bTransformed = 0;
  int32_t m_nTiePoints = 0;
  // The coordinate system as PROJ takes it ("EPSG:32633", or a PROJ string
  // from the GeoKeys); empty when the keys name none, and the citation
  // text is all there is.
  std::string m_strCrs;
  // A GeoKey model type PROJ cannot place a map in (geocentric, unknown).
  std::string m_strUnsupported;
};

// Takes the UTM zone, its hemisphere and the datum from a citation text
// such as "WGS 84 / UTM zone 33N" or "UTM 17 WGS84".
void ParseGeoCitation(const std::string& citation, GeoTiffInfo& info);

// Fills info from the file's first directory; true when the file has a
// model tie point. libtiff's complaints go to the active TiffMessageScope.
bool ReadGeoTiffInfo(const std::string& path, GeoTiffInfo& info);

// The extent of a georeferenced page of width x height pixels: origin at
// its south-west corner and size, geo1 latitude and geo2 longitude, in
// degrees. Pixel scales above 1 are UTM metres, turned into degrees through
// utm, which is made for the page's zone and datum; smaller ones are
// degrees already. Nothing when the page cannot be placed: no projection
// for metres, corners PROJ cannot invert, an empty extent, or degrees
// beyond the globe.
struct GeoExtent {
  CDataGeo origin;
  CDataGeo size;
};
// Where the coordinate system is known from the GeoKeys, PROJ turns the
// corners into WGS 84, the datum of the survey's GPS fixes; otherwise the
// citation text's UTM zone and ellipsoid are used as they stand. The corners
// follow the tie point's raster position and the raster type as GDAL reads
// them. reason, when given, receives one line saying why a page cannot be
// placed.
std::optional<GeoExtent> GeoExtentOfPage(const GeoTiffInfo& info, int32_t width, int32_t height,
                                         UtmProjection& utm, std::string* reason = nullptr);

// Corners from a PROJ coordinate system to WGS 84 longitude and latitude;
// false, with PROJ's reason, when it cannot be done.
bool CornersToWgs84(const std::string& crs, double& left, double& top, double& right, double& bottom,
                    std::string& reason);

}  // namespace projector
