// A device context with the drawing rules of the programs' drawing code,
// over a QImage (windows, memory bitmaps) or over a QPainter (printers).
// Antialiasing is off: every picture is pixel-exact. Rectangles exclude
// their right and bottom edges; a one-pixel line leaves out its last pixel.
//
// A Batch keeps one painter open on the surface from the first drawing call
// until the outermost Batch ends, so a repaint of thousands of shapes does
// not begin and end a painter per shape; small ellipses are stamped from a
// picture drawn once per size and colours, and runs of polygons of one
// colour are filled together (in bands of rows on a few threads). Pictures
// come out as they do without it, pixel for pixel.
//
// Pens, brushes and fonts are copied when selected; the object returned by
// SelectObject is the one selected before, to be selected back. Every
// device context has its own defaults: black one-pixel pen, white brush,
// the system font and, in a memory context, a 1 x 1 monochrome bitmap.
#pragma once

#include <QFont>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/wintypes.h"

class QPainter;

// Raster operations of the block transfers.
enum : DWORD {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328,
  NOTSRCCOPY = 0x00330008,
  MERGEPAINT = 0x00BB0226,
  PATCOPY = 0x00F00021,
  PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};

// Mixing modes of the pen (SetROP2).
enum : int { R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOP = 11, R2_COPYPEN = 13, R2_WHITE = 16 };

// Background modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// DrawText formats.
enum : UINT {
  DT_TOP = 0x0,
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_EXPANDTABS = 0x40,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  DT_END_ELLIPSIS = 0x8000,
};

// Frame controls (DrawFrameControl).
enum : UINT { DFC_BUTTON = 4 };
enum : UINT { DFCS_BUTTONPUSH = 0x10, DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_FLAT = 0x4000 };

// Device capabilities.
enum : int { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, RASTERCAPS = 38,
             LOGPIXELSX = 88, LOGPIXELSY = 90 };
enum : int { RC_BITBLT = 0x1, RC_PALETTE = 0x100, RC_STRETCHBLT = 0x800 };

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Constant-alpha blending (no per-pixel alpha).
enum : BYTE { AC_SRC_OVER = 0x00, AC_SRC_ALPHA = 0x01 };
struct BLENDFUNCTION {
  BYTE BlendOp = AC_SRC_OVER;
  BYTE BlendFlags = 0;
  BYTE SourceConstantAlpha = 255;
  BYTE AlphaFormat = 0;
};

class CDC {
 public:
  // A device context without a surface; CreateCompatibleDC gives it one.
  CDC();
  // Draws into target, which must outlive the context.
  explicit CDC(QImage* target);
  // Draws through an active painter (a printer, a widget); block transfers
  // into it copy only, and pixels cannot be read back.
  explicit CDC(QPainter* painter);
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC();

  // Makes this a memory device context; it draws into the bitmap selected
  // into it. dc is not needed: every surface has the same format.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  bool IsMemoryDC() const;

  // Selection. Selecting a bitmap works only in a memory context; null or
  // an object that was never created selects nothing and returns null.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectObject(CGdiObject* object);
  // The previous pen or brush (as its base class).
  CGdiObject* SelectStockObject(int index);
  CPen* GetCurrentPen();
  CBrush* GetCurrentBrush();
  CFont* GetCurrentFont();
  CBitmap* GetCurrentBitmap();

  // Attributes; each setter returns the previous value.
  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const { return m_textColor; }
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return m_bkColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return m_bkMode; }
  int SetROP2(int mode);
  int GetROP2() const { return m_rop2; }

  // Lines with the current pen; LineTo leaves out the end pixel and moves
  // the current position there.
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y);
  BOOL LineTo(CPoint p) { return LineTo(p.x, p.y); }
  CPoint GetCurrentPosition() const { return m_position; }
  BOOL Polyline(const CPoint* points, int count);

  // Shapes: outlined with the pen, filled with the brush, inside
  // (left, top) .. (right - 1, bottom - 1).
  BOOL Rectangle(int left, int top, int right, int bottom);
  BOOL Rectangle(const CRect& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
  BOOL Ellipse(int left, int top, int right, int bottom);
  BOOL Ellipse(const CRect& r) { return Ellipse(r.left, r.top, r.right, r.bottom); }
  BOOL RoundRect(int left, int top, int right, int bottom, int width, int height);
  BOOL Polygon(const CPoint* points, int count);
  // Polygon for each of `polygons` polygons in turn, counts[k] corners each,
  // taken one after another from points (a count below 2 draws nothing).
  // Where the order cannot show (the pen null or a solid pen of the brush's
  // colour, copied onto the surface) a batch fills them with one painter
  // call and then outlines them: pixel for pixel the same picture.
  BOOL Polygons(const CPoint* points, const int* counts, int polygons);
  // Runs of polygons one after another, each drawn as Polygons draws it
  // with a one-pixel solid pen and a brush of the run's colour; what is
  // selected stays. A batch draws bands of the surface's rows on a few
  // threads.
  struct PolygonRun {
    int polygons = 0;
    COLORREF colour = 0;
  };
  BOOL PolygonRuns(const CPoint* points, const int* counts, const PolygonRun* runs, int runCount);

  // Fills: the rectangle exactly, without the pen.
  void FillSolidRect(const CRect& r, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FillRect(const CRect& r, CBrush* brush);
  // One-pixel frame of the rectangle in the brush's colour.
  void FrameRect(const CRect& r, CBrush* brush);
  // A 3-D frame: top and left in one colour, bottom and right in the other.
  void Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight);
  BOOL DrawFrameControl(CRect* r, UINT type, UINT state);

  COLORREF SetPixel(int x, int y, COLORREF color);
  COLORREF SetPixel(CPoint p, COLORREF color) { return SetPixel(p.x, p.y, color); }
  // CLR_INVALID outside the surface.
  COLORREF GetPixel(int x, int y) const;
  COLORREF GetPixel(CPoint p) const { return GetPixel(p.x, p.y); }

  // Text with the current font: (x, y) is the top-left corner of the text
  // cell; an opaque background fills the cell with the background colour.
  BOOL TextOut(int x, int y, const std::string& text);
  // Returns the height of the text; with DT_CALCRECT sizes rect instead of
  // drawing. An "&" marks the next character unless DT_NOPREFIX.
  int DrawText(const std::string& text, CRect* rect, UINT format);
  int DrawText(const std::string& text, CRect& rect, UINT format) { return DrawText(text, &rect, format); }
  CSize GetTextExtent(const std::string& text) const;

  // Block transfers. A monochrome source becomes the text colour (black)
  // and the background colour (white) of this context; a colour source
  // copied into a monochrome bitmap becomes white where it has the source
  // context's background colour and black elsewhere.
  BOOL BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop);
  // Nearest-pixel stretch, no smoothing; negative sizes mirror.
  BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, DWORD rop);
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
  // Source over destination with the blend's constant alpha.
  BOOL AlphaBlend(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, BLENDFUNCTION blend);

  // Every pixel of layer (the surface's size, premultiplied ARGB) that is
  // not wholly clear copied onto the surface at (0, 0), whole: a layer of
  // opaque drawing laid over the picture beneath. Rows of a large surface
  // are shared out to a few threads.
  BOOL CopyDrawnPixels(const QImage& layer);

  // An icon or picture with its own transparency, at its own size.
  BOOL DrawIcon(int x, int y, const QImage& icon);
  BOOL DrawIcon(int x, int y, const QPixmap& icon);
  BOOL DrawIcon(CPoint p, const QImage& icon) { return DrawIcon(p.x, p.y, icon); }

  int GetDeviceCaps(int index) const;

  // The surface being drawn on (null when drawing through a painter only).
  // Whoever asks may paint on it with a painter of its own, so a batch's
  // painter is ended first; the next drawing call of the batch opens
  // another.
  QImage* Surface() const;

  // Scope of one painter for the drawing calls on dc; scopes nest, the
  // outermost one ends the painter. A null dc or one that draws through a
  // painter it was given is left as it is.
  class Batch {
   public:
    explicit Batch(CDC* dc);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Off: every batch is inert and each call paints on its own, so tests
    // can render a scene both ways and compare the pictures.
    static void SetEnabledForTests(bool enabled);
    // Whether batches work: drawing code that takes its own short cuts
    // for the same picture draws the plain way when they do not.
    static bool Enabled();

   private:
    CDC* m_dc = nullptr;
  };

 protected:
  // Drawing through a painter of the surface or the given one.
  class PaintScope;
  friend class PaintScope;

 private:
  bool ApplyPen(QPainter& p) const;
  void ApplyBrush(QPainter& p) const;
  void DrawThinLine(CPoint a, CPoint b, bool lastPixel, int& styleCounter);
  void DrawOutline(const CPoint* points, int count, bool closed);
  // A one-pixel solid pen copied onto the surface.
  bool SolidThinPen() const;
  uint32_t MonoToColor(bool white) const;
  bool SampleSource(const CDC& src, int x, int y, uint32_t& pixel) const;
  BOOL Transfer(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop, int alpha);
  void TextLine(QPainter& p, int x, int y, const QString& text) const;
  void EndBatchPainter() const;
  bool StampEllipse(int left, int top, int right, int bottom);
  void RenderEllipse(QPainter& p, int left, int top, int right, int bottom) const;

  // A small ellipse as drawn with the current pen and brush: pixels of
  // alpha 0 are left as they are, the others are copied.
  struct EllipseStamp {
    int width = 0, height = 0;
    int penStyle = 0, penWidth = 0;
    COLORREF penColor = 0;
    UINT brushStyle = 0;
    COLORREF brushColor = 0;
    QImage picture;  // (width + 2 kStampMargin) x (height + 2 kStampMargin)
    // Its painted pixels as runs along its rows: row, first and end column.
    struct Run {
      int y, x0, x1;
    };
    std::vector<Run> runs;
  };
  std::vector<EllipseStamp> m_stamps;
  size_t m_lastStamp = 0;

  int m_batchDepth = 0;
  mutable std::unique_ptr<QPainter> m_batchPainter;

  QImage* m_target = nullptr;
  std::shared_ptr<QImage> m_keepAlive;  // the selected bitmap's pixels
  QPainter* m_painter = nullptr;
  bool m_memory = false;

  CPen m_defaultPen;
  CBrush m_defaultBrush;
  CFont m_defaultFont;
  CBitmap m_defaultBitmap;
  CPen m_stockPens[3];      // WHITE_PEN, BLACK_PEN, NULL_PEN
  CBrush m_stockBrushes[6]; // WHITE_BRUSH .. NULL_BRUSH

  CPen* m_pen = nullptr;
  CBrush* m_brush = nullptr;
  CFont* m_font = nullptr;
  CBitmap* m_bitmap = nullptr;
  // Attributes of the selected objects, copied at selection.
  int m_penStyle = PS_SOLID;
  int m_penWidth = 1;
  COLORREF m_penColor = 0;
  UINT m_brushStyle = BS_SOLID;
  COLORREF m_brushColor = 0xFFFFFF;
  QFont m_qfont;
  bool m_bitmapMono = true;

  COLORREF m_textColor = 0;
  COLORREF m_bkColor = 0xFFFFFF;
  int m_bkMode = OPAQUE;
  int m_rop2 = R2_COPYPEN;
  CPoint m_position;
};
