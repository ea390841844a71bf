#include "platform/dc.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/parallel.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// Dash patterns of the styled one-pixel pens, in pixels: on, off, on, ...
const std::vector<int>& DashPattern(int style) {
  static const std::vector<int> dash{18, 6};
  static const std::vector<int> dot{3, 3};
  static const std::vector<int> dashDot{9, 6, 3, 6};
  static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
  static const std::vector<int> solid;
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
  }
}

bool PatternOn(const std::vector<int>& pattern, long long counter) {
  if (pattern.empty()) return true;
  int total = 0;
  for (int n : pattern) total += n;
  long long pos = counter % total;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pos < pattern[i]) return i % 2 == 0;
    pos -= pattern[i];
  }
  return true;
}

uint32_t ApplyRop2(int rop2, uint32_t dst, uint32_t color) {
  switch (rop2) {
    case R2_BLACK: return 0;
    case R2_WHITE: return kRgbMask;
    case R2_NOT: return ~dst & kRgbMask;
    case R2_XORPEN: return (dst ^ color) & kRgbMask;
    case R2_NOP: return dst & kRgbMask;
    default: return color & kRgbMask;
  }
}

uint32_t ApplyRop3(DWORD rop, uint32_t d, uint32_t s, uint32_t pattern) {
  uint32_t r = 0;
  switch (rop) {
    case SRCCOPY: r = s; break;
    case SRCPAINT: r = d | s; break;
    case SRCAND: r = d & s; break;
    case SRCINVERT: r = d ^ s; break;
    case SRCERASE: r = s & ~d; break;
    case NOTSRCCOPY: r = ~s; break;
    case MERGEPAINT: r = ~s | d; break;
    case PATCOPY: r = pattern; break;
    case PATINVERT: r = pattern ^ d; break;
    case DSTINVERT: r = ~d; break;
    case BLACKNESS: r = 0; break;
    case WHITENESS: r = kRgbMask; break;
    default: r = d; break;
  }
  return r & kRgbMask;
}

bool RopUsesSource(DWORD rop) {
  return rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS;
}

bool KnownRop(DWORD rop) {
  switch (rop) {
    case SRCCOPY: case SRCPAINT: case SRCAND: case SRCINVERT: case SRCERASE: case NOTSRCCOPY:
    case MERGEPAINT: case PATCOPY: case PATINVERT: case DSTINVERT: case BLACKNESS: case WHITENESS:
      return true;
    default:
      return false;
  }
}

// Removes the "&" marks: "&&" stands for one "&".
QString StripPrefixes(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += '&';
      ++i;
      if (i < text.size() && text[i] != '&') out += text[i];
      continue;
    }
    out += text[i];
  }
  return out;
}

bool g_batchesEnabled = true;

// Blank border around a stamped ellipse, so that nothing the painter puts
// just outside the ellipse's rectangle is cut off.
constexpr int kStampMargin = 4;
// Larger ellipses are rare and drawn directly; the cache holds the few
// kinds of dots one repaint draws.
constexpr int kMaxStampSize = 64;
constexpr size_t kMaxStamps = 32;

void PixelExactHints(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

}  // namespace

// A painter for one drawing call, set up for pixel-exact output: the
// batch's painter while a batch is open, else one of its own.
class CDC::PaintScope {
 public:
  explicit PaintScope(const CDC& dc) {
    if (dc.m_target && !dc.m_target->isNull()) {
      if (dc.m_batchDepth > 0) {
        if (!dc.m_batchPainter) {
          auto painter = std::make_unique<QPainter>();
          if (!painter->begin(dc.m_target)) return;
          PixelExactHints(*painter);
          dc.m_batchPainter = std::move(painter);
        }
        m_p = dc.m_batchPainter.get();
        m_batch = true;
      } else {
        m_own.emplace();
        if (!m_own->begin(dc.m_target)) return;
        m_p = &*m_own;
        PixelExactHints(*m_p);
      }
    } else if (dc.m_painter) {
      m_p = dc.m_painter;
      m_p->save();
      m_restore = true;
      PixelExactHints(*m_p);
    } else {
      return;
    }
    switch (dc.m_rop2) {
      case R2_XORPEN: m_p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
      case R2_NOT: m_p->setCompositionMode(QPainter::RasterOp_NotDestination); break;
      default: m_p->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
  }
  ~PaintScope() {
    if (m_restore) m_p->restore();
    // The batch's painter goes on to the next call as a fresh one would start.
    if (m_batch && m_p->hasClipping()) m_p->setClipping(false);
  }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  QPainter* get() const { return m_p; }

 private:
  std::optional<QPainter> m_own;
  QPainter* m_p = nullptr;
  bool m_restore = false;
  bool m_batch = false;
};

void CDC::Batch::SetEnabledForTests(bool enabled) { g_batchesEnabled = enabled; }

bool CDC::Batch::Enabled() { return g_batchesEnabled; }

CDC::Batch::Batch(CDC* dc) {
  if (!dc || !g_batchesEnabled || dc->m_painter) return;
  m_dc = dc;
  ++m_dc->m_batchDepth;
}

CDC::Batch::~Batch() {
  if (!m_dc) return;
  if (--m_dc->m_batchDepth == 0) {
    m_dc->EndBatchPainter();
    m_dc->m_stamps.clear();
  }
}

void CDC::EndBatchPainter() const {
  if (m_batchPainter) {
    m_batchPainter->end();
    m_batchPainter.reset();
  }
}

CDC::CDC() {
  m_defaultPen.CreatePen(PS_SOLID, 1, 0);
  m_defaultBrush.CreateSolidBrush(RGB(255, 255, 255));
  LOGFONT lf;
  lf.lfWeight = FW_NORMAL;
  m_defaultFont.CreateFontIndirect(&lf);
  m_defaultBitmap.CreateBitmap(1, 1, 1, 1);
  m_stockPens[0].CreateStockObject(WHITE_PEN);
  m_stockPens[1].CreateStockObject(BLACK_PEN);
  m_stockPens[2].CreateStockObject(NULL_PEN);
  for (int i = 0; i < 6; ++i) m_stockBrushes[i].CreateStockObject(i);
  SelectObject(&m_defaultPen);
  SelectObject(&m_defaultBrush);
  SelectObject(&m_defaultFont);
}

CDC::CDC(QImage* target) : CDC() {
  m_target = target;
  m_bitmapMono = false;
}

CDC::CDC(QPainter* painter) : CDC() {
  m_painter = painter;
  m_bitmapMono = false;
}

CDC::~CDC() { EndBatchPainter(); }

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  (void)dc;
  if (m_target || m_painter || m_memory) return FALSE;
  m_memory = true;
  m_bitmap = nullptr;
  SelectObject(&m_defaultBitmap);
  return TRUE;
}

BOOL CDC::DeleteDC() {
  EndBatchPainter();
  m_target = nullptr;
  m_keepAlive.reset();
  m_painter = nullptr;
  m_memory = false;
  m_bitmap = nullptr;
  return TRUE;
}

bool CDC::IsMemoryDC() const { return m_memory; }

QImage* CDC::Surface() const {
  EndBatchPainter();
  return m_target;
}

// ---- selection ----

CPen* CDC::SelectObject(CPen* pen) {
  if (!pen || !pen->GetSafeHandle()) return nullptr;
  CPen* previous = m_pen;
  m_pen = pen;
  m_penStyle = pen->Style();
  m_penWidth = pen->Width();
  m_penColor = pen->Color();
  return previous;
}

CBrush* CDC::SelectObject(CBrush* brush) {
  if (!brush || !brush->GetSafeHandle()) return nullptr;
  CBrush* previous = m_brush;
  m_brush = brush;
  m_brushStyle = brush->Style();
  m_brushColor = brush->Color();
  return previous;
}

CFont* CDC::SelectObject(CFont* font) {
  if (!font || !font->GetSafeHandle()) return nullptr;
  CFont* previous = m_font;
  m_font = font;
  m_qfont = font->Font();
  return previous;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (!m_memory || !bitmap || !bitmap->GetSafeHandle()) return nullptr;
  CBitmap* previous = m_bitmap;
  EndBatchPainter();
  m_stamps.clear();
  m_bitmap = bitmap;
  m_keepAlive = bitmap->SharedImage();
  m_target = m_keepAlive.get();
  m_bitmapMono = bitmap->IsMonochrome();
  return previous;
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  if (auto* pen = dynamic_cast<CPen*>(object)) return SelectObject(pen);
  if (auto* brush = dynamic_cast<CBrush*>(object)) return SelectObject(brush);
  if (auto* font = dynamic_cast<CFont*>(object)) return SelectObject(font);
  if (auto* bitmap = dynamic_cast<CBitmap*>(object)) return SelectObject(bitmap);
  return nullptr;
}

CGdiObject* CDC::SelectStockObject(int index) {
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return SelectObject(&m_stockBrushes[index]);
  if (index >= WHITE_PEN && index <= NULL_PEN) return SelectObject(&m_stockPens[index - WHITE_PEN]);
  if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT) return SelectObject(&m_defaultFont);
  return nullptr;
}

CPen* CDC::GetCurrentPen() { return m_pen; }
CBrush* CDC::GetCurrentBrush() { return m_brush; }
CFont* CDC::GetCurrentFont() { return m_font; }
CBitmap* CDC::GetCurrentBitmap() { return m_bitmap; }

COLORREF CDC::SetTextColor(COLORREF color) {
  const COLORREF previous = m_textColor;
  m_textColor = color & kRgbMask;
  return previous;
}

COLORREF CDC::SetBkColor(COLORREF color) {
  const COLORREF previous = m_bkColor;
  m_bkColor = color & kRgbMask;
  return previous;
}

int CDC::SetBkMode(int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  const int previous = m_bkMode;
  m_bkMode = mode;
  return previous;
}

int CDC::SetROP2(int mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  const int previous = m_rop2;
  m_rop2 = mode;
  return previous;
}

// ---- pens on a painter ----

bool CDC::ApplyPen(QPainter& p) const {
  if (m_penStyle == PS_NULL || m_rop2 == R2_NOP) {
    p.setPen(Qt::NoPen);
    return false;
  }
  COLORREF color = m_penColor;
  if (m_rop2 == R2_BLACK) color = 0;
  if (m_rop2 == R2_WHITE) color = kRgbMask;
  QPen pen(ToQColor(color));
  if (m_penWidth <= 1) {
    pen.setWidth(0);  // cosmetic: one pixel whatever the transformation
    const std::vector<int>& pattern = DashPattern(m_penStyle);
    if (!pattern.empty()) {
      QList<qreal> dashes;
      for (int n : pattern) dashes << n;
      pen.setDashPattern(dashes);
    }
  } else {
    pen.setWidth(m_penWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  p.setPen(pen);
  return true;
}

void CDC::ApplyBrush(QPainter& p) const {
  if (m_brushStyle == BS_NULL || m_rop2 == R2_NOP) {
    p.setBrush(Qt::NoBrush);
    return;
  }
  COLORREF color = m_brushColor;
  if (m_rop2 == R2_BLACK) color = 0;
  if (m_rop2 == R2_WHITE) color = kRgbMask;
  p.setBrush(ToQColor(color));
}

// ---- lines ----

namespace {

// The surface's pixels once per run of lines: asking the image for its
// scan lines checks for a shared image every time.
struct Pixels {
  uchar* bits;
  qsizetype stride;
  int w, h;
  explicit Pixels(QImage& image)
      : bits(image.bits()), stride(image.bytesPerLine()), w(image.width()), h(image.height()) {}
  uint32_t* At(long long x, long long y) const { return reinterpret_cast<uint32_t*>(bits + y * stride) + x; }
};

// Rows [top, bottom] of a large transfer are shared out to a few threads,
// each taking a block of rows of its own: rows(from, to) does [from, to).
constexpr size_t kPixelsPerTransferThread = 1 << 17;
constexpr size_t kMaxTransferThreads = 4;

template <typename Rows>
void ShareRows(int top, int bottom, int width, const Rows& rows) {
  const int count = bottom - top + 1;
  if (count <= 0) return;
  const unsigned threads = platform::ThreadsFor(static_cast<size_t>(count) * static_cast<size_t>(width),
                                                kPixelsPerTransferThread,
                                                std::min<size_t>(kMaxTransferThreads, static_cast<size_t>(count)));
  platform::RunPieces(threads, [&](unsigned t) {
    rows(top + static_cast<int>(count * t / threads), top + static_cast<int>(count * (t + 1) / threads));
  });
}

// Walks the one-pixel line from a towards b, end pixel included only when
// lastPixel: plot(k, x, y) for each step k whose pixel lies on a w x h
// surface. Pixels are those of the midpoint rule along the major axis,
// computed per step so that only the part on the surface is walked; the
// minor offset by stepping, with the same rounding as
// (2 k |minor| + major) / (2 major). Returns the number of steps.
template <typename Plot>
long long TraceLine(CPoint a, CPoint b, bool lastPixel, int w, int h, Plot&& plot) {
  const long long dx = static_cast<long long>(b.x) - a.x;
  const long long dy = static_cast<long long>(b.y) - a.y;
  const long long steps = std::max(std::llabs(dx), std::llabs(dy)) + (lastPixel ? 1 : 0);
  if (steps == 0) return 0;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const long long major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const long long minorDelta = xMajor ? dy : dx;
  const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;

  // Only the steps whose major coordinate lies on the surface.
  const long long majorStart = xMajor ? a.x : a.y;
  const long long limit = xMajor ? w : h;
  long long kFirst = 0, kLast = steps - 1;
  if (majorSign > 0) {
    kFirst = std::max(kFirst, -majorStart);
    kLast = std::min(kLast, limit - 1 - majorStart);
  } else {
    kFirst = std::max(kFirst, majorStart - (limit - 1));
    kLast = std::min(kLast, majorStart);
  }
  if (kFirst > kLast) return steps;
  const long long absMinor = std::llabs(minorDelta);
  const long long minorStart = xMajor ? a.y : a.x;
  const long long minorSign = minorDelta < 0 ? -1 : 1;
  long long offset = 0;
  long long remainder = major;  // numerator modulo 2 major, numerator = 2 k |minor| + major
  if (major > 0) {
    const long long num = 2 * kFirst * absMinor + major;
    offset = num / (2 * major);
    remainder = num % (2 * major);
  }
  for (long long k = kFirst; k <= kLast; ++k) {
    const long long majorPos = majorStart + majorSign * k;
    const long long minorPos = minorStart + minorSign * offset;
    if (major > 0) {
      remainder += 2 * absMinor;
      while (remainder >= 2 * major) {
        remainder -= 2 * major;
        ++offset;
      }
    }
    const long long px = xMajor ? majorPos : minorPos;
    const long long py = xMajor ? minorPos : majorPos;
    if (px < 0 || py < 0 || px >= w || py >= h) continue;
    plot(k, px, py);
  }
  return steps;
}

}  // namespace

// One-pixel line from a towards b, end pixel included only when lastPixel.
void CDC::DrawThinLine(CPoint a, CPoint b, bool lastPixel, int& styleCounter) {
  const std::vector<int>& pattern = DashPattern(m_penStyle);
  const uint32_t penPixel = ColorrefToPixel(m_penColor) & kRgbMask;
  const uint32_t bkPixel = ColorrefToPixel(m_bkColor) & kRgbMask;

  if (a == b && !lastPixel) return;
  if (!m_target || m_target->isNull()) {
    // Through a painter: the closest Qt has.
    if (PaintScope scope(*this); QPainter* p = scope.get()) {
      if (ApplyPen(*p)) p->drawLine(QPoint(a.x, a.y), QPoint(b.x, b.y));
    }
    const long long steps = std::max(std::llabs(static_cast<long long>(b.x) - a.x),
                                     std::llabs(static_cast<long long>(b.y) - a.y));
    styleCounter += static_cast<int>(steps + (lastPixel ? 1 : 0));
    return;
  }
  const Pixels pixels(*m_target);
  const bool solid = pattern.empty();
  const bool copyPen = m_rop2 == R2_COPYPEN;
  const int counter = styleCounter;
  const long long steps = TraceLine(a, b, lastPixel, pixels.w, pixels.h, [&](long long k, long long px, long long py) {
    const bool on = solid || PatternOn(pattern, static_cast<long long>(counter) + k);
    if (!on && m_bkMode != OPAQUE) return;
    uint32_t* pixel = pixels.At(px, py);
    if (on && copyPen) {
      *pixel = penPixel | kOpaque;
      return;
    }
    const uint32_t value = on ? ApplyRop2(m_rop2, *pixel & kRgbMask, penPixel) : bkPixel;
    *pixel = value | kOpaque;
  });
  styleCounter += static_cast<int>(steps);
}

namespace {

// A closed or open outline in one colour copied onto the pixels, as
// DrawThinLine draws it with a solid pen.
void TraceOutline(const Pixels& pixels, uint32_t value, const CPoint* points, int count, bool closed) {
  const auto plot = [&](long long, long long x, long long y) { *pixels.At(x, y) = value; };
  for (int i = 0; i + 1 < count; ++i) TraceLine(points[i], points[i + 1], false, pixels.w, pixels.h, plot);
  if (closed && count > 1) TraceLine(points[count - 1], points[0], false, pixels.w, pixels.h, plot);
  if (count == 1) TraceLine(points[0], points[0], true, pixels.w, pixels.h, plot);
}

}  // namespace

bool CDC::SolidThinPen() const {
  return m_penStyle != PS_NULL && m_penWidth <= 1 && DashPattern(m_penStyle).empty() && m_rop2 == R2_COPYPEN &&
         m_target && !m_target->isNull();
}

void CDC::DrawOutline(const CPoint* points, int count, bool closed) {
  if (m_penStyle == PS_NULL || count < 1) return;
  if (SolidThinPen()) {
    TraceOutline(Pixels(*m_target), (ColorrefToPixel(m_penColor) & kRgbMask) | kOpaque, points, count, closed);
    return;
  }
  if (m_penWidth <= 1) {
    int counter = 0;
    for (int i = 0; i + 1 < count; ++i) DrawThinLine(points[i], points[i + 1], false, counter);
    if (closed && count > 1) DrawThinLine(points[count - 1], points[0], false, counter);
    if (count == 1) DrawThinLine(points[0], points[0], true, counter);
    return;
  }
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p || !ApplyPen(*p)) return;
  p->setBrush(Qt::NoBrush);  // a batch's painter keeps the last call's brush
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  if (closed) p->drawPolygon(polygon);
  else p->drawPolyline(polygon);
}

CPoint CDC::MoveTo(int x, int y) {
  const CPoint previous = m_position;
  m_position = CPoint(x, y);
  return previous;
}

BOOL CDC::LineTo(int x, int y) {
  const CPoint to(x, y);
  if (m_penStyle != PS_NULL) {
    if (m_penWidth <= 1) {
      int counter = 0;
      DrawThinLine(m_position, to, false, counter);
    } else {
      const CPoint points[2] = {m_position, to};
      DrawOutline(points, 2, false);
    }
  }
  m_position = to;
  return TRUE;
}

BOOL CDC::Polyline(const CPoint* points, int count) {
  if (!points || count < 2) return FALSE;
  DrawOutline(points, count, false);
  return TRUE;
}

// ---- shapes ----

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const bool pen = m_penStyle != PS_NULL;
  if (m_brushStyle != BS_NULL) {
    // Without a pen the filled area is one pixel narrower and lower.
    const int r = pen ? right : right - 1;
    const int b = pen ? bottom : bottom - 1;
    if (PaintScope scope(*this); QPainter* p = scope.get()) {
      ApplyBrush(*p);
      p->setPen(Qt::NoPen);
      if (r > left && b > top) p->drawRect(QRect(left, top, r - left, b - top));
    }
  }
  if (!pen || right - left < 1 || bottom - top < 1) return TRUE;
  if (m_penWidth <= 1) {
    const CPoint corners[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
    DrawOutline(corners, 4, true);
  } else if (PaintScope scope(*this); QPainter* p = scope.get()) {
    ApplyPen(*p);
    QPen qpen = p->pen();
    qpen.setJoinStyle(Qt::MiterJoin);
    p->setPen(qpen);
    p->setBrush(Qt::NoBrush);
    const int inset = m_penStyle == PS_INSIDEFRAME ? m_penWidth / 2 : 0;
    p->drawRect(QRect(left + inset, top + inset, right - left - 1 - 2 * inset, bottom - top - 1 - 2 * inset));
  }
  return TRUE;
}

void CDC::RenderEllipse(QPainter& p, int left, int top, int right, int bottom) const {
  ApplyBrush(p);
  if (ApplyPen(p)) {
    const int inset = (m_penStyle == PS_INSIDEFRAME && m_penWidth > 1) ? m_penWidth / 2 : 0;
    p.drawEllipse(QRect(left + inset, top + inset, right - left - 1 - 2 * inset, bottom - top - 1 - 2 * inset));
  } else {
    p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
  }
}

// Aliased ellipses with a one-pixel solid pen (or none) are traced on whole
// pixels, so moving one by whole pixels moves its pixels and nothing else:
// one picture of it serves every position. Wider pens are traced as
// outlines with fractions and stay with the painter.
bool CDC::StampEllipse(int left, int top, int right, int bottom) {
  if (!m_target || m_target->isNull() || m_bitmapMono || m_rop2 != R2_COPYPEN) return false;
  const bool thinPen = (m_penStyle == PS_SOLID || m_penStyle == PS_INSIDEFRAME) && m_penWidth <= 1;
  if (m_penStyle != PS_NULL && !thinPen) return false;
  const int width = right - left;
  const int height = bottom - top;
  if (width < 1 || height < 1 || width > kMaxStampSize || height > kMaxStampSize) return false;

  const auto matches = [&](const EllipseStamp& s) {
    return s.width == width && s.height == height && s.penStyle == m_penStyle && s.penWidth == m_penWidth &&
           s.penColor == m_penColor && s.brushStyle == m_brushStyle && s.brushColor == m_brushColor;
  };
  if (m_lastStamp >= m_stamps.size() || !matches(m_stamps[m_lastStamp])) {
    size_t found = 0;
    while (found < m_stamps.size() && !matches(m_stamps[found])) ++found;
    if (found == m_stamps.size()) {
      if (m_stamps.size() >= kMaxStamps) m_stamps.clear();
      EllipseStamp stamp{width, height, m_penStyle, m_penWidth, m_penColor, m_brushStyle, m_brushColor, {}, {}};
      QImage picture(width + 2 * kStampMargin, height + 2 * kStampMargin, QImage::Format_ARGB32_Premultiplied);
      picture.fill(0);
      {
        QPainter p(&picture);
        PixelExactHints(p);
        RenderEllipse(p, kStampMargin, kStampMargin, kStampMargin + width, kStampMargin + height);
      }
      // Anything but whole pixels would blend differently on the surface.
      bool whole = true;
      for (int y = 0; y < picture.height() && whole; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
          const uint32_t a = line[x] >> 24;
          if (a != 0 && a != 0xFF) {
            whole = false;
            break;
          }
        }
      }
      if (whole) {
        for (int y = 0; y < picture.height(); ++y) {
          const auto* line = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
          for (int x = 0; x < picture.width();) {
            if (!(line[x] >> 24)) {
              ++x;
              continue;
            }
            const int x0 = x;
            while (x < picture.width() && (line[x] >> 24)) ++x;
            stamp.runs.push_back({y, x0, x});
          }
        }
        stamp.picture = std::move(picture);
      }
      m_stamps.push_back(std::move(stamp));
      found = m_stamps.size() - 1;
    }
    m_lastStamp = found;
  }
  const EllipseStamp& stamp = m_stamps[m_lastStamp];
  if (stamp.picture.isNull()) return false;

  // The painted runs copied; the pixels of alpha 0 between them stay.
  const Pixels pixels(*m_target);
  const int x0 = left - kStampMargin;
  const int y0 = top - kStampMargin;
  for (const EllipseStamp::Run& run : stamp.runs) {
    const int y = y0 + run.y;
    if (y < 0 || y >= pixels.h) continue;
    const int begin = std::max(run.x0, -x0);
    const int end = std::min(run.x1, pixels.w - x0);
    if (begin >= end) continue;
    const auto* from = reinterpret_cast<const uint32_t*>(stamp.picture.constScanLine(run.y));
    std::copy(from + begin, from + end, pixels.At(x0 + begin, y));
  }
  return true;
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (m_batchDepth > 0 && StampEllipse(left, top, right, bottom)) return TRUE;
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p) return FALSE;
  RenderEllipse(*p, left, top, right, bottom);
  return TRUE;
}

BOOL CDC::RoundRect(int left, int top, int right, int bottom, int width, int height) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p) return FALSE;
  ApplyBrush(*p);
  ApplyPen(*p);
  p->drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), width / 2.0, height / 2.0);
  return TRUE;
}

BOOL CDC::Polygon(const CPoint* points, int count) {
  if (!points || count < 2) return FALSE;
  if (m_brushStyle != BS_NULL) {
    if (PaintScope scope(*this); QPainter* p = scope.get()) {
      ApplyBrush(*p);
      p->setPen(Qt::NoPen);
      // Band polygons have three or four corners: no allocation for them.
      constexpr int kInline = 8;
      QPoint inlineCorners[kInline];
      std::vector<QPoint> manyCorners;
      QPoint* corners = inlineCorners;
      if (count > kInline) {
        manyCorners.resize(static_cast<size_t>(count));
        corners = manyCorners.data();
      }
      for (int i = 0; i < count; ++i) corners[i] = QPoint(points[i].x, points[i].y);
      p->drawPolygon(corners, count, Qt::OddEvenFill);
    }
  }
  DrawOutline(points, count, true);
  return TRUE;
}

namespace {

// Twice the signed area of the triangle o, a, b.
long long Cross(CPoint o, CPoint a, CPoint b) {
  return static_cast<long long>(a.x - o.x) * (b.y - o.y) - static_cast<long long>(a.y - o.y) * (b.x - o.x);
}

// Whether the segments ab and cd have a point in common.
bool SegmentsMeet(CPoint a, CPoint b, CPoint c, CPoint d) {
  const long long abc = Cross(a, b, c), abd = Cross(a, b, d), cda = Cross(c, d, a), cdb = Cross(c, d, b);
  const auto opposite = [](long long u, long long v) { return (u > 0 && v < 0) || (u < 0 && v > 0); };
  if (opposite(abc, abd) && opposite(cda, cdb)) return true;
  // r on the segment pq, given the three are in line.
  const auto within = [](CPoint p, CPoint q, CPoint r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  return (abc == 0 && within(a, b, c)) || (abd == 0 && within(a, b, d)) || (cda == 0 && within(c, d, a)) ||
         (cdb == 0 && within(c, d, b));
}

// Twice the signed area of a triangle or quadrilateral that does not cross
// or touch itself, 0 for any other.
long long SimpleArea(const CPoint* p, int count) {
  if (count == 3) return Cross(p[0], p[1], p[2]);
  if (count != 4 || SegmentsMeet(p[0], p[1], p[2], p[3]) || SegmentsMeet(p[1], p[2], p[3], p[0])) return 0;
  return Cross(p[0], p[1], p[2]) + Cross(p[0], p[2], p[3]);
}

}  // namespace

// The painter fills a polygon with whole-pixel corners by sampling pixel
// centres, one scan line at a time: every edge crosses the line at its own
// rounded position, independent of the other edges of the call, and the
// pixels between crossings are filled by the fill rule. Filling many
// polygons in one call gives the same pixels as one call each when every
// pixel's count of polygons around it is 0 or 1 for each of them: for a
// triangle or quadrilateral that does not cross or touch itself, all
// turned the same way, that holds as long as the rounded crossings keep
// their order. Crossings of distinct edges of such a polygon lie at least
// 1 / (4 dy1 dy2) pixels apart on a scan line and the rounding moves each
// by at most dy + 2 units of 1/65536 pixel, so polygons at most kJointRows
// rows high keep it; the winding rule then fills exactly the union. The
// others (taller, crossed, degenerate, very far off) are filled singly.
constexpr int kJointRows = 16;
constexpr int kJointCoordinate = 8192;
constexpr int kMaxJointCorners = 4;
constexpr int kStripRows = 64;
constexpr int kMinBandRows = 128;
constexpr unsigned kMaxBandThreads = 4;

namespace {

// Polygons of one run on the rows [top, top + pixels.h) of the surface:
// painter paints those rows with its origin moved down to row top, pixels
// are theirs. Filled together (when fill) as CDC::Polygons explains, then
// outlined in penValue (when outline) as a one-pixel solid pen draws.
void DrawRun(QPainter& p, const Pixels& pixels, int top, const CPoint* points, const int* counts, int polygons,
             bool fill, bool outline, uint32_t penValue) {
  // Polygons wholly off these rows leave no pixel on them.
  std::vector<int> shown;  // start of each polygon left to draw, then its count
  shown.reserve(2 * static_cast<size_t>(polygons));
  for (int k = 0, start = 0; k < polygons; start += std::max(0, counts[k]), ++k) {
    if (counts[k] < 2) continue;
    const CPoint* c = points + start;
    int minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < counts[k]; ++i) {
      minX = std::min(minX, c[i].x), maxX = std::max(maxX, c[i].x);
      minY = std::min(minY, c[i].y), maxY = std::max(maxY, c[i].y);
    }
    if (maxX < 0 || maxY < top || minX >= pixels.w || minY >= top + pixels.h) continue;
    shown.push_back(start);
    shown.push_back(counts[k]);
  }

  if (fill) {
    p.setPen(Qt::NoPen);
    p.resetTransform();
    p.translate(0, -top);  // whole pixels: the same edges, moved
    const auto fillAlone = [&p](const CPoint* c, int count) {
      QPolygon single;
      single.reserve(count);
      for (int i = 0; i < count; ++i) single << QPoint(c[i].x, c[i].y);
      p.drawPolygon(single, Qt::OddEvenFill);
    };
    // One path per strip of rows: the painter walks every edge of a path
    // for each strip it fills, so short paths keep that walk short.
    const int last = (top + pixels.h) / kStripRows;
    std::vector<QPainterPath> strips(static_cast<size_t>(last + 1));
    for (size_t s = 0; s < shown.size(); s += 2) {
      const CPoint* polygon = points + shown[s];
      const int corners = shown[s + 1];
      // Corners repeated in a row make edges without length, which fill
      // nothing.
      CPoint c[kMaxJointCorners];
      int count = 0;
      if (corners > kMaxJointCorners) {
        fillAlone(polygon, corners);
        continue;
      }
      for (const CPoint* q = polygon; q != polygon + corners; ++q)
        if (count == 0 || *q != c[count - 1]) c[count++] = *q;
      while (count > 1 && c[count - 1] == c[0]) --count;
      if (count < 3) continue;  // no inside
      bool near = true;
      int minY = c[0].y, maxY = c[0].y;
      for (int i = 0; i < count; ++i) {
        near = near && std::abs(c[i].x) <= kJointCoordinate && std::abs(c[i].y) <= kJointCoordinate;
        minY = std::min(minY, c[i].y), maxY = std::max(maxY, c[i].y);
      }
      if (minY == maxY) continue;  // level edges alone cross no scan line
      const long long area = near && maxY - minY <= kJointRows ? SimpleArea(c, count) : 0;
      if (area == 0) {
        fillAlone(c, count);
        continue;
      }
      // All turned one way: each adds one around its inside.
      QPainterPath& joint = strips[static_cast<size_t>(std::clamp(minY / kStripRows, 0, last))];
      if (area > 0) {
        joint.moveTo(c[0].x, c[0].y);
        for (int i = 1; i < count; ++i) joint.lineTo(c[i].x, c[i].y);
      } else {
        joint.moveTo(c[count - 1].x, c[count - 1].y);
        for (int i = count - 2; i >= 0; --i) joint.lineTo(c[i].x, c[i].y);
      }
      joint.closeSubpath();
    }
    for (QPainterPath& joint : strips) {
      if (joint.isEmpty()) continue;
      joint.setFillRule(Qt::WindingFill);
      p.drawPath(joint);
    }
    p.resetTransform();
  }
  if (!outline) return;
  std::vector<CPoint> moved;
  for (size_t s = 0; s < shown.size(); s += 2) {
    moved.assign(points + shown[s], points + shown[s] + shown[s + 1]);
    for (CPoint& c : moved) c.y -= top;
    TraceOutline(pixels, penValue, moved.data(), shown[s + 1], true);
  }
}

}  // namespace

BOOL CDC::Polygons(const CPoint* points, const int* counts, int polygons) {
  if (!points || !counts || polygons <= 0) return FALSE;
  const bool fill = m_brushStyle != BS_NULL;
  const bool orderShows = fill && m_penStyle != PS_NULL && (m_penStyle != PS_SOLID || m_penColor != m_brushColor);
  const bool together = m_batchDepth > 0 && m_target && !m_target->isNull() && m_rop2 == R2_COPYPEN && !orderShows;
  if (!together) {
    for (int k = 0, start = 0; k < polygons; start += std::max(0, counts[k]), ++k)
      if (counts[k] >= 2) Polygon(points + start, counts[k]);
    return TRUE;
  }
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p) return FALSE;
  ApplyBrush(*p);
  const bool thin = SolidThinPen();
  DrawRun(*p, Pixels(*m_target), 0, points, counts, polygons, fill, thin,
          (ColorrefToPixel(m_penColor) & kRgbMask) | kOpaque);
  if (!thin && m_penStyle != PS_NULL) {
    for (int k = 0, start = 0; k < polygons; start += std::max(0, counts[k]), ++k)
      if (counts[k] >= 2) DrawOutline(points + start, counts[k], true);
  }
  return TRUE;
}

BOOL CDC::PolygonRuns(const CPoint* points, const int* counts, const PolygonRun* runs, int runCount) {
  if (!points || !counts || !runs || runCount <= 0) return FALSE;
  const auto each = [&](const auto& draw) {
    for (int r = 0, first = 0, start = 0; r < runCount; ++r) {
      const int polygons = std::max(0, runs[r].polygons);
      draw(runs[r], points + start, counts + first, polygons);
      for (int k = first; k < first + polygons; ++k) start += std::max(0, counts[k]);
      first += polygons;
    }
  };
  if (m_batchDepth == 0 || !m_target || m_target->isNull() || m_rop2 != R2_COPYPEN) {
    CPen* oldPen = m_pen;
    CBrush* oldBrush = m_brush;
    each([&](const PolygonRun& run, const CPoint* p, const int* c, int polygons) {
      CPen pen(PS_SOLID, 1, run.colour);
      CBrush brush(run.colour);
      SelectObject(&pen);
      SelectObject(&brush);
      if (polygons > 0) Polygons(p, c, polygons);
      SelectObject(oldPen);
      SelectObject(oldBrush);
    });
    return TRUE;
  }

  // Bands of rows on a few threads, each with a painter of its own on an
  // image of just its rows; every band takes the runs in order. A polygon
  // cut by a band's edge fills the same pixels on either side of it: the
  // painter computes where an edge crosses a row from the edge alone.
  EndBatchPainter();
  uchar* const bits = m_target->bits();
  const qsizetype stride = m_target->bytesPerLine();
  const int w = m_target->width();
  const int h = m_target->height();
  const QImage::Format format = m_target->format();
  const unsigned bands = platform::ThreadsFor(static_cast<size_t>(std::max(h, 0)), kMinBandRows, kMaxBandThreads);
  const auto drawBand = [&](unsigned band) {
    const int top = static_cast<int>(h * band / bands);
    const int rows = static_cast<int>(h * (band + 1) / bands) - top;
    QImage image(bits + top * stride, w, rows, stride, format);
    QPainter p;
    if (!p.begin(&image)) return;
    PixelExactHints(p);
    Pixels pixels(image);
    each([&](const PolygonRun& run, const CPoint* c, const int* n, int polygons) {
      p.setBrush(ToQColor(run.colour));
      DrawRun(p, pixels, top, c, n, polygons, true, true, (ColorrefToPixel(run.colour) & kRgbMask) | kOpaque);
    });
  };
  platform::RunPieces(bands, drawBand);
  return TRUE;
}

// ---- fills and pixels ----

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  FillSolidRect(CRect(x, y, x + cx, y + cy), color);
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
  CRect r = rect;
  r.NormalizeRect();
  if (r.IsRectEmpty()) return;
  if (m_target && !m_target->isNull()) {
    const QRect area = QRect(r.left, r.top, r.Width(), r.Height()).intersected(m_target->rect());
    if (area.isEmpty()) return;
    const uint32_t pixel = ColorrefToPixel(color) | kOpaque;
    for (int yy = area.top(); yy <= area.bottom(); ++yy) {
      auto* line = reinterpret_cast<uint32_t*>(m_target->scanLine(yy));
      std::fill(line + area.left(), line + area.right() + 1, pixel);
    }
    return;
  }
  if (PaintScope scope(*this); QPainter* p = scope.get())
    p->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(color));
}

void CDC::FillRect(const CRect& r, CBrush* brush) {
  if (!brush || !brush->GetSafeHandle() || brush->Style() == BS_NULL) return;
  FillSolidRect(r, brush->Color());
}

void CDC::FrameRect(const CRect& r, CBrush* brush) {
  if (!brush || !brush->GetSafeHandle() || brush->Style() == BS_NULL || r.IsRectEmpty()) return;
  const COLORREF c = brush->Color();
  FillSolidRect(CRect(r.left, r.top, r.right, r.top + 1), c);
  FillSolidRect(CRect(r.left, r.bottom - 1, r.right, r.bottom), c);
  FillSolidRect(CRect(r.left, r.top, r.left + 1, r.bottom), c);
  FillSolidRect(CRect(r.right - 1, r.top, r.right, r.bottom), c);
}

void CDC::Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight) {
  if (r.IsRectEmpty()) return;
  FillSolidRect(CRect(r.left, r.top, r.right - 1, r.top + 1), topLeft);
  FillSolidRect(CRect(r.left, r.top, r.left + 1, r.bottom - 1), topLeft);
  FillSolidRect(CRect(r.right - 1, r.top, r.right, r.bottom), bottomRight);
  FillSolidRect(CRect(r.left, r.bottom - 1, r.right, r.bottom), bottomRight);
}

BOOL CDC::DrawFrameControl(CRect* r, UINT type, UINT state) {
  if (!r || type != DFC_BUTTON) return FALSE;
  constexpr COLORREF face = RGB(240, 240, 240);
  constexpr COLORREF light = RGB(255, 255, 255);
  constexpr COLORREF shadow = RGB(160, 160, 160);
  constexpr COLORREF dark = RGB(105, 105, 105);
  FillSolidRect(*r, face);
  CRect inner = *r;
  if (state & DFCS_PUSHED) {
    Draw3dRect(inner, dark, light);
    inner.DeflateRect(1, 1);
    Draw3dRect(inner, shadow, face);
  } else if (state & DFCS_FLAT) {
    Draw3dRect(inner, shadow, shadow);
  } else {
    Draw3dRect(inner, light, dark);
    inner.DeflateRect(1, 1);
    Draw3dRect(inner, face, shadow);
  }
  return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
  if (!m_target || x < 0 || y < 0 || x >= m_target->width() || y >= m_target->height()) return CLR_INVALID;
  uint32_t pixel = ColorrefToPixel(color) & kRgbMask;
  if (m_bitmapMono) pixel = (qGray(pixel) >= 128) ? kRgbMask : 0;
  reinterpret_cast<uint32_t*>(m_target->scanLine(y))[x] = pixel | kOpaque;
  return PixelToColorref(pixel);
}

COLORREF CDC::GetPixel(int x, int y) const {
  if (!m_target || x < 0 || y < 0 || x >= m_target->width() || y >= m_target->height()) return CLR_INVALID;
  return PixelToColorref(reinterpret_cast<const uint32_t*>(m_target->constScanLine(y))[x]);
}

// ---- text ----

void CDC::TextLine(QPainter& p, int x, int y, const QString& text) const {
  const QFontMetrics fm(m_qfont);
  if (m_bkMode == OPAQUE)
    p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), ToQColor(m_bkColor));
  p.setPen(ToQColor(m_textColor));
  p.drawText(QPoint(x, y + fm.ascent()), text);
}

BOOL CDC::TextOut(int x, int y, const std::string& text) {
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p) return FALSE;
  p->setFont(m_qfont);
  TextLine(*p, x, y, QString::fromStdString(text));
  return TRUE;
}

CSize CDC::GetTextExtent(const std::string& text) const {
  const QFontMetrics fm(m_qfont);
  return CSize(fm.horizontalAdvance(QString::fromStdString(text)), fm.height());
}

int CDC::DrawText(const std::string& text, CRect* rect, UINT format) {
  if (!rect) return 0;
  QString s = QString::fromStdString(text);
  if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
  if (format & DT_EXPANDTABS) s.replace('\t', QString(8, ' '));
  const QFontMetrics fm(m_qfont);
  const int lineHeight = fm.height();

  QStringList lines;
  if (format & DT_SINGLELINE) {
    s.remove('\r');
    s.remove('\n');
    lines << s;
  } else {
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    for (const QString& paragraph : s.split('\n')) {
      if (!(format & DT_WORDBREAK)) {
        lines << paragraph;
        continue;
      }
      // Greedy wrapping at blanks; a word longer than the width stands alone.
      QString current;
      for (const QString& word : paragraph.split(' ')) {
        const QString candidate = current.isEmpty() ? word : current + ' ' + word;
        if (!current.isEmpty() && fm.horizontalAdvance(candidate) > rect->Width()) {
          lines << current;
          current = word;
        } else {
          current = candidate;
        }
      }
      lines << current;
    }
  }

  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
  const int height = lineHeight * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p) return 0;
  p->setFont(m_qfont);
  if (!(format & DT_NOCLIP)) p->setClipRect(QRect(rect->left, rect->top, rect->Width(), rect->Height()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int width = fm.horizontalAdvance(lines[i]);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (rect->Width() - width) / 2;
    else if (format & DT_RIGHT) x = rect->right - width;
    TextLine(*p, x, y + static_cast<int>(i) * lineHeight, lines[i]);
  }
  return (y - rect->top) + height;
}

// ---- block transfers ----

BOOL CDC::Transfer(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                   int srcHeight, DWORD rop, int alpha) {
  const bool usesSource = alpha >= 0 || RopUsesSource(rop);
  if (alpha < 0 && !KnownRop(rop)) return FALSE;
  if (usesSource && (!src || (!src->m_target && !src->m_painter))) return FALSE;
  if (width == 0 || height == 0) return TRUE;

  // A mirrored transfer when the signs of the sizes differ.
  bool flipX = false, flipY = false;
  if (width < 0) { x += width + 1; width = -width; flipX = !flipX; }
  if (height < 0) { y += height + 1; height = -height; flipY = !flipY; }
  if (srcWidth < 0) { xSrc += srcWidth + 1; srcWidth = -srcWidth; flipX = !flipX; }
  if (srcHeight < 0) { ySrc += srcHeight + 1; srcHeight = -srcHeight; flipY = !flipY; }

  if (!m_target || m_target->isNull()) {
    // Through a painter only copies are possible.
    if (!m_painter || (usesSource && (!src->m_target || src->m_target->isNull()))) return FALSE;
    if (alpha < 0 && rop != SRCCOPY && usesSource) return FALSE;
    PaintScope scope(*this);
    QPainter* p = scope.get();
    if (!p) return FALSE;
    if (!usesSource) {
      const uint32_t pattern = ColorrefToPixel(m_brushColor);
      const uint32_t value = ApplyRop3(rop, 0, 0, pattern & kRgbMask);
      p->fillRect(QRect(x, y, width, height), QColor::fromRgb(value | kOpaque));
      return TRUE;
    }
    QImage part = src->m_target->copy(xSrc, ySrc, srcWidth, srcHeight).mirrored(flipX, flipY);
    if (alpha >= 0) p->setOpacity(alpha / 255.0);
    p->drawImage(QRect(x, y, width, height), part);
    return TRUE;
  }

  QImage& dst = *m_target;
  const QRect area = QRect(x, y, width, height).intersected(dst.rect());
  if (area.isEmpty()) return TRUE;
  const bool dstMono = m_memory && m_bitmapMono;
  const uint32_t pattern = (m_brushStyle == BS_NULL ? 0u : ColorrefToPixel(m_brushColor)) & kRgbMask;

  if (!usesSource) {
    const bool fixed = rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY;
    uint32_t fixedValue = ApplyRop3(rop, 0, 0, pattern);
    if (dstMono) fixedValue = (qGray(fixedValue) >= 128) ? kRgbMask : 0;
    const Pixels pixels(dst);
    ShareRows(area.top(), area.bottom(), area.width(), [&](int firstRow, int endRow) {
      for (int dy = firstRow; dy < endRow; ++dy) {
        uint32_t* line = pixels.At(0, dy);
        if (fixed) {
          std::fill(line + area.left(), line + area.right() + 1, fixedValue | kOpaque);
          continue;
        }
        for (int dx = area.left(); dx <= area.right(); ++dx) {
          uint32_t r = ApplyRop3(rop, line[dx] & kRgbMask, 0, pattern);
          if (dstMono) r = (qGray(r) >= 128) ? kRgbMask : 0;
          line[dx] = r | kOpaque;
        }
      }
    });
    return TRUE;
  }

  // The source as it was before this transfer, even when it is this
  // surface.
  if (!src->m_target || src->m_target->isNull()) return FALSE;
  QImage before;
  const QImage* source = src->m_target;
  if (source == m_target) {
    before = m_target->copy();
    source = &before;
  }
  const bool srcMono = src->m_memory && src->m_bitmapMono;
  const uint32_t srcBk = ColorrefToPixel(src->m_bkColor) & kRgbMask;
  const uint32_t monoWhite = ColorrefToPixel(m_bkColor) & kRgbMask;
  const uint32_t monoBlack = ColorrefToPixel(m_textColor) & kRgbMask;

  // Nearest source column of each destination column, -1 off the source:
  // one division a column and one a row instead of two a pixel.
  const int columnCount = area.width();
  std::vector<int> columns(static_cast<size_t>(columnCount));
  for (int k = 0; k < columnCount; ++k) {
    int i = area.left() + k - x;
    if (flipX) i = width - 1 - i;
    const int sx = xSrc + static_cast<int>(static_cast<long long>(i) * srcWidth / width);
    columns[static_cast<size_t>(k)] = (sx < 0 || sx >= source->width()) ? -1 : sx;
  }
  const int* column = columns.data();
  // Unstretched and unmirrored with every column on the source: a run of
  // consecutive source pixels per row.
  const bool run = !flipX && srcWidth == width && columnCount > 0 && column[0] >= 0 &&
                   column[columnCount - 1] == column[0] + columnCount - 1;
  const auto mix = [alpha](uint32_t s, uint32_t d) {
    const auto channel = [alpha](uint32_t sc, uint32_t dc) {
      return (sc * alpha + dc * (255 - alpha) + 127) / 255;
    };
    return (channel((s >> 16) & 0xFF, (d >> 16) & 0xFF) << 16) |
           (channel((s >> 8) & 0xFF, (d >> 8) & 0xFF) << 8) | channel(s & 0xFF, d & 0xFF);
  };
  const bool plainColour = !srcMono && !dstMono;

  const Pixels pixels(dst);
  ShareRows(area.top(), area.bottom(), columnCount, [&](int firstRow, int endRow) {
    // Held in locals: the compiler cannot tell captured values from the
    // pixels stored, and would read them again for every pixel.
    const int count = columnCount;
    const int* const sourceColumn = column;
    for (int dy = firstRow; dy < endRow; ++dy) {
      int j = dy - y;
      if (flipY) j = height - 1 - j;
      const int sy = ySrc + static_cast<int>(static_cast<long long>(j) * srcHeight / height);
      if (sy < 0 || sy >= source->height()) continue;
      const auto* srcLine = reinterpret_cast<const uint32_t*>(source->constScanLine(sy));
      uint32_t* line = pixels.At(area.left(), dy);
      if (plainColour && alpha < 0 && rop == SRCCOPY) {
        if (run) {
          const uint32_t* from = srcLine + sourceColumn[0];
          for (int k = 0; k < count; ++k) line[k] = from[k] | kOpaque;
          continue;
        }
        for (int k = 0; k < count; ++k)
          if (sourceColumn[k] >= 0) line[k] = srcLine[sourceColumn[k]] | kOpaque;
        continue;
      }
      if (plainColour && alpha >= 0) {
        if (run) {
          // Byte by byte in 16 bits, which vectorises; (x + 1 + (x >> 8)) >> 8
          // is x / 255 for every x the blend can reach (up to 65152).
          const auto* from = reinterpret_cast<const uint8_t*>(srcLine + sourceColumn[0]);
          auto* to = reinterpret_cast<uint8_t*>(line);
          const uint16_t a = static_cast<uint16_t>(alpha);
          const uint16_t rest = static_cast<uint16_t>(255 - alpha);
          for (int b = 0; b < 4 * count; ++b) {
            const uint16_t sum = static_cast<uint16_t>(from[b] * a + to[b] * rest + 127);
            to[b] = static_cast<uint8_t>((sum + 1 + (sum >> 8)) >> 8);
          }
          for (int k = 0; k < count; ++k) line[k] |= kOpaque;
          continue;
        }
        for (int k = 0; k < count; ++k)
          if (sourceColumn[k] >= 0) line[k] = mix(srcLine[sourceColumn[k]] & kRgbMask, line[k] & kRgbMask) | kOpaque;
        continue;
      }
      for (int k = 0; k < count; ++k) {
        if (sourceColumn[k] < 0) continue;
        uint32_t s = srcLine[sourceColumn[k]] & kRgbMask;
        if (srcMono && !dstMono) s = (s == kRgbMask) ? monoWhite : monoBlack;
        else if (!srcMono && dstMono) s = (s == srcBk) ? kRgbMask : 0;
        const uint32_t d = line[k] & kRgbMask;
        uint32_t r = alpha >= 0 ? mix(s, d) : ApplyRop3(rop, d, s, pattern);
        if (dstMono) r = (qGray(r) >= 128) ? kRgbMask : 0;
        line[k] = r | kOpaque;
      }
    }
  });
  return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop) {
  return Transfer(x, y, width, height, src, xSrc, ySrc, width, height, rop, -1);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, DWORD rop) {
  if (srcWidth == 0 || srcHeight == 0) return FALSE;
  return Transfer(x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop, -1);
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
  if (RopUsesSource(rop)) return FALSE;
  return Transfer(x, y, width, height, nullptr, 0, 0, width, height, rop, -1);
}

BOOL CDC::AlphaBlend(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, BLENDFUNCTION blend) {
  if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth <= 0 || srcHeight <= 0)
    return FALSE;
  return Transfer(x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY,
                  blend.SourceConstantAlpha);
}

BOOL CDC::CopyDrawnPixels(const QImage& layer) {
  if (!m_target || m_target->isNull() || layer.size() != m_target->size() ||
      layer.format() != QImage::Format_ARGB32_Premultiplied)
    return FALSE;
  EndBatchPainter();
  const Pixels pixels(*m_target);
  ShareRows(0, pixels.h - 1, pixels.w, [&](int firstRow, int endRow) {
    const int width = pixels.w;  // a local: stores to the pixels cannot change it
    for (int y = firstRow; y < endRow; ++y) {
      const auto* from = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
      uint32_t* to = pixels.At(0, y);
      for (int x = 0; x < width; ++x)
        if (from[x] >> 24) to[x] = from[x];
    }
  });
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, const QImage& icon) {
  if (icon.isNull()) return FALSE;
  PaintScope scope(*this);
  QPainter* p = scope.get();
  if (!p) return FALSE;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(QPoint(x, y), icon);
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, const QPixmap& icon) { return DrawIcon(x, y, icon.toImage()); }

int CDC::GetDeviceCaps(int index) const {
  const QPaintDevice* device = m_target ? static_cast<const QPaintDevice*>(m_target)
                                        : (m_painter ? m_painter->device() : nullptr);
  switch (index) {
    case HORZRES: return device ? device->width() : 0;
    case VERTRES: return device ? device->height() : 0;
    case BITSPIXEL: return (m_memory && m_bitmapMono) ? 1 : 32;
    case PLANES: return 1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
    case LOGPIXELSX: return (m_painter && device) ? device->logicalDpiX() : 96;
    case LOGPIXELSY: return (m_painter && device) ? device->logicalDpiY() : 96;
    default: return 0;
  }
}
