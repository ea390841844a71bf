#include "projector/geotiffinfo.h"

#include <geotiff/geo_normalize.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <proj.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "projector/stringtokenizer.h"
#include "projector/textformat.h"
#include "projector/tiffsubimage.h"
#include "projector/utmprojection.h"

namespace projector {

void ParseGeoCitation(const std::string& citation, GeoTiffInfo& info) {
  StringTokenizer tokenizer;
  tokenizer.Tokenize(citation);
  const std::vector<std::string>& tokens = tokenizer.Tokens();
  bool utm = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string token = ToUpperAscii(tokens[i]);
    if (token == "UTM") utm = true;
    if (utm && IsSignedInteger(token)) {
      info.m_nZone = std::atoi(token.c_str());
      info.m_bHasZone = 1;
      info.m_nDatum = 1;
    }
    // "Zone 33N": the zone is the start of the next token, which is then
    // also looked at for the datum; it is examined once more on its own turn.
    if (token == "ZONE" && utm && i + 1 < tokens.size()) {
      token = ToUpperAscii(tokens[i + 1]);
      info.m_nZone = std::atoi(token.substr(0, 2).c_str());
      info.m_bHasZone = 1;
      // Without its hemisphere a southern zone would land in the north.
      const size_t digits = token.find_first_not_of("0123456789");
      if (digits != std::string::npos && digits > 0) info.m_bSouth = token[digits] == 'S' ? 1 : 0;
    }
    if (utm && (token == "SOUTH" || token == "SOUTHERN")) info.m_bSouth = 1;
    if (StartsWith(token, "WGS84")) info.m_nDatum = 6;
    if (StartsWith(token, "NAD27")) info.m_nDatum = 1;
  }
}

namespace {

unsigned short ShortKey(GTIF* keys, geokey_t key) {
  unsigned short value = 0;
  return GTIFKeyGet(keys, key, &value, 0, 1) == 1 ? value : 0;
}

// The coordinate system the GeoKeys name, as PROJ takes it: an EPSG code
// where there is one, else what libgeotiff makes of the keys.
void ReadCoordinateSystem(GTIF* keys, GeoTiffInfo& info) {
  info.m_bPixelIsPoint = ShortKey(keys, GTRasterTypeGeoKey) == RasterPixelIsPoint ? 1 : 0;
  const unsigned short model = ShortKey(keys, GTModelTypeGeoKey);
  if (model == 0) return;
  if (model != ModelTypeProjected && model != ModelTypeGeographic) {
    info.m_strUnsupported = model == ModelTypeGeocentric ? "its coordinates are geocentric"
                                                         : FormatText("its model type %u is not known", model);
    return;
  }
  const unsigned short code =
      ShortKey(keys, model == ModelTypeProjected ? ProjectedCSTypeGeoKey : GeographicTypeGeoKey);
  if (code != 0 && code != KvUserDefined) {
    info.m_strCrs = "EPSG:" + std::to_string(code);
    return;
  }
  GTIFDefn* definition = GTIFAllocDefn();
  if (definition == nullptr) return;
  if (GTIFGetDefn(keys, definition)) {
    if (char* text = GTIFGetProj4Defn(definition)) {
      if (*text != '\0') info.m_strCrs = std::string(text) + " +type=crs";
      GTIFFreeMemory(text);
    }
  }
  GTIFFreeDefn(definition);
  if (info.m_strCrs.empty()) info.m_strUnsupported = "its coordinate system is not one that can be read";
}

}  // namespace

bool ReadGeoTiffInfo(const std::string& path, GeoTiffInfo& info) {
  TiffMessageScope messages;
  TIFF* tif = XTIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  GTIF* keys = GTIFNew(tif);
  if (keys == nullptr) {
    XTIFFClose(tif);
    return false;
  }

  std::string citation;
  int size = 0;
  tagtype_t type = TYPE_UNKNOWN;
  const int count = GTIFKeyInfo(keys, GTCitationGeoKey, &size, &type);
  if (count > 0 && type == TYPE_ASCII) {
    // Bounded by the key's own length, whatever that is.
    std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
    GTIFKeyGet(keys, GTCitationGeoKey, text.data(), 0, count);
    citation.assign(text.data());
  }
  if (citation.empty()) {
    char* ascii = nullptr;
    if (TIFFGetField(tif, TIFFTAG_GEOASCIIPARAMS, &ascii) == 1 && ascii != nullptr) citation = ascii;
  }
  if (!citation.empty()) ParseGeoCitation(citation, info);

  ReadCoordinateSystem(keys, info);

  // The counts are 16 or 32 bits wide depending on how the tag was
  // registered; a zeroed 32-bit count reads right either way.
  bool tied = false;
  uint32_t n = 0;
  double* values = nullptr;
  if (TIFFGetField(tif, TIFFTAG_GEOTRANSMATRIX, &n, &values) == 1 && values != nullptr && n >= 16) {
    info.m_bTransformed = 1;
    tied = true;
  }
  n = 0;
  values = nullptr;
  if (TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &n, &values) == 1 && values != nullptr && n >= 6) {
    info.m_dTieI = values[0];
    info.m_dTieJ = values[1];
    info.m_dTieX = values[3];
    info.m_dTieY = values[4];
    info.m_nTiePoints = static_cast<int32_t>(n / 6);
    tied = true;
    n = 0;
    values = nullptr;
    if (TIFFGetField(tif, TIFFTAG_GEOPIXELSCALE, &n, &values) == 1 && values != nullptr && n >= 2) {
      info.m_dScaleX = values[0];
      info.m_dScaleY = values[1];
    }
  }
  XTIFFClose(tif);
  GTIFFree(keys);
  return tied;
}

bool CornersToWgs84(const std::string& crs, double& left, double& top, double& right, double& bottom,
                    std::string& reason) {
  PJ_CONTEXT* context = proj_context_create();
  proj_log_level(context, PJ_LOG_NONE);
  PJ* raw = proj_create_crs_to_crs(context, crs.c_str(), "EPSG:4326", nullptr);
  // Longitude before latitude and easting before northing, whatever order
  // the definitions give their axes.
  PJ* transform = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
  bool ok = transform != nullptr;
  if (ok) {
    const PJ_COORD topLeft = proj_trans(transform, PJ_FWD, proj_coord(left, top, 0, 0));
    const PJ_COORD bottomRight = proj_trans(transform, PJ_FWD, proj_coord(right, bottom, 0, 0));
    ok = std::isfinite(topLeft.xy.x) && std::isfinite(topLeft.xy.y) && std::isfinite(bottomRight.xy.x) &&
         std::isfinite(bottomRight.xy.y) && topLeft.xy.x != HUGE_VAL && bottomRight.xy.x != HUGE_VAL;
    if (ok) {
      left = topLeft.xy.x;
      top = topLeft.xy.y;
      right = bottomRight.xy.x;
      bottom = bottomRight.xy.y;
    } else {
      reason = "its corners can not be converted to WGS 84 latitude and longitude";
    }
  } else {
    reason = "its coordinate system (" + crs + ") can not be converted to WGS 84";
  }
  if (transform != nullptr) proj_destroy(transform);
  if (raw != nullptr) proj_destroy(raw);
  proj_context_destroy(context);
  return ok;
}

std::optional<GeoExtent> GeoExtentOfPage(const GeoTiffInfo& info, int32_t width, int32_t height,
                                         UtmProjection& utm, std::string* why) {
  std::string reason;
  const auto refuse = [&](std::string text) -> std::optional<GeoExtent> {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (info.m_bTransformed) return refuse("it is rotated or sheared (a model transformation)");
  if (!info.m_strUnsupported.empty()) return refuse(info.m_strUnsupported);
  if (info.m_dScaleX == 0 || info.m_dScaleY == 0) {
    return refuse(info.m_nTiePoints > 1 ? "it is placed by control points only" : "it gives no pixel size");
  }
  // The page's top-left corner: the tie point's model position less the
  // raster position it ties, and half a pixel more where positions name
  // pixel centres.
  const double shift = info.m_bPixelIsPoint ? 0.5 : 0.0;
  double left = info.m_dTieX - (info.m_dTieI + shift) * info.m_dScaleX;
  double top = info.m_dTieY + (info.m_dTieJ + shift) * info.m_dScaleY;
  double right = left + width * info.m_dScaleX;
  double bottom = top - height * info.m_dScaleY;
  if (!info.m_strCrs.empty()) {
    if (!CornersToWgs84(info.m_strCrs, left, top, right, bottom, reason)) return refuse(reason);
  } else {
    // Only a citation text: pixel scales above 1 are UTM metres of its
    // zone and ellipsoid, smaller ones degrees already.
    const bool metres = info.m_dScaleX > 1 && info.m_dScaleY > 1;
    const bool projected =
        InitUtmProjection(utm, EllipsoidOfDatum(info.m_nDatum), info.m_nZone, info.m_bSouth != 0);
    if (!projected && metres)
      return refuse(FormatText("its pixel size (%g) is taken for UTM metres, but it names no UTM zone",
                               info.m_dScaleX));
    if (metres) {
      // (x, y) in, (latitude, longitude) out, corner by corner.
      double topLat = 0, leftLon = 0, bottomLat = 0, rightLon = 0;
      if (!UtmToGeographic(left, top, utm, topLat, leftLon) ||
          !UtmToGeographic(right, bottom, utm, bottomLat, rightLon))
        return refuse("its UTM corners can not be converted to latitude and longitude");
      left = leftLon;
      top = topLat;
      right = rightLon;
      bottom = bottomLat;
    }
  }
  GeoExtent extent;
  extent.origin = CDataGeo(bottom, left);
  extent.size = CDataGeo(top - bottom, right - left);
  // A page without extent, or one whose degrees lie off the globe (metres
  // in small pixels taken for degrees), cannot be placed.
  const bool finite = std::isfinite(top) && std::isfinite(bottom) && std::isfinite(left) && std::isfinite(right);
  if (!finite || !(extent.size.m_dGeo1 != 0) || !(extent.size.m_dGeo2 != 0))
    return refuse("its corners give it no extent");
  if (std::fabs(top) > 90 || std::fabs(bottom) > 90 || std::fabs(left) > 360 || std::fabs(right) > 360)
    return refuse(FormatText("its pixel size (%g) is outside the accepted range: its corners lie off the globe",
                             info.m_dScaleX));
  return extent;
}

}  // namespace projector
