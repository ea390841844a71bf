// The value records of a survey: measurement points with their channel
// samples, geo-located levels, coordinate pairs, log files, contour results
// and the channel record.
//
// Positions: until the project is put on a projection map the first value of
// a pair is the latitude and the second the longitude, in decimal degrees;
// afterwards the first is y in metres up from the map's bottom edge and the
// second x in metres from its left edge.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/records/samples.h"
#include "analyzer/records/surveystore.h"
#include "platform/binaryio.h"
#include "platform/wintypes.h"

class QImage;

// Thrown by the coverage calculation when its progress dialog is cancelled.
class CCancelException {};

class CDataGeo {
 public:
  CDataGeo() = default;
  CDataGeo(double lat, double lon) : m_dLat(lat), m_dLon(lon) {}
  virtual ~CDataGeo() = default;
  double m_dLat = 0;
  double m_dLon = 0;
};

class CDataFile {
 public:
  CDataFile() = default;
  CDataFile(const CDataFile&) = default;
  CDataFile(CDataFile&&) noexcept = default;
  CDataFile& operator=(const CDataFile&) = default;
  CDataFile& operator=(CDataFile&&) noexcept = default;
  virtual ~CDataFile() = default;
  std::string m_strTitle;
  std::string m_strPath;
  std::string m_strDate;   // date and time of the file's last GPS fix
  std::string m_strNotes;  // line breaks stored as "<br>"
  BOOL m_bSelected = 0;
};

// A filled contour-band polygon of three or four corners.
class CData_Area {
 public:
  virtual ~CData_Area() = default;
  double m_dX[4] = {0, 0, 0, 0};
  double m_dY[4] = {0, 0, 0, 0};
  int32_t m_nPoints = 0;
};

// A contour segment from (m_dX[0], m_dY[0]) to (m_dX[1], m_dY[1]).
class CData_Contour {
 public:
  virtual ~CData_Contour() = default;
  double m_dX[2] = {0, 0};
  double m_dY[2] = {0, 0};
};

// The next m_nCount segments or polygons of the paired list form one run
// drawn in this colour.
class CData_Pos {
 public:
  virtual ~CData_Pos() = default;
  int32_t m_nCount = 0;
  int32_t m_nRed = 0;
  int32_t m_nGreen = 0;
  int32_t m_nBlue = 0;
};

class MacAddress {
 public:
  virtual ~MacAddress() = default;
  BYTE m_Bytes[6] = {0, 0, 0, 0, 0, 0};
};

// One surveyed channel (access point or base station), keyed by frequency.
//
// Copy assignment follows the program's rules: the target keeps its own
// grid, marker and picture. Moves carry everything, so a channel list that
// grows or loses an element never hands a grid or picture to another
// channel.
class CAPInfo {
 public:
  CAPInfo() = default;
  CAPInfo(const CAPInfo& other) { *this = other; }
  CAPInfo(CAPInfo&& other) noexcept { *this = std::move(other); }
  CAPInfo& operator=(const CAPInfo& other);
  CAPInfo& operator=(CAPInfo&& other) noexcept;
  // Does not delete m_pGridBitmap: the document owns the pictures.
  virtual ~CAPInfo() = default;

  BYTE m_bSelected = 0;
  int32_t m_nState = 0;
  BYTE m_bBsInput = 0;
  COLORREF m_crColor = 0;
  double m_dFreq = 0;
  std::string m_strName;
  std::string m_strMac;
  int16_t m_nChannel = 0;
  CDataList m_Data;
  CDataList m_LocalMeans;
  // Node i along x and j along y at i * m_nGridCols + j.
  std::vector<double> m_Grid;
  CDataGeo m_geoSize;
  CDataGeo m_geoOrigin;
  CDataGeo m_geoBs;
  int32_t m_nBsBitmap = 185;
  int32_t m_nBsBitmapIndex = 0;
  double m_dGridMax = -118.0;
  double m_dGridMin = -118.0;
  float m_fRadius = 0;
  int32_t m_nGridCols = 0;  // nodes along y
  int32_t m_nGridRows = 0;  // nodes along x
  double m_dShadowStd = 0;
  double m_dSlope = 0;
  double m_dIntercept = 0;
  QImage* m_pGridBitmap = nullptr;
};

// A channel whose station and line are trusted: enough local means, and a
// path loss steeper than -10 dB per decade.
constexpr size_t kMinFitMeans = 80;
inline bool IsFittedChannel(const CAPInfo& ap) {
  return ap.m_LocalMeans.size() >= kMinFitMeans && ap.m_dSlope < -10;
}
