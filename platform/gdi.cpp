/*
 * Pens, brushes, fonts and bitmaps record what they were created with and set a created flag;
 * every Create call fails while that flag is set, until DeleteObject clears it. Colours pass
 * between COLORREF and Qt's RGB values channel by channel, with the top byte dropped. A font maps
 * the requested face to a Liberation family, and turns the LOGFONT's height and width into a pixel
 * size and stretch that match its metrics. A bitmap keeps a shared 32-bit image, and monochrome
 * source bits are expanded to black and white pixels.
 */
#include "platform/gdi.h"

#include <QColor>
#include <QFontMetrics>

#include <cmath>
#include <cstring>

QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

COLORREF FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

// The pixel's alpha is dropped; the reverse conversion gives qRgb's opaque alpha.
COLORREF PixelToColorref(uint32_t pixel) { return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)); }

uint32_t ColorrefToPixel(COLORREF color) { return qRgb(GetRValue(color), GetGValue(color), GetBValue(color)); }

BOOL CGdiObject::DeleteObject() {
  const bool was = m_created;
  // TRUE only when something was created, so a second DeleteObject returns FALSE.
  m_created = false;
  return was ? TRUE : FALSE;
}

// ---- pens and brushes ----

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  // Styles outside PS_SOLID through PS_INSIDEFRAME are refused; a negative width becomes 0, and
  // only the colour's low 24 bits are kept.
  if (m_created || style < PS_SOLID || style > PS_INSIDEFRAME) return FALSE;
  m_style = style;
  m_width = width < 0 ? 0 : width;
  m_color = color & 0xFFFFFF;
  m_created = true;
  return TRUE;
}

BOOL CPen::CreateStockObject(int index) {
  switch (index) {
    // Stock pens are made through CreatePen, so they too fail on a pen that is already created.
    case WHITE_PEN: return CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    case BLACK_PEN: return CreatePen(PS_SOLID, 1, 0);
    case NULL_PEN: return CreatePen(PS_NULL, 1, 0);
    default: return FALSE;
  }
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  if (m_created) return FALSE;
  m_style = BS_SOLID;
  m_color = color & 0xFFFFFF;
  m_created = true;
  return TRUE;
}

BOOL CBrush::CreateStockObject(int index) {
  switch (index) {
    case WHITE_BRUSH: return CreateSolidBrush(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return CreateSolidBrush(RGB(192, 192, 192));
    case GRAY_BRUSH: return CreateSolidBrush(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return CreateSolidBrush(RGB(64, 64, 64));
    case BLACK_BRUSH: return CreateSolidBrush(0);
    case NULL_BRUSH:
      if (m_created) return FALSE;
      // The null brush sets its fields directly, as BS_NULL with colour 0.
      m_style = BS_NULL;
      m_color = 0;
      m_created = true;
      return TRUE;
    default: return FALSE;
  }
}

// ---- fonts ----

namespace {

// The faces the programs ask for, by their metric twins.
QString MapFace(const char* face, BYTE pitchAndFamily) {
  // Known names match case-insensitively after trimming, and any other non-empty name is kept as
  // given. An empty name falls back to the family bits (high nibble), then the pitch bits: an
  // empty face with FF_MODERN gives "Liberation Mono".
  const QString name = QString::fromLatin1(face).trimmed();
  const QString lower = name.toLower();
  if (lower == "arial" || lower == "helvetica" || lower == "ms shell dlg" ||
      lower == "ms shell dlg 2" || lower == "ms sans serif" || lower == "tahoma" ||
      lower == "verdana" || lower == "system")
    return "Liberation Sans";
  if (lower == "times new roman" || lower == "times") return "Liberation Serif";
  if (lower == "courier new" || lower == "courier" || lower == "fixedsys") return "Liberation Mono";
  if (!name.isEmpty()) return name;
  switch (pitchAndFamily & 0xF0) {
    case FF_ROMAN: return "Liberation Serif";
    case FF_MODERN: return "Liberation Mono";
    default: break;
  }
  if ((pitchAndFamily & 0x3) == FIXED_PITCH) return "Liberation Mono";
  return "Liberation Sans";
}

constexpr int kDefaultCellHeight = 16;

QFont MakeFont(const LOGFONT& lf) {
  QFont font(MapFace(lf.lfFaceName, lf.lfPitchAndFamily));
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  // A weight of 0 keeps the face's default; other weights are clamped to 1..1000.
  if (lf.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight, 1, 1000)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);

  if (lf.lfHeight < 0) {
    // A negative height is the em in pixels, so -12 gives a 12-pixel font.
    font.setPixelSize(-lf.lfHeight);
  } else {
    // A cell height: scale the em so that ascent + descent come to it.
    const int cell = lf.lfHeight == 0 ? kDefaultCellHeight : lf.lfHeight;
    font.setPixelSize(cell);
    const int got = QFontMetrics(font).height();
    if (got > 0 && got != cell) {
      // For a cell of 16 measuring 19 at 16 px, the guess is lround(16*16/19) = 13, which the loop
      // below then lowers while the height still exceeds 16.
      int size = std::max(1, static_cast<int>(std::lround(static_cast<double>(cell) * cell / got)));
      font.setPixelSize(size);
      // Settle on the largest size whose cell does not exceed the request.
      while (size > 1 && QFontMetrics(font).height() > cell) font.setPixelSize(--size);
    }
  }
  if (lf.lfWidth > 0) {
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) {
      // The stretch is a percentage of the natural width: a requested width of 6 against a natural
      // 8 gives 75, clamped to 1..4000.
      int stretch = std::clamp(static_cast<int>(std::lround(100.0 * lf.lfWidth / natural)), 1, 4000);
      font.setStretch(stretch);
      // Hinting rounds advances up, so the proportional stretch can come out
      // a pixel wide per character; narrow it until the average fits.
      while (stretch > 1 && QFontMetrics(font).averageCharWidth() > lf.lfWidth) font.setStretch(--stretch);
    }
  }
  return font;
}

}  // namespace

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
  if (m_created || !lf) return FALSE;
  m_lf = *lf;
  // Forces the face name to end inside its buffer whatever the caller passed.
  m_lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  m_font = MakeFont(m_lf);
  m_created = true;
  return TRUE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                       BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                       const std::string& faceName) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // At most LF_FACESIZE-1 characters are copied; CreateFontIndirect writes the final terminator.
  std::strncpy(lf.lfFaceName, faceName.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int pointSize10, const std::string& faceName, CDC* dc) {
  (void)dc;  // every surface has 96 pixels per inch
  LOGFONT lf;
  // Rounded as MulDiv rounds.
  lf.lfHeight = -static_cast<LONG>((std::abs(pointSize10) * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(lf.lfFaceName, faceName.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL CFont::GetLogFont(LOGFONT* lf) const {
  if (!m_created || !lf) return FALSE;
  *lf = m_lf;
  return TRUE;
}

// ---- bitmaps ----

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  (void)dc;
  if (m_created || width < 0 || height < 0) return FALSE;
  // Zero sizes are accepted but still give a 1x1 image, filled opaque black.
  m_image = std::make_shared<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  m_image->fill(0xFF000000u);
  m_mono = false;
  m_created = true;
  return TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (m_created || width <= 0 || height <= 0 || planes != 1) return FALSE;
  auto image = std::make_shared<QImage>(width, height, QImage::Format_RGB32);
  image->fill(0xFF000000u);
  const auto* bytes = static_cast<const uint8_t*>(bits);
  if (bitsPerPixel == 1) {
    if (bytes) {
      // Monochrome rows are padded to 16-bit words: width 10 takes 2 bytes per row, width 17 takes
      // 4.
      const int stride = ((width + 15) / 16) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (bytes[y * stride + x / 8] & (0x80 >> (x % 8))) image->setPixel(x, y, 0xFFFFFFFFu);
    }
    m_mono = true;
  } else {
    if (bytes)
      for (int y = 0; y < height; ++y) {
        // Any depth other than 1 is read as unpadded 32-bit pixels, with alpha forced opaque.
        const auto* row = reinterpret_cast<const uint32_t*>(bytes) + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) image->setPixel(x, y, row[x] | 0xFF000000u);
      }
    m_mono = false;
  }
  m_image = std::move(image);
  m_created = true;
  return TRUE;
}

BOOL CBitmap::Attach(const QImage& image) {
  if (m_created || image.isNull()) return FALSE;
  // The image is converted to RGB32, so later pixel access sees one format.
  m_image = std::make_shared<QImage>(image.convertToFormat(QImage::Format_RGB32));
  m_mono = false;
  m_created = true;
  return TRUE;
}

BOOL CBitmap::DeleteObject() {
  // A memory context that still has the bitmap selected keeps its pixels.
  m_image.reset();
  m_mono = false;
  return CGdiObject::DeleteObject();
}

int CBitmap::GetBitmap(BITMAP* bm) const {
  if (!m_created || !bm) return 0;
  bm->bmType = 0;
  bm->bmWidth = m_image->width();
  bm->bmHeight = m_image->height();
  bm->bmPlanes = 1;
  bm->bmBitsPixel = m_mono ? 1 : 32;
  // Reports the monochrome padding used by CreateBitmap: width 10 gives 2 bytes per row when
  // monochrome and 40 otherwise.
  bm->bmWidthBytes = m_mono ? ((bm->bmWidth + 15) / 16) * 2 : bm->bmWidth * 4;
  bm->bmBits = nullptr;
  return static_cast<int>(sizeof(BITMAP));
}

CSize CBitmap::GetSize() const {
  return m_image ? CSize(m_image->width(), m_image->height()) : CSize();
}

const QImage& CBitmap::Image() const {
  static const QImage empty;
  // A bitmap with no image returns a shared empty image.
  return m_image ? *m_image : empty;
}

QImage& CBitmap::Image() {
  // The non-const access makes an empty image when there is none, without marking the bitmap as
  // created.
  if (!m_image) m_image = std::make_shared<QImage>();
  return *m_image;
}
