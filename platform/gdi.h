// Drawing objects as the programs' drawing code knows them: pens, brushes,
// fonts and bitmaps, with the constants of their creation calls. A device
// context copies a pen's, brush's or font's attributes when it is selected,
// so destroying an object that is still selected does no harm; a bitmap's
// pixels are shared with the memory device context that draws into them.
#pragma once

#include <QFont>
#include <QImage>

#include <memory>
#include <string>

#include "platform/wintypes.h"

using LONG = int32_t;

// Pen styles. Styled pens wider than one pixel draw solid lines.
enum : int {
  PS_SOLID = 0,
  PS_DASH = 1,        // 18 on, 6 off
  PS_DOT = 2,         // 3 on, 3 off
  PS_DASHDOT = 3,     // 9 on, 6 off, 3 on, 6 off
  PS_DASHDOTDOT = 4,  // 9 on, 3 off, 3 on, 3 off, 3 on, 3 off
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
};

// Brush styles.
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL };

// Stock objects.
enum : int {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  HOLLOW_BRUSH = NULL_BRUSH,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  SYSTEM_FONT = 13,
  DEFAULT_GUI_FONT = 17,
};

// Font weights, character sets and pitch and family bits.
enum : int { FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
             FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900 };
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2 };
enum : BYTE { OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0,
              NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4 };
enum : BYTE { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2,
              FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
              FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50 };

constexpr int LF_FACESIZE = 32;

// Logical font description. lfHeight < 0: character height in pixels;
// > 0: cell height (ascent + descent); 0: the default height. lfWidth:
// average character width, 0 for the font's own proportions.
struct LOGFONT {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

// Description of a bitmap as GetBitmap fills it.
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
  void* bmBits = nullptr;
};

class CDC;

class CGdiObject {
 public:
  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  virtual ~CGdiObject() = default;

  // Non-null once the object has been created.
  const void* GetSafeHandle() const { return m_created ? this : nullptr; }
  virtual BOOL DeleteObject();

 protected:
  bool m_created = false;
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }

  BOOL CreatePen(int style, int width, COLORREF color);
  BOOL CreateStockObject(int index);  // WHITE_PEN, BLACK_PEN, NULL_PEN

  int Style() const { return m_style; }
  int Width() const { return m_width; }
  COLORREF Color() const { return m_color; }

 private:
  int m_style = PS_SOLID;
  int m_width = 1;
  COLORREF m_color = 0;
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }

  BOOL CreateSolidBrush(COLORREF color);
  // WHITE_BRUSH .. BLACK_BRUSH, NULL_BRUSH.
  BOOL CreateStockObject(int index);

  UINT Style() const { return m_style; }
  COLORREF Color() const { return m_color; }

 private:
  UINT m_style = BS_SOLID;
  COLORREF m_color = 0;
};

class CFont : public CGdiObject {
 public:
  // Size in tenths of a point at 96 pixels per inch.
  BOOL CreatePointFont(int pointSize10, const std::string& faceName, CDC* dc = nullptr);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight,
                  BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                  BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                  const std::string& faceName);
  BOOL CreateFontIndirect(const LOGFONT* lf);
  BOOL GetLogFont(LOGFONT* lf) const;

  // The Qt font that draws it: pixel-sized, without antialiasing. The
  // programs' faces map to their metric twins in fonts-liberation.
  const QFont& Font() const { return m_font; }

 private:
  LOGFONT m_lf;
  QFont m_font;
};

class CBitmap : public CGdiObject {
 public:
  // A colour bitmap of w x h pixels, black.
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  // bitsPerPixel 1 makes a monochrome bitmap (black 0, white 1); bits, when
  // given, are rows of bits padded to 16 bits, most significant bit first.
  // Other depths make a colour bitmap; bits, when given, are 32-bit
  // 0x00RRGGBB pixels.
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                    const void* bits = nullptr);
  // Takes a picture as the bitmap's pixels (converted to 32 bits).
  BOOL Attach(const QImage& image);
  BOOL DeleteObject() override;

  int GetBitmap(BITMAP* bm) const;
  CSize GetSize() const;
  bool IsMonochrome() const { return m_mono; }

  // The pixels (QImage::Format_RGB32); null image before creation.
  const QImage& Image() const;
  QImage& Image();
  // Shared with the memory device contexts that draw into the bitmap.
  std::shared_ptr<QImage> SharedImage() const { return m_image; }

 private:
  std::shared_ptr<QImage> m_image;
  bool m_mono = false;
};

// Colours of a Qt colour and back.
QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);
// A 0xAARRGGBB pixel as a COLORREF, and back (opaque).
COLORREF PixelToColorref(uint32_t pixel);
uint32_t ColorrefToPixel(COLORREF color);
