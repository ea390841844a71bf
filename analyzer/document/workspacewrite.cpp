// Saving the project as an analysis work space (.lkq): the two save
// commands and the writer. The layout is read back by workspaceread.cpp.

#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/workspacecommand.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"

namespace {

using platform::BinaryWriter;

// Four-character magics, stored as the characters read as one big-endian
// number.
constexpr int32_t kMagicLkq = 0x4C4B5120;  // 'LKQ '
constexpr int32_t kMagicMrj = 0x4D524A20;  // 'MRJ '
constexpr int32_t kMagicUlj = 0x554C4A20;  // 'ULJ '
// A work space's packed map header names its own size where a projection
// file has 0.
constexpr int32_t kPackedHeaderSize = 145;

void WriteString(BinaryWriter& out, const std::string& text) {
  out.I32LE(static_cast<int32_t>(text.size() + 1));
  out.Bytes(text.data(), text.size());
  out.U8(0);
}

void WriteGeo(BinaryWriter& out, const CDataGeo& geo) {
  out.F64LE(geo.m_dLat);
  out.F64LE(geo.m_dLon);
}

void WriteTransform(BinaryWriter& out, const std::array<double, 16>& matrix) {
  for (double v : matrix) out.F64LE(v);
}

// The leading word and fillers of the raw records carry nothing; zeros keep
// the files reproducible.
void WriteRecord(BinaryWriter& out, const CData_Area& area) {
  out.Zeros(8);
  for (double v : area.m_dX) out.F64LE(v);
  for (double v : area.m_dY) out.F64LE(v);
  out.I32LE(area.m_nPoints);
  out.Zeros(4);
}

void WriteRecord(BinaryWriter& out, const CData_Contour& line) {
  out.Zeros(8);
  for (double v : line.m_dX) out.F64LE(v);
  for (double v : line.m_dY) out.F64LE(v);
}

void WriteRecord(BinaryWriter& out, const CData_Pos& run) {
  out.Zeros(4);
  out.I32LE(run.m_nCount);
  out.I32LE(run.m_nRed);
  out.I32LE(run.m_nGreen);
  out.I32LE(run.m_nBlue);
}

template <typename Record>
void WriteRecords(BinaryWriter& out, const std::vector<Record>& records) {
  out.I32LE(static_cast<int32_t>(records.size()));
  for (const Record& r : records) WriteRecord(out, r);
}

// Channel samples and local means: count, latitude, longitude, value.
void WriteChannelData(BinaryWriter& out, const CDataList& list) {
  out.I32LE(static_cast<int32_t>(list.size()));
  for (const CData& d : list) {
    out.I32LE(d.m_nCount);
    out.F64LE(d.m_dLat);
    out.F64LE(d.m_dLon);
    out.F64LE(d.m_dValue);
  }
}

// The n values a reader expects, whatever the list holds: a short list is
// padded with zeros so the fields after it stay where they belong.
template <typename T, typename Put>
void WriteFixed(const std::vector<T>& values, size_t n, Put put) {
  for (size_t i = 0; i < n; ++i) put(i < values.size() ? values[i] : T{});
}

size_t CellCount(int32_t a, int32_t b) {
  return a > 0 && b > 0 ? static_cast<size_t>(a) * static_cast<size_t>(b) : 0;
}

void WriteMapPart(BinaryWriter& out, const CPlenvarDoc& doc) {
  const auto pictureSize = static_cast<int32_t>(doc.m_MapFileBytes.size());
  if (doc.m_nMapKind == 1 || doc.m_nMapKind == 2) {
    out.I32LE(kMagicMrj);
    out.I32LE(doc.m_nMapWidth);
    out.I32LE(doc.m_nMapHeight);
    WriteTransform(out, doc.m_dMapTransform);
  } else if (doc.m_nMapKind == 3) {
    out.I32LE(kPackedHeaderSize);
    out.I32LE(kMagicUlj);
    out.I16LE(1);
    out.I16LE(0);
    out.U8(doc.m_nMapType);
    WriteTransform(out, doc.m_dMapTransform);
    out.I32LE(0);
    out.I32LE(doc.m_nMapWidth);
    out.I32LE(doc.m_nMapHeight);
  } else {
    return;
  }
  // The size stored is that of the bytes that follow, so the part always
  // reads back whole.
  out.I32LE(pictureSize);
  out.Bytes(doc.m_MapFileBytes.data(), doc.m_MapFileBytes.size());
}

void WriteChannel(BinaryWriter& out, const CAPInfo& ap) {
  out.F64LE(ap.m_dFreq);
  WriteString(out, ap.m_strMac);
  WriteString(out, ap.m_strName);
  out.I32LE(ap.m_nBsBitmap);
  out.I32LE(ap.m_nBsBitmapIndex);
  out.U8(ap.m_bBsInput);
  out.I32LE(ap.m_nState);
  out.U8(ap.m_bSelected);
  out.U32LE(ap.m_crColor);
  out.U8(static_cast<uint8_t>(ap.m_nChannel & 0xFF));
  out.F64LE(ap.m_dSlope);
  out.F64LE(ap.m_dIntercept);
  out.F64LE(ap.m_dShadowStd);
  WriteGeo(out, ap.m_geoBs);
  WriteGeo(out, ap.m_geoOrigin);
  WriteGeo(out, ap.m_geoSize);
  const size_t cells = CellCount(ap.m_nGridRows, ap.m_nGridCols);
  // A grid size that does not describe the grid would shift every later
  // field; such a channel is stored without a grid.
  const bool gridFits = cells <= ap.m_Grid.size();
  out.I32LE(gridFits ? ap.m_nGridRows : 0);
  out.I32LE(gridFits ? ap.m_nGridCols : 0);
  out.F32LE(ap.m_fRadius);
  out.F64LE(ap.m_dGridMax);
  out.F64LE(ap.m_dGridMin);
  if (gridFits)
    for (size_t i = 0; i < cells; ++i) out.F64LE(ap.m_Grid[i]);
  WriteChannelData(out, ap.m_LocalMeans);
  WriteChannelData(out, ap.m_Data);
}

}  // namespace

std::vector<uint8_t> CPlenvarDoc::WorkSpaceBytes() {
  BinaryWriter out;
  const WorkSpacePanelState panel = m_pPanes != nullptr ? m_pPanes->GetWorkSpacePanel()
                                                        : WorkSpacePanelState{};
  const int32_t showMap = m_pPanes != nullptr ? m_pPanes->GetViewShowMap() : 0;

  // Head and map part.
  out.I32LE(kMagicLkq);
  out.I32LE(m_nMapKind);
  WriteMapPart(out, *this);

  // Survey inputs.
  out.I32LE(static_cast<int32_t>(m_DataFiles.size()));
  for (const CDataFile& f : m_DataFiles) {
    WriteString(out, f.m_strTitle);
    WriteString(out, f.m_strPath);
    WriteString(out, f.m_strDate);
    WriteString(out, f.m_strNotes);
    out.I32LE(f.m_bSelected);
  }
  out.I32LE(static_cast<int32_t>(m_ApFiles.size()));
  for (const CApFile& site : m_ApFiles) {
    WriteString(out, site.m_strDirection);
    WriteString(out, site.m_strAntennaHeight);
    WriteString(out, site.m_strAntennaGain);
    WriteString(out, site.m_strNotes);
    WriteString(out, site.m_strTransPower);
  }
  out.I32LE(m_bMergeData);
  out.I32LE(m_bShowLegend);
  const size_t files = m_TrackCountPerFile.size();
  out.I32LE(static_cast<int32_t>(files));
  for (int32_t count : m_TrackCountPerFile) out.I32LE(count);
  WriteFixed(m_FileColors, files, [&](COLORREF c) { out.U32LE(c); });
  out.I32LE(static_cast<int32_t>(m_TrackGpsFix.size()));
  for (int32_t fix : m_TrackGpsFix) out.I32LE(fix);
  out.I32LE(static_cast<int32_t>(m_Points.size()));
  for (const PointRef& point : m_Points) {
    point.m_Header.Write(out);
    out.I32LE(static_cast<int32_t>(point.m_Samples.size()));
    for (const CDssData& s : point.m_Samples) {
      out.I16LE(s.m_nChannel);
      out.I16LE(s.m_nRssi);
      out.F64LE(s.m_dFreq);
    }
  }

  // Geometry and track.
  out.I32LE(m_bProjected);
  out.F64LE(m_dPixelScaleX);
  out.F64LE(m_dPixelScaleY);
  for (const CDataGeo* geo :
       {&m_MapExtent, &m_MapOrigin, &m_DataExtent, &m_DataOrigin, &m_WorldExtent, &m_WorldOrigin})
    WriteGeo(out, *geo);
  out.I32LE(static_cast<int32_t>(m_Track.size()));
  for (const CData& d : m_Track) {
    out.I32LE(d.m_nCount);
    out.F64LE(d.m_dValue);
    out.F64LE(d.m_dLat);
    out.F64LE(d.m_dLon);
  }
  for (size_t i = 0; i < m_Track.size(); ++i) {
    out.I32LE(i < m_Altitude.size() ? m_Altitude[i] : 0);
    out.I32LE(i < m_Velocity.size() ? m_Velocity[i] : 0);
  }

  // Channels.
  out.I32LE(static_cast<int32_t>(m_ApList.size()));
  for (const CAPInfo& ap : m_ApList) WriteChannel(out, ap);

  // Document settings.
  out.I32LE(m_bDataLoaded);
  out.I32LE(m_bClustering);
  out.U8(m_bStarted);
  out.U8(m_bWorkSpaceNamed);
  out.Zeros(2);
  out.I32LE(m_bProcessed);
  out.I32LE(m_bShowBsMarkers);
  out.I32LE(m_bCoverageComputed);
  out.I32LE(m_bCoverageValid);
  out.I32LE(m_bShowCellRadius);
  out.I32LE(m_bShowContour);
  out.I32LE(m_bShowBands);
  out.I32LE(m_bShowCoverage);
  out.I32LE(m_bMapLoaded);
  out.I32LE(showMap);
  out.U8(m_bCoverageOverlay);
  out.Zeros(3);
  out.F64LE(m_dUnitFactor);
  out.I32LE(m_nGridLines);
  out.I32LE(m_bGridY);
  out.I32LE(m_bGridX);
  out.I32LE(m_nTransparency);
  out.F64LE(m_dStoredValue);
  out.I32LE(m_bShowPath);
  out.I32LE(m_nGridRows);
  out.I32LE(m_nGridCols);
  out.I32LE(m_nGraphType);
  out.I32LE(m_nBsAnalysis);
  out.I32LE(m_nLastBsAnalysis);
  out.I32LE(m_nColorMode);
  out.I32LE(m_nPowerRangeMax);
  out.I32LE(m_nPowerRangeMin);
  for (double v : {m_dPowerMax, m_dPowerMin, m_dSnrMax, m_dSnrMin, m_dGridResX, m_dGridResY,
                   m_dMeanLevel, m_dMeanLevel2})
    out.F64LE(v);

  // Control panel.
  out.F32LE(panel.cellReliability);
  out.F32LE(panel.edgeProbability);
  out.F32LE(panel.radius);
  out.F32LE(panel.powerThreshold);
  out.I32LE(panel.selectedAp);
  out.I32LE(panel.channelsOpen);
  out.I32LE(panel.measurementOpen);
  out.I32LE(panel.reliabilityOpen);
  out.I32LE(panel.viewOptionsOpen);

  // Coverage results.
  if (m_bCoverageComputed) {
    out.I32LE(panel.graphOpen);
    out.I32LE(panel.contourLow);
    out.I32LE(panel.contourHigh);
    WriteRecords(out, m_PowerContourLow);
    WriteRecords(out, m_PowerContourHigh);
    WriteRecords(out, m_PowerContourLines);
    WriteRecords(out, m_PowerContourLineIndex);
    WriteRecords(out, m_PowerBands);
    WriteRecords(out, m_PowerBandIndex);
    WriteRecords(out, m_SnrContourLow);
    WriteRecords(out, m_SnrContourHigh);
    WriteRecords(out, m_SnrContourLines);
    WriteRecords(out, m_SnrContourLineIndex);
    WriteRecords(out, m_SnrBands);
    WriteRecords(out, m_SnrBandIndex);
    WriteRecords(out, m_OverlayContourLow);
    WriteRecords(out, m_OverlayContourHigh);
    WriteRecords(out, m_OverlayContourLines);
    WriteRecords(out, m_OverlayContourLineIndex);
    WriteRecords(out, m_OverlayBands);
    WriteRecords(out, m_OverlayBandIndex);
    const size_t n = CellCount(m_nGridCols, m_nGridRows);
    WriteFixed(m_StrongestApColors, n, [&](COLORREF c) { out.U32LE(c); });
    WriteFixed(m_MixedApColors, n, [&](COLORREF c) { out.U32LE(c); });
    WriteFixed(m_PowerGrid, n, [&](double v) { out.F64LE(v); });
    WriteFixed(m_SnrGrid, n, [&](double v) { out.F64LE(v); });
    WriteFixed(m_OverlayGrid, n, [&](int32_t v) { out.I32LE(v); });
  }

  // Path colouring and local-mean statistics.
  out.I32LE(m_bColorPath);
  out.I32LE(m_bColorPathAveraged);
  out.I32LE(m_bColorPathNpt);
  out.I32LE(m_bColorPathReliability);
  out.I32LE(m_bColorPathDbRange);
  for (double v : {m_dNptMax, m_dNptMin, m_dReliabilityMax, m_dReliabilityMin,
                   m_dReliabilityWindow, m_dVariationMax, m_dVariationMin, m_dVariationReliability})
    out.F64LE(v);
  for (const CAPInfo& ap : m_ApList)
    for (const CData& mean : ap.m_LocalMeans) out.F64LE(mean.m_dStat);
  return out.Take();
}

bool CPlenvarDoc::WriteWorkSpace(std::string path) {
  std::string error;
  if (platform::SaveWholeFile(path, WorkSpaceBytes(), &error)) return true;
  MessageBox(nullptr, "Can not open the file!\n" + platform::SaveFailureText(path, error), "Invalid File",
             MB_OK | MB_ICONSTOP);
  return false;
}

namespace {

// True when a name was chosen; the document then holds it with ".lkq".
bool ChooseWorkSpaceName(CPlenvarDoc& doc) {
  CFileDialog dialog(false, "Save work space",
                     "Larkmoor Work Space (lkq)|*.lkq|LKQ (*.lkq)|*.lkq|All Files (*.*)|*.*||");
  // The user names the work space: the dialog opens with no name.
  dialog.SetOwnExtension(".lkq");
  if (dialog.DoModal() != IDOK) return false;
  doc.m_strWorkSpacePath = dialog.GetPathName();
  doc.m_bWorkSpaceNamed = 1;
  return true;
}

}  // namespace

void CPlenvarDoc::OnSaveWorkSpaceAs() {
  if (RefuseWorkSpaceCommand(*this)) return;
  if (ChooseWorkSpaceName(*this)) WriteWorkSpace(m_strWorkSpacePath);
}

void CPlenvarDoc::OnSaveWorkSpace() {
  if (RefuseWorkSpaceCommand(*this)) return;
  // A project without a path of its own (a flag read from a file does not
  // give it one) is named by the user before anything is written.
  if (!m_bWorkSpaceNamed || m_strWorkSpacePath.empty()) {
    m_bWorkSpaceNamed = 0;
    ChooseWorkSpaceName(*this);
  }
  if (m_bWorkSpaceNamed) WriteWorkSpace(m_strWorkSpacePath);
}

void CPlenvarDoc::OnUpdateWorkSpaceCommand(CCmdUI* ui) { ui->Enable(TRUE); }
