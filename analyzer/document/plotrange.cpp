// The plot area (what the analysis grids cover) and the world rectangle
// (what the map view shows at full zoom).

#include <algorithm>

#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"

void CPlenvarDoc::FitPlotRange(int width, int height) {
  if (!m_bProcessed && !m_bDataLoaded) return;

  CPanesLink* view = m_bTableView ? nullptr : m_pPanes;
  const bool mapShown = view && view->IsMapShown();

  // Box as (Y0, X0) .. (Y1, X1).
  double y0 = 0, x0 = 0, y1 = 0, x1 = 0;
  bool anySelected = false;
  for (const CAPInfo& ap : m_ApList) {
    if (!ap.m_bSelected) continue;
    const double ay0 = ap.m_geoOrigin.m_dLat;
    const double ax0 = ap.m_geoOrigin.m_dLon;
    const double ay1 = ay0 + ap.m_geoSize.m_dLat;
    const double ax1 = ax0 + ap.m_geoSize.m_dLon;
    if (!anySelected) {
      y0 = ay0, x0 = ax0, y1 = ay1, x1 = ax1;
      anySelected = true;
    } else {
      y0 = std::min(y0, ay0), x0 = std::min(x0, ax0);
      y1 = std::max(y1, ay1), x1 = std::max(x1, ax1);
    }
  }

  if (anySelected) {
    double extY = y1 - y0;
    double extX = x1 - x0;
    m_DataExtent = CDataGeo(extY, extX);
    // A box without width or height (local means on one line) still needs
    // a world rectangle the view can show; the plot area keeps its true
    // size.
    if (!(extY > 0)) {
      if (m_bProjected) {
        extY = m_MapExtent.m_dLat / 10;
      } else {
        y0 -= m_WorldExtent.m_dLat / 20;
        extY = m_WorldExtent.m_dLat / 10;
      }
    }
    if (!(extX > 0)) {
      if (m_bProjected) {
        extX = m_MapExtent.m_dLon / 10;
      } else {
        x0 -= m_WorldExtent.m_dLon / 20;
        extX = m_WorldExtent.m_dLon / 10;
      }
    }
    m_DataOrigin = CDataGeo(y0, x0);
    y1 = y0 + extY;
    x1 = x0 + extX;
  } else {
    if (m_Track.empty()) return;
    y0 = y1 = m_Track.front().m_dLat;
    x0 = x1 = m_Track.front().m_dLon;
    for (const CData& s : m_Track) {
      y0 = std::min(y0, s.m_dLat), y1 = std::max(y1, s.m_dLat);
      x0 = std::min(x0, s.m_dLon), x1 = std::max(x1, s.m_dLon);
    }
    m_DataOrigin = CDataGeo(y0, x0);
    m_DataExtent = CDataGeo(y1 - y0, x1 - x0);
    if (m_bProjected && mapShown) {
      y0 = std::min(y0, 0.0), x0 = std::min(x0, 0.0);
      y1 = std::max(y1, m_MapExtent.m_dLat), x1 = std::max(x1, m_MapExtent.m_dLon);
    }
  }

  double worldY = y0, worldX = x0;
  double worldH = y1 - y0, worldW = x1 - x0;
  if (mapShown) {
    worldY -= worldH / 10;
    worldX -= worldW / 10;
    worldH *= 1.2;
    worldW *= 1.2;
  }
  if (m_bProjected && mapShown) {
    double w = width, h = height;
    if (width < 1 || height < 1) {
      const CSize client = view->ViewClientSize();
      w = client.cx, h = client.cy;
    }
    // Without a picture or a world of some size there is no aspect to fit.
    if (w >= 1 && h >= 1 && worldW > 0 && worldH > 0) {
      const double sx = worldW / w;
      const double sy = worldH / h;
      if (sy < sx) {
        worldY -= ((sx / sy - 1) * worldH) / 2;
        worldH = sx * h;
      } else {
        worldX -= ((sy / sx - 1) * worldW) / 2;
        worldW = sy * w;
      }
    }
  }
  m_WorldOrigin = CDataGeo(worldY, worldX);
  m_WorldExtent = CDataGeo(worldH, worldW);

  if (!anySelected && view) view->ResetViewport(true);
}
