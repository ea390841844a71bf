#include "projector/geotiffinfo.h"

#include <geotiff/geo_normalize.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <proj.h>
#include <proj_experimental.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "analyzer/records/geodesy.h"

#include "projector/stringtokenizer.h"
#include "projector/textformat.h"
#include "projector/tiffsubimage.h"
#include "projector/utmprojection.h"

namespace projector {

namespace {

// Datum names as citation texts spell them (upper case, without blanks or
// punctuation), with the EPSG code of their geographic coordinate system.
constexpr std::pair<const char*, int32_t> kCitationDatums[] = {
    {"WGS84", 4326},   {"WGS1984", 4326},  {"NAD27", 4267},        {"NAD1927", 4267},  {"NAD83", 4269},
    {"NAD1983", 4269}, {"ED50", 4230},     {"EUROPEAN1950", 4230}, {"ETRS89", 4258},   {"ETRS1989", 4258},
    {"WGS72", 4322},   {"WGS1972", 4322},  {"OSGB36", 4277},       {"OSGB1936", 4277}, {"GDA94", 4283},
    {"GDA2020", 7844}, {"DHDN", 4314},     {"PULKOVO1942", 4284},  {"SAD69", 4618},
};

// The datum named first in the text; 0 when none is.
int32_t CitationDatum(const std::string& citation) {
  std::string squashed;
  for (char c : citation)
    if (std::isalnum(static_cast<unsigned char>(c))) squashed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t first = std::string::npos;
  int32_t datum = 0;
  for (const auto& [name, code] : kCitationDatums) {
    const size_t at = squashed.find(name);
    if (at < first) {
      first = at;
      datum = code;
    }
  }
  return datum;
}

void ParseCitationTokens(const std::string& citation, GeoTiffInfo& info) {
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

}  // namespace

void ParseGeoCitation(const std::string& citation, GeoTiffInfo& info) {
  ParseCitationTokens(citation, info);
  // Names joined by underscores ("WGS_1984_UTM_Zone_33N") read as words.
  if (!info.m_bHasZone && citation.find('_') != std::string::npos) {
    std::string spaced = citation;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    ParseCitationTokens(spaced, info);
  }
  info.m_nCitationDatum = CitationDatum(citation);
}

GeoTiffInfo GeoTiffInfo::ScaledTo(int32_t width, int32_t height) const {
  GeoTiffInfo scaled = *this;
  const double columns = m_nWidth > 0 && width > 0 ? double(m_nWidth) / width : 1;
  const double rows = m_nHeight > 0 && height > 0 ? double(m_nHeight) / height : 1;
  for (int i : {1, 4}) scaled.m_dRasterToModel[i] *= columns;
  for (int i : {2, 5}) scaled.m_dRasterToModel[i] *= rows;
  scaled.m_dScaleX *= columns;
  scaled.m_dScaleY *= rows;
  scaled.m_dTieI /= columns;
  scaled.m_dTieJ /= rows;
  scaled.m_nWidth = width;
  scaled.m_nHeight = height;
  return scaled;
}

namespace {

enum class KeyType { Unknown, Short, Double, Text };

// The type each GeoKey of the standard is kept as. A key kept as another
// would be copied out at its stored width into a value of its meant one.
KeyType MeantType(uint32_t id) {
  switch (id) {
    case GTCitationGeoKey:
    case GeogCitationGeoKey:
    case PCSCitationGeoKey:
    case VerticalCitationGeoKey: return KeyType::Text;
    case GeogLinearUnitSizeGeoKey:
    case GeogAngularUnitSizeGeoKey:
    case ProjLinearUnitSizeGeoKey: return KeyType::Double;
    default: break;
  }
  if ((id >= GeogSemiMajorAxisGeoKey && id <= GeogInvFlatteningGeoKey) || id == GeogPrimeMeridianLongGeoKey ||
      id == GeogTOWGS84GeoKey || id == CoordinateEpochGeoKey || (id >= ProjStdParallel1GeoKey && id <= ProjRectifiedGridAngleGeoKey))
    return KeyType::Double;
  if ((id >= GTModelTypeGeoKey && id <= GTRasterTypeGeoKey) || (id >= GeographicTypeGeoKey && id <= GeogAzimuthUnitsGeoKey) ||
      (id >= ProjectedCSTypeGeoKey && id <= ProjLinearUnitsGeoKey) || (id >= VerticalCSTypeGeoKey && id <= VerticalUnitsGeoKey))
    return KeyType::Short;
  return KeyType::Unknown;
}

const char* TypeName(KeyType type) {
  switch (type) {
    case KeyType::Short: return "a short";
    case KeyType::Double: return "doubles";
    case KeyType::Text: return "text";
    case KeyType::Unknown: break;
  }
  return "";
}

}  // namespace

std::string GeoKeyDirectoryFault(const uint16_t* words, uint32_t count, uint32_t doubles, uint32_t asciiLength) {
  if (words == nullptr || count < 4) return "its GeoKey directory is shorter than its header";
  if (words[0] != 1) return FormatText("its GeoKey directory has version %u, not 1", words[0]);
  const uint32_t keys = words[3];
  if (4 + 4 * uint64_t(keys) > count)
    return FormatText("its GeoKey directory names %u keys but holds %u", keys, (count - 4) / 4);
  uint32_t previous = 0;
  for (uint32_t k = 0; k < keys; ++k) {
    const uint16_t* entry = words + 4 + 4 * k;
    const uint32_t id = entry[0], location = entry[1], n = entry[2], offset = entry[3];
    if (k > 0 && id <= previous) return FormatText("its GeoKeys are repeated or out of order (key %u)", id);
    previous = id;
    const uint64_t end = uint64_t(offset) + n;
    switch (location) {
      case 0:
        if (n != 1) return FormatText("its GeoKey %u holds %u values in place of one", id, n);
        break;
      case TIFFTAG_GEOKEYDIRECTORY:
        if (end > count) return FormatText("its GeoKey %u lies beyond the key directory", id);
        break;
      case TIFFTAG_GEODOUBLEPARAMS:
        if (end > doubles) return FormatText("its GeoKey %u lies beyond the double parameters", id);
        break;
      case TIFFTAG_GEOASCIIPARAMS:
        if (n == 0 || end > asciiLength) return FormatText("its GeoKey %u lies beyond the text parameters", id);
        break;
      default: return FormatText("its GeoKey %u is kept in tag %u, which holds no GeoKeys", id, location);
    }
    const KeyType stored = location == TIFFTAG_GEODOUBLEPARAMS  ? KeyType::Double
                           : location == TIFFTAG_GEOASCIIPARAMS ? KeyType::Text
                                                                : KeyType::Short;
    const KeyType meant = MeantType(id);
    if (meant != KeyType::Unknown && stored != meant)
      return FormatText("its GeoKey %u is kept as %s, not as %s", id, TypeName(stored), TypeName(meant));
  }
  return {};
}

namespace {

unsigned short ShortKey(GTIF* keys, geokey_t key) {
  unsigned short value = 0;
  // Only a key kept as a short is copied: any other would overrun value.
  return GTIFKeyGetSHORT(keys, key, &value, 0, 1) == 1 ? value : 0;
}

std::string TextKey(GTIF* keys, geokey_t key) {
  int size = 0;
  tagtype_t type = TYPE_UNKNOWN;
  const int count = GTIFKeyInfo(keys, key, &size, &type);
  if (count <= 0 || type != TYPE_ASCII) return {};
  // Bounded by the key's own length, whatever that is.
  std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
  GTIFKeyGet(keys, key, text.data(), 0, count);
  return text.data();
}

bool IsEpsgCode(int code) { return code > 0 && code != KvUserDefined; }

// A PROJ context that logs nothing, destroyed when it goes.
class QuietProjContext {
 public:
  QuietProjContext() : m_context(proj_context_create()) { proj_log_level(m_context, PJ_LOG_NONE); }
  ~QuietProjContext() { proj_context_destroy(m_context); }
  QuietProjContext(const QuietProjContext&) = delete;
  QuietProjContext& operator=(const QuietProjContext&) = delete;
  operator PJ_CONTEXT*() const { return m_context; }

 private:
  PJ_CONTEXT* m_context;
};

// The geographic coordinate system of an EPSG datum code, in any range
// PROJ knows: the EPSG system on that datum where there is one, else one
// made from the datum itself; empty when PROJ knows no such datum.
std::string GeographicCrsOfDatum(int datumCode) {
  const QuietProjContext context;
  const std::string code = std::to_string(datumCode);
  std::string result;
  if (PJ_OBJ_LIST* list = proj_query_geodetic_crs_from_datum(context, "EPSG", "EPSG", code.c_str(), "geographic 2D")) {
    for (int i = 0; i < proj_list_get_count(list) && result.empty(); ++i) {
      PJ* crs = proj_list_get(context, list, i);
      if (crs == nullptr) continue;
      const char* id = proj_get_id_code(crs, 0);
      if (id != nullptr && !proj_is_deprecated(crs)) result = std::string("EPSG:") + id;
      proj_destroy(crs);
    }
    proj_list_destroy(list);
  }
  if (result.empty()) {
    PJ* datum = proj_create_from_database(context, "EPSG", code.c_str(), PJ_CATEGORY_DATUM, 0, nullptr);
    PJ* cs = datum != nullptr ? proj_create_ellipsoidal_2D_cs(context, PJ_ELLPS2D_LATITUDE_LONGITUDE, nullptr, 0) : nullptr;
    PJ* crs = cs != nullptr ? proj_create_geographic_crs_from_datum(context, proj_get_name(datum), datum, cs) : nullptr;
    if (crs != nullptr) {
      if (const char* wkt = proj_as_wkt(context, crs, PJ_WKT2_2019, nullptr)) result = wkt;
      proj_destroy(crs);
    }
    if (cs != nullptr) proj_destroy(cs);
    if (datum != nullptr) proj_destroy(datum);
  }
  return result;
}

// A PROJ definition of a projection whose geodetic datum is replaced by a
// geographic coordinate system; empty when PROJ cannot.
std::string WithGeographicCrs(const std::string& definition, const std::string& geographicCrs) {
  const QuietProjContext context;
  std::string result;
  PJ* projected = proj_create(context, definition.c_str());
  PJ* geographic = proj_create(context, geographicCrs.c_str());
  if (projected != nullptr && geographic != nullptr) {
    if (PJ* altered = proj_crs_alter_geodetic_crs(context, projected, geographic)) {
      if (const char* wkt = proj_as_wkt(context, altered, PJ_WKT2_2019, nullptr)) result = wkt;
      proj_destroy(altered);
    }
  }
  if (geographic != nullptr) proj_destroy(geographic);
  if (projected != nullptr) proj_destroy(projected);
  return result;
}

constexpr double kDegreesPerRadian = 57.295779513082320876798;

// Degrees per unit of the keys' angular unit (GeogAngularUnitsGeoKey, or
// the size of a user-defined one); degrees when they name none. Nothing,
// with the reason, for a unit that is no multiple of the degree: an
// unknown code, or degrees, minutes and seconds written as one number.
std::optional<double> KeysAngularUnit(GTIF* keys, std::string& reason) {
  const unsigned short unit = ShortKey(keys, GeogAngularUnitsGeoKey);
  if (unit == 0) return 1.0;
  if (unit == KvUserDefined) {
    double radians = 0;
    if (GTIFKeyGetDOUBLE(keys, GeogAngularUnitSizeGeoKey, &radians, 0, 1) == 1 && radians > 0 && std::isfinite(radians))
      return radians * kDegreesPerRadian;
    reason = "its angular unit is user-defined, but its size is not given";
    return std::nullopt;
  }
  const QuietProjContext context;
  const char* category = nullptr;
  double radians = 0;
  const bool known =
      proj_uom_get_info_from_database(context, "EPSG", std::to_string(unit).c_str(), nullptr, &radians, &category) &&
      category != nullptr;
  if (known && std::strcmp(category, "angular") == 0 && radians > 0) return radians * kDegreesPerRadian;
  // A unit of length or a scale is no angle, whatever its size.
  if (known && std::strcmp(category, "angular") != 0)
    reason = FormatText("its angular unit (%u) is a %s unit, not an angle", unit, category);
  else
    reason = FormatText("its angular unit (%u) is not a multiple of the degree that PROJ knows", unit);
  return std::nullopt;
}

// The keys' prime meridian in degrees east of Greenwich: the EPSG one
// GeogPrimeMeridianGeoKey names, else GeogPrimeMeridianLongGeoKey in the
// keys' angular unit, else that of their geographic system (Greenwich for
// one of their own). Nothing, with the reason, when it cannot be told.
std::optional<double> KeysPrimeMeridian(GTIF* keys, double fallback, std::string& reason) {
  const unsigned short code = ShortKey(keys, GeogPrimeMeridianGeoKey);
  if (IsEpsgCode(code)) {
    const QuietProjContext context;
    std::optional<double> degrees;
    if (PJ* meridian = proj_create_from_database(context, "EPSG", std::to_string(code).c_str(),
                                                 PJ_CATEGORY_PRIME_MERIDIAN, 0, nullptr)) {
      double longitude = 0, radians = 0;
      if (proj_prime_meridian_get_parameters(context, meridian, &longitude, &radians, nullptr))
        degrees = longitude * radians * kDegreesPerRadian;
      proj_destroy(meridian);
    }
    if (!degrees) reason = FormatText("its prime meridian (%u) is not known", code);
    return degrees;
  }
  double longitude = 0;
  if (GTIFKeyGetDOUBLE(keys, GeogPrimeMeridianLongGeoKey, &longitude, 0, 1) != 1) return fallback;
  const std::optional<double> unit = KeysAngularUnit(keys, reason);
  if (!unit) return std::nullopt;
  return longitude * *unit;
}

// The angular unit (degrees per unit) and the prime meridian (degrees east
// of Greenwich) of a geographic coordinate system as PROJ takes it.
std::optional<std::pair<double, double>> AnglesOf(const std::string& crs) {
  const QuietProjContext context;
  std::optional<std::pair<double, double>> angles;
  PJ* object = proj_create(context, crs.c_str());
  PJ* cs = object != nullptr ? proj_crs_get_coordinate_system(context, object) : nullptr;
  PJ* meridian = object != nullptr ? proj_get_prime_meridian(context, object) : nullptr;
  double unit = 0, longitude = 0, radians = 0;
  if (cs != nullptr && meridian != nullptr &&
      proj_cs_get_axis_info(context, cs, 0, nullptr, nullptr, nullptr, &unit, nullptr, nullptr, nullptr) &&
      proj_prime_meridian_get_parameters(context, meridian, &longitude, &radians, nullptr) && unit > 0)
    angles = std::pair(unit * kDegreesPerRadian, longitude * radians * kDegreesPerRadian);
  for (PJ* p : {meridian, cs, object})
    if (p != nullptr) proj_destroy(p);
  return angles;
}

// Degrees per unit of a geographic coordinate system's coordinates (of the
// system a bound one is bound from); nothing for any other system.
std::optional<double> GeographicUnit(const std::string& crs) {
  const QuietProjContext context;
  PJ* object = proj_create(context, crs.c_str());
  if (object != nullptr && proj_get_type(object) == PJ_TYPE_BOUND_CRS) {
    PJ* source = proj_get_source_crs(context, object);
    proj_destroy(object);
    object = source;
  }
  const PJ_TYPE type = object != nullptr ? proj_get_type(object) : PJ_TYPE_UNKNOWN;
  std::optional<double> unit;
  if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS) {
    if (const char* wkt = proj_as_wkt(context, object, PJ_WKT2_2019, nullptr))
      if (const std::optional<std::pair<double, double>> angles = AnglesOf(wkt)) unit = angles->first;
  }
  if (object != nullptr) proj_destroy(object);
  return unit;
}

// A PROJ definition of a projection with its longitudes (of the origin,
// the centre and the standard points) moved east by degrees, a UTM zone
// written out as its transverse Mercator; nothing when it names none.
std::optional<std::string> ShiftLongitudes(const std::string& definition, double degrees) {
  std::istringstream in(definition);
  std::string token, shifted;
  bool any = false;
  const bool south = (" " + definition + " ").find(" +south ") != std::string::npos;
  while (in >> token) {
    if (token == "+south") continue;
    if (token == "+proj=utm") {
      token = FormatText("+proj=tmerc +lat_0=0 +k=0.9996 +x_0=500000 +y_0=%d", south ? 10000000 : 0);
    } else if (token.compare(0, 6, "+zone=") == 0) {
      token = FormatText("+lon_0=%.12f", 6.0 * std::atoi(token.c_str() + 6) - 183 + degrees);
      any = true;
      shifted += (shifted.empty() ? "" : " ") + token;
      continue;
    }
    for (const char* key : {"+lon_0=", "+lonc=", "+lon_1=", "+lon_2="}) {
      const size_t length = std::strlen(key);
      if (token.compare(0, length, key) != 0) continue;
      token = key + FormatText("%.12f", std::strtod(token.c_str() + length, nullptr) + degrees);
      any = true;
    }
    shifted += (shifted.empty() ? "" : " ") + token;
  }
  if (!any) return std::nullopt;
  return shifted;
}

constexpr const char* kWgs84AssumedNote = "no datum is named; WGS 84 is assumed";
constexpr const char* kEsriPrefix = "ESRI PE String = ";

// A geographic system named by its EPSG code whose keys give it another
// angular unit or prime meridian is read as the keys say, as GDAL reads
// it, and the user is told that they differ; keys that cannot be read are
// the reason the page is not placed.
void ReadKeysBesideGeographicCode(GTIF* keys, unsigned short code, GeoTiffInfo& info) {
  const bool unitKeys = ShortKey(keys, GeogAngularUnitsGeoKey) != 0;
  double ignored = 0;
  const bool meridianKeys = ShortKey(keys, GeogPrimeMeridianGeoKey) != 0 ||
                            GTIFKeyGetDOUBLE(keys, GeogPrimeMeridianLongGeoKey, &ignored, 0, 1) == 1;
  if (!unitKeys && !meridianKeys) return;
  const std::optional<std::pair<double, double>> own = AnglesOf(info.m_strCrs);
  if (!own) return;
  std::string why;
  const std::optional<double> unit = unitKeys ? KeysAngularUnit(keys, why) : std::optional(own->first);
  const std::optional<double> meridian = unit ? KeysPrimeMeridian(keys, own->second, why) : std::nullopt;
  if (!unit || !meridian) {
    info.m_strUnsupported = why;
    return;
  }
  const bool otherUnit = std::fabs(*unit - own->first) > 1e-12 * own->first;
  const bool otherMeridian = std::fabs(*meridian - own->second) > 1e-9;
  if (!otherUnit && !otherMeridian) return;
  info.m_dAngleScale = *unit / own->first;
  info.m_dLongitudeShift = (*meridian - own->second) / own->first;
  info.m_strCrsNote = FormatText("its keys give it another %s than EPSG:%u has; the keys are followed",
                                 otherUnit && otherMeridian ? "angular unit and prime meridian"
                                 : otherUnit               ? "angular unit"
                                                           : "prime meridian",
                                 code);
}

// The coordinate system the GeoKeys name, as PROJ takes it: an EPSG code
// where there is one, else a definition in an ESRI citation, else what the
// keys define with their datum. Left empty when the keys give none, so that
// the citation text is tried.
void ReadCoordinateSystem(GTIF* keys, GeoTiffInfo& info) {
  info.m_bPixelIsPoint = ShortKey(keys, GTRasterTypeGeoKey) == RasterPixelIsPoint ? 1 : 0;
  const unsigned short model = ShortKey(keys, GTModelTypeGeoKey);
  if (model == ModelTypeGeocentric) {
    info.m_strUnsupported = "its coordinates are geocentric";
    return;
  }
  if (model != 0 && model != ModelTypeProjected && model != ModelTypeGeographic && model != KvUserDefined) {
    info.m_strUnsupported = FormatText("its model type %u is not known", model);
    return;
  }
  unsigned short code =
      ShortKey(keys, model == ModelTypeGeographic ? GeographicTypeGeoKey : ProjectedCSTypeGeoKey);
  // Without a model type a code still names the system: a projected one
  // first, else, when no projected one is given at all, a geographic one.
  if (model == 0 && code == 0) code = ShortKey(keys, GeographicTypeGeoKey);
  if (IsEpsgCode(code)) {
    info.m_strCrs = "EPSG:" + std::to_string(code);
    if (code == ShortKey(keys, GeographicTypeGeoKey)) ReadKeysBesideGeographicCode(keys, code, info);
    return;
  }
  for (geokey_t key : {PCSCitationGeoKey, GTCitationGeoKey, GeogCitationGeoKey}) {
    const std::string text = TextKey(keys, key);
    if (text.rfind(kEsriPrefix, 0) == 0) {
      info.m_strCrs = text.substr(std::strlen(kEsriPrefix));
      return;
    }
  }
  if (model == 0) return;
  GTIFDefn* definition = GTIFAllocDefn();
  if (definition == nullptr) return;
  // libgeotiff looks codes up through PROJ; what it cannot find is told
  // the user by our own reasons, not written to the terminal.
  const QuietProjContext lookups;
  GTIFAttachPROJContext(keys, lookups);
  std::string proj;
  if (GTIFGetDefn(keys, definition)) {
    if (char* text = GTIFGetProj4Defn(definition)) {
      proj = text;
      GTIFFreeMemory(text);
    }
  }
  if (!proj.empty()) {
    const int count = definition->TOWGS84Count;
    // The datum: the keys' geographic system, else their datum whatever
    // its code, else the one a citation names.
    std::string geographic = IsEpsgCode(definition->GCS)     ? "EPSG:" + std::to_string(definition->GCS)
                             : IsEpsgCode(definition->Datum) ? GeographicCrsOfDatum(definition->Datum)
                                                             : std::string();
    if (geographic.empty()) {
      const int32_t cited =
          CitationDatum(TextKey(keys, GTCitationGeoKey) + "|" + TextKey(keys, GeogCitationGeoKey) + "|" +
                        TextKey(keys, PCSCitationGeoKey));
      if (cited != 0) geographic = "EPSG:" + std::to_string(cited);
    }
    // The keys count longitudes from their own prime meridian, and a
    // geographic page's model coordinates in their own angular unit; the
    // system they are handed to counts from its datum's meridian (the
    // definition's own counts from Greenwich, in degrees).
    std::string why;
    const std::optional<double> meridian =
        KeysPrimeMeridian(keys, IsEpsgCode(definition->GCS) ? definition->PMLongToGreenwich : 0.0, why);
    const std::optional<double> unit =
        model == ModelTypeGeographic ? KeysAngularUnit(keys, why) : std::optional<double>(1.0);
    const bool own = count == 3 || count == 7 || geographic.empty();
    const std::optional<std::pair<double, double>> base =
        own ? std::optional(std::pair(1.0, 0.0)) : AnglesOf(geographic);
    if (!meridian || !unit) {
      info.m_strUnsupported = why;
      GTIFFreeDefn(definition);
      return;
    }
    if (base && model == ModelTypeGeographic) {
      info.m_dAngleScale = *unit / base->first;
      info.m_dLongitudeShift = (*meridian - base->second) / base->first;
    } else if (base && std::fabs(*meridian - base->second) > 1e-12) {
      const std::optional<std::string> shifted = ShiftLongitudes(proj, *meridian - base->second);
      if (!shifted) {
        info.m_strUnsupported = FormatText(
            "its prime meridian (%.8g degrees east of Greenwich) is not that of its datum, and its projection "
            "names no meridian to move",
            *meridian);
        GTIFFreeDefn(definition);
        return;
      }
      proj = *shifted;
    }
    if (count == 3 || count == 7) {
      // The keys' own shift to WGS 84 goes with the definition.
      if (proj.find("+towgs84") == std::string::npos) {
        proj += " +towgs84=";
        for (int i = 0; i < count; ++i) proj += FormatText(i == 0 ? "%.17g" : ",%.17g", definition->TOWGS84[i]);
      }
      info.m_strCrs = proj + " +type=crs";
    } else if (!geographic.empty() && model == ModelTypeGeographic) {
      info.m_strCrs = geographic;
    } else if (!geographic.empty()) {
      info.m_strCrs = WithGeographicCrs(proj + " +type=crs", geographic);
    }
    if (info.m_strCrs.empty()) {
      info.m_strCrs = proj + " +type=crs";
      info.m_strCrsNote = kWgs84AssumedNote;
    }
  }
  GTIFFreeDefn(definition);
}

// The name of a file beside the TIFF file at path in which other programs
// keep its coordinate system; empty when there is none.
std::string SidecarBeside(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  for (const std::string& candidate : {path + ".aux.xml", stem + ".prj", path + ".prj"}) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return candidate.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  return {};
}

// Reads an array tag whose count libgeotiff registered as 16 or 32 bits
// wide; a zeroed 32-bit count reads right either way.
template <typename T>
uint32_t ArrayTag(TIFF* tif, ttag_t tag, T*& values) {
  uint32_t n = 0;
  values = nullptr;
  if (TIFFGetField(tif, tag, &n, &values) != 1 || values == nullptr) return 0;
  return n;
}

}  // namespace

bool ReadGeoTiffInfo(TIFF* tif, GeoTiffInfo& info) {
  uint16_t* words = nullptr;
  double* doubles = nullptr;
  const uint32_t wordCount = ArrayTag(tif, TIFFTAG_GEOKEYDIRECTORY, words);
  const uint32_t doubleCount = ArrayTag(tif, TIFFTAG_GEODOUBLEPARAMS, doubles);
  char* ascii = nullptr;
  if (TIFFGetField(tif, TIFFTAG_GEOASCIIPARAMS, &ascii) != 1) ascii = nullptr;
  uint32_t subfile = 0;
  if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) == 1) info.m_bReduced = (subfile & FILETYPE_REDUCEDIMAGE) ? 1 : 0;

  std::string citation;
  if (wordCount > 0) {
    info.m_bOwnKeys = 1;
    info.m_bHasGeoKeys = 1;
    info.m_strKeyFault =
        GeoKeyDirectoryFault(words, wordCount, doubleCount, ascii != nullptr ? uint32_t(std::strlen(ascii)) : 0);
    GTIF* keys = info.m_strKeyFault.empty() ? GTIFNew(tif) : nullptr;
    if (keys == nullptr && info.m_strKeyFault.empty()) info.m_strKeyFault = "its GeoKey directory can not be read";
    if (keys != nullptr) {
      citation = TextKey(keys, GTCitationGeoKey);
      ReadCoordinateSystem(keys, info);
      GTIFFree(keys);
    }
  }
  if (citation.empty() && ascii != nullptr) citation = ascii;
  if (!citation.empty()) ParseGeoCitation(citation, info);
  info.m_bHasCitation = citation.empty() ? 0 : 1;
  if (!info.m_bHasGeoKeys && TIFFFileName(tif) != nullptr) info.m_strSidecar = SidecarBeside(TIFFFileName(tif));

  double* values = nullptr;
  const uint32_t ties = ArrayTag(tif, TIFFTAG_GEOTIEPOINTS, values);
  double* tie = ties >= 6 ? values : nullptr;
  if (tie != nullptr) {
    info.m_dTieI = tie[0];
    info.m_dTieJ = tie[1];
    info.m_dTieX = tie[3];
    info.m_dTieY = tie[4];
    info.m_nTiePoints = static_cast<int32_t>(ties / 6);
  }
  const uint32_t scales = ArrayTag(tif, TIFFTAG_GEOPIXELSCALE, values);
  if (tie != nullptr && scales >= 2) {
    info.m_dScaleX = values[0];
    info.m_dScaleY = values[1];
  }
  double* matrix = nullptr;
  const uint32_t matrixCount = ArrayTag(tif, TIFFTAG_GEOTRANSMATRIX, matrix);
  const bool transformed = matrixCount >= 16;
  if (transformed) info.m_bTransformed = 1;
  if (tie != nullptr || transformed || scales > 0) info.m_bOwnKeys = 1;

  // A tie point with a pixel scale places the page first, else the
  // transformation matrix; tie points alone are control points.
  const double shift = info.m_bPixelIsPoint ? 0.5 : 0.0;
  if (tie != nullptr && info.m_dScaleX != 0 && info.m_dScaleY != 0) {
    info.m_dRasterToModel = {info.m_dTieX - (info.m_dTieI + shift) * info.m_dScaleX, info.m_dScaleX, 0,
                             info.m_dTieY + (info.m_dTieJ + shift) * info.m_dScaleY, 0, -info.m_dScaleY};
    info.m_bHasRasterToModel = 1;
  } else if (transformed) {
    info.m_dRasterToModel = {matrix[3] - shift * (matrix[0] + matrix[1]), matrix[0], matrix[1],
                             matrix[7] - shift * (matrix[4] + matrix[5]), matrix[4], matrix[5]};
    info.m_bHasRasterToModel = 1;
  }
  // Tags that are there but cannot place the page are told, not passed
  // over: a short tag, or keys with no position for them. A reduced copy
  // without a position of its own takes the first page's.
  if (!info.m_bHasRasterToModel && info.m_strKeyFault.empty()) {
    if (ties > 0 && ties < 6)
      info.m_strKeyFault = FormatText("its tie point holds %u of its 6 values", ties);
    else if (tie != nullptr && scales == 1)
      info.m_strKeyFault = "its pixel scale holds 1 of its 3 values";
    else if (matrixCount > 0 && matrixCount < 16)
      info.m_strKeyFault = FormatText("its transformation matrix holds %u of its 16 values", matrixCount);
    else if (tie == nullptr && info.m_bOwnKeys && !info.m_bReduced)
      info.m_strKeyFault = "it gives neither a tie point nor a transformation matrix";
  }
  // The tags place the raster as it is stored; the page is shown upright,
  // so its positions go through the stored ones.
  if (info.m_bHasRasterToModel) {
    const StoredPosition stored = StoredFromUpright(tif);
    std::array<double, 6>& m = info.m_dRasterToModel;
    const std::array<double, 6> before = m;
    for (int axis : {0, 3}) {
      for (int k = 0; k < 3; ++k)
        m[axis + k] = (k == 0 ? before[axis] : 0) + before[axis + 1] * stored.column[k] + before[axis + 2] * stored.row[k];
    }
  }
  return tie != nullptr || transformed;
}

bool ReadGeoTiffInfo(const std::string& path, GeoTiffInfo& info) {
  TiffMessageScope messages;
  TiffReader file(path);
  if (file.tif == nullptr) return false;
  return ReadGeoTiffInfo(file.tif, info);
}

namespace {

// The box of longitudes and latitudes (west, south, east, north) in
// degrees that the page's pixels cover, from a grid of its points, as any
// transformation to WGS 84 gives them (a datum moves it by metres only);
// nothing when PROJ cannot say. West lies east of east across the date line.
std::optional<std::array<double, 4>> Footprint(PJ_CONTEXT* context, const std::string& crs,
                                               const std::array<double, 6>& model, int32_t width, int32_t height) {
  PJ* raw = proj_create_crs_to_crs(context, crs.c_str(), "EPSG:4326", nullptr);
  PJ* toDegrees = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
  std::optional<std::array<double, 4>> box;
  if (toDegrees != nullptr) {
    constexpr int n = 9;
    double south = 90, north = -90, west = 0, east = 0, previous = 0;
    bool any = false;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double c = double(width) * i / (n - 1), r = double(height) * j / (n - 1);
        const PJ_COORD out = proj_trans(toDegrees, PJ_FWD,
                                        proj_coord(model[0] + model[1] * c + model[2] * r,
                                                   model[3] + model[4] * c + model[5] * r, 0, 0));
        if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) continue;
        // Longitudes taken round the point before, so that a page across
        // the date line gives a narrow box.
        const double longitude = any ? previous + std::remainder(out.xy.x - previous, 360) : out.xy.x;
        previous = longitude;
        south = std::min(south, out.xy.y);
        north = std::max(north, out.xy.y);
        west = any ? std::min(west, longitude) : longitude;
        east = any ? std::max(east, longitude) : longitude;
        any = true;
      }
    if (any && east - west >= 360) {
      // Round the globe.
      box = std::array<double, 4>{-180, std::max(south, -90.0), 180, std::min(north, 90.0)};
    } else if (any) {
      const double w = west - 360 * std::floor((west + 180) / 360);
      double e = w + (east - west);
      if (e > 180) e -= 360;
      box = std::array<double, 4>{w, std::max(south, -90.0), e, std::min(north, 90.0)};
    }
  }
  for (PJ* object : {toDegrees, raw})
    if (object != nullptr) proj_destroy(object);
  return box;
}

// One PROJ transformation to WGS 84 longitude and latitude, in the
// traditional order: easting (or longitude) first. Where several
// transformations of the datum exist, the one for the page's own ground
// is taken: its footprint is the area of interest.
class ToWgs84 {
 public:
  ToWgs84(const std::string& crs, const std::array<double, 6>& model, int32_t width, int32_t height)
      : m_context(proj_context_create()) {
    proj_log_level(m_context, PJ_LOG_NONE);
    // A geographic page's pixel centres may lie on a pole, its edge half a
    // pixel past it: that half pixel is the pole's, as the half pixel past
    // the date line is the line's.
    if (const std::optional<double> unit = GeographicUnit(crs)) {
      m_dUnit = *unit;
      m_dPoleAllowance = 0.5 * std::max(std::fabs(model[4]), std::fabs(model[5])) * *unit;
    }
    PJ_AREA* area = nullptr;
    if (const std::optional<std::array<double, 4>> box = Footprint(m_context, crs, model, width, height)) {
      area = proj_area_create();
      proj_area_set_bbox(area, (*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    }
    m_raw = proj_create_crs_to_crs(m_context, crs.c_str(), "EPSG:4326", area);
    if (area != nullptr) proj_area_destroy(area);
    if (m_raw != nullptr) m_transform = proj_normalize_for_visualization(m_context, m_raw);
  }
  ~ToWgs84() {
    if (m_transform != nullptr) proj_destroy(m_transform);
    if (m_raw != nullptr) proj_destroy(m_raw);
    proj_context_destroy(m_context);
  }
  ToWgs84(const ToWgs84&) = delete;
  ToWgs84& operator=(const ToWgs84&) = delete;

  bool Ok() const { return m_transform != nullptr; }
  // Longitude and latitude in degrees; false when PROJ cannot convert. A
  // point of a geographic page up to half a pixel past a pole is converted
  // as the pole, its latitude then running on past it by as much, so that
  // the page's edge keeps its place beside the pole's pixels.
  bool Convert(double x, double y, double& longitude, double& latitude) const {
    double past = 0;
    if (m_dUnit > 0 && std::fabs(y * m_dUnit) > 90) {
      past = std::fabs(y * m_dUnit) - 90;
      if (past > m_dPoleAllowance * (1 + 1e-9) + kPoleTolerance) return false;
      y = std::copysign(90 / m_dUnit, y);
    }
    const PJ_COORD out = proj_trans(m_transform, PJ_FWD, proj_coord(x, y, 0, 0));
    // A pole may come back a rounding past itself.
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || std::fabs(out.xy.y) > 90 + kPoleTolerance) return false;
    longitude = out.xy.x;
    latitude = std::clamp(out.xy.y, -90.0, 90.0);
    if (past > 0) latitude += std::copysign(past, y);
    return true;
  }

 private:
  static constexpr double kPoleTolerance = 1e-9;
  PJ_CONTEXT* m_context;
  PJ* m_raw = nullptr;
  PJ* m_transform = nullptr;
  // Degrees per unit of a geographic page's coordinates (0 for any other),
  // and the latitude of half its pixel.
  double m_dUnit = 0;
  double m_dPoleAllowance = 0;
};

// Where a ground point lies on the globe's poles: within a rounding of
// one, or on a half pixel past it.
bool AtPole(double latitude) { return std::fabs(latitude) >= 90 - 1e-9; }

struct Sample {
  double column, row, latitude, longitude;
};

// Least squares of value = a * latitude + b * longitude + c over the
// samples, in coordinates centred on their mean so that a map of a few
// kilometres keeps its digits. False when the samples do not determine it.
bool FitPlane(const std::vector<Sample>& samples, double Sample::*value, double& a, double& b, double& c) {
  double lat0 = 0, lon0 = 0, v0 = 0;
  for (const Sample& s : samples) {
    lat0 += s.latitude;
    lon0 += s.longitude;
    v0 += s.*value;
  }
  const double n = double(samples.size());
  lat0 /= n;
  lon0 /= n;
  v0 /= n;
  double sxx = 0, sxy = 0, syy = 0, sxv = 0, syv = 0;
  for (const Sample& s : samples) {
    const double x = s.latitude - lat0, y = s.longitude - lon0, v = s.*value - v0;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
    sxv += x * v;
    syv += y * v;
  }
  const double det = sxx * syy - sxy * sxy;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  a = (sxv * syy - syv * sxy) / det;
  b = (syv * sxx - sxv * sxy) / det;
  c = v0 - a * lat0 - b * lon0;
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// The page's raster to model transform from its tags, in the units of its
// coordinate system.
std::optional<std::array<double, 6>> RasterToModel(const GeoTiffInfo& info, std::string& reason) {
  std::array<double, 6> m = info.m_dRasterToModel;
  if (!info.m_bHasRasterToModel) {
    if (info.m_dScaleX == 0 || info.m_dScaleY == 0) {
      reason = info.m_nTiePoints > 1 ? "it is placed by control points only" : "it gives no pixel size";
      return std::nullopt;
    }
    const double shift = info.m_bPixelIsPoint ? 0.5 : 0.0;
    m = {info.m_dTieX - (info.m_dTieI + shift) * info.m_dScaleX, info.m_dScaleX, 0,
         info.m_dTieY + (info.m_dTieJ + shift) * info.m_dScaleY, 0, -info.m_dScaleY};
  }
  for (double& v : m) v *= info.m_dAngleScale;
  m[0] += info.m_dLongitudeShift;
  return m;
}

// The coordinate system of a page whose keys give none: the citation's
// UTM zone for metres, degrees otherwise, on the datum it names.
std::optional<std::string> CitationCrs(const GeoTiffInfo& info, const std::array<double, 6>& model, int32_t width,
                                       int32_t height, std::string& note, std::string& reason) {
  const double pixelX = std::hypot(model[1], model[4]);
  const double pixelY = std::hypot(model[2], model[5]);
  if (info.m_nCitationDatum == 0) note = kWgs84AssumedNote;
  if (pixelX > 1 && pixelY > 1) {
    if (!info.m_bHasGeoKeys && !info.m_bHasCitation) {
      reason = "it names no coordinate system: it carries neither GeoKeys nor a citation";
      if (!info.m_strSidecar.empty()) reason += ", and " + info.m_strSidecar + " beside it is not read";
      return std::nullopt;
    }
    if (!info.m_bHasZone) {
      reason = FormatText("its pixel size (%g) is taken for UTM metres, but it names no UTM zone", pixelX);
      return std::nullopt;
    }
    if (info.m_nZone < 1 || info.m_nZone > 60) {
      reason = FormatText("its UTM zone (%d) does not exist", info.m_nZone);
      return std::nullopt;
    }
    std::string ellipsoid = EllipsoidOfDatum(info.m_nDatum);
    if (ellipsoid.empty()) ellipsoid = "WGS84";
    const std::string utm = FormatText("+proj=utm +zone=%d%s +ellps=%s +units=m +type=crs", info.m_nZone,
                                       info.m_bSouth ? " +south" : "", ellipsoid.c_str());
    if (info.m_nCitationDatum == 0) return utm;
    std::string crs = WithGeographicCrs(utm, "EPSG:" + std::to_string(info.m_nCitationDatum));
    if (crs.empty()) {
      reason = "the datum its citation names can not be used";
      return std::nullopt;
    }
    return crs;
  }
  // Degrees: every corner must lie on the globe.
  for (double c : {0.0, double(width)})
    for (double r : {0.0, double(height)}) {
      const double x = model[0] + model[1] * c + model[2] * r;
      const double y = model[3] + model[4] * c + model[5] * r;
      if (!(std::fabs(y) <= 90) || !(std::fabs(x) <= 360)) {
        reason = FormatText("its pixel size (%g) is outside the accepted range: its corners lie off the globe", pixelX);
        return std::nullopt;
      }
    }
  return "EPSG:" + std::to_string(info.m_nCitationDatum != 0 ? info.m_nCitationDatum : 4326);
}

// A grid of the page's points, columns x rows of them row by row, corners
// and centre included.
struct Grid {
  int columns = 0, rows = 0;
  std::vector<Sample> samples;
};

bool SampleGrid(const ToWgs84& proj, const std::array<double, 6>& model, int32_t width, int32_t height, int columns,
                int rows, Grid& grid) {
  grid.columns = columns;
  grid.rows = rows;
  grid.samples.clear();
  grid.samples.reserve(size_t(columns) * size_t(rows));
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      Sample s{double(width) * i / (columns - 1), double(height) * j / (rows - 1), 0, 0};
      const double x = model[0] + model[1] * s.column + model[2] * s.row;
      const double y = model[3] + model[4] * s.column + model[5] * s.row;
      if (!proj.Convert(x, y, s.longitude, s.latitude)) return false;
      grid.samples.push_back(s);
    }
  return true;
}

// Points of the check grid along a side of pixels: every pixel corner of
// a small page, as many evenly spaced ones on a larger.
int CheckPoints(int32_t pixels) { return std::min(pixels, kCheckGridCells) + 1; }

// How far past 180 degrees a page may reach and still be no crossing of
// the date line: half a pixel of longitude, and a centimetre.
double LineTolerance(double west, double east, int32_t width, int32_t height) {
  constexpr double kLineTolerance = 1e-7;  // about a centimetre
  return std::max(kLineTolerance, 0.5 * (east - west) / std::max(width, height)) + kLineTolerance;
}

// Of a page a turn wide whose longitudes run from west to east, the fixes'
// longitudes it does not reach (they lie a turn away, off the page): their
// first and last; nothing when it reaches them all.
std::optional<std::pair<double, double>> LostLongitudes(double west, double east, int32_t width, int32_t height) {
  const double tolerance = LineTolerance(west, east, width, height);
  if (west > -180 + tolerance) return std::pair(-180.0, west);
  if (east < 180 - tolerance) return std::pair(east, 180.0);
  return std::nullopt;
}

// Puts the grid's longitudes where the survey's fixes have them, and says
// whether the fixes can be held by one matrix. Neighbouring points are
// taken within half a turn of each other, so that the page's longitudes
// run on without a jump whatever PROJ wraps, and the whole page is moved
// round by whole turns until its centre lies within -180 to 180 degrees.
// The fixes' longitudes stop at 180 degrees either way: a page that stays
// within them holds its fixes. So does a page a turn wide (a map of the
// whole globe, whose edges are one meridian): fixes beyond one of its edges
// are a turn away from their place, the rest on it (see LostLongitudes).
// Any other page reaches past 180 degrees on one side only: its ground
// there has its fixes a turn away, at the page's other end, where no matrix
// puts them. It lies across the date line. A reach of up to half a pixel is
// no crossing: the pixel on the line shows it (a map of the globe whose
// pixel centres start at -180 degrees, a datum's shift of the edge). With
// like, the grid is moved as like was, so that both give the page's
// top-left corner one longitude (a centre on 180 degrees could otherwise
// be taken either way).
bool DateLineFit(Grid& grid, int32_t width, int32_t height, double& west, double& east, const Grid* like = nullptr) {
  std::vector<Sample>& samples = grid.samples;
  const size_t n = size_t(grid.columns);
  for (size_t k = 1; k < samples.size(); ++k) {
    const double previous = samples[k % n == 0 ? k - n : k - 1].longitude;
    samples[k].longitude = previous + std::remainder(samples[k].longitude - previous, 360);
  }
  const Sample& centre = samples[size_t(grid.rows / 2) * n + n / 2];
  const double turns = like != nullptr ? std::round((samples[0].longitude - like->samples[0].longitude) / 360)
                                       : std::floor((centre.longitude + 180) / 360);
  west = east = 0;
  for (size_t k = 0; k < samples.size(); ++k) {
    samples[k].longitude -= 360 * turns;
    west = k == 0 ? samples[k].longitude : std::min(west, samples[k].longitude);
    east = k == 0 ? samples[k].longitude : std::max(east, samples[k].longitude);
  }
  const double tolerance = LineTolerance(west, east, width, height);
  const bool within = west >= -180 - tolerance && east <= 180 + tolerance;
  const bool aTurn = east - west >= 360 - tolerance;
  return within || aTurn;
}

// The ground, in metres, that a miss of pixels spans at the sample, in the
// direction from the raster position from (the place nearest the landed
// fix that shows the sample's ground) to where the matrix landed the fix;
// nothing when PROJ cannot convert a point a pixel away either way.
std::optional<double> GroundOfMiss(const ToWgs84& proj, const std::array<double, 6>& model, const Sample& s,
                                   const RasterPoint& from, const RasterPoint& landed, double pixels) {
  if (!(pixels > 0)) return 0.0;
  const double dc = (landed.column - from.column) / pixels, dr = (landed.row - from.row) / pixels;
  for (const double step : {1.0, -1.0}) {
    const double c = from.column + step * dc, r = from.row + step * dr;
    double longitude = 0, latitude = 0;
    if (!proj.Convert(model[0] + model[1] * c + model[2] * r, model[3] + model[4] * c + model[5] * r, longitude,
                      latitude))
      continue;
    return pixels * geodesy::GreatCircleDistance(s.latitude, s.longitude, latitude, longitude);
  }
  return std::nullopt;
}

// The nearest point to p of the segment from a to b.
RasterPoint NearestOnSegment(const RasterPoint& p, const RasterPoint& a, const RasterPoint& b) {
  const double dc = b.column - a.column, dr = b.row - a.row;
  const double length = dc * dc + dr * dr;
  const double t = length > 0 ? std::clamp(((p.column - a.column) * dc + (p.row - a.row) * dr) / length, 0.0, 1.0) : 0;
  return {a.column + t * dc, a.row + t * dr};
}

// The place on the page nearest to landed that shows the ground of the
// grid's sample k: the sample itself, or, on a pole, anywhere along the
// run of its grid row (or column) that is all that pole.
RasterPoint NearestShowing(const Grid& grid, size_t k, const RasterPoint& landed) {
  const Sample& s = grid.samples[k];
  const RasterPoint self{s.column, s.row};
  if (!AtPole(s.latitude)) return self;
  const size_t n = size_t(grid.columns);
  const auto samePole = [&](size_t other) {
    return AtPole(grid.samples[other].latitude) && (grid.samples[other].latitude > 0) == (s.latitude > 0);
  };
  RasterPoint best = self;
  double bestDistance = 0;
  bool any = false;
  // Along the row (step 1) and along the column (step n).
  for (const size_t step : {size_t(1), n}) {
    const size_t lineStart = step == 1 ? k - k % n : k % n;
    const size_t lineEnd = step == 1 ? lineStart + n : grid.samples.size();
    size_t first = k, last = k;
    while (first >= lineStart + step && samePole(first - step)) first -= step;
    while (last + step < lineEnd && samePole(last + step)) last += step;
    const RasterPoint near = NearestOnSegment(landed, {grid.samples[first].column, grid.samples[first].row},
                                              {grid.samples[last].column, grid.samples[last].row});
    const double distance = std::hypot(landed.column - near.column, landed.row - near.row);
    if (!any || distance < bestDistance) {
      best = near;
      bestDistance = distance;
      any = true;
    }
  }
  return best;
}

}  // namespace

std::optional<GeoPlacement> PlaceGeoTiffPage(const GeoTiffInfo& info, int32_t width, int32_t height,
                                             std::string* why) {
  std::string reason;
  const auto refuse = [&](std::string text) -> std::optional<GeoPlacement> {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (!info.m_strKeyFault.empty()) return refuse(info.m_strKeyFault);
  if (!info.m_strUnsupported.empty()) return refuse(info.m_strUnsupported);
  if (width <= 0 || height <= 0) return refuse("it has no pixels");
  const std::optional<std::array<double, 6>> model = RasterToModel(info, reason);
  if (!model) return refuse(reason);
  const std::array<double, 6>& m = *model;
  if (!(std::fabs(m[1] * m[5] - m[2] * m[4]) > 0) || !std::isfinite(m[1] * m[5] - m[2] * m[4]))
    return refuse("its pixels have no extent on the ground");

  GeoPlacement placement;
  std::string crs = info.m_strCrs;
  std::string note = info.m_strCrsNote;
  if (crs.empty()) {
    const std::optional<std::string> cited = CitationCrs(info, m, width, height, note, reason);
    if (!cited) return refuse(reason);
    crs = *cited;
  }
  const ToWgs84 proj(crs, m, width, height);
  if (!proj.Ok())
    return refuse(crs.size() <= 80 ? "its coordinate system (" + crs + ") can not be converted to WGS 84"
                                   : std::string("its coordinate system can not be converted to WGS 84"));

  Grid fit, check;
  if (!SampleGrid(proj, m, width, height, kFitGridPoints, kFitGridPoints, fit) ||
      !SampleGrid(proj, m, width, height, CheckPoints(width), CheckPoints(height), check))
    return refuse("a part of it can not be converted to latitude and longitude");
  // Longitudes as the survey's fixes give them, within -180 to 180
  // degrees (see DateLineFit); a map across the date line is refused with
  // the figure of the best matrix for its longitudes as the fixes give them.
  double west = 0, east = 0;
  const bool acrossDateLine =
      !DateLineFit(fit, width, height, west, east) || !DateLineFit(check, width, height, west, east, &fit);
  if (acrossDateLine)
    for (Grid* grid : {&fit, &check})
      for (Sample& s : grid->samples) s.longitude -= 360 * std::floor((s.longitude + 180) / 360);
  // A point on a pole has no longitude of its own: the columns are fitted
  // to the others.
  std::vector<Sample> offPole;
  for (const Sample& s : fit.samples)
    if (!AtPole(s.latitude)) offPole.push_back(s);
  if (offPole.size() < 3) offPole = fit.samples;
  TransformationMatrix& matrix = placement.matrix;
  if (!FitPlane(offPole, &Sample::column, matrix.m[0], matrix.m[1], matrix.m[3]) ||
      !FitPlane(fit.samples, &Sample::row, matrix.m[4], matrix.m[5], matrix.m[7]))
    return refuse("its corners give it no extent");

  // The figure is the check point whose ground the matrix puts farthest
  // from where the page shows it: that many pixels, and the ground they
  // span there, so that both say the same of one error.
  const Sample* worst = nullptr;
  RasterPoint landed{}, from{};
  for (size_t k = 0; k < check.samples.size(); ++k) {
    const Sample& s = check.samples[k];
    const RasterPoint at = matrix.ToRaster({s.latitude, s.longitude});
    const RasterPoint shown = NearestShowing(check, k, at);
    const double pixels = std::hypot(at.column - shown.column, at.row - shown.row);
    if (worst == nullptr || !(pixels <= placement.residualPixels)) {
      placement.residualPixels = pixels;
      worst = &s;
      landed = at;
      from = shown;
    }
  }
  const std::optional<double> metres =
      worst != nullptr ? GroundOfMiss(proj, m, *worst, from, landed, placement.residualPixels) : std::nullopt;
  placement.residualMetres = metres.value_or(0);
  const std::string residual = metres ? FormatText("%.0f m (%.1f pixels)", *metres, placement.residualPixels)
                                      : FormatText("%.1f pixels", placement.residualPixels);
  // The matrix must also turn positions back into degrees, which a
  // singular fit (a map around a pole can give one) cannot, and put none
  // of the page's corners off the globe: no more than the half pixel that
  // a row of pixel centres on a pole reaches past it.
  if (acrossDateLine || !matrix.IsValid() || !(placement.residualPixels <= kMaxResidualPixels))
    return refuse("no affine matrix can hold it: the best one is " + residual + " off in places");
  const double origin = matrix.ToGeo({0, 0})->latitude;
  const double halfPixel = 0.5 * std::max(std::fabs(matrix.ToGeo({1, 0})->latitude - origin),
                                          std::fabs(matrix.ToGeo({0, 1})->latitude - origin));
  for (const double c : {0.0, double(width)})
    for (const double r : {0.0, double(height)}) {
      const double latitude = matrix.ToGeo({c, r})->latitude;
      if (!(std::fabs(latitude) <= 90 + halfPixel * (1 + 1e-6) + 1e-9))
        return refuse("no affine matrix can hold it: the best one is " + residual +
                      FormatText(" off in places and puts a corner off the globe, at latitude %.1f", latitude));
    }
  if (placement.residualPixels > kNoteResidualPixels) {
    if (!note.empty()) note += "; ";
    note += "the best affine matrix is up to " + residual + " off";
  }
  if (east - west >= 360 - LineTolerance(west, east, width, height)) {
    if (const std::optional<std::pair<double, double>> lost = LostLongitudes(west, east, width, height)) {
      if (!note.empty()) note += "; ";
      note += FormatText(
          "its edges are not on the date line: fixes from %.6g to %.6g degrees of longitude lie a turn away from "
          "their place and off the map",
          lost->first, lost->second);
    }
  }
  placement.note = note;

  // The box around the page's corners, as PROJ gives them.
  double south = 90, north = -90, left = 360, right = -360;
  for (const Sample& s : fit.samples) {
    const bool corner = (s.column == 0 || s.column == width) && (s.row == 0 || s.row == height);
    if (!corner) continue;
    south = std::min(south, std::max(s.latitude, -90.0));
    north = std::max(north, std::min(s.latitude, 90.0));
    left = std::min(left, s.longitude);
    right = std::max(right, s.longitude);
  }
  placement.extent.origin = CDataGeo(south, left);
  placement.extent.size = CDataGeo(north - south, right - left);
  if (!(north > south) || !(right > left)) return refuse("its corners give it no extent");
  return placement;
}

std::optional<GeoExtent> GeoExtentOfPage(const GeoTiffInfo& info, int32_t width, int32_t height, std::string* reason) {
  const std::optional<GeoPlacement> placement = PlaceGeoTiffPage(info, width, height, reason);
  if (!placement) return std::nullopt;
  return placement->extent;
}

}  // namespace projector
