/*
 * Draws the scenario's map area as a north-up RGB32 picture and computes the affine matrix that
 * puts latitude and longitude on its pixels. DrawStreetMap sizes the picture from MapExtent and
 * the map scale, paints every leg of the path as a street with kerbs, then adds a scale bar and a
 * north arrow lettered from a built-in glyph table. WriteStreetMap draws the map, turns the
 * picture into a BMP, encodes it with the projector's plain-map encoder and saves it as NAME.mrj
 * in the folder.
 */
#include "tools/simulator/streetmap.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/savefile.h"
#include "projector/projectionfile.h"
#include "tools/simulator/geo.h"

namespace simulator {

namespace {

// Lettering is drawn from a glyph table of its own rather than a font, so
// the same scenario gives the same picture bytes on every machine.
constexpr int kGlyphWidth = 5;
// Each glyph bit is painted as a 2 by 2 pixel square, so a character is 10 by 14 pixels and
// advances 12 pixels, one blank column included.
constexpr int kGlyphHeight = 7;
constexpr int kGlyphScale = 2;

struct Glyph {
  char c;
  unsigned char rows[kGlyphHeight];  // bit 4 is the leftmost column
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x15, 0x15}}, {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
};

// Text with its top-left corner at (x, y); unknown characters are spaces.
void Letter(QPainter& p, int x, int y, const std::string& text) {
  // Each character is looked up in the table; one that is not found draws nothing but still
  // advances x, so it shows as a space.
  for (char c : text) {
    for (const Glyph& g : kGlyphs) {
      if (g.c != c) continue;
      for (int row = 0; row < kGlyphHeight; ++row)
        for (int col = 0; col < kGlyphWidth; ++col)
          if (g.rows[row] & (0x10 >> col))
            p.fillRect(x + col * kGlyphScale, y + row * kGlyphScale, kGlyphScale, kGlyphScale,
                       QColor::fromRgb(kInkColour));
    }
    x += (kGlyphWidth + 1) * kGlyphScale;
  }
}

// Uses the same 12-pixel advance as Letter, so the last character's blank column is counted as
// well.
int TextWidth(const std::string& text) { return static_cast<int>(text.size()) * (kGlyphWidth + 1) * kGlyphScale; }

// The longest round length that takes at most a third of the map's width.
double ScaleLength(double widthMetres) {
  // Tries 1, 2, 2.5 and 5 times each power of ten; for a 1500 m wide map the limit is 500 m, so
  // 500 m is chosen. Below 3 m of width the result stays 1.
  double best = 1;
  for (double decade = 1; decade <= 1e7; decade *= 10)
    for (double step : {1.0, 2.0, 2.5, 5.0})
      if (step * decade <= widthMetres / 3) best = step * decade;
  return best;
}

std::string LengthText(double metres) {
  char text[32];
  // %g drops trailing zeros: 2500 m prints as "2.5 km" and 250 m as "250 m".
  if (metres >= 1000) std::snprintf(text, sizeof text, "%g km", metres / 1000);
  else std::snprintf(text, sizeof text, "%g m", metres);
  return text;
}

void ScaleBar(QPainter& p, const QImage& image, double scale) {
  const double metres = ScaleLength(image.width() * scale);
  // At 3 m per pixel a 500 m bar is round(166.7) = 167 pixels long.
  const int length = static_cast<int>(std::lround(metres / scale));
  const int x = 10, y = image.height() - 12, h = 5;
  // Two halves, dark and light, inside one frame.
  p.fillRect(x, y, length, h, QColor::fromRgb(kInkColour));
  // The right half is overpainted white, one pixel inside the ink on three sides, so it reads as a
  // light half inside a dark frame.
  p.fillRect(x + length / 2, y + 1, length - length / 2 - 1, h - 2, Qt::white);
  const int textTop = y - 4 - kGlyphHeight * kGlyphScale;
  Letter(p, x, textTop, "0");
  const std::string label = LengthText(metres);
  // Only the number before the space is centred on the bar's right end, so the unit hangs to the
  // right; "500 m" shifts left by half of 36 pixels.
  Letter(p, x + length - TextWidth(label.substr(0, label.find(' '))) / 2, textTop, label);
}

void NorthArrow(QPainter& p, const QImage& image) {
  const int cx = image.width() - 24;
  Letter(p, cx - kGlyphWidth * kGlyphScale / 2, 6, "N");
  // A notched arrowhead: tip at row 24, outer corners at row 48, notch at row 42.
  const QPolygonF arrow{QPointF(cx, 24), QPointF(cx + 8, 48), QPointF(cx, 42), QPointF(cx - 8, 48)};
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(kInkColour));
  p.drawPolygon(arrow);
}

}  // namespace

StreetMap DrawStreetMap(const Scenario& s) {
  const Extent area = MapExtent(s);
  const double scale = s.map.scale;
  // Rounding up covers the whole extent: a 1000 m span at 3 m per pixel gives 334 pixels, which
  // reach 2 m past the east edge.
  const int width = static_cast<int>(std::ceil((area.east - area.west) / scale));
  const int height = static_cast<int>(std::ceil((area.north - area.south) / scale));

  StreetMap map;
  // The picture covers whole pixels: its south edge lies where its last
  // row ends.
  const LocalFrame frame(s.originLat, s.originLon);
  projector::CDataGeo southWest, span;
  // The corners come from the pixel grid, measured from the north-west corner, rather than from
  // the extent's south and east edges, so the matrix fits the rounded-up picture exactly.
  frame.ToGeo(area.west, area.north - height * scale, southWest.m_dGeo1, southWest.m_dGeo2);
  projector::CDataGeo northEast;
  frame.ToGeo(area.west + width * scale, area.north, northEast.m_dGeo1, northEast.m_dGeo2);
  span.m_dGeo1 = northEast.m_dGeo1 - southWest.m_dGeo1;
  span.m_dGeo2 = northEast.m_dGeo2 - southWest.m_dGeo2;
  map.matrix = projector::GeoTiffMatrix(width, height, southWest, span);

  map.picture = QImage(width, height, QImage::Format_RGB32);
  // A zero or unallocatable size gives a null image; the map is returned without drawing, and
  // WriteStreetMap reports the failure.
  if (map.picture.isNull()) return map;
  map.picture.fill(kLandColour);
  QPainter p(&map.picture);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Rows count down from the north edge, so a larger north gives a smaller y.
  auto pixel = [&](const Waypoint& w) { return QPointF((w.east - area.west) / scale, (area.north - w.north) / scale); };
  // Kerbs under every street first, so that where streets meet the
  // carriageways run into each other.
  const double street = s.map.street / scale;
  // Every leg is drawn first with the kerb pen, 2 pixels wider, and then every leg with the street
  // pen, leaving one kerb pixel on each side. Square caps extend each line by half its width, so
  // consecutive legs meet without gaps.
  for (const auto& [colour, widthPixels] : {std::pair{kKerbColour, street + 2}, std::pair{kStreetColour, street}}) {
    p.setPen(QPen(QColor::fromRgb(colour), widthPixels, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // A one-point path is drawn as a single square dot; an empty path draws no street.
    if (s.path.size() == 1) p.drawPoint(pixel(s.path[0]));
    for (size_t i = 1; i < s.path.size(); ++i) p.drawLine(pixel(s.path[i - 1]), pixel(s.path[i]));
  }
  // The decorations are drawn after the streets, so they sit on top of them.
  ScaleBar(p, map.picture, scale);
  NorthArrow(p, map.picture);
  return map;
}

bool WriteStreetMap(const Scenario& s, const std::string& folder, std::string& error) {
  const StreetMap drawn = DrawStreetMap(s);
  if (drawn.picture.isNull()) {
    error = "the street map cannot be drawn";
    return false;
  }
  projector::ProjectionMap map;
  map.width = drawn.picture.width();
  map.height = drawn.picture.height();
  map.matrix = drawn.matrix;
  map.picture = projector::BmpFileFromImage(drawn.picture);
  const std::string path = (std::filesystem::path(folder) / (s.name + ".mrj")).string();
  std::string reason;
  // The failure text names the path together with the reason the save gave.
  if (!platform::SaveWholeFile(path, projector::EncodePlainMap(map), &reason)) {
    error = platform::SaveFailureText(path, reason);
    return false;
  }
  return true;
}

}  // namespace simulator
