// Opening a saved project: File > Open reads an analysis work space (.lkq),
// the open by path the older .UMQ kind. Both go through one reader that
// parses the whole file into a scratch document first; the open project is
// touched only once the file has proved complete and consistent, so a
// damaged or hostile file is refused with the project as it was.

#include <filesystem>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/workspacecommand.h"
#include "analyzer/records/uljfileheader.h"
#include "platform/app.h"
#include "platform/binaryio.h"
#include "platform/busyindicator.h"
#include "platform/file.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/units.h"

namespace {

using platform::BinaryReader;

constexpr int32_t kMagicLkq = 0x4C4B5120;  // 'LKQ '
constexpr int32_t kMagicUmq = 0x554D5120;  // 'UMQ '
constexpr int32_t kMagicMrj = 0x4D524A20;  // 'MRJ ', a plain projection map
// The load command's filter indexes of the two map kinds.
constexpr int kMapKindPlain = 2;
constexpr int kMapKindPacked = 3;
constexpr size_t kPackedHeaderSize = 145;
constexpr size_t kChannelDataSize = 28;

// What the file holds besides document members, and how much of it.
struct WorkSpaceExtras {
  WorkSpacePanelState panel;
  int32_t showMap = 0;
  bool mapPart = false;  // kinds 1 to 3
  bool coverage = false;
  int tail = 0;  // 0 none, 1 the path-colouring flag, 2 all of section 8
};

// Counts, lengths and sizes come from the file: each is checked against
// the bytes left before anything is sized by it.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : in(bytes) {}

  bool Ok() const { return in.Ok() && !m_bad; }
  void Fail() { m_bad = true; }

  // A list count whose elements take at least elementSize bytes each.
  size_t Count(size_t elementSize) {
    const int32_t n = in.I32LE();
    if (!Ok() || n < 0 || static_cast<uint64_t>(n) * elementSize > in.Remaining()) {
      Fail();
      return 0;
    }
    return static_cast<size_t>(n);
  }

  std::string String() {
    const int32_t length = in.I32LE();
    if (!Ok() || length < 0 || static_cast<size_t>(length) > in.Remaining()) {
      Fail();
      return {};
    }
    const std::span<const uint8_t> bytes = in.Take(static_cast<size_t>(length));
    std::string text(bytes.begin(), bytes.end());
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
  }

  CDataGeo Geo() {
    CDataGeo geo;
    geo.m_dLat = in.F64LE();
    geo.m_dLon = in.F64LE();
    return geo;
  }

  BOOL Flag() { return in.I32LE(); }

  BinaryReader in;

 private:
  bool m_bad = false;
};

void ReadRecord(FieldReader& r, CData_Area& area) {
  r.in.Skip(8);
  for (double& v : area.m_dX) v = r.in.F64LE();
  for (double& v : area.m_dY) v = r.in.F64LE();
  area.m_nPoints = r.in.I32LE();
  r.in.Skip(4);
}

void ReadRecord(FieldReader& r, CData_Contour& line) {
  r.in.Skip(8);
  for (double& v : line.m_dX) v = r.in.F64LE();
  for (double& v : line.m_dY) v = r.in.F64LE();
}

void ReadRecord(FieldReader& r, CData_Pos& run) {
  r.in.Skip(4);
  run.m_nCount = r.in.I32LE();
  run.m_nRed = r.in.I32LE();
  run.m_nGreen = r.in.I32LE();
  run.m_nBlue = r.in.I32LE();
}

template <typename Record>
void ReadRecords(FieldReader& r, std::vector<Record>& records, size_t size) {
  records.assign(r.Count(size), Record{});
  for (Record& record : records) ReadRecord(r, record);
}

void ReadChannelData(FieldReader& r, CDataList& list) {
  const size_t n = r.Count(kChannelDataSize);
  list.clear();
  list.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    CData d;
    d.m_nCount = r.in.I32LE();
    d.m_dLat = r.in.F64LE();
    d.m_dLon = r.in.F64LE();
    d.m_dValue = r.in.F64LE();
    list.push_back(d);
  }
}

void ReadTransform(FieldReader& r, std::array<double, 16>& matrix) {
  for (double& v : matrix) v = r.in.F64LE();
}

// Map part of kinds 1 to 3 into the scratch document; false when refused
// (*refusal: what of it was shown).
bool ReadMapPart(FieldReader& r, CPlenvarDoc& d, CPlenvarDoc::Refusal* refusal) {
  if (d.m_nMapKind == 1 || d.m_nMapKind == 2) {
    r.in.I32LE();  // the plain part's magic is not checked
    d.m_nMapWidth = r.in.I32LE();
    d.m_nMapHeight = r.in.I32LE();
    ReadTransform(r, d.m_dMapTransform);
  } else {
    const std::span<const uint8_t> header = r.in.Take(kPackedHeaderSize);
    if (!r.Ok()) return false;
    FieldReader h(header);
    h.in.Skip(12);  // size, magic and version are not checked
    const uint8_t type = h.in.U8();
    if (type > 1) {
      MessageBox(nullptr, "Unsupported UMQ Filetype. May be for a different product.",
                 "Invalid File", MB_OK | MB_ICONSTOP);
      if (refusal != nullptr) *refusal = CPlenvarDoc::Refusal::kFormatSaid;
      return false;
    }
    d.m_nMapType = type;
    ReadTransform(h, d.m_dMapTransform);
    d.m_nMapWidth = r.in.I32LE();
    d.m_nMapHeight = r.in.I32LE();
  }
  d.m_nMapPictureSize = static_cast<int32_t>(r.Count(1));
  if (!r.Ok()) return false;
  const std::span<const uint8_t> picture = r.in.Take(static_cast<size_t>(d.m_nMapPictureSize));
  d.m_MapFileBytes.assign(picture.begin(), picture.end());
  if (d.m_nMapPictureSize == 0) return true;
  // A picture that does not decode is a damaged file, not an empty map.
  if (!d.m_MapPicture.LoadFromMemory(d.m_MapFileBytes.data(), d.m_nMapPictureSize)) return false;
  // The map is drawn to the stored size; only a size no picture can have
  // is refused.
  const std::string refused = StoredSizeRefusalText("work space", d.m_nMapWidth, d.m_nMapHeight, d.m_MapPicture);
  if (!refused.empty()) {
    MessageBox(nullptr, refused, "Invalid File", MB_OK | MB_ICONSTOP);
    if (refusal != nullptr) *refusal = CPlenvarDoc::Refusal::kAllSaid;
    return false;
  }
  d.m_MapPicture.m_nHeight = d.m_nMapHeight;
  d.m_MapPicture.m_nWidth = d.m_nMapWidth;
  return true;
}

void ReadChannel(FieldReader& r, CAPInfo& ap) {
  ap.m_dFreq = r.in.F64LE();
  ap.m_strMac = r.String();
  ap.m_strName = r.String();
  ap.m_nBsBitmap = r.in.I32LE();
  ap.m_nBsBitmapIndex = r.in.I32LE();
  ap.m_bBsInput = r.in.U8();
  ap.m_nState = r.in.I32LE();
  ap.m_bSelected = r.in.U8();
  ap.m_crColor = r.in.U32LE();
  ap.m_nChannel = r.in.U8();
  ap.m_dSlope = r.in.F64LE();
  ap.m_dIntercept = r.in.F64LE();
  ap.m_dShadowStd = r.in.F64LE();
  ap.m_geoBs = r.Geo();
  ap.m_geoOrigin = r.Geo();
  ap.m_geoSize = r.Geo();
  ap.m_nGridRows = r.in.I32LE();
  ap.m_nGridCols = r.in.I32LE();
  ap.m_fRadius = r.in.F32LE();
  ap.m_dGridMax = r.in.F64LE();
  ap.m_dGridMin = r.in.F64LE();
  if (!r.Ok()) return;
  const uint64_t cells = static_cast<uint64_t>(std::max(ap.m_nGridRows, 0)) *
                         static_cast<uint64_t>(std::max(ap.m_nGridCols, 0));
  if (ap.m_nGridRows < 0 || ap.m_nGridCols < 0 || cells > r.in.Remaining() / 8) {
    r.Fail();
    return;
  }
  ap.m_Grid.resize(cells);
  for (double& v : ap.m_Grid) v = r.in.F64LE();
  ReadChannelData(r, ap.m_LocalMeans);
  ReadChannelData(r, ap.m_Data);
}

// The file keeps only the low byte of a channel's number; the points'
// samples keep it whole. A channel takes the number of the first sample on
// its frequency whose low byte agrees; where none does, the byte stays.
//
// Each sample looks only at the channels still waiting whose low byte is
// its own, found by frequency in a sorted list; frequencies that are no
// finite number (which the frequency test lets through in odd ways) are
// tried one by one.
void RestoreChannelNumbers(CPlenvarDoc& d) {
  constexpr double kSameFrequency = 0.00001;  // MHz, as the sorting matches them
  auto matches = [](double a, double b) { return !(std::fabs(a - b) >= kSameFrequency); };
  struct Bucket {
    std::vector<std::pair<double, size_t>> finite;  // by frequency
    std::vector<size_t> skip;                       // past the channels already given a number
    std::vector<size_t> wild;
  };
  std::vector<Bucket> buckets(256);
  for (size_t c = 0; c < d.m_ApList.size(); ++c) {
    const CAPInfo& ap = d.m_ApList[c];
    Bucket& b = buckets[static_cast<size_t>(ap.m_nChannel & 0xFF)];
    if (std::isfinite(ap.m_dFreq))
      b.finite.emplace_back(ap.m_dFreq, c);
    else
      b.wild.push_back(c);
  }
  for (Bucket& b : buckets) {
    std::stable_sort(b.finite.begin(), b.finite.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    b.skip.resize(b.finite.size() + 1);
    for (size_t i = 0; i < b.skip.size(); ++i) b.skip[i] = i;
  }
  // The first waiting entry of a bucket's sorted list at or after i.
  auto waitingFrom = [](Bucket& b, size_t i) {
    size_t root = i;
    while (b.skip[root] != root) root = b.skip[root];
    while (b.skip[i] != root) {
      const size_t next = b.skip[i];
      b.skip[i] = root;
      i = next;
    }
    return root;
  };
  std::vector<bool> found(d.m_ApList.size(), false);
  size_t left = d.m_ApList.size();
  auto give = [&](size_t c, int16_t number) {
    d.m_ApList[c].m_nChannel = number;
    found[c] = true;
    --left;
  };
  const PointStore& points = d.m_Points.Store();
  for (size_t s = 0; s < points.Samples(); ++s) {
    const CDssData sample = points.Sample(s);
    Bucket& b = buckets[static_cast<size_t>(sample.m_nChannel & 0xFF)];
    const double f = sample.m_dFreq;
    if (std::isfinite(f)) {
      const auto from = std::partition_point(b.finite.begin(), b.finite.end(),
                                             [&](const auto& e) { return e.first - f <= -kSameFrequency; });
      for (size_t i = waitingFrom(b, static_cast<size_t>(from - b.finite.begin()));
           i < b.finite.size() && b.finite[i].first - f < kSameFrequency; i = waitingFrom(b, i)) {
        give(b.finite[i].second, sample.m_nChannel);
        b.skip[i] = i + 1;
      }
    } else {
      for (size_t i = waitingFrom(b, 0); i < b.finite.size(); i = waitingFrom(b, i + 1)) {
        if (!matches(b.finite[i].first, f)) continue;
        give(b.finite[i].second, sample.m_nChannel);
        b.skip[i] = i + 1;
      }
    }
    for (size_t c : b.wild)
      if (!found[c] && matches(d.m_ApList[c].m_dFreq, f)) give(c, sample.m_nChannel);
    if (left == 0) return;
  }
}

void ReadSettings(FieldReader& r, CPlenvarDoc& d, WorkSpaceExtras& x) {
  d.m_bDataLoaded = r.Flag();
  d.m_bClustering = r.Flag();
  d.m_bStarted = r.in.U8();
  d.m_bWorkSpaceNamed = r.in.U8();
  r.in.Skip(2);
  d.m_bProcessed = r.Flag();
  d.m_bShowBsMarkers = r.Flag();
  d.m_bCoverageComputed = r.Flag();
  d.m_bCoverageValid = r.Flag();
  d.m_bShowCellRadius = r.Flag();
  d.m_bShowContour = r.Flag();
  d.m_bShowBands = r.Flag();
  d.m_bShowCoverage = r.Flag();
  d.m_bMapLoaded = r.Flag();
  x.showMap = r.Flag();
  d.m_bCoverageOverlay = r.in.U8();
  r.in.Skip(3);
  d.m_dUnitFactor = r.in.F64LE();
  d.m_nGridLines = r.in.I32LE();
  d.m_bGridY = r.Flag();
  d.m_bGridX = r.Flag();
  d.m_nTransparency = r.in.I32LE();
  d.m_dStoredValue = r.in.F64LE();
  d.m_bShowPath = r.Flag();
  d.m_nGridRows = r.in.I32LE();
  d.m_nGridCols = r.in.I32LE();
  d.m_nGraphType = r.in.I32LE();
  d.m_nBsAnalysis = r.in.I32LE();
  d.m_nLastBsAnalysis = r.in.I32LE();
  d.m_nColorMode = r.in.I32LE();
  d.m_nPowerRangeMax = r.in.I32LE();
  d.m_nPowerRangeMin = r.in.I32LE();
  for (double* v : {&d.m_dPowerMax, &d.m_dPowerMin, &d.m_dSnrMax, &d.m_dSnrMin, &d.m_dGridResX,
                    &d.m_dGridResY, &d.m_dMeanLevel, &d.m_dMeanLevel2})
    *v = r.in.F64LE();
}

void ReadPanel(FieldReader& r, WorkSpacePanelState& p) {
  p.cellReliability = r.in.F32LE();
  p.edgeProbability = r.in.F32LE();
  p.radius = r.in.F32LE();
  p.powerThreshold = r.in.F32LE();
  p.selectedAp = r.in.I32LE();
  p.channelsOpen = r.in.I32LE();
  p.measurementOpen = r.in.I32LE();
  p.reliabilityOpen = r.in.I32LE();
  p.viewOptionsOpen = r.in.I32LE();
}

void ReadCoverage(FieldReader& r, CPlenvarDoc& d, WorkSpacePanelState& p) {
  p.graphOpen = r.in.I32LE();
  p.contourLow = r.in.I32LE();
  p.contourHigh = r.in.I32LE();
  for (auto* areas : {&d.m_PowerContourLow, &d.m_PowerContourHigh}) ReadRecords(r, *areas, 80);
  ReadRecords(r, d.m_PowerContourLines, 40);
  ReadRecords(r, d.m_PowerContourLineIndex, 20);
  ReadRecords(r, d.m_PowerBands, 80);
  ReadRecords(r, d.m_PowerBandIndex, 20);
  for (auto* areas : {&d.m_SnrContourLow, &d.m_SnrContourHigh}) ReadRecords(r, *areas, 80);
  ReadRecords(r, d.m_SnrContourLines, 40);
  ReadRecords(r, d.m_SnrContourLineIndex, 20);
  ReadRecords(r, d.m_SnrBands, 80);
  ReadRecords(r, d.m_SnrBandIndex, 20);
  for (auto* areas : {&d.m_OverlayContourLow, &d.m_OverlayContourHigh})
    ReadRecords(r, *areas, 80);
  ReadRecords(r, d.m_OverlayContourLines, 40);
  ReadRecords(r, d.m_OverlayContourLineIndex, 20);
  ReadRecords(r, d.m_OverlayBands, 80);
  ReadRecords(r, d.m_OverlayBandIndex, 20);
  if (!r.Ok()) return;
  // Two colours, two doubles and a count per cell.
  constexpr uint64_t kCellBytes = 4 + 4 + 8 + 8 + 4;
  if (d.m_nGridCols < 0 || d.m_nGridRows < 0 ||
      static_cast<uint64_t>(d.m_nGridCols) * static_cast<uint64_t>(d.m_nGridRows) >
          r.in.Remaining() / kCellBytes) {
    r.Fail();
    return;
  }
  const size_t n = static_cast<size_t>(d.m_nGridCols) * static_cast<size_t>(d.m_nGridRows);
  d.m_StrongestApColors.resize(n);
  for (COLORREF& c : d.m_StrongestApColors) c = r.in.U32LE();
  d.m_MixedApColors.resize(n);
  for (COLORREF& c : d.m_MixedApColors) c = r.in.U32LE();
  d.m_PowerGrid.resize(n);
  for (double& v : d.m_PowerGrid) v = r.in.F64LE();
  d.m_SnrGrid.resize(n);
  for (double& v : d.m_SnrGrid) v = r.in.F64LE();
  d.m_OverlayGrid.resize(n);
  for (int32_t& v : d.m_OverlayGrid) v = r.in.I32LE();
}

// Everything after the head's kind field, into the scratch document.
bool ParseWorkSpace(FieldReader& r, CPlenvarDoc& d, WorkSpaceExtras& x, CPlenvarDoc::Refusal* refusal) {
  x.mapPart = d.m_nMapKind >= 1 && d.m_nMapKind <= 3;
  if (x.mapPart && !ReadMapPart(r, d, refusal)) return false;

  d.m_DataFiles.resize(r.Count(4 * 5 + 4));
  for (CDataFile& f : d.m_DataFiles) {
    f.m_strTitle = r.String();
    f.m_strPath = r.String();
    f.m_strDate = r.String();
    f.m_strNotes = r.String();
    f.m_bSelected = r.Flag();
    d.m_SiteRecordFiles.push_back(f.m_strPath);
  }
  d.m_ApFiles.resize(r.Count(5 * 4));
  for (CApFile& site : d.m_ApFiles) {
    site.m_strDirection = r.String();
    site.m_strAntennaHeight = r.String();
    site.m_strAntennaGain = r.String();
    site.m_strNotes = r.String();
    site.m_strTransPower = r.String();
  }
  d.m_bMergeData = r.Flag();
  d.m_bShowLegend = r.Flag();
  const size_t files = r.Count(8);
  d.m_TrackCountPerFile.resize(files);
  for (int32_t& v : d.m_TrackCountPerFile) v = r.in.I32LE();
  d.m_FileColors.resize(files);
  for (COLORREF& c : d.m_FileColors) c = r.in.U32LE();
  d.m_TrackGpsFix.resize(r.Count(4));
  for (int32_t& v : d.m_TrackGpsFix) v = r.in.I32LE();
  const size_t points = r.Count(69 + 4);
  d.m_Points.clear();
  d.m_Points.reserve(points);
  std::vector<CDssData> samples;
  for (size_t p = 0; p < points; ++p) {
    PointHeader header;
    if (!r.Ok() || !header.Read(r.in)) return false;
    samples.assign(r.Count(12), CDssData{});
    for (CDssData& s : samples) {
      s.m_nChannel = r.in.I16LE();
      s.m_nRssi = r.in.I16LE();
      s.m_dFreq = r.in.F64LE();
    }
    d.m_Points.Append(header, samples);
  }

  d.m_bProjected = r.Flag();
  d.m_dPixelScaleX = r.in.F64LE();
  d.m_dPixelScaleY = r.in.F64LE();
  for (CDataGeo* geo : {&d.m_MapExtent, &d.m_MapOrigin, &d.m_DataExtent, &d.m_DataOrigin,
                        &d.m_WorldExtent, &d.m_WorldOrigin})
    *geo = r.Geo();
  const size_t track = r.Count(kChannelDataSize + 8);
  d.m_Track.clear();
  d.m_Track.reserve(track);
  for (size_t i = 0; i < track; ++i) {
    CData t;
    t.m_nCount = r.in.I32LE();
    t.m_dValue = r.in.F64LE();
    t.m_dLat = r.in.F64LE();
    t.m_dLon = r.in.F64LE();
    d.m_Track.push_back(t);
  }
  d.m_Altitude.resize(track);
  d.m_Velocity.resize(track);
  for (size_t i = 0; i < track; ++i) {
    d.m_Altitude[i] = r.in.I32LE();
    d.m_Velocity[i] = r.in.I32LE();
  }

  // The smallest channel: its fixed fields, two empty strings and two empty
  // lists.
  d.m_ApList.resize(r.Count(8 + 2 * 5 + 4 * 3 + 1 * 3 + 4 + 3 * 8 + 6 * 8 + 4 * 2 + 4 + 2 * 8 + 2 * 4));
  for (CAPInfo& ap : d.m_ApList) {
    if (!r.Ok()) return false;
    ReadChannel(r, ap);
  }
  RestoreChannelNumbers(d);

  ReadSettings(r, d, x);
  ReadPanel(r, x.panel);
  if (!r.Ok()) return false;
  x.coverage = d.m_bCoverageComputed != 0;
  if (x.coverage) ReadCoverage(r, d, x.panel);
  if (!r.Ok()) return false;

  if (r.in.AtEnd()) return true;
  d.m_bColorPath = r.Flag();
  x.tail = 1;
  if (!r.Ok() || r.in.AtEnd()) return r.Ok();
  for (BOOL* flag : {&d.m_bColorPathAveraged, &d.m_bColorPathNpt, &d.m_bColorPathReliability,
                     &d.m_bColorPathDbRange})
    *flag = r.Flag();
  for (double* v : {&d.m_dNptMax, &d.m_dNptMin, &d.m_dReliabilityMax, &d.m_dReliabilityMin,
                    &d.m_dReliabilityWindow, &d.m_dVariationMax, &d.m_dVariationMin,
                    &d.m_dVariationReliability})
    *v = r.in.F64LE();
  for (CAPInfo& ap : d.m_ApList)
    for (size_t i = 0; i < ap.m_LocalMeans.size(); ++i) ap.m_LocalMeans.SetStat(i, r.in.F64LE());
  // Once begun, the rest of the tail must be there.
  x.tail = 2;
  return r.Ok();
}

// The counts picture: blue for one channel, shading to red at nine or more.
void RenderOverlay(const CPlenvarDoc& d, QImage& bitmap) {
  const int nx = d.m_nGridCols;
  const int ny = d.m_nGridRows;
  if (nx < 1 || ny < 1) return;
  bitmap = QImage(nx, ny, QImage::Format_RGB32);
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const size_t k = static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j);
      const float v = static_cast<float>(std::min(d.m_OverlayGrid[k], 9)) / 9.0f;
      float red = 0, green = 0, blue = 0;
      CPlenvarDoc::HsvToRgb(red, green, blue, 240.0f - 180.0f * v, (1 - v) / 2 + 0.5f,
                            v / 2 + 0.5f);
      // A count far below zero from a hostile file drives the colour far
      // out of range; the conversion must not overflow.
      bitmap.setPixel(i, ny - 1 - j,
                      qRgb(ClampToInt(red * 255.0), ClampToInt(green * 255.0), ClampToInt(blue * 255.0)));
    }
  }
}

// The pictures a read work space needs before the open project can take it
// over, made aside: running out of memory while they are made leaves the
// project as it was.
struct TakenPictures {
  std::vector<std::unique_ptr<QImage>> grids;  // one per channel of the file
  std::unique_ptr<QImage> power, powerMix, snr, snrMix, overlay;  // with coverage only
  bool mapShown = false;
};

// A picture of a grid that holds nx x ny values must not come out empty:
// QImage gives an empty picture where its memory runs out.
void ExpectPicture(const QImage& picture, int nx, int ny, size_t values) {
  if (nx >= 1 && ny >= 1 && values >= static_cast<size_t>(nx) * static_cast<size_t>(ny) && picture.isNull())
    throw std::bad_alloc();
}

std::unique_ptr<QImage> MulticolorPicture(const std::vector<double>& grid, int nx, int ny,
                                          const std::vector<COLORREF>& colours, double low, double high) {
  auto picture = std::make_unique<QImage>();
  CPlenvarDoc::RenderGridMulticolor(grid, nx, ny, colours, low, high, *picture);
  ExpectPicture(*picture, nx, ny, grid.size());
  return picture;
}

// Everything of the take-over that allocates; d is only read.
TakenPictures PrepareTakeOver(const CPlenvarDoc& d, CPlenvarDoc& r, const WorkSpaceExtras& x) {
  TakenPictures made;
  // Channels that existed keep their local-mean statistics when the file
  // has none.
  if (x.tail < 2) {
    for (size_t i = 0; i < std::min(d.m_ApList.size(), r.m_ApList.size()); ++i) {
      auto& fresh = r.m_ApList[i].m_LocalMeans;
      const auto& old = d.m_ApList[i].m_LocalMeans;
      for (size_t j = 0; j < std::min(fresh.size(), old.size()); ++j) fresh.SetStat(j, old[j].m_dStat);
    }
  }
  // Pictures take the power range the file stores, not the one of the
  // project open before: a work space looks the same whoever opens it.
  made.grids.reserve(r.m_ApList.size());
  for (const CAPInfo& ap : r.m_ApList) {
    auto picture = std::make_unique<QImage>();
    CPlenvarDoc::RenderGrid(ap.m_Grid, ap.m_nGridRows, ap.m_nGridCols, ap.m_crColor, r.m_nPowerRangeMin,
                            r.m_nPowerRangeMax, *picture);
    ExpectPicture(*picture, ap.m_nGridRows, ap.m_nGridCols, ap.m_Grid.size());
    made.grids.push_back(std::move(picture));
  }
  if (x.coverage) {
    const int nx = r.m_nGridCols;
    const int ny = r.m_nGridRows;
    made.power = MulticolorPicture(r.m_PowerGrid, nx, ny, r.m_StrongestApColors, r.m_dPowerMin, r.m_dPowerMax);
    made.powerMix = MulticolorPicture(r.m_PowerGrid, nx, ny, r.m_MixedApColors, r.m_dPowerMin, r.m_dPowerMax);
    made.snr = MulticolorPicture(r.m_SnrGrid, nx, ny, r.m_StrongestApColors, r.m_dSnrMin, r.m_dSnrMax);
    made.snrMix = MulticolorPicture(r.m_SnrGrid, nx, ny, r.m_MixedApColors, r.m_dSnrMin, r.m_dSnrMax);
    made.overlay = std::make_unique<QImage>();
    RenderOverlay(r, *made.overlay);
    ExpectPicture(*made.overlay, nx, ny, r.m_OverlayGrid.size());
  }
  // The stored flag cannot make a map appear without a picture and a size
  // it can be drawn to: its sizes and scales would be used with nothing
  // behind them.
  const bool takesPicture = x.mapPart && r.m_nMapPictureSize != 0;
  const CPicture& shownPicture = takesPicture ? r.m_MapPicture : d.m_MapPicture;
  made.mapShown = r.m_bMapLoaded && shownPicture.m_pPicture != nullptr &&
                  StoredSizeRefusalText("work space", x.mapPart ? r.m_nMapWidth : d.m_nMapWidth,
                                        x.mapPart ? r.m_nMapHeight : d.m_nMapHeight, shownPicture)
                      .empty();
  return made;
}

void Replace(QImage*& slot, std::unique_ptr<QImage> picture) noexcept {
  delete slot;
  slot = picture.release();
}

// The document's side of the take-over: moves and copies only, nothing that
// can fail half-way.
void CommitTakeOver(CPlenvarDoc& d, CPlenvarDoc& r, const WorkSpaceExtras& x, TakenPictures made) noexcept {
  d.m_nMapKind = r.m_nMapKind;
  if (x.mapPart) {
    d.m_nMapWidth = r.m_nMapWidth;
    d.m_nMapHeight = r.m_nMapHeight;
    d.m_dMapTransform = r.m_dMapTransform;
    if (d.m_nMapKind == 3) d.m_nMapType = r.m_nMapType;
    d.m_nMapPictureSize = r.m_nMapPictureSize;
    d.m_MapFileBytes = std::move(r.m_MapFileBytes);
    if (d.m_nMapPictureSize != 0) {
      d.m_bLatLon = 0;
      d.m_MapPicture = std::move(r.m_MapPicture);
    }
  }

  d.m_DataFiles = std::move(r.m_DataFiles);
  d.m_ApFiles = std::move(r.m_ApFiles);
  // The work space's records are its channels' own; nothing set aside for
  // the project before joins them.
  d.m_SiteRecordsAside.clear();
  d.m_SiteRecordFiles = std::move(r.m_SiteRecordFiles);
  d.m_bMergeData = r.m_bMergeData;
  d.m_bShowLegend = r.m_bShowLegend;
  d.m_TrackCountPerFile = std::move(r.m_TrackCountPerFile);
  d.m_FileColors = std::move(r.m_FileColors);
  d.m_TrackGpsFix = std::move(r.m_TrackGpsFix);
  d.m_Points = std::move(r.m_Points);
  d.m_bProjected = r.m_bProjected;
  d.m_dPixelScaleX = r.m_dPixelScaleX;
  d.m_dPixelScaleY = r.m_dPixelScaleY;
  d.m_MapExtent = r.m_MapExtent;
  d.m_MapOrigin = r.m_MapOrigin;
  d.m_DataExtent = r.m_DataExtent;
  d.m_DataOrigin = r.m_DataOrigin;
  d.m_WorldExtent = r.m_WorldExtent;
  d.m_WorldOrigin = r.m_WorldOrigin;
  d.m_Track = std::move(r.m_Track);
  d.m_Altitude = std::move(r.m_Altitude);
  d.m_Velocity = std::move(r.m_Velocity);

  for (CAPInfo& ap : d.m_ApList) {
    delete ap.m_pGridBitmap;
    ap.m_pGridBitmap = nullptr;
  }
  d.m_ApList = std::move(r.m_ApList);
  r.m_ApList.clear();
  for (size_t i = 0; i < d.m_ApList.size(); ++i) d.m_ApList[i].m_pGridBitmap = made.grids[i].release();

  // The channel the panel had picked is the one the view's tools work on.
  d.m_nSelectedAp = x.panel.selectedAp >= 0 && static_cast<size_t>(x.panel.selectedAp) < d.m_ApList.size()
                        ? x.panel.selectedAp
                        : -1;
  d.m_bDataLoaded = r.m_bDataLoaded;
  d.m_bClustering = r.m_bClustering;
  d.m_bStarted = r.m_bStarted;
  d.m_bWorkSpaceNamed = r.m_bWorkSpaceNamed;
  d.m_bProcessed = r.m_bProcessed;
  d.m_bShowBsMarkers = r.m_bShowBsMarkers;
  d.m_bCoverageComputed = r.m_bCoverageComputed;
  d.m_bCoverageValid = r.m_bCoverageValid;
  d.m_bShowCellRadius = r.m_bShowCellRadius;
  d.m_bShowContour = r.m_bShowContour;
  d.m_bShowBands = r.m_bShowBands;
  d.m_bShowCoverage = r.m_bShowCoverage;
  d.m_bMapLoaded = made.mapShown ? TRUE : FALSE;
  d.m_bCoverageOverlay = r.m_bCoverageOverlay;
  d.m_dUnitFactor = r.m_dUnitFactor;
  d.m_nGridLines = r.m_nGridLines;
  d.m_bGridY = r.m_bGridY;
  d.m_bGridX = r.m_bGridX;
  d.m_nTransparency = r.m_nTransparency;
  d.m_dStoredValue = r.m_dStoredValue;
  d.m_bShowPath = r.m_bShowPath;
  d.m_nGridRows = r.m_nGridRows;
  d.m_nGridCols = r.m_nGridCols;
  d.m_nGraphType = r.m_nGraphType;
  d.m_nBsAnalysis = r.m_nBsAnalysis;
  d.m_nLastBsAnalysis = r.m_nLastBsAnalysis;
  d.m_nColorMode = r.m_nColorMode;
  d.m_nPowerRangeMax = r.m_nPowerRangeMax;
  d.m_nPowerRangeMin = r.m_nPowerRangeMin;
  d.m_dPowerMax = r.m_dPowerMax;
  d.m_dPowerMin = r.m_dPowerMin;
  d.m_dSnrMax = r.m_dSnrMax;
  d.m_dSnrMin = r.m_dSnrMin;
  d.m_dGridResX = r.m_dGridResX;
  d.m_dGridResY = r.m_dGridResY;
  d.m_dMeanLevel = r.m_dMeanLevel;
  d.m_dMeanLevel2 = r.m_dMeanLevel2;

  if (x.coverage) {
    d.m_PowerContourLow = std::move(r.m_PowerContourLow);
    d.m_PowerContourHigh = std::move(r.m_PowerContourHigh);
    d.m_PowerContourLines = std::move(r.m_PowerContourLines);
    d.m_PowerContourLineIndex = std::move(r.m_PowerContourLineIndex);
    d.m_PowerBands = std::move(r.m_PowerBands);
    d.m_PowerBandIndex = std::move(r.m_PowerBandIndex);
    d.m_SnrContourLow = std::move(r.m_SnrContourLow);
    d.m_SnrContourHigh = std::move(r.m_SnrContourHigh);
    d.m_SnrContourLines = std::move(r.m_SnrContourLines);
    d.m_SnrContourLineIndex = std::move(r.m_SnrContourLineIndex);
    d.m_SnrBands = std::move(r.m_SnrBands);
    d.m_SnrBandIndex = std::move(r.m_SnrBandIndex);
    d.m_OverlayContourLow = std::move(r.m_OverlayContourLow);
    d.m_OverlayContourHigh = std::move(r.m_OverlayContourHigh);
    d.m_OverlayContourLines = std::move(r.m_OverlayContourLines);
    d.m_OverlayContourLineIndex = std::move(r.m_OverlayContourLineIndex);
    d.m_OverlayBands = std::move(r.m_OverlayBands);
    d.m_OverlayBandIndex = std::move(r.m_OverlayBandIndex);
    d.m_StrongestApColors = std::move(r.m_StrongestApColors);
    d.m_MixedApColors = std::move(r.m_MixedApColors);
    d.m_PowerGrid = std::move(r.m_PowerGrid);
    d.m_SnrGrid = std::move(r.m_SnrGrid);
    d.m_OverlayGrid = std::move(r.m_OverlayGrid);
    Replace(d.m_pPowerBitmap, std::move(made.power));
    Replace(d.m_pPowerMixBitmap, std::move(made.powerMix));
    Replace(d.m_pSnrBitmap, std::move(made.snr));
    Replace(d.m_pSnrMixBitmap, std::move(made.snrMix));
    Replace(d.m_pOverlayBitmap, std::move(made.overlay));
  }

  if (x.tail >= 1) d.m_bColorPath = r.m_bColorPath;
  if (x.tail >= 2) {
    d.m_bColorPathAveraged = r.m_bColorPathAveraged;
    d.m_bColorPathNpt = r.m_bColorPathNpt;
    d.m_bColorPathReliability = r.m_bColorPathReliability;
    d.m_bColorPathDbRange = r.m_bColorPathDbRange;
    d.m_dNptMax = r.m_dNptMax;
    d.m_dNptMin = r.m_dNptMin;
    d.m_dReliabilityMax = r.m_dReliabilityMax;
    d.m_dReliabilityMin = r.m_dReliabilityMin;
    d.m_dReliabilityWindow = r.m_dReliabilityWindow;
    d.m_dVariationMax = r.m_dVariationMax;
    d.m_dVariationMin = r.m_dVariationMin;
    d.m_dVariationReliability = r.m_dVariationReliability;
  }
}

// The panes show the project the document now holds.
void ShowTakenOver(CPlenvarDoc& d, const WorkSpaceExtras& x) {
  CPanesLink* panes = d.m_pPanes;
  if (panes != nullptr) {
    // The view's zoom is not stored: the opened project is looked at whole,
    // not through the zoom of the project it replaces.
    panes->ResetViewport(true);
    panes->SetMapShown(x.showMap != 0);
    panes->BuildChannelImages();
    panes->FillChannelTree();
    panes->SetPowerRangeValues(d.m_nPowerRangeMin, d.m_nPowerRangeMax);
    panes->SetTransparencyLow(CPlenvarDoc::TransparencyPercent(d.m_nTransparency));
    panes->SetGridLines(d.m_nGridLines);
    if (d.m_bProcessed && (d.m_nBsAnalysis == 1 || d.m_nBsAnalysis == 2)) panes->SetBsAnalysisRadios(d.m_nBsAnalysis);
  }

  // Resolution controls, from the data area in metres.
  double w = d.m_DataExtent.m_dLon;
  double h = d.m_DataExtent.m_dLat;
  if (!d.m_bProjected) {
    const double y0 = d.m_DataOrigin.m_dLat;
    const double x0 = d.m_DataOrigin.m_dLon;
    w = CPlenvarDoc::GreatCircleDistance(y0, x0, y0, x0 + d.m_DataExtent.m_dLon);
    h = CPlenvarDoc::GreatCircleDistance(y0, x0, y0 + d.m_DataExtent.m_dLat, x0);
  }
  const double u = d.m_dUnitFactor;
  d.m_strAxisCaption = platform::IsFeetUnit(u) ? "Feet(X)" : "Meter(X)";
  if (panes != nullptr)
    panes->SetResolutionRange(0, d.m_dGridResX, w / 400 / u, w / 50 / u, w / 50 / u,
                              d.m_strAxisCaption);
  d.m_strAxisCaption = platform::IsFeetUnit(u) ? "Feet(Y)" : "Meter(Y)";
  if (panes != nullptr)
    panes->SetResolutionRange(1, d.m_dGridResY, h / 400 / u, h / 50 / u, h / 50 / u,
                              d.m_strAxisCaption);
  if (panes != nullptr) panes->SetWorkSpacePanel(x.panel, x.coverage);

  if (panes != nullptr) {
    int low = 0, high = 0;
    if (d.m_nGraphType == 1) {
      low = ClampToInt(d.m_dPowerMin);
      high = ClampToInt(d.m_dPowerMax);
    } else if (d.m_nGraphType == 2) {
      low = ClampToInt(d.m_dSnrMin);
      high = ClampToInt(d.m_dSnrMax);
    }
    panes->ShowWorkSpaceGraph(x.coverage, d.m_nGraphType, low, high);
    // The check boxes are not stored; they follow from what the view shows:
    // bands of the overlay count with the mixed colours are the overlay,
    // bands of signal power without them are "Multiple contours".
    const bool bands = d.m_bShowBands != FALSE;
    panes->SetCoverageChecks(bands && d.m_bCoverageOverlay && d.m_nGraphType == 3,
                             bands && !d.m_bCoverageOverlay && d.m_nGraphType == 1);
  }
  d.UpdateAllViews();
}

// Work spaces are read whole through the bounded reader: regular files
// only, never more than platform::kMaxWholeFileBytes. False after telling
// the user why the file could not be read.
bool ReadWorkSpaceFile(const std::string& path, std::vector<uint8_t>& bytes,
                       std::optional<platform::BusyIndicator>& busy) {
  std::string reason;
  if (platform::ReadWholeFile(path, bytes, &reason)) return true;
  busy.reset();
  MessageBox(nullptr, "Could not open file \"" + path + "\"\n" + reason, "File Open Error", MB_OK | MB_ICONSTOP);
  return false;
}

// The magic at offset 0 (.lkq) or 4 (.UMQ); 0 when the file is shorter.
int32_t MagicAt(std::span<const uint8_t> bytes, size_t offset) {
  BinaryReader in(bytes);
  in.Seek(offset);
  return in.I32LE();
}

// The kind of projection map a file holds, told from its first bytes
// alone; 0 for anything else (or a file that cannot be read: the work-space
// read then says why).
int ProjectionMapKindOf(const std::string& path) {
  CFile file;
  uint8_t start[8] = {};
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return 0;
  const size_t got = file.Read(start, sizeof start);
  const std::span<const uint8_t> head(start, got);
  if (MagicAt(head, 0) == kMagicMrj) return kMapKindPlain;
  if (MagicAt(head, 4) == projector::UljFileHeader::kMagic) return kMapKindPacked;
  return 0;
}

// In the status bar while a work space is read.
constexpr char kReadingText[] = "Opening the project...";

}  // namespace

bool CPlenvarDoc::ReadWorkSpaceBytes(std::span<const uint8_t> bytes, Refusal* refusal) {
  if (refusal != nullptr) *refusal = Refusal::kUnsaid;
  FieldReader r(bytes);
  r.in.Seek(4);
  std::unique_ptr<CPlenvarDoc> scratch;
  WorkSpaceExtras extras;
  // Every list is sized only after its count has been checked against the
  // bytes left, so the scratch document takes a bounded multiple of the
  // file; memory may still run out, which refuses the file like any damage
  // as long as the open project has not been touched.
  TakenPictures pictures;
  try {
    scratch = std::make_unique<CPlenvarDoc>();
    scratch->m_nMapKind = r.in.I32LE();
    if (!r.Ok() || !ParseWorkSpace(r, *scratch, extras, refusal)) return false;
    pictures = PrepareTakeOver(*this, *scratch, extras);
  } catch (const std::bad_alloc&) {
    MessageBox(nullptr, platform::kNotEnoughMemoryText, "Invalid File", MB_OK | MB_ICONSTOP);
    if (refusal != nullptr) *refusal = Refusal::kAllSaid;
    return false;
  }
  CommitTakeOver(*this, *scratch, extras, std::move(pictures));
  ShowTakenOver(*this, extras);
  return true;
}

bool CPlenvarDoc::ReadWorkSpace(CFile* file) {
  std::vector<uint8_t> bytes;
  if (file == nullptr || !file->ReadAll(bytes)) return false;
  return ReadWorkSpaceBytes(bytes);
}

void CPlenvarDoc::OnOpenWorkSpace() {
  if (RefuseWorkSpaceCommand(*this)) return;
  CFileDialog dialog(true, "Open a LKQ file",
                     "Larkmoor Work Spave Files (lkq)|*.lkq|LKQ (*.lkq)|*.lkq|All Files (*.*)|*.*||");
  if (dialog.DoModal() == IDOK) {
    const std::string path = dialog.GetPathName();
    std::optional<platform::BusyIndicator> busy(std::in_place, kReadingText);
    std::vector<uint8_t> bytes;
    if (ReadWorkSpaceFile(path, bytes, busy)) {
      Refusal refusal = Refusal::kUnsaid;
      const bool read = MagicAt(bytes, 0) == kMagicLkq && ReadWorkSpaceBytes(bytes, &refusal);
      busy.reset();
      if (read) {
        SetPathName(path);
        SetTitle(std::filesystem::path(path).filename().string());
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
        m_strWorkSpacePath = path;
      } else if (refusal != Refusal::kAllSaid) {
        MessageBox(nullptr, "File is not recognized as a LKQ file.", "Invalid File",
                   MB_OK | MB_ICONSTOP);
      }
    }
  }
  m_bNoData = 0;
}

bool CPlenvarDoc::OnOpenDocument(const std::string& path) {
  m_bOpenRefusedForNow = RefuseWorkSpaceCommand(*this);
  if (m_bOpenRefusedForNow) return false;
  // Everything these programs write opens here, told apart by its magic:
  // the recent-file list offers work spaces and projection maps alike.
  // A map opened this way names the project after itself: Save must not
  // write, unasked, over the work space opened before.
  if (const int mapKind = ProjectionMapKindOf(path)) {
    if (!LoadMapFile(path, mapKind)) return false;
    ForgetWorkSpaceName();
    return true;
  }
  std::optional<platform::BusyIndicator> busy(std::in_place, kReadingText);
  std::vector<uint8_t> bytes;
  if (!ReadWorkSpaceFile(path, bytes, busy)) return false;
  const bool lkq = MagicAt(bytes, 0) == kMagicLkq;
  Refusal refusal = Refusal::kUnsaid;
  const bool read = (lkq || MagicAt(bytes, 4) == kMagicUmq) && ReadWorkSpaceBytes(bytes, &refusal);
  busy.reset();
  if (read) {
    SetPathName(path);
    m_bNoData = 0;
    // Save writes back to an opened .lkq; an older .UMQ is not replaced by
    // a file of the other kind: Save asks for a name.
    m_strWorkSpacePath = lkq ? path : std::string();
    if (!lkq) m_bWorkSpaceNamed = 0;
    return true;
  }
  // The reader's own refusal is the one message here.
  if (refusal == Refusal::kUnsaid)
    MessageBox(nullptr, lkq ? "File is not recognized as a LKQ file." : "File is not recognized as a UMQ file.",
               "Invalid File", MB_OK | MB_ICONSTOP);
  return false;
}

void CPlenvarDoc::ForgetWorkSpaceName() {
  SetPathName(std::string());
  SetTitle(std::string());
  m_strWorkSpacePath.clear();
  m_bWorkSpaceNamed = 0;
}

bool RefuseWorkSpaceCommand(const CPlenvarDoc& doc) {
  if (doc.m_bTableView) {
    MessageBox(nullptr, "Please Select Graph Window", "Invalid Window", MB_OK | MB_ICONSTOP);
    return true;
  }
  // A worker is rebuilding the lists a work space reads or replaces.
  if (doc.IsWorkerRunning()) {
    CPlenvarDoc::RefuseWhileBusy();
    return true;
  }
  return false;
}
