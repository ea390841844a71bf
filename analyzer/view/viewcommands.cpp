// Commands the map view handles itself: display toggles, tool choice,
// fitting the view and the map information.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include "analyzer/controls/geoinfodialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resources.h"
#include "analyzer/view/plenvarview.h"
#include "platform/units.h"

namespace {

// Formats one number with a printf-style format into a 64-byte buffer; snprintf cuts off any
// longer text rather than overrunning it.
std::string Fixed(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Resource ids of the three tool cursors; OnSetCursor uses them both to look up the resource icon
// and to choose which cursor DrawnToolCursor paints.
constexpr UINT kZoomInCursor = 179;
constexpr UINT kZoomOutCursor = 181;
constexpr UINT kRulerCursor = 177;

// The tool cursors drawn here when the resources carry no picture for
// them: a magnifier with a plus or a minus, or a ruler; hot spot at the
// glass's centre or the ruler's tip.
QCursor DrawnToolCursor(UINT id) {
  // A transparent 32 x 32 canvas, so only the drawn strokes show as the cursor.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::black, 2));
  // The ruler is a diagonal bar from the top-left corner to the bottom-right; the loop draws five
  // tick marks across it, at i = 6, 10, 14, 18 and 22.
  if (id == kRulerCursor) {
    p.setBrush(QColor(255, 220, 90));
    p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(8, 1), QPoint(30, 23), QPoint(23, 30), QPoint(1, 8)}));
    for (int i = 6; i < 26; i += 4) p.drawLine(i, i - 2, i + 3, i - 5);
    p.end();
    return QCursor(pixmap, 1, 1);
  }
  // Any id other than the ruler gets the magnifier: a white glass of radius 9 with a minus bar,
  // and a vertical bar only for zoom-in, which turns the minus into a plus.
  p.setBrush(Qt::white);
  p.drawEllipse(QPoint(12, 12), 9, 9);
  p.drawLine(7, 12, 17, 12);
  if (id == kZoomInCursor) p.drawLine(12, 7, 12, 17);
  // The handle gets a thicker pen than the glass.
  p.setPen(QPen(Qt::black, 4));
  p.drawLine(19, 19, 29, 29);
  p.end();
  return QCursor(pixmap, 12, 12);
}

}  // namespace

// ---- tools ----

void CPlenvarView::OnRuler() {
  // Toggles the ruler and clears every other tool, so after this handler the ruler is the only
  // tool that can be on; the zoom handlers below follow the same pattern.
  if (!IsLoaded()) return;
  m_bRulerMode = !m_bRulerMode;
  m_bMoveBsMode = m_bZoomOutMode = m_bZoomInMode = m_bSelectMode = FALSE;
}

void CPlenvarView::OnZoomIn() {
  if (!IsLoaded()) return;
  m_bZoomInMode = !m_bZoomInMode;
  m_bSelectMode = m_bZoomOutMode = m_bRulerMode = m_bMoveBsMode = FALSE;
}

void CPlenvarView::OnZoomOut() {
  if (!IsLoaded()) return;
  m_bZoomOutMode = !m_bZoomOutMode;
  m_bRulerMode = m_bZoomInMode = m_bSelectMode = m_bMoveBsMode = FALSE;
}

// The move tool can only be toggled while base station markers are shown; otherwise nothing
// changes.
void CPlenvarView::OnMoveBaseStation() {
  CPlenvarDoc* doc = GetDocument();
  if (!IsLoaded() || !doc->m_bShowBsMarkers) return;
  m_bMoveBsMode = !m_bMoveBsMode;
  // The control panel shows the tool's state.
  if (m_bMoveBsMode) doc->UpdateAllViews();
  m_bZoomInMode = m_bZoomOutMode = m_bSelectMode = m_bRulerMode = FALSE;
}

// The select tool works only while clustering is on, but the view is repainted in either case.
void CPlenvarView::OnSelectPoints() {
  const CPlenvarDoc* doc = GetDocument();
  if (doc != nullptr && doc->m_bClustering) {
    m_bRulerMode = m_bZoomInMode = m_bZoomOutMode = m_bMoveBsMode = FALSE;
    m_bSelectMode = !m_bSelectMode;
  }
  Invalidate();
}

void CPlenvarView::OnUpdateRuler(CCmdUI* ui) {
  ui->Enable(IsLoaded());
  if (IsLoaded()) ui->SetCheck(m_bRulerMode ? 1 : 0);
}

void CPlenvarView::OnUpdateZoomIn(CCmdUI* ui) {
  ui->Enable(IsLoaded());
  if (IsLoaded()) ui->SetCheck(m_bZoomInMode ? 1 : 0);
}

void CPlenvarView::OnUpdateZoomOut(CCmdUI* ui) {
  ui->Enable(IsLoaded());
  if (IsLoaded()) ui->SetCheck(m_bZoomOutMode ? 1 : 0);
}

// The check also needs the markers shown, so hiding the markers unchecks the item without clearing
// m_bMoveBsMode.
void CPlenvarView::OnUpdateMoveBaseStation(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  ui->Enable(IsLoaded());
  if (IsLoaded()) ui->SetCheck(m_bMoveBsMode && doc->m_bShowBsMarkers ? 1 : 0);
}

void CPlenvarView::OnUpdateSelectPoints(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  const bool on = doc != nullptr && doc->m_bClustering;
  ui->Enable(on);
  // Checked only when data is loaded as well as the select mode being on.
  if (on) ui->SetCheck(m_bSelectMode && doc->m_bDataLoaded ? 1 : 0);
}

void CPlenvarView::OnUpdateFitInWindow(CCmdUI* ui) { ui->Enable(IsLoaded()); }
void CPlenvarView::OnUpdateFitToData(CCmdUI* ui) { ui->Enable(IsLoaded()); }

// Zoom-in takes precedence over zoom-out, and zoom-out over the ruler. The resource icon is used
// when the resources provide one; otherwise the drawn cursor is used. Returning TRUE means the
// cursor was set here; with no tool active, the base view sets the cursor.
BOOL CPlenvarView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  UINT id = 0;
  if (m_bZoomInMode) id = kZoomInCursor;
  else if (m_bZoomOutMode) id = kZoomOutCursor;
  else if (m_bRulerMode) id = kRulerCursor;
  if (id != 0) {
    QIcon icon;
    if (HINSTANCE module = larkmoor::Resources()) icon = module->Icon(id);
    setCursor(icon.isNull() ? DrawnToolCursor(id) : QCursor(icon.pixmap(32, 32)));
    return TRUE;
  }
  return CView::OnSetCursor(wnd, hitTest, message);
}

// ---- display toggles ----

void CPlenvarView::OnShowGeoMap() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // On an oblique projection the toggle is refused and m_bShowMap keeps its value.
  if (!IsMapNorthAligned()) {
    MessageBox(this,
               "Please input and process the collection files again to see the data without the map, "
               "because the projection file is not aligned to the north.",
               "Oblique Projection", MB_OK | MB_ICONINFORMATION);
    return;
  }
  m_bShowMap = !m_bShowMap;
  doc->UpdateAllViews();
  Invalidate();
}

void CPlenvarView::OnUpdateShowGeoMap(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  const bool on = doc != nullptr && doc->m_bMapLoaded;
  ui->Enable(on);
  if (on) ui->SetCheck(m_bShowMap ? 1 : 0);
}

void CPlenvarView::OnShowDirections() {
  m_bShowCompass = !m_bShowCompass;
  // The compass is rendered only when it is turned on; turning it off only repaints.
  if (m_bShowCompass) RenderCompass();
  Invalidate();
}

void CPlenvarView::OnUpdateShowDirections(CCmdUI* ui) {
  ui->Enable(IsLoaded());
  if (IsLoaded()) ui->SetCheck(m_bShowCompass ? 1 : 0);
}

void CPlenvarView::OnInfoWindow() {
  const CPlenvarDoc* doc = GetDocument();
  if (doc != nullptr && doc->m_bProcessed) m_bInfoWindow = !m_bInfoWindow;
}

void CPlenvarView::OnUpdateInfoWindow(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  const bool on = doc != nullptr && doc->m_bProcessed;
  ui->Enable(on);
  if (on) ui->SetCheck(m_bInfoWindow ? 1 : 0);
}

void CPlenvarView::OnShowLegend() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Hiding clears the flag and hides the legend window at once; showing only sets the flag, and
  // the window is not shown here.
  if (doc->m_bShowLegend) {
    doc->m_bShowLegend = FALSE;
    m_wndLegend.ShowWindow(SW_HIDE);
  } else {
    doc->m_bShowLegend = TRUE;
  }
  Invalidate();
}

void CPlenvarView::OnUpdateShowLegend(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  const bool on = doc != nullptr && doc->m_bProcessed;
  ui->Enable(on);
  if (on) ui->SetCheck(doc->m_bShowLegend ? 1 : 0);
}

// ---- fitting ----

void CPlenvarView::EqualScales(int w, int h) {
  CPlenvarDoc* doc = GetDocument();
  if (w < 1 || h < 1) return;
  const double sx = doc->m_WorldExtent.m_dLon / w;
  const double sy = doc->m_WorldExtent.m_dLat / h;
  // A world without width or height has no scale to match.
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
  if (sy < sx) {
    doc->m_WorldOrigin.m_dLat -= (sx / sy - 1) * doc->m_WorldExtent.m_dLat / 2;
    doc->m_WorldExtent.m_dLat = sx * h;
  } else {
    doc->m_WorldOrigin.m_dLon -= (sy / sx - 1) * doc->m_WorldExtent.m_dLon / 2;
    doc->m_WorldExtent.m_dLon = sy * w;
  }
}

void CPlenvarView::OnFitInWindow() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const CRect client = GetClientRect();
  // With any access point selected, fitting goes to the document's plot range instead of the
  // track.
  const bool anySelected =
      std::any_of(doc->m_ApList.begin(), doc->m_ApList.end(), [](const CAPInfo& ap) { return ap.m_bSelected; });
  if (!anySelected) {
    // With nothing selected and an empty track, the world and data ranges are left as they were.
    if (!doc->m_Track.empty()) {
      double y0 = doc->m_Track.front().m_dLat, y1 = y0;
      double x0 = doc->m_Track.front().m_dLon, x1 = x0;
      for (const CData& s : doc->m_Track) {
        y0 = std::min(y0, s.m_dLat), y1 = std::max(y1, s.m_dLat);
        x0 = std::min(x0, s.m_dLon), x1 = std::max(x1, s.m_dLon);
      }
      const double hgt = y1 - y0, wid = x1 - x0;
      doc->m_DataOrigin = CDataGeo(y0, x0);
      doc->m_DataExtent = CDataGeo(hgt, wid);
      // With the map shown, a tenth of the track's size is added as margin on each side. Example:
      // lat 0..10 gives world origin -1 and extent 12.
      if (m_bShowMap) {
        doc->m_WorldOrigin = CDataGeo(y0 - hgt / 10, x0 - wid / 10);
        doc->m_WorldExtent = CDataGeo(1.2 * hgt, 1.2 * wid);
      } else {
        doc->m_WorldOrigin = doc->m_DataOrigin;
        doc->m_WorldExtent = doc->m_DataExtent;
      }
      // Equal scales are applied only to a projected map that is shown, using the client size.
      if (doc->m_bProjected && m_bShowMap) EqualScales(client.Width(), client.Height());
    }
  } else {
    doc->FitPlotRange(client.Width(), client.Height());
  }
  // The viewport is reset only when data is loaded, but all views are updated in either case.
  if (IsLoaded()) ResetViewport(false);
  doc->UpdateAllViews();
}

// Widens the stored data range by the track's samples. With a projected map shown, it also takes
// in the map rectangle from 0,0 to m_MapExtent, then sets the world range with the same 10%
// margins as OnFitInWindow. A w or h below 1 means the client size is used for equal scales.
void CPlenvarView::FitToData(int w, int h) {
  CPlenvarDoc* doc = GetDocument();
  if (!IsLoaded()) return;
  double y0 = doc->m_DataOrigin.m_dLat, x0 = doc->m_DataOrigin.m_dLon;
  double y1 = y0 + doc->m_DataExtent.m_dLat, x1 = x0 + doc->m_DataExtent.m_dLon;
  // The first merged sample is left out, as the stored plot ranges were.
  for (size_t i = 1; i < doc->m_Track.size(); ++i) {
    const CData& s = doc->m_Track[i];
    y0 = std::min(y0, s.m_dLat), y1 = std::max(y1, s.m_dLat);
    x0 = std::min(x0, s.m_dLon), x1 = std::max(x1, s.m_dLon);
  }
  const bool projectedMap = doc->m_bProjected && m_bShowMap;
  if (projectedMap) {
    // The projected map's corner lies at 0,0, so the range must reach down to it.
    y0 = std::min(y0, 0.0), x0 = std::min(x0, 0.0);
    y1 = std::max(y1, doc->m_MapExtent.m_dLat), x1 = std::max(x1, doc->m_MapExtent.m_dLon);
  }
  const double hgt = y1 - y0, wid = x1 - x0;
  if (m_bShowMap) {
    doc->m_WorldOrigin = CDataGeo(y0 - hgt / 10, x0 - wid / 10);
    doc->m_WorldExtent = CDataGeo(1.2 * hgt, 1.2 * wid);
  } else {
    doc->m_WorldOrigin = CDataGeo(y0, x0);
    doc->m_WorldExtent = CDataGeo(hgt, wid);
  }
  if (projectedMap) {
    const CRect client = GetClientRect();
    if (w >= 1 && h >= 1) EqualScales(w, h);
    else EqualScales(client.Width(), client.Height());
  }
  ResetViewport(true);
}

void CPlenvarView::OnFitToData() {
  // Zero sizes make FitToData use the client rectangle.
  FitToData(0, 0);
  Invalidate();
}

// ---- map information ----

void CPlenvarView::OnViewMapInfo() {
  const CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || !doc->m_bMapLoaded) return;
  double lonSW = 0, latSW = 0, lonNE = 0, latNE = 0;
  // Converts the map's two opposite corners (0,0 and m_MapExtent) to longitude and latitude.
  doc->MapTransform(0, 0, lonSW, latSW, false);
  doc->MapTransform(doc->m_MapExtent.m_dLon, doc->m_MapExtent.m_dLat, lonNE, latNE, false);
  CGeoInfoDialog dlg(this);
  // The hemisphere letter comes from the south-west corner alone; values are negated for S and W,
  // so both bounds print as positive numbers when both corners lie in that hemisphere.
  if (latSW > 0) {
    dlg.m_strNorth = Fixed("%3.5f N", latNE);
    dlg.m_strSouth = Fixed("%3.5f N", latSW);
  } else {
    dlg.m_strNorth = Fixed("%3.5f S", -latNE);
    dlg.m_strSouth = Fixed("%3.5f S", -latSW);
  }
  if (lonSW > 0) {
    dlg.m_strEast = Fixed("%3.5f E", lonNE);
    dlg.m_strWest = Fixed("%3.5f E", lonSW);
  } else {
    dlg.m_strEast = Fixed("%3.5f W", -lonNE);
    dlg.m_strWest = Fixed("%3.5f W", -lonSW);
  }
  // The width is measured along the southern edge, and the length along the western edge.
  const double width = CPlenvarDoc::GreatCircleDistance(latSW, lonSW, latSW, lonNE);
  const double length = CPlenvarDoc::GreatCircleDistance(latSW, lonSW, latNE, lonSW);
  // Distances are shown in metres unless the unit factor is a feet unit, in which case they are
  // divided by that factor.
  if (!platform::IsFeetUnit(doc->m_dUnitFactor)) {
    dlg.m_strWidth = Fixed("%5.2f m", width);
    dlg.m_strLength = Fixed("%5.2f m", length);
  } else {
    dlg.m_strWidth = Fixed("%5.2f Ft", width / doc->m_dUnitFactor);
    dlg.m_strLength = Fixed("%5.2f Ft", length / doc->m_dUnitFactor);
  }
  dlg.DoModal();
}

void CPlenvarView::OnUpdateViewMapInfo(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  ui->Enable(doc != nullptr && doc->m_bMapLoaded);
}
