// The georeference a TIFF page carries in its GeoTIFF tags: how its raster
// lies in model coordinates, the coordinate system those are in, and the
// UTM zone and datum named in its citation text.
//
// Raster positions count columns from the page's left edge and rows from
// its TOP edge, in pixels, at pixel corners (the centre of the top-left
// pixel is 0.5, 0.5), whatever raster type the file declares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <tiffio.h>

#include "analyzer/records/transformationmatrix.h"
#include "projector/datageo.h"

namespace projector {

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
  // Geographic model coordinates as m_strCrs counts them, when the keys
  // count them in another angular unit or from another prime meridian:
  //   longitude = model X * m_dAngleScale + m_dLongitudeShift
  //   latitude  = model Y * m_dAngleScale
  double m_dAngleScale = 1;
  double m_dLongitudeShift = 0;
  // A GeoKey model type PROJ cannot place a map in (geocentric, unknown).
  std::string m_strUnsupported;

  // Raster to model, as the tags give it (tie point and scale, or the
  // transformation matrix, with PixelIsPoint's half pixel applied):
  //   X = m[0] + m[1] * column + m[2] * row
  //   Y = m[3] + m[4] * column + m[5] * row
  std::array<double, 6> m_dRasterToModel{};
  int32_t m_bHasRasterToModel = 0;
  // The geographic coordinate system (an EPSG code) of a datum the citation
  // text names; 0 when it names none.
  int32_t m_nCitationDatum = 0;
  // Said to the user with a placed page: how the coordinate system was
  // completed ("no datum is named; WGS 84 is assumed").
  std::string m_strCrsNote;
  // A damaged GeoKey directory, or georeferencing tags that are there but
  // cannot place the page, told to the user; the page is not placed.
  std::string m_strKeyFault;
  // The directory has georeferencing tags of its own.
  int32_t m_bOwnKeys = 0;
  // NewSubfileType bit 0: a reduced-resolution copy of the first page.
  int32_t m_bReduced = 0;
  // Where the coordinate system could have been named: a GeoKey directory,
  // a citation text; and a file beside the TIFF file that names it for
  // other programs (".aux.xml", ".prj"), which is not read.
  int32_t m_bHasGeoKeys = 0;
  int32_t m_bHasCitation = 0;
  std::string m_strSidecar;

  // This georeference for a copy of the page at another size: the same
  // ground in width x height pixels.
  GeoTiffInfo ScaledTo(int32_t width, int32_t height) const;
};

// Takes the UTM zone, its hemisphere and the datum from a citation text
// such as "WGS 84 / UTM zone 33N" or "UTM 17 WGS84".
void ParseGeoCitation(const std::string& citation, GeoTiffInfo& info);

// Fills info from the file's first directory; true when the file places
// its raster (a tie point or a transformation matrix). libtiff's complaints
// go to the active TiffMessageScope.
bool ReadGeoTiffInfo(const std::string& path, GeoTiffInfo& info);
// The same for the directory the open file stands at; the file must have
// been opened with the GeoTIFF tags known (XTIFFOpen, XTIFFFdOpen or
// XTIFFClientOpen).
bool ReadGeoTiffInfo(TIFF* tif, GeoTiffInfo& info);

// The fault of a GeoKey directory (the 16-bit words of tag 34735) against
// the lengths of the double and text parameter tags and the type each
// standard key is kept as; empty when it is sound.
std::string GeoKeyDirectoryFault(const uint16_t* words, uint32_t count, uint32_t doubles, uint32_t asciiLength);

// The extent of a georeferenced page: origin at its south-west corner and
// size, geo1 latitude and geo2 longitude, in degrees; the box around its
// corners.
struct GeoExtent {
  CDataGeo origin;
  CDataGeo size;
};

// A page placed on WGS 84, the datum of the survey's GPS fixes. The matrix
// is the least-squares fit of all six coefficients to a grid of the page's
// points converted by PROJ; residual is the largest distance, in pixels,
// between where the matrix puts the ground of a point of a denser grid of
// the page and the nearest place on the page that shows that ground (the
// point itself, or anywhere on a row that is all one pole), and in metres
// the ground those pixels span there (0 when PROJ cannot say).
struct GeoPlacement {
  TransformationMatrix matrix;
  GeoExtent extent;
  double residualPixels = 0;
  double residualMetres = 0;
  // What the user is told with the placed page (a residual above one
  // pixel, an assumed datum); empty when there is nothing to say.
  std::string note;
};

// Past one pixel the user is told the residual; past this many pixels no
// affine matrix holds the map (across the date line, around a pole, or a
// projection that bends too much over the page) and it is not placed.
inline constexpr double kNoteResidualPixels = 1;
inline constexpr double kMaxResidualPixels = 20;
// The fit's grid is this many points a side. The check grid has a point
// on every pixel corner of a page up to this many pixels a side, and on
// as many evenly spaced lines across a larger one.
inline constexpr int kFitGridPoints = 9;
inline constexpr int kCheckGridCells = 128;

// The coordinate system is the keys' EPSG code, else the one built from
// the keys (datum and TOWGS84 included), else the citation text's UTM zone
// and datum (pixel sizes above 1 are UTM metres, smaller ones degrees).
// Nothing, with one line saying why in reason, when the page cannot be
// placed.
std::optional<GeoPlacement> PlaceGeoTiffPage(const GeoTiffInfo& info, int32_t width, int32_t height,
                                             std::string* reason = nullptr);
std::optional<GeoExtent> GeoExtentOfPage(const GeoTiffInfo& info, int32_t width, int32_t height,
                                         std::string* reason = nullptr);

}  // namespace projector
