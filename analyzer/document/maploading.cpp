// Loading the geo-coded map: a projection file written by the projector,
// plain (.MRJ) or Huffman-packed (.ULJ), whose picture goes under the
// survey and whose matrix puts latitude and longitude on its pixels.
//
// Plain file, little-endian:
//   0 'MRJ '  4 width  8 height  12 16 doubles  140 n  144 n picture bytes
// Packed file:
//   0 UljFileHeader (145 bytes)  145 P  149 N  153 256 uint32 byte counts
//   1177 P code bytes, which decode into the N bytes of a BMP file.
//
// Every size in a file is checked against the bytes that are really there
// before anything is allocated for it, and the document is changed only
// once the whole file has been read and its picture decoded.

#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/workspacecommand.h"
#include "analyzer/records/huffmantree.h"
#include "analyzer/records/transformationmatrix.h"
#include "analyzer/records/uljfileheader.h"
#include "platform/app.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/filedialog.h"
#include "platform/modal.h"

namespace {

constexpr int32_t kPlainMagic = 0x4D524A20;  // 'MRJ '
constexpr size_t kPlainHeaderSize = 144;
constexpr size_t kPackedPrefixSize = 1177;

constexpr const char* kFilter =
    "Projection Files (mrj.ulj)|*.mrj;ulj|MRJ (*.mrj)|*.mrj|ULJ (*.ulj)|*.ulj|All Files (*.*)|*.*||";
constexpr const char* kInvalidFile = "Invalid File";
constexpr const char* kDamagedText = "The projection file is incomplete or damaged.";

enum class Parse { Ok, Damaged, UnsupportedType };

struct MapFile {
  int32_t width = 0;
  int32_t height = 0;
  std::array<double, 16> matrix{};
  uint8_t type = 0;
  std::vector<BYTE> picture;
};

Parse ParsePlain(std::span<const BYTE> bytes, MapFile& map) {
  if (bytes.size() < kPlainHeaderSize) return Parse::Damaged;
  platform::BinaryReader in(bytes);
  in.I32LE();  // the magic, checked by the caller
  map.width = in.I32LE();
  map.height = in.I32LE();
  projector::TransformationMatrix matrix;
  matrix.Read(in);
  map.matrix = matrix.m;
  const int32_t n = in.I32LE();
  if (n <= 0 || static_cast<size_t>(n) > in.Remaining()) return Parse::Damaged;
  const std::span<const uint8_t> picture = in.Take(static_cast<size_t>(n));
  map.picture.assign(picture.begin(), picture.end());
  return in.Ok() ? Parse::Ok : Parse::Damaged;
}

Parse ParsePacked(std::span<const BYTE> bytes, MapFile& map) {
  if (bytes.size() < projector::UljFileHeader::kSize) return Parse::Damaged;
  platform::BinaryReader in(bytes);
  projector::UljFileHeader header;
  header.Read(in);
  if (!header.IsSupportedType()) return Parse::UnsupportedType;
  if (bytes.size() < kPackedPrefixSize) return Parse::Damaged;
  map.type = header.m_nFileType;
  map.matrix = header.m_Matrix.m;
  const int32_t codeSize = in.I32LE();
  const int32_t size = in.I32LE();
  std::array<uint32_t, CHuffmanTree::kLeaves> counts{};
  for (uint32_t& c : counts) c = in.U32LE();
  // Every code is at least one bit long, so P code bytes hold at most 8 P
  // bytes; the BMP's size fields end at byte 26.
  if (codeSize <= 0 || static_cast<size_t>(codeSize) > in.Remaining()) return Parse::Damaged;
  if (size < 26 || static_cast<int64_t>(size) > int64_t{8} * codeSize) return Parse::Damaged;
  const std::span<const uint8_t> code = in.Take(static_cast<size_t>(codeSize));
  if (!in.Ok()) return Parse::Damaged;

  CHuffmanTree tree;
  tree.BuildTree(counts);
  map.picture.resize(static_cast<size_t>(size));
  if (tree.Decode(code.data(), static_cast<uint32_t>(code.size()), static_cast<uint32_t>(size),
                  map.picture.data()) != size)
    return Parse::Damaged;

  platform::BinaryReader bmp(map.picture);
  bmp.Seek(18);
  map.width = bmp.I32LE();
  map.height = bmp.I32LE();
  // A top-down BMP stores its height negated.
  if (map.height < 0 && map.height != INT32_MIN) map.height = -map.height;
  return Parse::Ok;
}

void Refuse(const std::string& text) { MessageBox(nullptr, text, kInvalidFile, MB_OK | MB_ICONERROR); }

// Metres between two picture corners on the survey's sphere, the same
// distance every other length of the program is measured by. Empty for a
// corner that is no position on the globe (a matrix that reaches past a
// pole, or values no number can hold): such a map has no size.
std::optional<double> EdgeLength(const CDataGeo& a, const CDataGeo& b) {
  for (const CDataGeo* p : {&a, &b})
    if (!(std::abs(p->m_dLat) <= 90) || !std::isfinite(p->m_dLon)) return std::nullopt;
  const double metres = CPlenvarDoc::GreatCircleDistance(a.m_dLat, a.m_dLon, b.m_dLat, b.m_dLon);
  if (!std::isfinite(metres)) return std::nullopt;
  return metres;
}

// The length of a picture row from its first column to its last, walked in
// 360 steps: on a row that goes all the way round the globe, whose ends are
// one point, it is still the way round (on a whole-world map each step is a
// degree, far from the half turn where a step would be measured the other
// way). Empty when a step leaves the globe.
template <class PixelToGeo>
std::optional<double> WalkedRowLength(const PixelToGeo& at, double width, double row) {
  constexpr int kSteps = 360;
  double metres = 0;
  CDataGeo from = at(0, row);
  for (int k = 1; k <= kSteps; ++k) {
    const CDataGeo to = at(width * k / kSteps, row);
    const std::optional<double> step = EdgeLength(from, to);
    if (!step) return std::nullopt;
    metres += *step;
    from = to;
  }
  return metres;
}

}  // namespace

bool CPlenvarDoc::ComputeMapExtents() {
  const projector::TransformationMatrix matrix{m_dMapTransform};
  const std::array<double, 16>& m = m_dMapTransform;
  const double det = m[0] * m[5] - m[4] * m[1];
  // Latitude and longitude of a picture pixel (column, row from the top),
  // the matrix inverted term by term.
  auto at = [&](double column, double row) {
    return CDataGeo((column - m[3]) * m[5] / det + (row - m[7]) * (-m[1]) / det,
                    (column - m[3]) * (-m[4]) / det + (row - m[7]) * m[0] / det);
  };
  // A grid whose pixel centres lie on a pole reaches half a pixel past it
  // with its outer edge, where the ground ends at the pole: a corner that
  // far past it is measured at the pole, as the projector places such a
  // page. Any further is no place on the globe.
  const double halfPixel = 0.5 * (std::abs(m[5] / det) + std::abs(m[1] / det));
  auto onGlobe = [&](double column, double row) {
    CDataGeo place = at(column, row);
    if (std::abs(place.m_dLat) > 90 && std::abs(place.m_dLat) <= 90 + halfPixel)
      place.m_dLat = std::copysign(90.0, place.m_dLat);
    return place;
  };
  const double w = m_nMapWidth;
  const double h = m_nMapHeight;
  std::optional<double> heightM, widthM;
  // The picture's height down its left edge and its width along its top
  // edge, both from the top-left corner.
  if (matrix.IsValid()) {
    heightM = EdgeLength(onGlobe(0, 0), onGlobe(0, h));
    widthM = EdgeLength(onGlobe(0, 0), onGlobe(w, 0));
    // Except where the top corners are one point on the globe: on a
    // whole-world map they lie a full turn apart, and on a map whose top
    // edge is a pole every pixel of that edge is the same place. The top
    // edge then has no length to give (what the sphere's distance makes of
    // it is rounding, a few centimetres), and the map would be drawn no wider
    // than a line. Such a map's width is its middle row's, walked the whole
    // way. "One point" is a top edge under a millionth of the middle row:
    // corners within some 6 m of a pole, or within 40 m of a full turn at
    // the equator, far below any real top edge. Every other map keeps its
    // top edge's width to the last bit.
    constexpr double kOnePoint = 1e-6;
    if (widthM) {
      const std::optional<double> middle = WalkedRowLength(onGlobe, w, h / 2);
      if (middle && *widthM < kOnePoint * *middle) widthM = middle;
    }
  }
  // A matrix that puts the picture's corners off the globe can no more be
  // measured than a singular one: the scales stay as they were.
  if (!heightM || !widthM) {
    MessageBox(nullptr,
               "The measured points can not be used for projection. Please do the projection again.",
               kInvalidFile, MB_OK | MB_ICONERROR);
    return false;
  }

  m_dPixelScaleX = *widthM / w;
  m_dPixelScaleY = *heightM / h;
  m_MapOrigin = CDataGeo(0, 0);
  m_MapExtent = CDataGeo(*heightM, *widthM);
  m_WorldOrigin = CDataGeo(-0.1 * *heightM, -0.1 * *widthM);
  m_WorldExtent = CDataGeo(1.2 * *heightM, 1.2 * *widthM);

  // Keep the map's aspect in the view and centre it. Without a map view
  // (the table is shown) there is nothing to fit to.
  const CSize client = m_pPanes != nullptr ? m_pPanes->ViewClientSize() : CSize();
  if (client.cx > 0 && client.cy > 0) {
    const double sx = m_WorldExtent.m_dLon / client.cx;
    const double sy = m_WorldExtent.m_dLat / client.cy;
    if (sx > 0 && sy > 0) {
      if (sy < sx) {
        m_WorldOrigin.m_dLat -= (sx / sy - 1) * m_WorldExtent.m_dLat / 2;
        m_WorldExtent.m_dLat = sx * client.cy;
      } else {
        m_WorldOrigin.m_dLon -= (sy / sx - 1) * m_WorldExtent.m_dLon / 2;
        m_WorldExtent.m_dLon = sy * client.cx;
      }
    }
  }
  return true;
}

bool CPlenvarDoc::BeginNewMap(const std::string& path, int kind, bool newMap) {
  // Positions in the metres of a map that goes, or in degrees under a map
  // that comes, would be drawn and measured in a frame not theirs.
  const bool surveyGoes = !m_ApList.empty() && (newMap || (m_bMapLoaded && m_bProjected));
  const bool positionsInMetres = m_bProjected != 0;
  if (m_bMapLoaded) {
    m_bProcessed = FALSE;
    m_bMapLoaded = FALSE;
    m_bProjected = FALSE;
    if (m_pPanes != nullptr) m_pPanes->SetMapShown(false);
    m_nMapPictureSize = 0;
    m_MapPicture.Free();
  }
  m_strProjectionFile = path;
  m_nMapKind = kind;
  if (m_pPanes != nullptr) m_pPanes->BeginLoad();
  ClearAnalysisFlags();
  if (surveyGoes) ClearSurvey(positionsInMetres);
  return surveyGoes;
}

BOOL CPlenvarDoc::TakeOverMap(CFile* file, bool packed, const std::string* path, int kind) {
  MapFile map;
  CPicture picture;
  // Everything is read and decoded aside; running out of memory on the way
  // is a refusal like any other, with the project as it was.
  try {
    std::vector<BYTE> bytes;
    std::string reason;
    if (file == nullptr || !file->ReadAll(bytes, &reason)) {
      // A file another program changed meanwhile is not damaged: that is
      // the one thing told.
      if (reason != platform::kChangedWhileReadText)
        reason = reason.empty() ? std::string(kDamagedText) : kDamagedText + std::string("\n") + reason;
      Refuse(reason);
      return FALSE;
    }
    const Parse parsed = packed ? ParsePacked(bytes, map) : ParsePlain(bytes, map);
    if (parsed == Parse::UnsupportedType) {
      Refuse("Unsupported ULJ Filetype. May be for a different product.");
      return FALSE;
    }
    if (parsed != Parse::Ok ||
        !picture.LoadFromMemory(map.picture.data(), static_cast<int>(map.picture.size()))) {
      Refuse(kDamagedText);
      return FALSE;
    }
    // The map is drawn to the size the file gives; only a size no picture
    // can have is refused.
    const std::string refusal = StoredSizeRefusalText("projection file", map.width, map.height, picture);
    if (!refusal.empty()) {
      Refuse(refusal);
      return FALSE;
    }
  } catch (const std::bad_alloc&) {
    Refuse(platform::kNotEnoughMemoryText);
    return FALSE;
  }

  if (path != nullptr) BeginNewMap(*path, kind, true);
  if (packed) m_nMapType = map.type;
  m_nMapWidth = map.width;
  m_nMapHeight = map.height;
  m_dMapTransform = map.matrix;
  m_nMapPictureSize = static_cast<int32_t>(map.picture.size());
  m_MapFileBytes = std::move(map.picture);
  m_bLatLon = 0;
  m_MapPicture = std::move(picture);
  m_MapPicture.m_nWidth = m_nMapWidth;
  m_MapPicture.m_nHeight = m_nMapHeight;
  m_bMapLoaded = TRUE;
  ComputeMapExtents();
  UpdateAllViews();
  return TRUE;
}

BOOL CPlenvarDoc::ReadPlainMap(CFile* file) { return TakeOverMap(file, false, nullptr, 0); }

BOOL CPlenvarDoc::ReadPackedMap(CFile* file) { return TakeOverMap(file, true, nullptr, 0); }

void CPlenvarDoc::OnLoadMap() {
  // The load thread projects with the map's transform: no new map while a
  // worker runs. Nor while the table shows: the load would restart the
  // survey under it and leave no way back to the map view.
  if (RefuseWorkSpaceCommand(*this)) return;
  CFileDialog dialog(true, "Open a projection file", kFilter, nullptr);
  if (dialog.DoModal() != IDOK) return;
  LoadMapFile(dialog.GetPathName(), dialog.m_nFilterIndex);
}

bool CPlenvarDoc::LoadMapFile(const std::string& path, int kind) {
  if (m_bMapLoaded &&
      MessageBox(nullptr,
                 "Replacing current geo-coded map will results in recalculation. Do you really want to do it?",
                 "Replace Geo-Coded Map", MB_YESNO | MB_ICONINFORMATION) != IDYES) {
    // The user kept the map; the file itself is fine and keeps its place
    // in the recent-file list.
    m_bOpenRefusedForNow = true;
    return false;
  }

  // A survey is read again onto the new map. It leaves the document as the
  // map comes, so no repaint meets it in the frame of the map before.
  const bool survey = !m_ApList.empty();

  // The map itself is taken over whole or not at all; memory running out
  // in what follows (the path, the survey projected again) is told like
  // any refusal rather than ending the program with the survey unsaved.
  try {
    CFile file;
    std::string reason;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary, &reason)) {
      MessageBox(nullptr, "Could not open file \"" + path + "\"\n" + reason, "File Open Error", MB_OK | MB_ICONERROR);
      return false;
    }

    BOOL taken = FALSE;
    if (kind == 3) {
      uint8_t start[8] = {};
      if (file.Read(start, sizeof start) != sizeof start ||
          platform::BinaryReader(start + 4, 4).I32LE() != projector::UljFileHeader::kMagic) {
        Refuse("File is not recognized as a ULJ file.");
        return false;
      }
      taken = TakeOverMap(&file, true, &path, kind);
    } else if (kind == 1 || kind == 2) {
      uint8_t start[4] = {};
      if (file.Read(start, sizeof start) != sizeof start ||
          platform::BinaryReader(start, sizeof start).I32LE() != kPlainMagic) {
        Refuse("File is not recognized as a MRJ file.");
        return false;
      }
      taken = TakeOverMap(&file, false, &path, kind);
    } else {
      // "All Files": nothing is read, but the project starts over as after a
      // new map. What is left is no longer the work space saved before. A
      // survey that was on the map that went is read again in degrees, as
      // under no map, so the file list never stands for channels that are
      // not there (and the next map finds a survey to take).
      const bool surveyWent = BeginNewMap(path, kind, false);
      ForgetWorkSpaceName();
      if (surveyWent) StartLoadDataThread();
      return false;
    }
    if (!taken) return false;

    // The project is named after its map, as when the map is opened by its
    // path.
    SetPathName(path);
    SetTitle(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
    file.Close();
    if (survey) StartLoadDataThread();
    if (m_pPanes != nullptr) m_pPanes->SetMapShown(true);
    FitPlotRange(0, 0);
    return true;
  } catch (const std::bad_alloc&) {
    Refuse(platform::kNotEnoughMemoryText);
    return false;
  }
}
