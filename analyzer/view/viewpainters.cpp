// The map view's painters: coloured paths, axes with their grid or
// graticule, the compass picture and the base-station hit test.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/transformationmatrix.h"
#include "analyzer/view/plenvarview.h"
#include "platform/dc.h"
#include "platform/parallel.h"
#include "platform/textformat.h"

using platform::FormatText;

namespace {

ViewWindow MakeWindow(double visW, double visH, double xLeft, double yBottom, int W, int H) {
  ViewWindow vw;
  vw.visW = visW;
  vw.visH = visH;
  vw.xLeft = xLeft;
  vw.yBottom = yBottom;
  vw.W = W;
  vw.H = H;
  return vw;
}

// Entry of the ten-step scale for v in [minimum, maximum]; the extra 0.001
// keeps the maximum itself on entry 9. A range whose maximum lies below its
// minimum shows its values at the nearer end of the scale.
int ScaleIndex(double v, double maximum, double minimum, bool descending) {
  if (maximum < v) v = maximum;
  if (minimum > v) v = minimum;
  const double span = maximum + 0.001 - minimum;
  const double index = (descending ? maximum - v : v - minimum) * 10 / span;
  if (!(index >= 0)) return 0;
  return std::min(9, static_cast<int>(index));
}

}  // namespace

// ---- coloured paths ----

namespace {

// A dot of the coloured path: one per run of readings on one pixel, in the
// colour (scale entry) of the run's mean.
struct PathDot {
  CPoint pixel;
  int colour;
};

// The dots of the runs that begin in readings [begin, end), in order. A run
// begins where the pixel changes, so pieces cut at those places give the
// dots of the whole list one after another, each mean summed in the same
// order.
template <typename Value, typename Colour>
void CollectDots(const CDataList& list, size_t begin, size_t end, const ViewWindow& vw, Value value, Colour colour,
                 std::vector<PathDot>& dots) {
  CDataList::Cursor readings(list);
  const auto pixelOf = [&](size_t k) {
    const CData reading = readings[k];
    return vw.Pixel(reading.m_dLon, reading.m_dLat);
  };
  const auto runStart = [&](size_t k) {
    if (k == 0 || k >= list.size()) return std::min(k, list.size());
    CPoint before = pixelOf(k - 1);
    for (; k < list.size(); ++k) {
      const CPoint here = pixelOf(k);
      if (here != before) break;
      before = here;
    }
    return k;
  };
  const size_t first = runStart(begin);
  const size_t stop = runStart(end);
  CPoint pixel;
  double sum = 0;
  int count = 0;
  for (size_t k = first; k < stop; ++k) {
    const CData reading = readings[k];
    const CPoint at = vw.Pixel(reading.m_dLon, reading.m_dLat);
    if (count > 0 && at != pixel) {
      dots.push_back({pixel, colour(sum / count)});
      sum = 0;
      count = 0;
    }
    pixel = at;
    sum += value(reading);
    ++count;
  }
  if (count > 0) dots.push_back({pixel, colour(sum / count)});
}

// Readings a worker maps at least; fewer are mapped on the calling thread.
constexpr size_t kReadingsPerWorker = 1 << 16;
constexpr unsigned kMaxWorkers = 4;

}  // namespace

void CPlenvarView::DrawColouredPath(CDC* pDC, const ViewWindow& vw, bool rawSamples, PathValue value,
                                    double maximum, double minimum, bool descending) {
  CPlenvarDoc* doc = GetDocument();
  if (!pDC || !doc || !doc->m_bProcessed) return;
  const int size = doc->m_nDotSize + 2;
  const auto valueOf = [value](const CData& reading) {
    if (value == PathValue::Count) return static_cast<double>(reading.m_nCount);
    if (value == PathValue::Stat) return reading.m_dStat;
    return reading.m_dValue;
  };
  const auto colourOf = [&](double mean) { return ScaleIndex(mean, maximum, minimum, descending); };

  // A million readings: the pieces of the list are mapped on a few threads.
  std::vector<PathDot> dots;
  for (const CAPInfo& ap : doc->m_ApList) {
    if (!ap.m_bSelected) continue;
    const CDataList& readings = rawSamples ? ap.m_Data : ap.m_LocalMeans;
    const unsigned workers = platform::ThreadsFor(readings.size(), kReadingsPerWorker, kMaxWorkers);
    std::vector<std::vector<PathDot>> pieces(workers);
    const auto collect = [&](unsigned piece) {
      const size_t begin = readings.size() * piece / workers;
      const size_t end = readings.size() * (piece + 1) / workers;
      CollectDots(readings, begin, end, vw, valueOf, colourOf, pieces[piece]);
    };
    platform::RunPieces(workers, collect);
    for (const std::vector<PathDot>& piece : pieces) dots.insert(dots.end(), piece.begin(), piece.end());
  }

  // Every dot has the same shape, so a later dot on the same pixel covers
  // an earlier one wholly: of the dots centred on the client only the last
  // on each pixel is drawn, and of the others only those that reach it.
  // What shows is the same, pixel for pixel (drawn every one when batches
  // are off, for the tests to compare).
  const bool everyDot = !CDC::Batch::Enabled();
  const int W = vw.W;
  const int H = vw.H;
  const auto onClient = [W, H, everyDot](CPoint p) {
    return !everyDot && p.x >= 0 && p.y >= 0 && p.x < W && p.y < H;
  };
  const auto reaches = [W, H, size, everyDot](CPoint p) {
    return everyDot || (p.x + size >= 0 && p.y + size >= 0 && p.x - size < W && p.y - size < H);
  };
  std::vector<int32_t>& last = m_dotOwners;
  const size_t area = W > 0 && H > 0 ? static_cast<size_t>(W) * static_cast<size_t>(H) : 0;
  if (last.size() != area) last.assign(area, -1);
  const auto at = [W](CPoint p) {
    return static_cast<size_t>(p.y) * static_cast<size_t>(W) + static_cast<size_t>(p.x);
  };
  for (size_t k = 0; k < dots.size(); ++k)
    if (onClient(dots[k].pixel)) last[at(dots[k].pixel)] = static_cast<int32_t>(k);

  // One painter, dots stamped from one picture per colour, and the ten
  // pens and brushes made once.
  CDC::Batch batch(pDC);
  std::deque<CPen> pens;
  std::deque<CBrush> brushes;
  for (const COLORREF colour : doc->m_ColorScale) {
    pens.emplace_back(PS_SOLID, 1, colour);
    brushes.emplace_back(colour);
  }
  for (size_t k = 0; k < dots.size(); ++k) {
    const PathDot& dot = dots[k];
    if (onClient(dot.pixel)) {
      int32_t& owner = last[at(dot.pixel)];
      if (owner != static_cast<int32_t>(k)) continue;
      owner = -1;  // left as found for the next path
    } else if (!reaches(dot.pixel)) {
      continue;
    }
    CPen* oldPen = pDC->SelectObject(&pens[static_cast<size_t>(dot.colour)]);
    CBrush* oldBrush = pDC->SelectObject(&brushes[static_cast<size_t>(dot.colour)]);
    pDC->Ellipse(dot.pixel.x - size, dot.pixel.y - size, dot.pixel.x + size, dot.pixel.y + size);
    pDC->SelectObject(oldPen);
    pDC->SelectObject(oldBrush);
  }
}

void CPlenvarView::DrawPowerPath(CDC* pDC, double visW, double visH, double xLeft, double yBottom,
                                 int W, int H) {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return;
  DrawColouredPath(pDC, MakeWindow(visW, visH, xLeft, yBottom, W, H), true, PathValue::Level,
                   doc->m_dPowerMax, doc->m_dPowerMin, false);
}

void CPlenvarView::DrawAveragedPowerPath(CDC* pDC, double visW, double visH, double xLeft,
                                         double yBottom, int W, int H) {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return;
  DrawColouredPath(pDC, MakeWindow(visW, visH, xLeft, yBottom, W, H), false, PathValue::Level,
                   doc->m_dPowerMax, doc->m_dPowerMin, false);
}

void CPlenvarView::DrawPointCountPath(CDC* pDC, double visW, double visH, double xLeft,
                                      double yBottom, int W, int H) {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return;
  DrawColouredPath(pDC, MakeWindow(visW, visH, xLeft, yBottom, W, H), false, PathValue::Count,
                   doc->m_dNptMax, doc->m_dNptMin, false);
}

void CPlenvarView::DrawReliabilityPath(CDC* pDC, double visW, double visH, double xLeft,
                                       double yBottom, int W, int H) {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return;
  DrawColouredPath(pDC, MakeWindow(visW, visH, xLeft, yBottom, W, H), false, PathValue::Stat,
                   doc->m_dReliabilityMax, doc->m_dReliabilityMin, false);
}

void CPlenvarView::DrawVariationPath(CDC* pDC, double visW, double visH, double xLeft,
                                     double yBottom, int W, int H) {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return;
  // A narrow confidence interval is the good end: it takes the top colour.
  DrawColouredPath(pDC, MakeWindow(visW, visH, xLeft, yBottom, W, H), false, PathValue::Stat,
                   doc->m_dVariationMax, doc->m_dVariationMin, true);
}

// ---- axes, grid and graticule ----

bool CPlenvarView::CanTransform() const {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return false;
  // Asked before each MapTransform, whose refusal of a singular matrix
  // would put up a message box on every repaint.
  const std::optional<projector::GeoPoint> probe =
      projector::TransformationMatrix{doc->m_dMapTransform}.ToGeo({0, 0});
  return probe && std::isfinite(probe->latitude) && std::isfinite(probe->longitude) &&
         doc->m_dPixelScaleX != 0 && doc->m_dPixelScaleY != 0;
}

namespace {

// The light rim around each axis label's text, and the room every label
// keeps from the client's edges.
constexpr int kLabelHalo = 1;
constexpr int kLabelEdge = 1;

}  // namespace

CRect CPlenvarView::AxisCaptionBox(int H) const {
  CDC dc;
  CFont font;
  font.CreatePointFont(80, "Times New Roman", &dc);
  CFont* oldFont = dc.SelectObject(&font);
  const auto right = [&dc](int x, const char* text) { return x + static_cast<int>(dc.GetTextExtent(text).cx); };
  const CPlenvarDoc* doc = GetDocument();
  // As DrawAxesAndGrid draws them: two captions and the line between.
  const CRect box = doc && doc->m_bLatLon ? CRect(0, H - 30, std::max({right(3, "Lat"), right(5, "Lon"), 26}), H)
                                          : CRect(0, H - 22, std::max({right(3, "Y"), right(10, "X"), 16}), H);
  dc.SelectObject(oldFont);
  return box;
}

std::vector<CPlenvarView::AxisLabel> CPlenvarView::ShownAxisLabels() {
  const ViewWindow vw = VisibleWindow();
  if (vw.W <= 0 || vw.H <= 0) return {};
  // The repaint draws the axes over channels only.
  const CPlenvarDoc* doc = GetDocument();
  if (!doc || doc->m_ApList.empty()) return {};
  QImage surface(vw.W, vw.H, QImage::Format_RGB32);
  CDC dc(&surface);
  CFont font;
  font.CreatePointFont(80, "Times New Roman", &dc);
  CFont* oldFont = dc.SelectObject(&font);
  std::vector<AxisLabel> labels = LayOutAxisLabels(&dc, vw, OverlaidAreas(vw.W, vw.H));
  dc.SelectObject(oldFont);
  return labels;
}

std::vector<CPlenvarView::AxisLabel> CPlenvarView::LayOutAxisLabels(CDC* pDC, const ViewWindow& vw,
                                                                    const std::vector<CRect>& keepOut) {
  std::vector<AxisLabel> labels;
  CPlenvarDoc* doc = GetDocument();
  if (!pDC || !doc) return labels;
  const int W = vw.W;
  const int H = vw.H;
  const int n = doc->m_nGridLines;
  const bool latLon = doc->m_bLatLon != 0;
  const bool projected = doc->m_bProjected != 0;
  const bool transform = projected && CanTransform();

  // The axis captions in the bottom-left corner; labels keep clear of them.
  const CRect captions = AxisCaptionBox(H);
  const int captionRight = captions.right;
  const int captionTop = captions.top;
  const int textHeight = static_cast<int>(pDC->GetTextExtent("X").cy);
  // Labels side by side keep a blank's width apart, or two numbers would
  // read as one.
  const int gap = std::max(3, static_cast<int>(pDC->GetTextExtent(" ").cx));
  // A label is shown only whole, a pixel clear of the client's edges (the
  // scroll bars' tracks, the window's frame), clear of the areas laid over
  // the axes (the legend, the compass) and of the labels placed before it:
  // partly covered or touching an edge it could not be read.
  const auto place = [&](const CRect& box, const std::string& text) {
    if (box.left < kLabelEdge || box.top < kLabelEdge || box.right > W - kLabelEdge ||
        box.bottom > H - kLabelEdge)
      return;
    const auto hits = [&box](const CRect& other, int apart) {
      return box.left < other.right + apart && other.left < box.right + apart && box.top < other.bottom &&
             other.top < box.bottom;
    };
    if (std::any_of(keepOut.begin(), keepOut.end(), [&](const CRect& area) { return hits(area, 0); })) return;
    if (std::any_of(labels.begin(), labels.end(), [&](const AxisLabel& l) { return hits(l.box, gap); })) return;
    labels.push_back({box, text});
  };
  // An x label is moved left or right as far as it takes to show it whole
  // and clear of the captions (the last one sits on the right edge); a y
  // label that would run into the row of x labels or the captions is left
  // out, as it could only be read over them.
  const auto boxSize = [&](const std::string& text) {
    const CSize size = pDC->GetTextExtent(text);
    return CSize(static_cast<int>(size.cx) + 2 * kLabelHalo, static_cast<int>(size.cy) + 2 * kLabelHalo);
  };
  const auto xLabel = [&](int x, const std::string& text) {
    const CSize size = boxSize(text);
    const int left = std::max(captionRight + gap, std::min(x - kLabelHalo, W - kLabelEdge - size.cx));
    const int top = std::min(H - 15 - kLabelHalo, H - kLabelEdge - size.cy);
    place(CRect(left, top, left + size.cx, top + size.cy), text);
  };
  const auto yLabel = [&](int y, const std::string& text) {
    if (y + textHeight > captionTop) return;
    const CSize size = boxSize(text);
    const int top = std::max(y - kLabelHalo, kLabelEdge);
    place(CRect(kLabelEdge, top, kLabelEdge + size.cx, top + size.cy), text);
  };
  if (vw.visW > 0 && vw.visH > 0 && n > 0) {
    const double originY = doc->m_WorldOrigin.m_dLat;
    const double originX = doc->m_WorldOrigin.m_dLon;
    for (int i = 1; i <= n; ++i) {
      double xv = i * vw.visW / n + vw.xLeft;
      double yv = i * vw.visH / n + vw.yBottom;
      const int px = W * i / n;
      const int py = H - H * i / n;
      if (projected && latLon) {
        if (transform) {
          double lon = xv, lat = yv;
          doc->MapTransform(xv, yv, lon, lat, false);
          xv = lon;
          yv = lat;
        }
      } else if (!projected && !latLon) {
        xv = CPlenvarDoc::GreatCircleDistance(originY, originX, originY, xv);
        yv = CPlenvarDoc::GreatCircleDistance(originY, originX, yv, originX);
      }
      if (latLon) {
        xLabel(px - 35, FormatText("%3.5f", xv));
        yLabel(py, FormatText("%3.5f", yv));
      } else {
        xLabel(px - 15, FormatText("%5.2f", xv / doc->m_dUnitFactor));
        yLabel(py, FormatText("%5.2f", yv / doc->m_dUnitFactor));
      }
    }
  }
  return labels;
}

void CPlenvarView::DrawAxesAndGrid(CDC* pDC, double visW, double visH, double xLeft,
                                   double yBottom, int W, int H, const std::vector<CRect>& keepOut) {
  CPlenvarDoc* doc = GetDocument();
  if (!pDC || !doc) return;
  if (W == 0 || H == 0) {
    const CRect rc = GetClientRect();
    W = rc.Width();
    H = rc.Height();
  }
  const ViewWindow vw = MakeWindow(visW, visH, xLeft, yBottom, W, H);
  const int n = doc->m_nGridLines;
  const bool latLon = doc->m_bLatLon != 0;
  const bool projected = doc->m_bProjected != 0;
  const bool transform = projected && CanTransform();

  CFont font;
  font.CreatePointFont(80, "Times New Roman", pDC);
  CFont* oldFont = pDC->SelectObject(&font);
  if (visW > 0 && visH > 0 && n > 0) pDC->SetBkMode(TRANSPARENT);
  // Black on a light halo, readable over the map, the track and the
  // darkest coverage alike.
  for (const AxisLabel& label : LayOutAxisLabels(pDC, vw, keepOut)) {
    const int x = label.box.left + kLabelHalo;
    const int y = label.box.top + kLabelHalo;
    pDC->SetTextColor(RGB(255, 255, 255));
    for (int dy = -kLabelHalo; dy <= kLabelHalo; ++dy)
      for (int dx = -kLabelHalo; dx <= kLabelHalo; ++dx)
        if (dx != 0 || dy != 0) pDC->TextOut(x + dx, y + dy, label.text);
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->TextOut(x, y, label.text);
  }
  pDC->SetTextColor(RGB(0, 0, 0));

  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = pDC->SelectObject(&black);
  if (latLon) {
    pDC->TextOut(3, H - 30, "Lat");
    pDC->TextOut(5, H - 15, "Lon");
    pDC->MoveTo(3, H - 15);
    pDC->LineTo(25, H - 20);
  } else {
    pDC->TextOut(3, H - 22, "Y");
    pDC->TextOut(10, H - 15, "X");
    pDC->MoveTo(5, H - 5);
    pDC->LineTo(15, H - 20);
  }

  CPen dotted(PS_DOT, 1, RGB(255, 255, 0));
  pDC->SelectObject(&dotted);
  bool graticule = false;
  if (transform && latLon) {
    double lonL = 0, latL = 0, lonR = 0, latR = 0;
    doc->MapTransform(xLeft, yBottom, lonL, latL, false);
    doc->MapTransform(xLeft + visW, yBottom, lonR, latR, false);
    graticule = std::fabs(latL - latR) >= 1e-6;
  }
  if (n > 0) {
    if (graticule) {
      DrawGraticule(pDC, vw, n);
    } else {
      for (int i = 1; i < n; ++i) {
        const int px = W * i / n;
        const int py = H - H * i / n;
        if (doc->m_bGridX) {
          pDC->MoveTo(px, 0);
          pDC->LineTo(px, H);
        }
        if (doc->m_bGridY) {
          pDC->MoveTo(0, py);
          pDC->LineTo(W, py);
        }
      }
    }
  }
  pDC->SelectObject(oldPen);
  pDC->SelectObject(oldFont);
}

namespace {

// Ends of graticule line i of n: the top end of the meridian and the right
// end of the parallel through the window's grid point i, in client pixels.
struct GraticuleLine {
  int px = 0, py = 0;    // where the line leaves the bottom or left edge
  CPoint meridianTop;    // (X', Y')
  CPoint parallelRight;  // (X'', Y'')
  // How far the meridian's top end lies left of its foot and the
  // parallel's right end above its left end, in whole pixels. Both ends go
  // through the same mapping, so a north-aligned map leans by 0 whatever
  // the client size.
  int meridianLean = 0;
  int parallelLean = 0;
};

struct GraticuleFrame {
  double latTop = 0;
  double lonRight = 0;
};

GraticuleFrame Frame(const CPlenvarDoc& doc, const ViewWindow& vw) {
  double lonUL = 0, latUL = 0, lonUR = 0, latUR = 0, lonLR = 0, latLR = 0;
  doc.MapTransform(vw.xLeft, vw.yBottom + vw.visH, lonUL, latUL, false);
  doc.MapTransform(vw.xLeft + vw.visW, vw.yBottom + vw.visH, lonUR, latUR, false);
  doc.MapTransform(vw.xLeft + vw.visW, vw.yBottom, lonLR, latLR, false);
  return {std::max(latUL, latUR), std::max(lonLR, lonUR)};
}

GraticuleLine Line(const CPlenvarDoc& doc, const ViewWindow& vw, const GraticuleFrame& frame, int n,
                   int i) {
  GraticuleLine line;
  line.px = vw.W * i / n;
  line.py = vw.H - vw.H * i / n;
  const double footX = vw.xLeft + i * vw.visW / n;
  const double footY = vw.yBottom + i * vw.visH / n;
  double lon = 0, lat = 0, x = 0, y = 0;
  doc.MapTransform(footX, vw.yBottom, lon, lat, false);
  doc.MapTransform(frame.latTop, lon, x, y, true);
  line.meridianTop = vw.Pixel(x, y);
  line.meridianLean = TruncateToPixel(std::round(vw.ExactPixelX(footX) - vw.ExactPixelX(x)));
  doc.MapTransform(vw.xLeft, footY, lon, lat, false);
  doc.MapTransform(lat, frame.lonRight, x, y, true);
  line.parallelRight = vw.Pixel(x, y);
  line.parallelLean = TruncateToPixel(std::round(vw.ExactPixelY(footY) - vw.ExactPixelY(y)));
  return line;
}

}  // namespace

bool CPlenvarView::GraticuleLeans(const ViewWindow& vw, int n, int i, int& meridianLean,
                                  int& parallelLean) {
  meridianLean = parallelLean = 0;
  const CPlenvarDoc* doc = GetDocument();
  if (!doc || n <= 0 || !CanTransform()) return false;
  const GraticuleLine line = Line(*doc, vw, Frame(*doc, vw), n, i);
  meridianLean = line.meridianLean;
  parallelLean = line.parallelLean;
  return true;
}

void CPlenvarView::DrawGraticule(CDC* pDC, const ViewWindow& vw, int n) {
  const CPlenvarDoc* doc = GetDocument();
  const int W = vw.W;
  const int H = vw.H;
  const GraticuleFrame frame = Frame(*doc, vw);
  GraticuleLine last;
  for (int i = 1; i < n; ++i) {
    last = Line(*doc, vw, frame, n, i);
    if (doc->m_bGridX) {
      pDC->MoveTo(last.px, H - 1);
      pDC->LineTo(last.meridianTop);
    }
    if (doc->m_bGridY) {
      pDC->MoveTo(0, last.py);
      pDC->LineTo(last.parallelRight);
    }
  }
  if (n < 2) return;

  // Leaning lines leave a corner of the view uncovered: further lines at
  // the same spacing continue the graticule beyond the edge they lean
  // towards, until their far end leaves the view. The bound on the count
  // only matters for a client narrower than the number of grid lines.
  constexpr int kMaxExtra = 1000;
  const int meridianLean = last.meridianLean;
  if (doc->m_bGridX && meridianLean != 0) {
    const int dir = meridianLean > 0 ? 1 : -1;
    for (int k = dir > 0 ? n : 0, count = 0; count < kMaxExtra; k += dir, ++count) {
      const int column = static_cast<int>(static_cast<long long>(W) * k / n);
      const int top = column - meridianLean;
      if (dir > 0 ? top >= W : top < 0) break;
      pDC->MoveTo(column, H - 1);
      pDC->LineTo(top, last.meridianTop.y);
    }
  }
  const int parallelLean = last.parallelLean;
  if (doc->m_bGridY && parallelLean != 0) {
    // Rising to the right: the bottom-right corner needs lines from below
    // the bottom edge; falling: the top-right corner from above the top.
    const int dir = parallelLean > 0 ? -1 : 1;
    for (int k = dir < 0 ? 0 : n, count = 0; count < kMaxExtra; k += dir, ++count) {
      const int row = H - static_cast<int>(static_cast<long long>(H) * k / n);
      const int end = row - parallelLean;
      if (dir < 0 ? end >= H : end < 0) break;
      pDC->MoveTo(0, row);
      pDC->LineTo(last.parallelRight.x, end);
    }
  }
}

bool CPlenvarView::IsMapNorthAligned() {
  const CPlenvarDoc* doc = GetDocument();
  if (!doc) return true;
  const CRect rc = GetClientRect();
  ViewWindow world;
  world.xLeft = doc->m_WorldOrigin.m_dLon;
  world.yBottom = doc->m_WorldOrigin.m_dLat;
  world.visW = doc->m_WorldExtent.m_dLon;
  world.visH = doc->m_WorldExtent.m_dLat;
  world.W = rc.Width();
  world.H = rc.Height();
  int meridianLean = 0, parallelLean = 0;
  // Without a usable transform there is nothing to rotate.
  if (!GraticuleLeans(world, 2, 1, meridianLean, parallelLean)) return true;
  return meridianLean == 0 && parallelLean == 0;
}

// ---- compass ----

void CPlenvarView::RenderCompass() {
  m_pCompassBitmap = std::make_unique<CBitmap>();
  CDC memory;
  memory.CreateCompatibleDC(nullptr);
  m_pCompassBitmap->CreateCompatibleBitmap(&memory, 64, 64);
  CBitmap* oldBitmap = memory.SelectObject(m_pCompassBitmap.get());
  memory.FillSolidRect(0, 0, 64, 64, RGB(255, 255, 255));

  CFont font;
  font.CreatePointFont(80, "Times New Roman", &memory);
  CFont* oldFont = memory.SelectObject(&font);
  CPen green(PS_SOLID, 1, RGB(10, 200, 10));
  CPen* oldPen = memory.SelectObject(&green);

  int u = 0, v = 0;
  const CPlenvarDoc* doc = GetDocument();
  if (doc && doc->m_bProjected) {
    const ViewWindow vw = VisibleWindow();
    const int n = doc->m_nGridLines;
    int meridianLean = 0, parallelLean = 0;
    if (n >= 2 && vw.W > 0 && vw.H > 0 && GraticuleLeans(vw, n, n - 1, meridianLean, parallelLean)) {
      u = meridianLean * 32 / vw.W;
      v = parallelLean * 32 / vw.H;
    }
  }

  memory.TextOut(u + 29, 0, "N");
  memory.TextOut(29 - u, 53, "S");
  memory.TextOut(56, 25 - v, "E");
  memory.TextOut(0, v + 25, "W");

  memory.MoveTo(u + 32, 10);
  memory.LineTo(36, 32);
  memory.MoveTo(10, v + 31);
  memory.LineTo(31, 26);
  memory.MoveTo(31 - u, 53);
  memory.LineTo(26, 31);
  memory.MoveTo(56, 32 - v);
  memory.LineTo(32, 36);

  CPen yellowPen(PS_SOLID, 1, RGB(200, 200, 10));
  CBrush yellow(RGB(200, 200, 10));
  memory.SelectObject(&yellowPen);
  CBrush* oldBrush = memory.SelectObject(&yellow);
  const CPoint triangles[4][3] = {
      {{u + 31, 10}, {26, 26}, {31, 31}},
      {{10, v + 32}, {26, 36}, {31, 32}},
      {{32 - u, 56}, {32, 32}, {36, 36}},
      {{56, 31 - v}, {36, 26}, {32, 31}},
  };
  for (const auto& triangle : triangles) memory.Polygon(triangle, 3);

  CPen magentaPen(PS_SOLID, 1, RGB(200, 20, 150));
  CBrush magenta(RGB(200, 20, 150));
  memory.SelectObject(&magentaPen);
  memory.SelectObject(&magenta);
  memory.Ellipse(26, 26, 36, 36);

  memory.SelectObject(oldBrush);
  memory.SelectObject(oldPen);
  memory.SelectObject(oldFont);
  memory.SelectObject(oldBitmap);
  Invalidate();
}

// ---- hit test ----

void CPlenvarView::FindNearestBaseStation(int x, int y) {
  const CPlenvarDoc* doc = GetDocument();
  int best = 100;
  if (doc) {
    const ViewWindow vw = VisibleWindow();
    // The scale is taken first here, as a pixel of its own, and rounded
    // rather than truncated.
    const double sx = vw.HasWidth() ? (vw.W - 1) / vw.visW : 0.0;
    const double sy = vw.HasHeight() ? (vw.H - 1) / vw.visH : 0.0;
    for (size_t i = 0; i < doc->m_ApList.size(); ++i) {
      const CAPInfo& ap = doc->m_ApList[i];
      if (!ap.m_bSelected) continue;
      const int bx = RoundToPixel((ap.m_geoBs.m_dLon - vw.xLeft) * sx);
      const int by = RoundToPixel((vw.H - 1) - (ap.m_geoBs.m_dLat - vw.yBottom) * sy);
      const int dx = std::abs(bx - x);
      const int dy = std::abs(by - y);
      if (dx < 4 && dy < 4 && dx + dy < best) {
        best = dx + dy;
        m_nHitBs = static_cast<int32_t>(i);
      }
    }
  }
  if (best == 100) m_nHitBs = -1;
}
