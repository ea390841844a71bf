// Mouse handling of the map view: the five left-button tools, the marker
// picture on the right button, the position read-out and the hover callout.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QLabel>

#include "analyzer/controls/dialogbspic.h"
#include "analyzer/controls/rulerdlg.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/view/plenvarview.h"
#include "platform/busyindicator.h"
#include "platform/dc.h"
#include "platform/frame.h"
#include "platform/textformat.h"
#include "platform/units.h"

using platform::FormatText;

namespace {

constexpr const char* kInvalidPoint = "Invalid Point";

void OutOfView(CWnd* owner, const char* text) {
  MessageBox(owner, text, kInvalidPoint, MB_OK | MB_ICONSTOP);
}

// Turns two drag corners into a rectangle with left <= right and top <= bottom, whichever way the
// mouse went.
CRect Ordered(CPoint a, CPoint b) {
  return CRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

// The band's area: the two points' box widened by a pixel, kept off the
// negative side.
CRect BandArea(CPoint a, CPoint b) {
  // Example: a=(5,0) and b=(2,8) order to (2,0,5,8). Widening gives (1,-1,6,9), and the top is
  // held at 0, giving (1,0,6,9).
  const CRect r = Ordered(a, b);
  return CRect(std::max(r.left - 1, 0), std::max(r.top - 1, 0), r.right + 1, r.bottom + 1);
}

bool InClient(const CRect& client, CPoint p) { return client.PtInRect(p) != 0; }

}  // namespace

// True once the document has loaded data or processed it; a null document counts as not loaded.
bool CPlenvarView::IsLoaded() const {
  const CPlenvarDoc* doc = GetDocument();
  return doc != nullptr && (doc->m_bProcessed || doc->m_bDataLoaded);
}

void CPlenvarView::SetMousePositionText(const std::string& text) {
  m_strMousePosition = text;
  // The text is stored even without a frame; the status pane is updated only when there is one.
  if (CFrameWnd* frame = GetParentFrame()) frame->SetPaneText(ID_INDICATOR_POSITION, text);
}

// ---- saved backgrounds ----

void CPlenvarView::RestoreSaved(CDC& dc, CRect& area, std::unique_ptr<CBitmap>& saved) {
  // Copies the saved pixels back over area. Both are then cleared in every case, so a second call
  // restores nothing. The bitmap and the area come from the same SaveBackground call, so their
  // sizes match.
  if (saved && !area.IsRectEmpty()) {
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap* old = mem.SelectObject(saved.get());
    dc.BitBlt(area.left, area.top, area.Width(), area.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
  }
  saved.reset();
  area = CRect();
}

void CPlenvarView::SaveBackground(CDC& dc, const CRect& area, std::unique_ptr<CBitmap>& saved) {
  // The slot is emptied first, so an area without size leaves nothing to restore later.
  saved.reset();
  if (area.Width() <= 0 || area.Height() <= 0) return;
  saved = std::make_unique<CBitmap>();
  saved->CreateCompatibleBitmap(&dc, area.Width(), area.Height());
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap* old = mem.SelectObject(saved.get());
  mem.BitBlt(0, 0, area.Width(), area.Height(), &dc, area.left, area.top, SRCCOPY);
  mem.SelectObject(old);
}

// Rubber band: the last line's background is restored before the new area is saved and drawn.
// Saving first would capture the old line, and restoring that would leave a trail on the screen.
void CPlenvarView::DrawRulerBand(CDC& dc, CPoint point) {
  RestoreSaved(dc, m_rcRulerSave, m_pRulerBitmap);
  m_ptRulerEnd = point;
  m_rcRulerSave = BandArea(m_ptRulerStart, m_ptRulerEnd);
  SaveBackground(dc, m_rcRulerSave, m_pRulerBitmap);
  // The line is dotted while dragging; the button up redraws it solid.
  CPen pen(PS_DOT, 1, RGB(0, 0, 255));
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(m_ptRulerStart);
  dc.LineTo(m_ptRulerEnd);
  dc.SelectObject(old);
}

void CPlenvarView::DrawSelectBand(CDC& dc, CPoint point) {
  RestoreSaved(dc, m_rcSelectSave, m_pSelectBitmap);
  m_ptSelectEnd = point;
  m_rcSelectSave = BandArea(m_ptSelectStart, m_ptSelectEnd);
  SaveBackground(dc, m_rcSelectSave, m_pSelectBitmap);
  CPen pen(PS_DASH, 1, RGB(50, 50, 10));
  CPen* oldPen = dc.SelectObject(&pen);
  // The null brush leaves the inside of the rectangle unpainted, so only the dashed outline covers
  // the map.
  CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
  dc.Rectangle(Ordered(m_ptSelectStart, m_ptSelectEnd));
  dc.SelectObject(oldPen);
  dc.SelectObject(static_cast<CBrush*>(oldBrush));
}

void CPlenvarView::DragMarker(CDC& dc, CPoint point) {
  CPlenvarDoc* doc = GetDocument();
  RestoreSaved(dc, m_rcDragSave, m_pDragBitmap);
  const CRect client = GetClientRect();
  // Saves a 32-pixel box centred on the mouse, clipped to the client, matching the icon drawn 16
  // pixels up and left. Example: point (5,100) saves (0,84,21,116). Callers check that m_nHitBs is
  // a valid index.
  m_rcDragSave = CRect(std::max(point.x - 16, 0), std::max(point.y - 16, 0),
                       std::min(point.x + 16, client.Width()), std::min(point.y + 16, client.Height()));
  SaveBackground(dc, m_rcDragSave, m_pDragBitmap);
  dc.DrawIcon(point.x - 16, point.y - 16, StationIcon(doc->m_ApList[m_nHitBs].m_nBsBitmap));
}

void CPlenvarView::AbandonDrag() {
  // With no drag, ruler or selection open, nothing is touched and no repaint is queued.
  if (m_nHitBs < 0 && !m_bRulerStarted && !m_bSelectStarted) return;
  CPlenvarDoc* doc = GetDocument();
  CClientDC dc(this);
  if (m_nHitBs >= 0) {
    RestoreSaved(dc, m_rcDragSave, m_pDragBitmap);
    // The station goes back to where the button down found it. The index is checked because the
    // list may have shrunk during the drag.
    if (doc != nullptr && m_nHitBs < static_cast<int>(doc->m_ApList.size()))
      doc->m_ApList[m_nHitBs].m_geoBs = doc->m_SavedBsPos;
    m_nHitBs = -1;
    Invalidate();
  }
  if (m_bRulerStarted) {
    RestoreSaved(dc, m_rcRulerSave, m_pRulerBitmap);
    m_bRulerStarted = FALSE;
  }
  if (m_bSelectStarted) {
    RestoreSaved(dc, m_rcSelectSave, m_pSelectBitmap);
    m_bSelectStarted = FALSE;
  }
}

// ---- buttons ----

void CPlenvarView::OnLButtonDown(UINT flags, CPoint point) {
  CPlenvarDoc* doc = GetDocument();
  const CRect client = GetClientRect();
  // A drag still open lost its button up.
  AbandonDrag();
  if (m_bRulerMode) {
    // Capture is taken even for a point outside the view, so the button up still comes here and
    // ends the mode.
    SetCapture();
    m_bRulerStarted = InClient(client, point);
    if (m_bRulerStarted) m_ptRulerStart = point;
    else OutOfView(this, "The 1st Point Is Out of View!");
  } else if (m_bSelectMode) {
    SetCapture();
    m_bSelectStarted = InClient(client, point);
    if (m_bSelectStarted) m_ptSelectStart = point;
    else OutOfView(this, "The 1st Point Is Out of View!");
  } else if (m_bMoveBsMode && doc != nullptr) {
    // FindNearestBaseStation leaves its pick in m_nHitBs, which is then checked against the list.
    FindNearestBaseStation(point.x, point.y);
    if (m_nHitBs >= 0 && m_nHitBs < static_cast<int>(doc->m_ApList.size())) {
      // Moving a station makes the computed coverage stale, so its flags are cleared and every
      // overlay drawn from it is switched off.
      doc->m_bCoverageComputed = FALSE;
      doc->m_bCoverageValid = FALSE;
      doc->m_bShowBands = FALSE;
      doc->m_bShowContour = FALSE;
      doc->m_bShowCellRadius = FALSE;
      doc->m_bShowCoverage = FALSE;
      SetCapture();
      CAPInfo& ap = doc->m_ApList[m_nHitBs];
      // The old position is kept so that AbandonDrag can put the station back.
      doc->m_SavedBsPos = ap.m_geoBs;
      // Parked far off the map so that no repaint during the drag shows it.
      ap.m_geoBs = CDataGeo(doc->m_WorldOrigin.m_dLat - 10000000, doc->m_WorldOrigin.m_dLon - 10000000);
      // With no saved background, the first DragMarker restores nothing. UpdateWindow repaints at
      // once, without the station, so the first saved box holds only the map.
      m_pDragBitmap.reset();
      m_rcDragSave = CRect();
      Invalidate();
      UpdateWindow();
    } else {
      m_nHitBs = -1;
    }
  }
  CView::OnLButtonDown(flags, point);
}

// Converts both ruler ends to world coordinates. Projected data uses the planar distance;
// otherwise it uses the great-circle distance between the two positions. The result is divided by
// the unit factor and switched to miles above 5280 or to kilometres above 1000. Example: 2500 in a
// non-feet unit shows as 2.500 KMs.
void CPlenvarView::ShowRulerDialog() {
  CPlenvarDoc* doc = GetDocument();
  const ViewWindow vw = VisibleWindow();
  const double y1 = vw.WorldY(m_ptRulerStart.y), y2 = vw.WorldY(m_ptRulerEnd.y);
  const double x1 = vw.WorldX(m_ptRulerStart.x), x2 = vw.WorldX(m_ptRulerEnd.x);
  CRulerDlg dlg(this);
  dlg.m_bProjected = doc->m_bProjected;
  const double unit = doc->m_dUnitFactor;
  double d = 0;
  if (doc->m_bProjected) {
    dlg.m_strFirstY = FormatText("%5.3f", y1 / unit);
    dlg.m_strSecondY = FormatText("%5.3f", y2 / unit);
    dlg.m_strFirstX = FormatText("%5.3f", x1 / unit);
    dlg.m_strSecondX = FormatText("%5.3f", x2 / unit);
    dlg.m_strXCaption = "   X";
    dlg.m_strYCaption = "   Y";
    d = std::sqrt((y1 - y2) * (y1 - y2) + (x1 - x2) * (x1 - x2));
  } else {
    // Unprojected coordinates are shown as they are, with six decimals and without the unit
    // factor.
    dlg.m_strFirstY = FormatText("%4.6f", y1);
    dlg.m_strSecondY = FormatText("%4.6f", y2);
    dlg.m_strFirstX = FormatText("%4.6f", x1);
    dlg.m_strSecondX = FormatText("%4.6f", x2);
    dlg.m_strXCaption = "Lon";
    dlg.m_strYCaption = "Lat";
    d = CPlenvarDoc::GreatCircleDistance(y1, x1, y2, x2);
  }
  d /= unit;
  if (platform::IsFeetUnit(unit)) {
    dlg.m_strDistanceCaption = "Distance (Feet)";
    if (d > 5280) {
      d /= 5280;
      dlg.m_strDistanceCaption = "Distance (Miles)";
    }
  } else {
    dlg.m_strDistanceCaption = "Distance (Meter)";
    if (d > 1000) {
      d /= 1000;
      dlg.m_strDistanceCaption = "Distance (KMs)";
    }
  }
  dlg.m_strDistance = FormatText("%4.3f", d);
  dlg.DoModal();
  // The repaint clears the solid ruler line left on the screen.
  Invalidate();
}

void CPlenvarView::OnLButtonUp(UINT flags, CPoint point) {
  CPlenvarDoc* doc = GetDocument();
  const CRect client = GetClientRect();
  if (m_bRulerMode) {
    ReleaseCapture();
    if (InClient(client, point)) {
      m_ptRulerEnd = point;
      {
        CClientDC dc(this);
        // The last dotted band's background is restored before the solid line is drawn, so no
        // dotted trace stays under it.
        RestoreSaved(dc, m_rcRulerSave, m_pRulerBitmap);
        CPen pen(PS_SOLID, 1, RGB(0, 0, 255));
        CPen* old = dc.SelectObject(&pen);
        dc.MoveTo(m_ptRulerStart);
        dc.LineTo(m_ptRulerEnd);
        dc.SelectObject(old);
      }
      // A button up without a down inside the view has no start to measure
      // from.
      if (m_bRulerStarted && doc != nullptr) ShowRulerDialog();
    } else {
      OutOfView(this, "The 2nd Point Is Out of View!");
    }
    // Ruler mode is one-shot: whatever the outcome, the mode, the start and the saved band all end
    // here.
    m_bRulerMode = FALSE;
    m_bRulerStarted = FALSE;
    m_pRulerBitmap.reset();
    m_rcRulerSave = CRect();
    Invalidate();
  } else if (m_bSelectMode) {
    ReleaseCapture();
    if (InClient(client, point)) {
      m_ptSelectEnd = point;
      {
        CClientDC dc(this);
        // Called with the final point, it restores the last dashed band and draws the final one in
        // its place.
        DrawSelectBand(dc, point);
      }
      if (m_bSelectStarted && doc != nullptr) {
        const ViewWindow vw = VisibleWindow();
        const double ya = vw.WorldY(m_ptSelectStart.y), yb = vw.WorldY(m_ptSelectEnd.y);
        const double xa = vw.WorldX(m_ptSelectStart.x), xb = vw.WorldX(m_ptSelectEnd.x);
        // SplitChannel receives the top (larger y), the bottom, the left and the right in world
        // coordinates, whichever way the box was dragged.
        doc->SplitChannel(doc->m_nSelectedAp, std::max(ya, yb), std::min(ya, yb), std::min(xa, xb),
                          std::max(xa, xb));
      }
    } else {
      OutOfView(this, "The 2nd Point Is Out of View!");
    }
    // Selection mode is one-shot, like the ruler.
    m_bSelectMode = FALSE;
    m_bSelectStarted = FALSE;
    m_pSelectBitmap.reset();
    m_rcSelectSave = CRect();
    Invalidate();
  } else if (m_bMoveBsMode) {
    // The channel list may have changed under the drag; only a station
    // still in it is dropped.
    if (doc != nullptr && m_nHitBs >= 0 && m_nHitBs < static_cast<int>(doc->m_ApList.size())) {
      ReleaseCapture();
      CAPInfo& ap = doc->m_ApList[m_nHitBs];
      const ViewWindow vw = VisibleWindow();
      {
        CClientDC dc(this);
        // The icon's dragged background is restored, the station gets the world position of the
        // release point, and its icon is drawn there.
        RestoreSaved(dc, m_rcDragSave, m_pDragBitmap);
        ap.m_geoBs = CDataGeo(vw.WorldY(point.y), vw.WorldX(point.x));
        dc.DrawIcon(point.x - 16, point.y - 16, StationIcon(ap.m_nBsBitmap));
      }
      m_rcDragSave = CRect();
      m_bMoveBsMode = FALSE;
      // The index is copied before m_nHitBs is cleared, so later mouse moves see no drag while the
      // refit still gets its station.
      const int hit = m_nHitBs;
      m_nHitBs = -1;
      // Processed data is refitted for the moved station and repainted; otherwise the views are
      // only refreshed.
      if (doc->m_bProcessed) {
        {
          // The refit runs here, on the interface thread, where its progress
          // window cannot paint: a channel of millions of local means takes
          // seconds.
          platform::BusyIndicator busy("Re-Calculating...");
          doc->RecalculateBs(hit);
        }
        Invalidate();
      } else {
        doc->UpdateAllViews();
      }
    }
    // This is also cleared when the station has left the list, so no stale index outlives the
    // button up.
    m_nHitBs = -1;
  } else if (m_bZoomInMode || m_bZoomOutMode) {
    if (!InClient(client, point)) OutOfView(this, "The Point Is Out of View!");
    else ZoomAt(point, m_bZoomInMode != 0);
  }
  CView::OnLButtonUp(flags, point);
}

// Scales the viewport by 0.8 when zooming in or by 1.25 when zooming out, around the clicked
// point. The viewport is reset instead once zooming in would go below 0.1 wide or high, or zooming
// out is at 5.8 or more.
void CPlenvarView::ZoomAt(CPoint point, bool in) {
  const CRect client = GetClientRect();
  const int Wc = client.Width(), Hc = client.Height();
  // A view without area has no click position to zoom around.
  if (Wc <= 0 || Hc <= 0) return;
  double w = m_dViewX1 - m_dViewX0;
  double h = m_dViewY1 - m_dViewY0;
  const bool reset = in ? (w < 0.1 || h < 0.1) : (w >= 5.8 || h >= 5.8);
  if (reset) {
    ResetViewport(false);
  } else {
    const double factor = in ? 0.8 : 1.25;
    const double hw = factor * w / 2, hh = factor * h / 2;
    // The click becomes viewport coordinates, with y flipped because pixel rows grow downwards.
    // Example: Wc=500, x=250, w=1, m_dViewX0=0 gives cx=0.5.
    const double cx = point.x * w / Wc + m_dViewX0;
    const double cy = (Hc - point.y) * h / Hc + m_dViewY0;
    // Zooming in stays inside the old viewport, zooming out inside fixed
    // bounds around the world.
    const double lowX = in ? m_dViewX0 : -2.4802, highX = in ? m_dViewX1 : 3.4802;
    const double lowY = in ? m_dViewY0 : -2.4802, highY = in ? m_dViewY1 : 3.4802;
    // Places a window 2*half wide at c, slid back against whichever bound it crosses; the high
    // bound is checked first. Example: c=0.9, half=0.2, bounds 0 and 1 gives 0.6 to 1.0.
    auto place = [](double c, double half, double low, double high, double& v0, double& v1) {
      if (c + half > high) {
        v0 = high - 2 * half;
        v1 = high;
      } else if (c - half < low) {
        v0 = low;
        v1 = low + 2 * half;
      } else {
        v0 = c - half;
        v1 = c + half;
      }
    };
    place(cx, hw, lowX, highX, m_dViewX0, m_dViewX1);
    place(cy, hh, lowY, highY, m_dViewY0, m_dViewY1);
  }
  w = m_dViewX1 - m_dViewX0;
  h = m_dViewY1 - m_dViewY0;
  // Scroll positions follow the new viewport only while it is narrower than 1; otherwise the old
  // positions are just clamped. Example: w=0.5 and X0=0.25 give half the range. The vertical
  // position counts from the top, so Y0=0 with h=0.5 gives the full range.
  if (w < 1) m_nHScrollPos = static_cast<int32_t>(m_dViewX0 * kScrollRange / (1 - w));
  if (h < 1) m_nVScrollPos = static_cast<int32_t>(kScrollRange - m_dViewY0 * kScrollRange / (1 - h));
  m_nHScrollPos = std::clamp<int32_t>(m_nHScrollPos, 0, kScrollRange);
  m_nVScrollPos = std::clamp<int32_t>(m_nVScrollPos, 0, kScrollRange);
  Invalidate();
}

void CPlenvarView::OnRButtonDown(UINT flags, CPoint point) {
  // Capture makes the button up arrive here even when it happens outside the view.
  SetCapture();
  CView::OnRButtonDown(flags, point);
}

void CPlenvarView::OnRButtonUp(UINT flags, CPoint point) {
  ReleaseCapture();
  CPlenvarDoc* doc = GetDocument();
  // A station being dragged keeps its pick; the right button only reads the
  // marker under the mouse.
  const int dragging = m_nHitBs;
  // FindNearestBaseStation writes m_nHitBs, so the pick it makes is read out and the drag's value
  // is put back.
  FindNearestBaseStation(point.x, point.y);
  const int hit = m_nHitBs;
  m_nHitBs = dragging;
  if (doc != nullptr && hit >= 0 && hit < static_cast<int>(doc->m_ApList.size())) {
    CDialogBspic dlg(nullptr);
    dlg.m_nIndex = doc->m_ApList[hit].m_nBsBitmapIndex;
    dlg.m_nBitmapId = doc->m_ApList[hit].m_nBsBitmap;
    // The list size is checked again after the dialog returns, since the list may change while the
    // dialog runs.
    if (dlg.DoModal() == IDOK && hit < static_cast<int>(doc->m_ApList.size())) {
      doc->m_ApList[hit].m_nBsBitmapIndex = dlg.m_nIndex;
      doc->m_ApList[hit].m_nBsBitmap = dlg.m_nBitmapId;
      Invalidate();
    }
  }
  if (dragging < 0) m_nHitBs = -1;
  CView::OnRButtonUp(flags, point);
}

// ---- mouse moves ----

std::string CPlenvarView::PositionText(CPoint point) {
  // Without loaded data the readout is the raw pixel position; a point outside the client gives an
  // empty string.
  const CPlenvarDoc* doc = GetDocument();
  const CRect client = GetClientRect();
  const bool inside = InClient(client, point);
  if (doc == nullptr || !(doc->m_bProcessed || doc->m_bDataLoaded))
    return inside ? FormatText("(X = %d, Y =  %d)", point.x, point.y) : std::string();
  if (!inside) return {};
  const ViewWindow vw = VisibleWindow();
  double x = vw.WorldX(point.x), y = vw.WorldY(point.y);
  const double wx = x, wy = y;
  // A map whose transform cannot be inverted shows map metres rather than
  // a message box on every move.
  if (doc->m_bProjected && doc->m_bLatLon && CanTransform()) {
    double lon = x, lat = y;
    doc->MapTransform(wx, wy, lon, lat, false);
    x = lon;
    y = lat;
  } else if (!doc->m_bProjected && !doc->m_bLatLon) {
    x = CPlenvarDoc::GreatCircleDistance(vw.yBottom, wx, vw.yBottom, vw.xLeft);
    y = CPlenvarDoc::GreatCircleDistance(wy, vw.xLeft, vw.yBottom, vw.xLeft);
  }
  const bool latLon = doc->m_bLatLon != 0;
  const double unit = doc->m_dUnitFactor;
  // Lat/lon values are shown as they are; only map coordinates are divided by the unit factor.
  const double ux = latLon ? x : x / unit, uy = latLon ? y : y / unit;
  const char* head = latLon ? "(Lon = %3.5f, Lat = %3.5f" : "(X = %5.3f, Y = %5.3f";
  if (!doc->m_bCoverageValid) return FormatText((std::string(head) + ")").c_str(), ux, uy);

  // Pixel box of the coverage grid: the left and bottom come from the data origin, and the right
  // and top add the data extent scaled to pixels.
  const int L = TruncateToPixel(vw.ExactPixelX(doc->m_DataOrigin.m_dLon));
  const int R = L + (vw.HasWidth() ? TruncateToPixel((vw.W - 1) * doc->m_DataExtent.m_dLon / vw.visW) : 0);
  const int B = TruncateToPixel(vw.ExactPixelY(doc->m_DataOrigin.m_dLat));
  const int T = B - (vw.HasHeight() ? TruncateToPixel((vw.H - 1) * doc->m_DataExtent.m_dLat / vw.visH) : 0);
  if (point.x < L || point.x > R || point.y < T || point.y > B)
    return FormatText((std::string("No coverage! ") + head + ")").c_str(), ux, uy);
  // A coverage area of one pixel has only its first cell to show.
  const int c = R > L ? RoundToPixel(double(point.x - L) * (doc->m_nGridCols - 1) / (R - L)) : 0;
  const int r = B > T ? RoundToPixel(double(B - point.y) * (doc->m_nGridRows - 1) / (B - T)) : 0;
  // The grid is stored column by column, with rows counted up from the bottom: index = c * rows +
  // r. Example: rows=100, c=2, r=5 gives 205. Negative steps are held at 0.
  const size_t index = static_cast<size_t>(std::max(c, 0)) * std::max(doc->m_nGridRows, 0) +
                       static_cast<size_t>(std::max(r, 0));
  // The graph type picks the grid to read. An index beyond that grid, or any other type, gives an
  // empty readout.
  switch (doc->m_nGraphType) {
    case 1:
      if (index < doc->m_PowerGrid.size())
        return FormatText((std::string(head) + ", Power = %d dBm)").c_str(), ux, uy,
                      static_cast<int>(doc->m_PowerGrid[index]));
      break;
    case 2:
      if (index < doc->m_SnrGrid.size())
        return FormatText((std::string(head) + ", SNR = %d dB)").c_str(), ux, uy,
                      static_cast<int>(doc->m_SnrGrid[index]));
      break;
    case 3:
      if (index < doc->m_OverlayGrid.size())
        return FormatText((std::string(head) + ", %d APs)").c_str(), ux, uy, doc->m_OverlayGrid[index]);
      break;
    default:
      break;
  }
  return {};
}

void CPlenvarView::OnMouseMove(UINT flags, CPoint point) {
  const CPlenvarDoc* doc = GetDocument();
  // Without the left button held no drag can be going on: its button up went
  // to another window.
  if (!(flags & MK_LBUTTON) && (m_nHitBs >= 0 || m_bRulerStarted || m_bSelectStarted)) AbandonDrag();
  const CRect client = GetClientRect();
  const bool inside = InClient(client, point);
  // The selection band follows the mouse even outside the client, while the ruler and the marker
  // move only inside it with data loaded.
  if (m_bSelectMode && m_bSelectStarted) {
    CClientDC dc(this);
    DrawSelectBand(dc, point);
  }
  const std::string text = PositionText(point);
  if (IsLoaded() && inside) {
    if (m_bRulerMode && m_bRulerStarted) {
      CClientDC dc(this);
      DrawRulerBand(dc, point);
    }
    if (m_bMoveBsMode && doc != nullptr && m_nHitBs >= 0 &&
        m_nHitBs < static_cast<int>(doc->m_ApList.size())) {
      CClientDC dc(this);
      DragMarker(dc, point);
    }
  }
  SetMousePositionText(text);
  m_readoutPoint = point;
  // A callout left from before the window was switched off goes too.
  if (m_wndInfo.IsWindowVisible() && (point != m_ptLastMouse || !m_bInfoWindow))
    m_wndInfo.ShowWindow(SW_HIDE);
  // Hover tracking is requested again on every move, so OnMouseHover can raise the callout once
  // the mouse rests.
  if (m_bInfoWindow) TrackMouseEvent(TME_HOVER | TME_LEAVE, HOVER_DEFAULT);
  CView::OnMouseMove(flags, point);
}

// ---- hover callout ----

std::string CPlenvarView::HoverText(CPoint point) {
  const CPlenvarDoc* doc = GetDocument();
  const ViewWindow vw = VisibleWindow();
  const double x = vw.WorldX(point.x), y = vw.WorldY(point.y);
  // The match tolerance is the dot size plus one pixel, in world units. Example: dot size 3, visW
  // 0.01 and W 401 give 4 * 0.01 / 401, about 0.0001.
  const double tx = vw.W > 0 ? (doc->m_nDotSize + 1) * vw.visW / vw.W : 0;
  const double ty = vw.H > 0 ? (doc->m_nDotSize + 1) * vw.visH / vw.H : 0;
  // The across tolerance is held against the difference in y and the down
  // one against x; stored surveys' callouts were made that way.
  auto near = [&](const CData& d) { return std::fabs(d.m_dLat - y) < tx && std::fabs(d.m_dLon - x) < ty; };

  int trackIndex = -1;
  // The track is searched only while some path display is on, and the first near sample wins.
  if (doc->m_bShowPath || doc->m_bColorPath || doc->m_bColorPathAveraged || doc->m_bColorPathNpt ||
      doc->m_bColorPathDbRange || doc->m_bColorPathReliability) {
    for (size_t i = 0; i < doc->m_Track.size(); ++i)
      if (near(doc->m_Track[i])) {
        trackIndex = static_cast<int>(i);
        break;
      }
  }
  CData found;
  const CData* reading = nullptr;
  const CAPInfo* readingAp = nullptr;
  const bool raw = doc->m_bColorPath != 0;
  if (raw || doc->m_bColorPathAveraged || doc->m_bColorPathNpt || doc->m_bColorPathDbRange ||
      doc->m_bColorPathReliability) {
    // Each selected channel is searched, in raw samples for the raw colour path and in local means
    // otherwise. The break leaves only the inner loop, so the last selected channel with a near
    // point wins. The reading points at the local copy.
    for (const CAPInfo& ap : doc->m_ApList) {
      if (!ap.m_bSelected) continue;
      for (const CData& d : raw ? ap.m_Data : ap.m_LocalMeans)
        if (near(d)) {
          found = d;
          reading = &found;
          readingAp = &ap;
          break;
        }
    }
  }

  const double unit = doc->m_dUnitFactor;
  double X = x, Y = y;
  // Unprojected positions become distances from the view's bottom-left corner, measured along the
  // bottom row and up the left edge.
  if (!doc->m_bProjected) {
    X = CPlenvarDoc::GreatCircleDistance(vw.yBottom, vw.xLeft, vw.yBottom, x);
    Y = CPlenvarDoc::GreatCircleDistance(vw.yBottom, vw.xLeft, y, vw.xLeft);
  }
  std::string text = FormatText(!platform::IsFeetUnit(unit) ? "X(m) = %3.3f, Y(m) = %3.3f \n" : "X(Ft) = %3.3f, Y(Ft) = %3.3f \n",
                            X / unit, Y / unit);
  double lon = x, lat = y;
  // Without a usable transform, the world coordinates themselves are shown as lon and lat.
  if (doc->m_bProjected && CanTransform()) doc->MapTransform(x, y, lon, lat, false);
  text += FormatText("Lon = %3.5f, Lat = %3.5f \n", lon, lat);
  if (trackIndex >= 0 && static_cast<size_t>(trackIndex) < doc->m_Altitude.size() &&
      static_cast<size_t>(trackIndex) < doc->m_Velocity.size()) {
    // Altitude is divided by the unit factor and by 100, and velocity by 100. The ×3.6 and
    // ×3600/1609.344 conversions treat that velocity as metres per second. Example: 1000 gives 10,
    // shown as 36.0 KPH.
    const double altitude = doc->m_Altitude[trackIndex] / unit / 100;
    const double speed = doc->m_Velocity[trackIndex] / 100.0;
    if (!platform::IsFeetUnit(unit)) text += FormatText("Altitude = %5.0f m, Velocity = %5.1f KPH\n", altitude, speed * 3.6);
    else text += FormatText("Altitude = %5.0f Ft, Velocity = %5.1f MPH\n", altitude, speed * 3600 / 1609.344);
  }
  // Raw samples carry no statistics line; only local means print N and the chosen statistic.
  if (reading != nullptr && !raw) {
    if (doc->m_bColorPathReliability)
      text += FormatText("N = %d, Reliability = %2.0f%%, Variance = %2.1f dB\n", reading->m_nCount,
                     reading->m_dStat * 100, doc->m_dReliabilityWindow);
    else if (doc->m_bColorPathDbRange)
      text += FormatText("N = %d, Variance = %2.1f, Reliability = %2.0f%%\n", reading->m_nCount, reading->m_dStat,
                     doc->m_dVariationReliability * 100);
    else text += FormatText("N = %d\n", reading->m_nCount);
  }
  text += doc->m_bProjected ? "\n  RSSI     CH       FREQ(MHz)     NAME\n"
                            : "\n  RSSI     CH        FREQ(MHz)     NAME\n";
  int count = 0;
  // A matched reading lists just its own channel; otherwise every selected channel is tested
  // against the point.
  if (reading != nullptr) {
    text += FormatText("\n %2.0f dBm  %2d      %5.4f   %s\n", reading->m_dValue, readingAp->m_nChannel,
                   readingAp->m_dFreq, readingAp->m_strName.c_str());
    count = 1;
  } else {
    for (const CAPInfo& ap : doc->m_ApList) {
      if (!ap.m_bSelected) continue;
      auto inSquare = [&](double wx, double wy) {
        const CPoint p = vw.Pixel(wx, wy);
        return point.x >= p.x - 6 && point.x <= p.x + 6 && point.y >= p.y - 6 && point.y <= p.y + 6;
      };
      // A channel with at most 20 local means lists each mean within 6 pixels of the mouse, so one
      // channel can be counted more than once.
      if (ap.m_LocalMeans.size() <= 20) {
        for (const CData& m : ap.m_LocalMeans) {
          if (!inSquare(m.m_dLon, m.m_dLat)) continue;
          if (ap.m_bBsInput)
            text += FormatText("\n   (BS)     %2d   %5.4f   %s\n", ap.m_nChannel, ap.m_dFreq, ap.m_strName.c_str());
          else
            text += FormatText("\n %3.0f dBm %2d   %5.4f MHz, %s\n", m.m_dValue, ap.m_nChannel, ap.m_dFreq,
                           ap.m_strName.c_str());
          ++count;
        }
        continue;
      }
      // The station itself counts when it was given as input, or when the channel has at least 81
      // means and a slope below -10. Its marker within 6 pixels is then listed instead of its
      // grid.
      const bool stationCounts = ap.m_bBsInput || (ap.m_LocalMeans.size() >= 81 && ap.m_dSlope < -10.0);
      if (stationCounts && inSquare(ap.m_geoBs.m_dLon, ap.m_geoBs.m_dLat)) {
        text += FormatText("\n   (BS)     %2d   %5.4f  %s\n", ap.m_nChannel, ap.m_dFreq, ap.m_strName.c_str());
        ++count;
        continue;
      }
      const double X0 = ap.m_geoOrigin.m_dLon, Y0 = ap.m_geoOrigin.m_dLat;
      const double Wb = ap.m_geoSize.m_dLon, Hb = ap.m_geoSize.m_dLat;
      // Otherwise the point must lie inside the channel's box. It is then mapped to a grid node as
      // in PositionText, with nx columns and ny rows and index c * ny + r.
      if (x < X0 || x > X0 + Wb || y < Y0 || y > Y0 + Hb) continue;
      const int L = vw.PixelX(X0);
      const int R = L + (vw.HasWidth() ? TruncateToPixel((vw.W - 1) * Wb / vw.visW) : 0);
      const int B = vw.PixelY(Y0);
      const int T = B - (vw.HasHeight() ? TruncateToPixel((vw.H - 1) * Hb / vw.visH) : 0);
      const int nx = ap.m_nGridRows, ny = ap.m_nGridCols;
      // A box one pixel across reads its first node instead of dividing by
      // zero.
      const int c = R > L ? RoundToPixel(double(nx - 1) * (point.x - L) / (R - L)) : 0;
      const int r = B > T ? RoundToPixel(double(ny - 1) * (B - point.y) / (B - T)) : 0;
      if (c < 0 || r < 0 || c >= nx || r >= ny) continue;
      const size_t index = static_cast<size_t>(c) * ny + r;
      if (index >= ap.m_Grid.size()) continue;
      const int level = static_cast<int>(ap.m_Grid[index]);
      // Levels below -119 dBm count as no coverage and are not listed.
      if (level >= -119) {
        text += FormatText("\n %d dBm %2d   %5.4f   %s\n", level, ap.m_nChannel, ap.m_dFreq, ap.m_strName.c_str());
        ++count;
      }
    }
  }
  if (count == 0) text += "\n No selected channel covers this point\n";
  else if (count == 1) text += "\n 1 selected channel covers this point \n";
  else text += FormatText("\n %d selected channels cover this point \n", count);
  return text;
}

void CPlenvarView::OnMouseHover(UINT flags, CPoint point) {
  const CPlenvarDoc* doc = GetDocument();
  // The callout shows only for processed data with the info window on. m_ptLastMouse is updated in
  // every case, so the next move elsewhere hides the callout.
  if (doc != nullptr && doc->m_bProcessed && m_bInfoWindow) {
    m_strInfoText = HoverText(point);
    const CSize size = m_wndInfo.SetText(m_strInfoText);
    const int cx = size.cx, cy = size.cy;
    const CRect client = GetClientRect();
    const int W = client.Width(), H = client.Height();
    const int px = point.x, py = point.y;
    // The left side is used only when the callout overflows on the right and fits on the left;
    // above is used only when it overflows below and fits above. Example: W=800, px=700, cx=200,
    // py=100, cy=150, H=600 give LeftBelow at (499,101).
    const bool leftOk = px + cx > W && px - cx > 0;
    const bool rightOk = px + cx <= W;
    const bool belowOk = py + cy <= H;
    const bool aboveOk = py + cy > H && cy < py;
    enum { LeftBelow, RightBelow, LeftAbove, RightAbove } where;
    if (leftOk && belowOk) where = LeftBelow;
    else if (rightOk && belowOk) where = RightBelow;
    else if (leftOk && aboveOk) where = LeftAbove;
    else if (rightOk && aboveOk) where = RightAbove;
    else if (leftOk) where = LeftBelow;
    else if (aboveOk) where = RightAbove;
    else where = RightBelow;
    CPoint at;
    switch (where) {
      case LeftBelow:
        m_wndInfo.SetCorner(1, 0);
        at = CPoint(px - cx - 1, py + 1);
        break;
      case RightBelow:
        m_wndInfo.SetCorner(0, 0);
        at = CPoint(px + 1, py + 1);
        break;
      case LeftAbove:
        m_wndInfo.SetCorner(1, 1);
        at = CPoint(px - cx - 1, py - cy - 1);
        break;
      case RightAbove:
        m_wndInfo.SetCorner(0, 1);
        at = CPoint(px + 1, py - cy - 1);
        break;
    }
    m_wndInfo.MoveWindow(at.x, at.y, cx, cy, TRUE);
    m_wndInfo.ShowWindow(SW_SHOW);
  }
  m_ptLastMouse = point;
  CView::OnMouseHover(flags, point);
}
