// A map or marker picture loaded from a picture file: BMP, DIB, GIF, JPEG
// and ICO through Qt's image readers, WMF and EMF turned into SVG by libwmf
// and libemf2svg and drawn with Qt SVG.
//
// Sizes follow the metric extent a picture reports (HIMETRIC, 0.01 mm):
// pixel sizes are that extent at 96 pixels per inch. Part fractions given to
// DrawPart are measured from the picture's left and bottom edges (y up);
// target rectangles are device pixels (y down).
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

class CDC;
class QPainter;
class QRect;

class CPicture {
 public:
  // A decoded picture together with the bytes it was decoded from.
  struct Picture;

  CPicture();
  virtual ~CPicture();
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;
  CPicture(CPicture&& other) noexcept;
  CPicture& operator=(CPicture&& other) noexcept;

  void Free();
  // FALSE when the file cannot be read (shown as a message) or holds no
  // picture that can be decoded.
  BOOL LoadFromFile(const std::string& path);
  // FALSE when no picture was made from the bytes. Leaves the sizes alone.
  BOOL LoadFromMemory(const BYTE* bytes, int size);
  BOOL Draw(CDC* dc, CRect rect);
  BOOL DrawPart(CDC* dc, CRect rect, double x0, double x1, double y0, double y1);
  // Writes the picture in its own format: the bytes it was loaded from.
  // FALSE without a picture or when the file cannot be written completely
  // (an incomplete file is removed).
  BOOL SaveToFile(const std::string& path);

  // Renders the part between the fractions x0..x1 of the width and y0..y1
  // of the height (from the bottom edge) into target, without smoothing.
  // The source part is cut on whole HIMETRIC units as the device drawing
  // does. False without a picture.
  bool Render(QPainter& painter, const QRect& target, double x0 = 0, double x1 = 1, double y0 = 0,
              double y1 = 1) const;
  // The whole picture at its pixel size on white (a null image without a
  // picture).
  QImage ToImage() const;
  // What SaveToFile writes (empty without a picture).
  std::vector<BYTE> SavedBytes() const;
  // Extent in HIMETRIC units (0 x 0 without a picture).
  CSize HimetricSize() const;
  // The picture's own size in pixels: its extent at 96 pixels per inch, as
  // LoadFromFile sets the sizes (0 x 0 without a picture).
  CSize PixelSize() const;

  std::unique_ptr<Picture> m_pPicture;  // null when none is loaded
  int32_t m_nHeight = 0;
  int32_t m_nSize = 0;  // bytes of the file last loaded by LoadFromFile
  int32_t m_nWidth = 0;
};

// Files that store a picture's size beside the picture (projection files,
// work spaces): the stored size is the map's size, and the picture is drawn
// to it whatever size the picture decodes to (a metafile's or a picture's
// own resolution need not give what the file's writer stored). Only a size
// that no picture can have here is refused: 0 or below either way, or
// beyond the picture limit. Gives that refusal, naming the stored size and
// the picture's own; empty when the stored size can be used. fileKind names
// the file in the text ("projection file", "work space").
std::string StoredSizeRefusalText(const char* fileKind, int64_t width, int64_t height, int64_t ownWidth,
                                  int64_t ownHeight);
std::string StoredSizeRefusalText(const char* fileKind, int64_t width, int64_t height, const CPicture& picture);
// The same refusal where no picture is at hand (a TIFF map whose file gave
// no pages).
std::string StoredSizeRefusalText(const char* fileKind, int64_t width, int64_t height);
