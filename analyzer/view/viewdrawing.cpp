// The map view's repaint: the layers composed off-screen and on the view,
// the legend, and the snapshot left with the document.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <thread>
#include <type_traits>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "platform/dc.h"
#include "platform/parallel.h"
#include "platform/thread.h"

namespace {

constexpr BYTE kChannelAlpha = 200;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kContourLowColor = RGB(128, 200, 0);
constexpr COLORREF kContourHighColor = RGB(128, 80, 0);

BLENDFUNCTION Blend(BYTE alpha) {
  BLENDFUNCTION blend;
  blend.SourceConstantAlpha = alpha;
  return blend;
}

// Selects a pen and a brush for one step and puts the previous ones back.
class PenAndBrush {
 public:
  PenAndBrush(CDC* dc, int width, COLORREF penColour, COLORREF brushColour)
      : m_dc(dc), m_pen(PS_SOLID, width, penColour), m_brush(brushColour) {
    m_oldPen = dc->SelectObject(&m_pen);
    m_oldBrush = dc->SelectObject(&m_brush);
  }
  ~PenAndBrush() {
    m_dc->SelectObject(m_oldPen);
    m_dc->SelectObject(m_oldBrush);
  }
  PenAndBrush(const PenAndBrush&) = delete;
  PenAndBrush& operator=(const PenAndBrush&) = delete;

 private:
  CDC* m_dc;
  CPen m_pen;
  CBrush m_brush;
  CPen* m_oldPen = nullptr;
  CBrush* m_oldBrush = nullptr;
};

void Circle(CDC* dc, CPoint p, int size) {
  dc->Ellipse(p.x - size, p.y - size, p.x + size, p.y + size);
}

COLORREF RunColour(const CData_Pos& run) {
  return RGB(run.m_nRed & 0xFF, run.m_nGreen & 0xFF, run.m_nBlue & 0xFF);
}

// Areas a thread maps at least; longer lists are shared out to a few.
constexpr size_t kAreasPerWorker = 1 << 12;
constexpr unsigned kMaxAreaWorkers = 4;

// Polygons of colour runs, corners on the client, as the device context
// takes them; the corners and counts go into lists kept from one repaint to
// the next.
class AreaRuns {
 public:
  AreaRuns(const ViewWindow& vw, const std::vector<CData_Area>& areas, std::vector<CPoint>& corners,
           std::vector<int>& counts)
      : m_vw(vw), m_areas(areas), m_corners(corners), m_counts(counts) {}
  // Areas [begin, end) in colour.
  void Add(size_t begin, size_t end, COLORREF colour) {
    m_spans.push_back({begin, end});
    m_runs.push_back({static_cast<int>(end - begin), colour});
  }
  void Draw(CDC* dc) {
    Map();
    if (m_runs.empty() || m_counts.empty()) return;
    dc->PolygonRuns(m_corners.data(), m_counts.data(), m_runs.data(), static_cast<int>(m_runs.size()));
  }

 private:
  // The corners of the areas of all runs, in order. Where each area's
  // corners go is counted first, so that the pieces of the list can be
  // mapped on a few threads.
  void Map() {
    m_counts.clear();
    for (const auto& [begin, end] : m_spans)
      for (size_t k = begin; k < end; ++k) m_counts.push_back(std::clamp(m_areas[k].m_nPoints, 0, 4));
    const size_t areas = m_counts.size();
    const unsigned workers = platform::ThreadsFor(areas, kAreasPerWorker, kMaxAreaWorkers);
    // Each piece's first area and first corner.
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t corners = 0;
    for (size_t k = 0, piece = 0; k <= areas; ++k) {
      if (piece < workers && k == areas * piece / workers) pieces.push_back({k, corners}), ++piece;
      if (k < areas) corners += static_cast<size_t>(m_counts[k]);
    }
    pieces.push_back({areas, corners});
    m_corners.resize(corners);
    const auto map = [this](size_t from, size_t to, size_t corner) {
      const ViewWindow vw = m_vw;  // a local copy stays in registers
      size_t flat = 0;  // position in the runs' order of each span's first area
      for (const auto& [begin, end] : m_spans) {
        const size_t count = end - begin;
        for (size_t i = std::max(from, flat); i < std::min(to, flat + count); ++i) {
          const CData_Area& area = m_areas[begin + (i - flat)];
          for (int c = 0; c < m_counts[i]; ++c) m_corners[corner++] = vw.Pixel(area.m_dX[c], area.m_dY[c]);
        }
        flat += count;
        if (flat >= to) break;
      }
    };
    platform::RunPieces(workers, [&](unsigned p) { map(pieces[p].first, pieces[p + 1].first, pieces[p].second); });
  }

  const ViewWindow& m_vw;
  const std::vector<CData_Area>& m_areas;
  std::vector<std::pair<size_t, size_t>> m_spans;
  std::vector<CPoint>& m_corners;
  std::vector<int>& m_counts;
  std::vector<CDC::PolygonRun> m_runs;
};

void DrawAreas(CDC* dc, const ViewWindow& vw, const std::vector<CData_Area>& areas, COLORREF colour,
               std::vector<CPoint>& corners, std::vector<int>& counts) {
  CDC::Batch batch(dc);
  AreaRuns runs(vw, areas, corners, counts);
  runs.Add(0, areas.size(), colour);
  runs.Draw(dc);
}

// Walks colour runs: each run draws the next m_nCount items in its colour.
template <typename Item, typename DrawItem>
void WalkRuns(const std::vector<CData_Pos>& runs, const std::vector<Item>& items, DrawItem draw) {
  size_t next = 0;
  for (const CData_Pos& run : runs) {
    if (next >= items.size()) break;
    const size_t count = static_cast<size_t>(std::max(0, run.m_nCount));
    const size_t end = std::min(items.size(), next + count);
    draw(run, next, end);
    next = end;
  }
}

// A coverage picture as a source of block transfers.
QImage AsSource(const QImage* picture) {
  if (!picture || picture->isNull()) return {};
  if (picture->format() == QImage::Format_RGB32 || picture->format() == QImage::Format_ARGB32)
    return *picture;
  return picture->convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// ---- map ----

bool CPlenvarView::MapPart(const ViewWindow& vw, CRect& dest, double& fx0, double& fx1, double& fyB,
                           double& fyT) const {
  const CPlenvarDoc* doc = GetDocument();
  const double x0 = doc->m_MapOrigin.m_dLon;
  const double y0 = doc->m_MapOrigin.m_dLat;
  const int pxL = vw.PixelX(x0);
  const int pxR = vw.PixelX(x0 + doc->m_MapExtent.m_dLon);
  const int pyB = vw.PixelY(y0);
  const int pyT = vw.PixelY(y0 + doc->m_MapExtent.m_dLat);
  // A map less than a pixel wide or high has no part to show.
  if (pxR <= pxL || pyB <= pyT) return false;
  const double width = pxR - pxL;
  const double height = pyB - pyT;
  const int W = vw.W;
  const int H = vw.H;
  if (pxL > 0) {
    dest.left = pxL;
    fx0 = 0;
  } else {
    dest.left = 0;
    fx0 = -pxL / width;
  }
  if (pxR > W) {
    dest.right = W;
    fx1 = (W - pxL) / width;
  } else {
    dest.right = pxR;
    fx1 = 1;
  }
  if (pyB > H) {
    dest.bottom = H;
    fyB = (pyB - H) / height;
  } else {
    dest.bottom = pyB;
    fyB = 0;
  }
  if (pyT > 0) {
    dest.top = pyT;
    fyT = 1;
  } else {
    dest.top = 0;
    fyT = pyB / height;
  }
  return !dest.IsRectEmpty();
}

// ---- layers ----

void CPlenvarView::DrawClusteringPhase(CDC* dc, const ViewWindow& vw) {
  CPlenvarDoc* doc = GetDocument();
  CDC::Batch batch(dc);
  for (const CAPInfo& ap : doc->m_ApList) {
    if (!ap.m_bSelected) continue;
    CPen pen(PS_SOLID, 1, ap.m_crColor);
    CPen* oldPen = dc->SelectObject(&pen);
    for (const CData& sample : ap.m_Data) Circle(dc, vw.Pixel(sample.m_dLon, sample.m_dLat), 2);
    dc->SelectObject(oldPen);
    if (ap.m_bBsInput) {
      const CPoint p = vw.Pixel(ap.m_geoBs.m_dLon, ap.m_geoBs.m_dLat);
      dc->DrawIcon(p.x - 16, p.y - 16, StationIcon(ap.m_nBsBitmap));
    }
  }
  if (doc->m_bPathWithoutGps) {
    CPen pen(PS_SOLID, doc->m_nDotSize + 1, RGB(0, 0, 0));
    CPen* oldPen = dc->SelectObject(&pen);
    for (size_t i = 0; i < doc->m_Track.size() && i < doc->m_TrackGpsFix.size(); ++i) {
      const CPoint p = vw.Pixel(doc->m_Track[i].m_dLon, doc->m_Track[i].m_dLat);
      if (doc->m_TrackGpsFix[i] == 1) Circle(dc, p, doc->m_nDotSize + 2);
      else if (doc->m_TrackGpsFix[i] == 0) Circle(dc, p, doc->m_nDotSize + 3);
    }
    dc->SelectObject(oldPen);
  }
}

void CPlenvarView::ResetSecondary(CDC* secondary, const ViewWindow& vw, const QImage* background) {
  if (background) {
    QImage source = *background;
    CDC from(&source);
    secondary->BitBlt(0, 0, vw.W, vw.H, &from, 0, 0, SRCCOPY);
  } else {
    secondary->FillSolidRect(0, 0, vw.W, vw.H, kWhite);
  }
}

void CPlenvarView::DrawCoverage(CDC* primary, CDC* secondary, const ViewWindow& vw, BYTE alpha) {
  CPlenvarDoc* doc = GetDocument();
  const int W = vw.W;
  const int H = vw.H;
  if (doc->m_bCoverageValid) {
    const QImage* picture = nullptr;
    switch (doc->m_nGraphType) {
      case 1: picture = doc->m_bCoverageOverlay ? doc->m_pPowerMixBitmap : doc->m_pPowerBitmap; break;
      case 2: picture = doc->m_bCoverageOverlay ? doc->m_pSnrMixBitmap : doc->m_pSnrBitmap; break;
      case 3: picture = doc->m_pOverlayBitmap; break;
      default: break;
    }
    QImage source = AsSource(picture);
    if (source.isNull()) return;
    CDC third(&source);
    const double x0 = doc->m_DataOrigin.m_dLon;
    const double y0 = doc->m_DataOrigin.m_dLat;
    const int pxL = vw.PixelX(x0);
    const int pxR = vw.PixelX(x0 + doc->m_DataExtent.m_dLon);
    const int pyB = vw.PixelY(y0);
    const int pyT = vw.PixelY(y0 + doc->m_DataExtent.m_dLat);
    primary->StretchBlt(pxL, pyT, pxR - pxL, pyB - pyT, &third, 0, 0, source.width(), source.height(),
                        SRCCOPY);
    return;
  }

  // Per-channel pictures, each blended over what lies beneath. The
  // secondary buffer already holds the map (or white).
  for (const CAPInfo& ap : doc->m_ApList) {
    if (!ap.m_bSelected) continue;
    if (ap.m_LocalMeans.size() > 20) {
      QImage source = AsSource(ap.m_pGridBitmap);
      if (source.isNull()) continue;
      const int pxL = vw.PixelX(ap.m_geoOrigin.m_dLon);
      const int pxR = vw.PixelX(ap.m_geoOrigin.m_dLon + ap.m_geoSize.m_dLon);
      const int pyB = vw.PixelY(ap.m_geoOrigin.m_dLat);
      const int pyT = vw.PixelY(ap.m_geoOrigin.m_dLat + ap.m_geoSize.m_dLat);
      CDC third(&source);
      secondary->StretchBlt(pxL, pyT, pxR - pxL, pyB - pyT, &third, 0, 0, source.width(),
                            source.height(), SRCCOPY);
      int x = pxL, y = pyT, w = pxR - pxL, h = pyB - pyT;
      if (pxL < 0) {
        x = 0;
        w = pxR;
      }
      if (x + w >= W) w = W - x;
      if (pyT < 0) {
        y = 0;
        h = pyB;
      }
      if (y + h >= H) h = H - y;
      primary->AlphaBlend(x, y, w, h, secondary, x, y, w, h, Blend(alpha));
    } else {
      const int dot = doc->m_nDotSize;
      {
        PenAndBrush tools(secondary, dot, ap.m_crColor, ap.m_crColor);
        for (const CData& mean : ap.m_LocalMeans)
          Circle(secondary, vw.Pixel(mean.m_dLon, mean.m_dLat), dot + 4);
      }
      int bx = vw.PixelX(ap.m_geoOrigin.m_dLon);
      int bw = TruncateToPixel(vw.HasWidth() ? (W - 1) * ap.m_geoSize.m_dLon / vw.visW : 0.0);
      int by = vw.PixelY(ap.m_geoOrigin.m_dLat + ap.m_geoSize.m_dLat);
      int bh = TruncateToPixel(vw.HasHeight() ? (H - 1) * ap.m_geoSize.m_dLat / vw.visH : 0.0);
      if (bx < 5) bx = 5;
      if (bx + bw + 10 >= W) bw = W - bx - 10;
      if (by < 5) by = 5;
      if (by + bh + 10 >= H) bh = H - 10 - by;
      primary->AlphaBlend(bx - 5, by - 5, bw + 10, bh + 10, secondary, bx - 5, by - 5, bw + 10,
                          bh + 10, Blend(alpha));
    }
  }
}

void CPlenvarView::DrawCellCircles(CDC* primary, CDC* secondary, const ViewWindow& vw,
                                   const QImage* background) {
  CPlenvarDoc* doc = GetDocument();
  const int W = vw.W;
  const int H = vw.H;
  double mX = vw.visW;
  double mY = vw.visH;
  if (!doc->m_bProjected) {
    mY = CPlenvarDoc::GreatCircleDistance(vw.yBottom, vw.xLeft, vw.yBottom + vw.visH, vw.xLeft);
    mX = CPlenvarDoc::GreatCircleDistance(vw.yBottom, vw.xLeft, vw.yBottom, vw.xLeft + vw.visW);
  }
  ResetSecondary(secondary, vw, background);
  for (const CAPInfo& ap : doc->m_ApList) {
    if (!ap.m_bSelected || ap.m_LocalMeans.size() < 80 || !(ap.m_dSlope < -10.0)) continue;
    const CPoint b = vw.Pixel(ap.m_geoBs.m_dLon, ap.m_geoBs.m_dLat);
    // A view without extent shows no circle rather than dividing by zero.
    const int rx = mX > 0 ? TruncateToPixel(W * ap.m_fRadius / mX) : 0;
    const int ry = mY > 0 ? TruncateToPixel(H * ap.m_fRadius / mY) : 0;
    {
      PenAndBrush tools(secondary, 1, ap.m_crColor, ap.m_crColor);
      secondary->Ellipse(b.x - rx, b.y - ry, b.x + rx, b.y + ry);
    }
    int x = b.x - rx, w = 2 * rx;
    if (b.x - rx < 0) {
      x = 0;
      w = b.x + rx;
    }
    if (b.x + rx > W) w = W - x;
    int y = b.y - ry, h = 2 * ry;
    if (b.y - ry < 0) {
      y = 0;
      h = b.y + ry;
    }
    if (b.y + ry > H) h = H - y;
    if (doc->m_bProjected)
      primary->AlphaBlend(x, y, w, h, secondary, x, y, w, h, Blend(kChannelAlpha));
    else
      primary->AlphaBlend(0, 0, W, H, secondary, 0, 0, W, H, Blend(kChannelAlpha));
  }
}

void CPlenvarView::DrawContours(CDC* primary, const ViewWindow& vw) {
  CPlenvarDoc* doc = GetDocument();
  if (!doc->m_bCoverageValid) return;
  // Drawn straight from the metric's results; the repaint empties the
  // work arrays (EmptyWorkArrays).
  if (doc->m_bShowContour) {
    const std::vector<CData_Area>* low = nullptr;
    const std::vector<CData_Area>* high = nullptr;
    switch (doc->m_nGraphType) {
      case 1: low = &doc->m_PowerContourLow, high = &doc->m_PowerContourHigh; break;
      case 2: low = &doc->m_SnrContourLow, high = &doc->m_SnrContourHigh; break;
      case 3: low = &doc->m_OverlayContourLow, high = &doc->m_OverlayContourHigh; break;
      default: break;
    }
    if (low) DrawAreas(primary, vw, *low, kContourLowColor, m_buffers.corners, m_buffers.counts);
    if (high) DrawAreas(primary, vw, *high, kContourHighColor, m_buffers.corners, m_buffers.counts);
  }
  if (doc->m_bShowBands) {
    const std::vector<CData_Area>* bands = nullptr;
    const std::vector<CData_Pos>* runs = nullptr;
    switch (doc->m_nGraphType) {
      case 1: bands = &doc->m_PowerBands, runs = &doc->m_PowerBandIndex; break;
      case 2: bands = &doc->m_SnrBands, runs = &doc->m_SnrBandIndex; break;
      case 3: bands = &doc->m_OverlayBands, runs = &doc->m_OverlayBandIndex; break;
      default: break;
    }
    if (bands) {
      CDC::Batch batch(primary);
      AreaRuns areas(vw, *bands, m_buffers.corners, m_buffers.counts);
      WalkRuns(*runs, *bands,
               [&](const CData_Pos& run, size_t begin, size_t end) { areas.Add(begin, end, RunColour(run)); });
      areas.Draw(primary);
    }
  }
}

void CPlenvarView::DrawStationMarkers(CDC* dc, const ViewWindow& vw) {
  const CPlenvarDoc* doc = GetDocument();
  for (const CAPInfo& ap : doc->m_ApList) {
    if (!ap.m_bSelected) continue;
    const bool fitted = IsFittedChannel(ap);
    if (!ap.m_bBsInput && !fitted) continue;
    const CPoint p = vw.Pixel(ap.m_geoBs.m_dLon, ap.m_geoBs.m_dLat);
    dc->DrawIcon(p.x - 16, p.y - 16, StationIcon(ap.m_nBsBitmap));
  }
}

void CPlenvarView::DrawWalkPath(CDC* dc, const ViewWindow& vw, bool report) {
  const CPlenvarDoc* doc = GetDocument();
  const CDataList& track = doc->m_Track;
  std::vector<CPoint> pixels;
  pixels.reserve(track.size());
  for (const CData& sample : track) pixels.push_back(vw.Pixel(sample.m_dLon, sample.m_dLat));

  const int dot = doc->m_nDotSize;
  // Thousands of short lines and dots: one painter for all of them, and
  // each dot stamped from one picture of it.
  CDC::Batch batch(dc);
  CPen* original = dc->GetCurrentPen();
  std::deque<CPen> pens;  // each stays whole while it is selected
  size_t start = 0;
  for (size_t f = 0; f < doc->m_TrackCountPerFile.size(); ++f) {
    const COLORREF colour = f < doc->m_FileColors.size() ? doc->m_FileColors[f] : RGB(0, 0, 0);
    pens.emplace_back(PS_SOLID, dot, colour);
    dc->SelectObject(&pens.back());
    const size_t count = static_cast<size_t>(std::max(0, doc->m_TrackCountPerFile[f]));
    const size_t end = std::min(pixels.size(), start + count);
    for (size_t a = start; a + 1 < end; ++a) {
      if (!report && pixels[a] == pixels[a + 1]) continue;
      dc->MoveTo(pixels[a]);
      dc->LineTo(pixels[a + 1]);
      Circle(dc, pixels[a], dot + 1);
    }
    start = end;
  }
  if (!pens.empty() && !pixels.empty()) Circle(dc, pixels.back(), report ? 2 : dot + 1);

  if (doc->m_bPathWithoutGps && !report) {
    pens.emplace_back(PS_SOLID, dot + 1, RGB(0, 0, 0));
    dc->SelectObject(&pens.back());
    CPoint last(0, 0);
    for (size_t i = 0; i < pixels.size() && i < doc->m_TrackGpsFix.size(); ++i) {
      if (pixels[i] == last) continue;
      const int fix = doc->m_TrackGpsFix[i];
      if (fix == 1) Circle(dc, pixels[i], dot + 2);
      else if (fix == 0) Circle(dc, pixels[i], dot + 3);
      else continue;
      last = pixels[i];
    }
  }
  if (original) dc->SelectObject(original);
}

void CPlenvarView::DrawContourLines(CDC* dc, const ViewWindow& vw) {
  CPlenvarDoc* doc = GetDocument();
  const std::vector<CData_Contour>* lines = nullptr;
  const std::vector<CData_Pos>* runs = nullptr;
  switch (doc->m_nGraphType) {
    case 1: lines = &doc->m_PowerContourLines, runs = &doc->m_PowerContourLineIndex; break;
    case 2: lines = &doc->m_SnrContourLines, runs = &doc->m_SnrContourLineIndex; break;
    case 3: lines = &doc->m_OverlayContourLines, runs = &doc->m_OverlayContourLineIndex; break;
    default: break;
  }
  if (lines) {
    CDC::Batch batch(dc);
    WalkRuns(*runs, *lines, [&](const CData_Pos& run, size_t begin, size_t end) {
      CPen pen(PS_SOLID, 1, RunColour(run));
      CPen* oldPen = dc->SelectObject(&pen);
      for (size_t k = begin; k < end; ++k) {
        const CData_Contour& segment = (*lines)[k];
        dc->MoveTo(vw.Pixel(segment.m_dX[0], segment.m_dY[0]));
        dc->LineTo(vw.Pixel(segment.m_dX[1], segment.m_dY[1]));
      }
      dc->SelectObject(oldPen);
    });
  }
}

CPlenvarView::OverlayPlaces CPlenvarView::PlaceOverlays(int W, int H) {
  OverlayPlaces places;
  const CPlenvarDoc* doc = GetDocument();
  if (!doc || W <= 0 || H <= 0) return places;
  const CRect captions = AxisCaptionBox(H);
  const auto overlap = [](const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  if (doc->m_bShowLegend && !doc->m_ApList.empty()) {
    // A legend that reaches down to the captions' rows leaves them their
    // corner; a narrow one cuts its texts short rather than run off the
    // client's left edge.
    FillLegend();
    CSize size = m_wndLegend.CalcSize(W);
    if (size.cy > captions.top) size = m_wndLegend.CalcSize(W - captions.right);
    places.legend = CRect(W - size.cx, 0, W, std::min(static_cast<int>(size.cy), H));
  }
  if (m_bShowCompass && m_pCompassBitmap) {
    // Its own place near the top-left corner, else below the legend, else
    // the same two at the left edge, for a legend that reaches over it or
    // a view too narrow: the first that shows it whole. (The legend holds
    // the top-right corner, so no place further right or lower could.)
    const int m = kCompassY;
    const int s = kCompassSize;
    const int below = places.legend.bottom + m;
    for (const CPoint at : {CPoint(kCompassX, m), CPoint(kCompassX, below), CPoint(m, m), CPoint(m, below)}) {
      const CRect compass(at.x, at.y, at.x + s, at.y + s);
      if (compass.left < 0 || compass.top < 0 || compass.right > W || compass.bottom > H) continue;
      if (overlap(compass, places.legend) || overlap(compass, captions)) continue;
      places.compass = compass;
      break;
    }
  }
  return places;
}

std::vector<CRect> CPlenvarView::OverlaidAreas(int W, int H) { return ShownAreas(PlaceOverlays(W, H)); }

std::vector<CRect> CPlenvarView::ShownAreas(const OverlayPlaces& places) const {
  std::vector<CRect> areas;
  const CPlenvarDoc* doc = GetDocument();
  // Without channels the repaint lays neither over the layers.
  if (!doc || doc->m_ApList.empty()) return areas;
  for (const CRect& area : {places.legend, places.compass})
    if (!area.IsRectEmpty()) areas.push_back(area);
  return areas;
}

void CPlenvarView::ShowLegend(const CRect& place) {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc->m_bShowLegend || place.IsRectEmpty()) {
    m_wndLegend.ShowWindow(SW_HIDE);
    return;
  }
  // The legend window draws itself from what FillLegend gave it; the
  // titles it cuts short show whole in its tool-tip.
  m_wndLegend.MoveWindow(place.left, place.top, place.Width(), place.Height(), TRUE);
  m_wndLegend.setToolTip(QString::fromStdString(m_wndLegend.CutTitles(CSize(place.Width(), place.Height()))));
  m_wndLegend.ShowWindow(SW_SHOW);
  m_wndLegend.Invalidate(FALSE);
}

// ---- the repaint ----

namespace {

// The words of a picture key.
class KeyWriter {
 public:
  explicit KeyWriter(std::vector<uint64_t>& words) : m_words(words) {}

  template <typename T>
  void operator()(T value) {
    if constexpr (std::is_floating_point_v<T>)
      m_words.push_back(std::bit_cast<uint64_t>(static_cast<double>(value)));
    else if constexpr (std::is_pointer_v<T>)
      m_words.push_back(reinterpret_cast<uintptr_t>(value));
    else
      m_words.push_back(static_cast<uint64_t>(value));
  }
  void operator()(const CDataGeo& position) {
    (*this)(position.m_dLat);
    (*this)(position.m_dLon);
  }
  // A list taken whole: replacing or resizing it shows; what it holds is
  // the document revision's to vouch for.
  template <typename T>
  void Identity(const std::vector<T>& list) {
    (*this)(static_cast<const void*>(list.data()));
    (*this)(list.size());
  }
  void Identity(const CDataList& list) {
    (*this)(list.Identity());
    (*this)(list.size());
  }
  // A short list of settings, by value.
  template <typename T>
  void Contents(const std::vector<T>& list) {
    (*this)(list.size());
    for (const T& item : list) (*this)(item);
  }
  // A picture changes its cache key whenever its pixels change.
  void Picture(const QImage* picture) {
    (*this)(static_cast<const void*>(picture));
    (*this)(picture ? picture->cacheKey() : 0);
  }

 private:
  std::vector<uint64_t>& m_words;
};

// A repaint leaves the metric's work arrays empty, as drawing through them
// did, whether or not it draws the layers again.
void EmptyWorkArrays(CPlenvarDoc& doc) {
  if (doc.m_ApList.empty() || !doc.m_bCoverageValid) return;
  if (doc.m_bShowContour) {
    doc.m_WorkContourLow.clear();
    doc.m_WorkContourHigh.clear();
  }
  if (doc.m_bShowBands) {
    doc.m_WorkBands.clear();
    doc.m_WorkBandIndex.clear();
    doc.m_WorkContourLines.clear();
    doc.m_WorkContourLineIndex.clear();
  }
}

}  // namespace

std::vector<uint64_t> CPlenvarView::PictureKey(const ViewWindow& vw) const {
  const CPlenvarDoc& doc = *GetDocument();
  std::vector<uint64_t> words;
  words.reserve(160 + 16 * doc.m_ApList.size());
  KeyWriter add(words);
  add(m_nDocumentRevision.load());
  // The view.
  add(vw.xLeft), add(vw.yBottom), add(vw.visW), add(vw.visH), add(vw.W), add(vw.H);
  add(m_bShowMap);
  add(m_axisKeepOut.size());
  for (const CRect& area : m_axisKeepOut) add(area.left), add(area.top), add(area.right), add(area.bottom);
  // The map.
  add(doc.m_bMapLoaded), add(doc.m_MapOrigin), add(doc.m_MapExtent);
  add(static_cast<const void*>(doc.m_MapPicture.m_pPicture.get()));
  add(doc.m_MapPicture.m_nWidth), add(doc.m_MapPicture.m_nHeight);
  // Channels, track and path.
  add(doc.m_bDataLoaded), add(doc.m_bProcessed), add(doc.m_bPathWithoutGps), add(doc.m_nDotSize);
  add.Identity(doc.m_ApList);
  for (const CAPInfo& ap : doc.m_ApList) {
    add(ap.m_bSelected), add(ap.m_crColor), add(ap.m_bBsInput), add(ap.m_nBsBitmap);
    add(ap.m_geoBs), add(ap.m_geoOrigin), add(ap.m_geoSize), add(ap.m_dSlope), add(ap.m_fRadius);
    add.Picture(ap.m_pGridBitmap);
    add.Identity(ap.m_Data);
    add.Identity(ap.m_LocalMeans);
  }
  add.Identity(doc.m_Track), add.Identity(doc.m_TrackGpsFix);
  add.Contents(doc.m_TrackCountPerFile), add.Contents(doc.m_FileColors);
  // Coverage, cell circles, contours and bands.
  add(doc.m_bShowCoverage), add(doc.m_bCoverageValid), add(doc.m_nGraphType), add(doc.m_bCoverageOverlay);
  for (const QImage* picture : {doc.m_pPowerBitmap, doc.m_pPowerMixBitmap, doc.m_pSnrBitmap,
                                doc.m_pSnrMixBitmap, doc.m_pOverlayBitmap})
    add.Picture(picture);
  add(doc.m_DataOrigin), add(doc.m_DataExtent);
  add(doc.m_bShowCellRadius), add(doc.m_bProjected), add(doc.m_bShowContour), add(doc.m_bShowBands);
  add.Identity(doc.m_PowerContourLow), add.Identity(doc.m_PowerContourHigh);
  add.Identity(doc.m_PowerBands), add.Identity(doc.m_PowerBandIndex);
  add.Identity(doc.m_PowerContourLines), add.Identity(doc.m_PowerContourLineIndex);
  add.Identity(doc.m_SnrContourLow), add.Identity(doc.m_SnrContourHigh);
  add.Identity(doc.m_SnrBands), add.Identity(doc.m_SnrBandIndex);
  add.Identity(doc.m_SnrContourLines), add.Identity(doc.m_SnrContourLineIndex);
  add.Identity(doc.m_OverlayContourLow), add.Identity(doc.m_OverlayContourHigh);
  add.Identity(doc.m_OverlayBands), add.Identity(doc.m_OverlayBandIndex);
  add.Identity(doc.m_OverlayContourLines), add.Identity(doc.m_OverlayContourLineIndex);
  add(doc.m_nTransparency), add(doc.m_bShowBsMarkers), add(doc.m_bShowPath);
  // Axes, labels and grid.
  add(doc.m_nGridLines), add(doc.m_bLatLon), add(doc.m_WorldOrigin), add(doc.m_dUnitFactor);
  add(doc.m_bGridX), add(doc.m_bGridY), add(doc.m_dPixelScaleX), add(doc.m_dPixelScaleY);
  add(doc.m_nMapHeight);
  for (const double m : doc.m_dMapTransform) add(m);
  // Path colourings.
  add(doc.m_bColorPath), add(doc.m_bColorPathAveraged), add(doc.m_bColorPathNpt);
  add(doc.m_bColorPathReliability), add(doc.m_bColorPathDbRange);
  add(doc.m_dPowerMax), add(doc.m_dPowerMin), add(doc.m_dNptMax), add(doc.m_dNptMin);
  add(doc.m_dReliabilityMax), add(doc.m_dReliabilityMin), add(doc.m_dVariationMax), add(doc.m_dVariationMin);
  for (const COLORREF colour : doc.m_ColorScale) add(colour);
  return words;
}

void CPlenvarView::OnUpdate() {
  // Counted here and compared at the repaint, so an update from a worker
  // in the middle of a composition still leaves the next repaint to
  // compose again.
  ++m_nDocumentRevision;
  // A legend the document no longer shows (its survey has gone) goes at
  // once rather than at the repaint: whatever the change brings next, a
  // message box among it, does not stand beside the old levels.
  const CPlenvarDoc* doc = GetDocument();
  if (platform::IsGuiThread() && doc && (!doc->m_bShowLegend || doc->m_ApList.empty()))
    m_wndLegend.ShowWindow(SW_HIDE);
  Invalidate(TRUE);
}

bool CPlenvarView::AnyColouredPath() const {
  const CPlenvarDoc* doc = GetDocument();
  return doc->m_bColorPath || doc->m_bColorPathAveraged || doc->m_bColorPathNpt || doc->m_bColorPathReliability ||
         doc->m_bColorPathDbRange;
}

void CPlenvarView::DrawOverlays(CDC* dc, const ViewWindow& vw, bool channels, Overlays which) {
  CPlenvarDoc* doc = GetDocument();
  const int W = vw.W;
  const int H = vw.H;
  if (which != Overlays::ColouredPaths) {
    // 11. Walk path.
    if (doc->m_bProcessed && doc->m_bShowPath && !doc->m_Track.empty()) DrawWalkPath(dc, vw);
    // 12. Overlays up to the legend.
    if (channels) {
      if (doc->m_bShowBands && doc->m_bCoverageValid) DrawContourLines(dc, vw);
      DrawAxesAndGrid(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H, m_axisKeepOut);
    }
  }
  if (which != Overlays::PathLinesAndAxes && channels) {
    if (doc->m_bColorPath) DrawPowerPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H);
    if (doc->m_bColorPathAveraged) DrawAveragedPowerPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H);
    if (doc->m_bColorPathNpt) DrawPointCountPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H);
    if (doc->m_bColorPathReliability)
      DrawReliabilityPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H);
    if (doc->m_bColorPathDbRange) DrawVariationPath(dc, vw.visW, vw.visH, vw.xLeft, vw.yBottom, W, H);
  }
}

void CPlenvarView::ComposePicture(CDC* dc, const ViewWindow& vw) {
  CPlenvarDoc* doc = GetDocument();
  const int W = vw.W;
  const int H = vw.H;

  // 11 and 12, drawn apart: the walk path and the overlays up to the legend
  // go over everything composed before them, and every pixel they draw is
  // copied whole, none blended. So they are drawn into a clear layer of
  // their own on a second thread while the layers beneath are composed,
  // and laid over them afterwards: the same picture. The coloured paths,
  // which may hold a million samples, get a layer and a thread of their
  // own, laid over the first. (Drawn in place when batches are off, for the
  // tests to compare.)
  const bool channels = !doc->m_ApList.empty();
  const bool splitPaths = channels && AnyColouredPath();
  std::jthread overlays, colouredPaths;
  const auto drawLayer = [this, &vw, channels](QImage& layer, Overlays which) {
    return std::jthread([this, &layer, vw, channels, which] {
      layer.fill(Qt::transparent);
      CDC onLayer(&layer);
      DrawOverlays(&onLayer, vw, channels, which);
    });
  };
  if (CDC::Batch::Enabled() && dc->Surface()) {
    const auto sizedLayer = [W, H](QImage& layer) -> QImage& {
      if (layer.size() != QSize(W, H)) layer = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
      return layer;
    };
    overlays = drawLayer(sizedLayer(m_buffers.overlay), splitPaths ? Overlays::PathLinesAndAxes : Overlays::All);
    if (splitPaths) colouredPaths = drawLayer(sizedLayer(m_buffers.colouredPaths), Overlays::ColouredPaths);
  }

  // 2. Buffers.
  CDC primary, secondary;
  primary.CreateCompatibleDC(dc);
  secondary.CreateCompatibleDC(dc);
  const auto sized = [dc, W, H](CBitmap& bitmap) -> CBitmap& {
    if (!bitmap.GetSafeHandle() || bitmap.GetSize() != CSize(W, H)) {
      bitmap.DeleteObject();
      bitmap.CreateCompatibleBitmap(dc, W, H);
    }
    return bitmap;
  };
  CBitmap& primaryBitmap = sized(m_buffers.primary);
  CBitmap* oldPrimary = primary.SelectObject(&primaryBitmap);
  primary.PatBlt(0, 0, W, H, WHITENESS);
  // The secondary buffer serves the map's copy, per-channel pictures and
  // cell circles; without them it is not made.
  const bool mapShown = doc->m_bMapLoaded && m_bShowMap;
  const bool secondaryUsed =
      mapShown || (channels && doc->m_bProcessed &&
                   ((doc->m_bShowCoverage && !doc->m_bCoverageValid) ||
                    (doc->m_bShowCellRadius && doc->m_nGraphType == 1)));
  CBitmap* oldSecondary = nullptr;
  if (secondaryUsed) {
    oldSecondary = secondary.SelectObject(&sized(m_buffers.secondary));
    secondary.PatBlt(0, 0, W, H, WHITENESS);
  }
  // One painter per surface for the whole composition.
  CDC::Batch viewBatch(dc);
  CDC::Batch primaryBatch(&primary);
  CDC::Batch secondaryBatch(&secondary);

  // 3. Map: rendered once, then copied to the view and the secondary buffer.
  QImage background;  // white with the map: what the secondary buffer resets to
  if (mapShown) {
    CRect dest;
    double fx0 = 0, fx1 = 1, fyB = 0, fyT = 1;
    if (MapPart(vw, dest, fx0, fx1, fyB, fyT)) {
      doc->m_MapPicture.DrawPart(&primary, dest, fx0, fx1, fyB, fyT);
      dc->BitBlt(dest.left, dest.top, dest.Width(), dest.Height(), &primary, dest.left, dest.top,
                 SRCCOPY);
      secondary.BitBlt(dest.left, dest.top, dest.Width(), dest.Height(), &primary, dest.left,
                       dest.top, SRCCOPY);
    }
    background = m_buffers.secondary.Image().copy();
  }

  // 4. Clustering phase (the repaint has set the transparency to 0).
  if (doc->m_bDataLoaded) DrawClusteringPhase(dc, vw);

  // 5. Without channels only the walk path follows.
  if (channels) {
    if (doc->m_bProcessed && doc->m_bShowCoverage) DrawCoverage(&primary, &secondary, vw, kChannelAlpha);
    if (doc->m_bProcessed && doc->m_bShowCellRadius && doc->m_nGraphType == 1)
      DrawCellCircles(&primary, &secondary, vw, mapShown ? &background : nullptr);
    DrawContours(&primary, vw);
    // 9. The composed layers over the view with the document's transparency.
    const BYTE alpha = static_cast<BYTE>(doc->m_nTransparency & 0xFF);
    if (alpha != 0) dc->AlphaBlend(0, 0, W, H, &primary, 0, 0, W, H, Blend(alpha));
    if (doc->m_bProcessed && doc->m_bShowBsMarkers) DrawStationMarkers(dc, vw);
  }

  // 11 and 12.
  if (overlays.joinable()) {
    overlays.join();
    // Pixels left clear let the view show through.
    dc->CopyDrawnPixels(m_buffers.overlay);
    if (colouredPaths.joinable()) {
      colouredPaths.join();
      dc->CopyDrawnPixels(m_buffers.colouredPaths);
    }
  } else {
    DrawOverlays(dc, vw, channels);
  }

  // 13. Buffers released.
  primary.SelectObject(oldPrimary);
  if (oldSecondary) secondary.SelectObject(oldSecondary);
}

// Runs on the GUI thread, where the workers also hand over their finished
// lists, so no list is read here while it is rebuilt.
void CPlenvarView::OnDraw(CDC* dc) {
  CPlenvarDoc* doc = GetDocument();
  if (!dc || !doc) return;

  // 1. Preparation: the scroll bars first, since they take from the client.
  m_dViewWidth = m_dViewX1 - m_dViewX0;
  m_dViewHeight = m_dViewY1 - m_dViewY0;
  ShowScrollBars(m_dViewHeight < 1);
  const ViewWindow vw = VisibleWindow();
  const int W = vw.W;
  const int H = vw.H;
  // Nothing to compose on a client without area; the last snapshot stays.
  if (W <= 0 || H <= 0) return;

  // The document's updates are counted from the first composition on;
  // before it there is nothing kept for them to make stale. (The view's
  // own registration only invalidates it.)
  if (m_nRevisionUpdateId == 0) m_nRevisionUpdateId = doc->AddViewUpdate([this] { ++m_nDocumentRevision; });

  // While clustering the coverage stays invisible.
  if (doc->m_bDataLoaded) doc->m_nTransparency = 0;

  // Everything below the legend and the compass, composed again only when
  // something it is drawn from has changed; the axis labels keep out from
  // under the legend and the compass, so where those lie is part of it.
  m_overlays = PlaceOverlays(W, H);
  m_axisKeepOut = ShownAreas(m_overlays);
  std::vector<uint64_t> key = PictureKey(vw);
  if (key != m_pictureKey || m_picture.size() != QSize(W, H)) {
    m_pictureKey.clear();
    if (m_picture.size() != QSize(W, H)) m_picture = QImage(W, H, QImage::Format_RGB32);
    CDC picture(&m_picture);
    picture.PatBlt(0, 0, W, H, WHITENESS);
    ComposePicture(&picture, vw);
    m_pictureKey = std::move(key);
    ++m_nPictureCompositions;
  }
  EmptyWorkArrays(*doc);
  {
    CDC picture(&m_picture);
    dc->BitBlt(0, 0, W, H, &picture, 0, 0, SRCCOPY);
  }

  // 12.4 and 12.5: the legend window and the compass, on the view and in
  // the snapshot. The snapshot starts as the composed layers and gets the
  // legend drawn in: as a child window it is not part of the view's own
  // picture. The document's last snapshot is written over when it has the
  // size, so that a repaint does not fault in a fresh picture's memory.
  std::unique_ptr<QImage> fresh;
  QImage* snapshot = doc->m_pGraphBitmap;
  if (!snapshot || snapshot->size() != m_picture.size() || snapshot->format() != m_picture.format()) {
    fresh = std::make_unique<QImage>(m_picture.size(), m_picture.format());
    snapshot = fresh.get();
  }
  {
    CDC picture(&m_picture);
    CDC snap(snapshot);
    snap.BitBlt(0, 0, W, H, &picture, 0, 0, SRCCOPY);
  }
  if (doc->m_ApList.empty()) {
    // Nothing is computed (a load that read no channel): a legend would
    // still tell of the survey that went.
    m_wndLegend.ShowWindow(SW_HIDE);
  } else {
    ShowLegend(m_overlays.legend);
    if (m_bShowCompass && m_pCompassBitmap && !m_overlays.compass.IsRectEmpty()) {
      const CPoint at = m_overlays.compass.TopLeft();
      CDC compass;
      compass.CreateCompatibleDC(dc);
      CBitmap* old = compass.SelectObject(m_pCompassBitmap.get());
      dc->BitBlt(at.x, at.y, kCompassSize, kCompassSize, &compass, 0, 0, SRCCOPY);
      CDC snap(snapshot);
      snap.BitBlt(at.x, at.y, kCompassSize, kCompassSize, &compass, 0, 0, SRCCOPY);
      compass.SelectObject(old);
    }
  }

  // 14. Snapshot.
  if (doc->m_bShowLegend && !m_overlays.legend.IsRectEmpty()) {
    CDC snap(snapshot);
    m_wndLegend.Draw(&snap, m_overlays.legend);
  }
  if (fresh) {
    delete doc->m_pGraphBitmap;
    doc->m_pGraphBitmap = fresh.release();
  }

  if (m_readoutPoint) {
    const std::string text = PositionText(*m_readoutPoint);
    if (text != m_strMousePosition) SetMousePositionText(text);
  }
}

void CPlenvarView::FillLegend() {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return;
  CLegendWnd& legend = m_wndLegend;
  legend.m_Files = doc->m_DataFiles;
  legend.m_FileColors = doc->m_FileColors;
  legend.m_ScaleColors.clear();
  for (int i = 0; i < 10; ++i) legend.m_ScaleColors.push_back(doc->m_ColorScaleRgb[9 - i]);
  legend.m_nAlpha = doc->m_nTransparency;
  legend.m_bShowPath = doc->m_bShowPath;
  legend.m_bShowScale = (doc->m_bCoverageValid && doc->m_bShowBands) || doc->m_bColorPath ||
                        doc->m_bColorPathDbRange || doc->m_bColorPathNpt ||
                        doc->m_bColorPathReliability || doc->m_bColorPathAveraged;
  legend.m_bShowContour = doc->m_bCoverageValid && doc->m_bShowContour;
  if (doc->m_bColorPathNpt) {
    legend.m_nMetric = 3, legend.m_dMax = doc->m_dNptMax, legend.m_dMin = doc->m_dNptMin;
  } else if (doc->m_bColorPathReliability) {
    legend.m_nMetric = 4, legend.m_dMax = doc->m_dReliabilityMax, legend.m_dMin = doc->m_dReliabilityMin;
  } else if (doc->m_bColorPathDbRange) {
    legend.m_nMetric = 5, legend.m_dMax = doc->m_dVariationMax, legend.m_dMin = doc->m_dVariationMin;
  } else if (doc->m_nGraphType == 1) {
    legend.m_nMetric = 0, legend.m_dMax = doc->m_dPowerMax, legend.m_dMin = doc->m_dPowerMin;
  } else if (doc->m_nGraphType == 2) {
    legend.m_nMetric = 1, legend.m_dMax = doc->m_dSnrMax, legend.m_dMin = doc->m_dSnrMin;
  } else if (doc->m_nGraphType == 3) {
    legend.m_nMetric = 2, legend.m_dMax = 10.0, legend.m_dMin = 0.0;
  }
  if (doc->m_bShowContour == 1 && m_contourRange) {
    const auto [low, high] = m_contourRange();
    legend.m_dMax = high;
    legend.m_dMin = low;
  }
}
