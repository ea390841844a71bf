// The report's pictures of the survey area: 800 x 500, the whole survey
// fitted in, layers chosen by the caller rather than by the display
// toggles; no legend, compass or path colourings.

#include <algorithm>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "platform/dc.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// Masks each channel to its low byte, so the RGB components stay within 0..255 whatever the record
// holds.
COLORREF RunColour(const CData_Pos& run) {
  return RGB(run.m_nRed & 0xFF, run.m_nGreen & 0xFF, run.m_nBlue & 0xFF);
}

}  // namespace

void CPlenvarView::RenderReportPicture(QImage* bitmap, int metric, BOOL map, BOOL coverage, BOOL bands,
                                       BOOL path) {
  constexpr int W = kReportPictureWidth;
  constexpr int H = kReportPictureHeight;
  CPlenvarDoc* doc = GetDocument();

  // With the path drawn, FitToData sets the range; otherwise the document's FitPlotRange does.
  if (path) {
    FitToData(W, H);
  } else {
    doc->FitPlotRange(W, H);
  }

  *bitmap = QImage(W, H, QImage::Format_RGB32);
  // Three buffers are used. out is the finished picture. primary receives the coverage and bands
  // and is later blended onto out at the document's transparency. secondary is what DrawCoverage
  // blends over.
  QImage primaryImage(W, H, QImage::Format_RGB32);
  QImage secondaryImage(W, H, QImage::Format_RGB32);
  CDC out(bitmap);
  CDC primary(&primaryImage);
  CDC secondary(&secondaryImage);
  for (CDC* dc : {&out, &primary, &secondary}) dc->FillSolidRect(0, 0, W, H, kWhite);

  ViewWindow vw;
  vw.xLeft = doc->m_WorldOrigin.m_dLon;
  vw.yBottom = doc->m_WorldOrigin.m_dLat;
  vw.visW = doc->m_WorldExtent.m_dLon;
  vw.visH = doc->m_WorldExtent.m_dLat;
  vw.W = W;
  vw.H = H;

  if (map && doc->m_bMapLoaded) {
    // CRect takes left, top, right, bottom, so the top edge comes from the map's northern latitude
    // (origin plus extent) and the bottom from its origin.
    const CRect rect(vw.PixelX(doc->m_MapOrigin.m_dLon),
                     vw.PixelY(doc->m_MapOrigin.m_dLat + doc->m_MapExtent.m_dLat),
                     vw.PixelX(doc->m_MapOrigin.m_dLon + doc->m_MapExtent.m_dLon),
                     vw.PixelY(doc->m_MapOrigin.m_dLat));
    // The map goes into all three buffers, so the translucent blend of primary over out still
    // shows the map beneath the colours.
    for (CDC* dc : {&out, &primary, &secondary}) doc->m_MapPicture.Draw(dc, rect);
  }
  // Without processed data or stations, the picture is only white with any map.
  if (!doc->m_bProcessed || doc->m_ApList.empty()) return;

  // The per-channel layer blends over the secondary buffer, which holds
  // the map as it does for the view.
  if (coverage) DrawCoverage(&primary, &secondary, vw, static_cast<BYTE>(doc->m_nTransparency & 0xFF));

  if (bands) {
    const std::vector<CData_Area>* areas = nullptr;
    const std::vector<CData_Pos>* runs = nullptr;
    switch (metric) {
      case 1: areas = &doc->m_PowerBands, runs = &doc->m_PowerBandIndex; break;
      case 2: areas = &doc->m_SnrBands, runs = &doc->m_SnrBandIndex; break;
      case 3: areas = &doc->m_OverlayBands, runs = &doc->m_OverlayBandIndex; break;
      default: break;
    }
    if (areas != nullptr) {
      size_t next = 0;
      // Each run gives a colour and how many consecutive areas take it, and next carries on across
      // runs. Counts 3 and 2 paint areas 0–2 in the first colour and 3–4 in the second. The min
      // and max(0, …) keep a wrong count from reading past the areas.
      for (const CData_Pos& run : *runs) {
        const COLORREF colour = RunColour(run);
        CPen pen(PS_SOLID, 1, colour);
        CBrush brush(colour);
        CPen* oldPen = primary.SelectObject(&pen);
        CBrush* oldBrush = primary.SelectObject(&brush);
        const size_t end = std::min(areas->size(), next + static_cast<size_t>(std::max(0, run.m_nCount)));
        for (; next < end; ++next) {
          const CData_Area& area = (*areas)[next];
          // corners has four slots, so at most four points are read; an area with fewer than two
          // draws nothing.
          const int count = std::clamp(area.m_nPoints, 0, 4);
          CPoint corners[4];
          for (int k = 0; k < count; ++k) corners[k] = vw.Pixel(area.m_dX[k], area.m_dY[k]);
          if (count >= 2) primary.Polygon(corners, count);
        }
        // The previous pen and brush go back before the local pen and brush are destroyed at the
        // end of the iteration.
        primary.SelectObject(oldPen);
        primary.SelectObject(oldBrush);
      }
    }
    doc->m_WorkBands.clear();
    doc->m_WorkBandIndex.clear();
  }

  BLENDFUNCTION blend;
  blend.SourceConstantAlpha = static_cast<BYTE>(doc->m_nTransparency & 0xFF);
  out.AlphaBlend(0, 0, W, H, &primary, 0, 0, W, H, blend);

  // Markers in every picture, whatever the view's marker toggle says.
  DrawStationMarkers(&out, vw);
  if (path) DrawWalkPath(&out, vw, true);

  // Contours are drawn on out after the blend, so the transparency does not fade them; only
  // metrics 1 and 2 have contours.
  if (bands && doc->m_bCoverageValid && (metric == 1 || metric == 2)) {
    const auto& lines = metric == 1 ? doc->m_PowerContourLines : doc->m_SnrContourLines;
    const auto& runs = metric == 1 ? doc->m_PowerContourLineIndex : doc->m_SnrContourLineIndex;
    size_t next = 0;
    for (const CData_Pos& run : runs) {
      CPen pen(PS_SOLID, 1, RunColour(run));
      CPen* oldPen = out.SelectObject(&pen);
      const size_t end = std::min(lines.size(), next + static_cast<size_t>(std::max(0, run.m_nCount)));
      for (; next < end; ++next) {
        out.MoveTo(vw.Pixel(lines[next].m_dX[0], lines[next].m_dY[0]));
        out.LineTo(vw.Pixel(lines[next].m_dX[1], lines[next].m_dY[1]));
      }
      out.SelectObject(oldPen);
    }
    doc->m_WorkContourLines.clear();
    doc->m_WorkContourLineIndex.clear();
  }

  // Report pictures always carry both grids.
  const BOOL gridX = doc->m_bGridX, gridY = doc->m_bGridY;
  // Both grid flags are forced on for this call only and then restored, so the view's own toggles
  // come through unchanged.
  doc->m_bGridX = doc->m_bGridY = TRUE;
  DrawAxesAndGrid(&out, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H);
  doc->m_bGridX = gridX;
  doc->m_bGridY = gridY;
}
