/*
 * Construction, destruction and result reset of the document, plus its two coordinate helpers. The
 * document owns its QImage pictures: the destructor and DeleteCoverageBitmaps delete them and null
 * the pointers. ResetResults clears every computed list and the selection, then tells the panes
 * through m_pPanes when a link is installed. MapTransform converts between latitude/longitude and
 * map metres, using the 4x4 matrix m_dMapTransform, the map height and the pixel scales.
 */
#include "analyzer/document/plenvardoc.h"

#include <QImage>

#include <cmath>

#include "analyzer/document/paneslink.h"
#include "analyzer/records/geodesy.h"
#include "analyzer/records/transformationmatrix.h"
#include "platform/modal.h"

// Both tables hold the same ten colours. m_ColorScale is m_ColorScaleRgb with the red and blue
// bytes swapped into COLORREF order, so 0x0000FF becomes 0xFF0000 and 0x6A5ACD becomes 0xCD5A6A.
CPlenvarDoc::CPlenvarDoc()
    : m_ColorScaleRgb{0x0000FF, 0x6A5ACD, 0x000080, 0x228B22, 0x9ACD32,
                      0xADFF2F, 0xCD5C5C, 0xFF69B4, 0xFFFF00, 0xFF0000},
      m_ColorScale{0xFF0000, 0xCD5A6A, 0x800000, 0x228B22, 0x32CD9A,
                   0x2FFFAD, 0x5C5CCD, 0xB469FF, 0x00FFFF, 0x0000FF},
      m_CreateTime(std::time(nullptr)) {}

CPlenvarDoc::~CPlenvarDoc() {
  delete m_pGraphBitmap;
  m_pGraphBitmap = nullptr;
  DeleteCoverageBitmaps();
  for (CAPInfo& ap : m_ApList) {
    delete ap.m_pGridBitmap;
    ap.m_pGridBitmap = nullptr;
  }
}

void CPlenvarDoc::DeleteCoverageBitmaps() {
  for (QImage** bitmap :
       {&m_pPowerBitmap, &m_pSnrBitmap, &m_pOverlayBitmap, &m_pSnrMixBitmap, &m_pPowerMixBitmap}) {
    delete *bitmap;
    *bitmap = nullptr;
  }
}

void CPlenvarDoc::ResetResults() {
  // Coverage pictures are deleted here only when coverage was computed. The graph picture and each
  // channel's grid picture are kept.
  if (m_bCoverageComputed) DeleteCoverageBitmaps();

  m_PowerContourLow.clear();
  m_PowerContourHigh.clear();
  m_PowerContourLines.clear();
  m_PowerContourLineIndex.clear();
  m_PowerBands.clear();
  m_PowerBandIndex.clear();
  m_SnrContourLow.clear();
  m_SnrContourHigh.clear();
  m_SnrContourLines.clear();
  m_SnrContourLineIndex.clear();
  m_SnrBands.clear();
  m_SnrBandIndex.clear();
  m_OverlayContourLow.clear();
  m_OverlayContourHigh.clear();
  m_OverlayContourLines.clear();
  m_OverlayContourLineIndex.clear();
  m_OverlayBands.clear();
  m_OverlayBandIndex.clear();

  m_Track.clear();
  m_RawTrack.clear();
  m_WorkContourLines.clear();
  m_WorkContourLineIndex.clear();
  m_WorkBandIndex.clear();
  m_WorkContourLow.clear();
  m_WorkContourHigh.clear();
  m_WorkBands.clear();
  m_PointCountPerFile.clear();
  m_TrackCountPerFile.clear();
  m_FileColors.clear();
  m_RawGpsFix.clear();
  m_TrackGpsFix.clear();
  m_PowerGrid.clear();
  m_SnrGrid.clear();
  m_OverlayGrid.clear();
  m_StrongestApColors.clear();
  m_MixedApColors.clear();

  m_nSelectedAp = -1;
  // The panes follow: no channel selected on the panel, and the map view
  // (none while the table is shown) back to the whole world rectangle.
  if (m_pPanes != nullptr) {
    m_pPanes->SetPanelSelectedAp(-1);
    m_pPanes->ResetViewport(false);
  }
}

double CPlenvarDoc::GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::GreatCircleDistance(lat1, lon1, lat2, lon2);
}

void CPlenvarDoc::MapTransform(double a, double b, double& out1, double& out2, bool toMap) const {
  const std::array<double, 16>& m = m_dMapTransform;
  const double height = m_nMapHeight;
  if (toMap) {
    // Only matrix elements 0, 1, 3 and 4, 5, 7 are used, as an affine map from position to pixel
    // column and row. The row is flipped against m_nMapHeight so that y grows up from the bottom
    // edge: height 1000, row 200 and scale 2 give y = (1000 - 200) * 2 = 1600.
    const double column = m[0] * a + m[1] * b + m[3];
    const double row = m[4] * a + m[5] * b + m[7];
    out1 = column * m_dPixelScaleX;
    out2 = (height - row) * m_dPixelScaleY;
    return;
  }
  // The transform itself shows nothing; refusing a singular map with a
  // message is this operation's own choice.
  const std::optional<projector::GeoPoint> geo =
      projector::TransformationMatrix{m}.ToGeo({a / m_dPixelScaleX, height - b / m_dPixelScaleY});
  if (!geo) {
    MessageBox(nullptr, "Invalid Transformation Matrix", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  out1 = geo->longitude;
  out2 = geo->latitude;
}
