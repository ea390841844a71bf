#include "projector/geotiffinfo.h"

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "projector/stringtokenizer.h"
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

  // The counts are 16 or 32 bits wide depending on how the tag was
  // registered; a zeroed 32-bit count reads right either way.
  bool tied = false;
  uint32_t n = 0;
  double* values = nullptr;
  if (TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &n, &values) == 1 && values != nullptr && n >= 6) {
    info.m_dTieX = values[3];
    info.m_dTieY = values[4];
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

std::optional<GeoExtent> GeoExtentOfPage(const GeoTiffInfo& info, int32_t width, int32_t height,
                                         UtmProjection& utm) {
  const bool metres = info.m_dScaleX > 1 && info.m_dScaleY > 1;
  const bool projected =
      InitUtmProjection(utm, EllipsoidOfDatum(info.m_nDatum), info.m_nZone, info.m_bSouth != 0);
  if (!projected && metres) return std::nullopt;

  double left = info.m_dTieX;
  double top = info.m_dTieY;
  double right = info.m_dTieX + width * info.m_dScaleX;
  double bottom = info.m_dTieY - height * info.m_dScaleY;
  if (metres) {
    // (x, y) in, (latitude, longitude) out, corner by corner.
    double topLat = 0, leftLon = 0, bottomLat = 0, rightLon = 0;
    if (!UtmToGeographic(left, top, utm, topLat, leftLon) ||
        !UtmToGeographic(right, bottom, utm, bottomLat, rightLon))
      return std::nullopt;
    left = leftLon;
    top = topLat;
    right = rightLon;
    bottom = bottomLat;
  }
  GeoExtent extent;
  extent.origin = CDataGeo(bottom, left);
  extent.size = CDataGeo(top - bottom, right - left);
  // A page without extent, or one whose degrees lie off the globe (metres
  // in small pixels taken for degrees), cannot be placed.
  const bool finite = std::isfinite(top) && std::isfinite(bottom) && std::isfinite(left) && std::isfinite(right);
  if (!finite || !(extent.size.m_dGeo1 != 0) || !(extent.size.m_dGeo2 != 0) || std::fabs(top) > 90 ||
      std::fabs(bottom) > 90 || std::fabs(left) > 360 || std::fabs(right) > 360)
    return std::nullopt;
  return extent;
}

}  // namespace projector
