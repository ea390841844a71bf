// The one mapping between the projector view's client pixels and map
// coordinates, fixed for one client size, zoom window and extent.
//
// Client pixels: x to the right, y DOWNWARDS, (0, 0) the top-left pixel.
// Map coordinates (u, v): the units of the document's extent (fractions of
// the picture for pictures, degrees for georeferenced pages), u to the right
// and v UPWARDS. With X0, XW, Y0, YH the part of the extent the window
// shows and cw x ch the client:
//   column = (u - X0) * (cw - 1) / XW,  row = (ch - 1) - (v - Y0) * (ch - 1) / YH
// Drawing truncates a position to whole pixels, the hit test rounds it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/wintypes.h"
#include "projector/datageo.h"

namespace projector {

// Truncation towards zero as a C cast does, and rounding to the nearest,
// both kept inside int so that a point far outside a deeply zoomed window
// cannot overflow; NaN gives 0.
int TruncToInt(double value);
int RoundToInt(double value);

// The view window in fractions of the visible extent, upwards.
struct ZoomWindow {
  double left = 0, bottom = 0, right = 1, top = 1;
  double Width() const { return right - left; }
  double Height() const { return top - bottom; }
};

class ViewMapping {
 public:
  // The picture keeps its proportions: the axis along which the client is
  // relatively larger shows more than the extent, centred on it. Nothing
  // while the client is a pixel or less across or the extent is empty.
  static std::optional<ViewMapping> Make(int clientWidth, int clientHeight, const ZoomWindow& window,
                                         const CDataGeo& origin, const CDataGeo& size, int mapWidth,
                                         int mapHeight);

  // The client position of a map coordinate, not yet made whole.
  double Column(double u) const { return (u - m_x0) * (m_cw - 1) / m_xw; }
  double Row(double v) const { return (m_ch - 1) - (v - m_y0) * (m_ch - 1) / m_yh; }
  CPoint ToClient(double u, double v) const;         // truncated, as drawn
  CPoint ToClientRounded(double u, double v) const;  // nearest pixel
  // The map coordinate under a client pixel.
  void ToMap(CPoint point, double& u, double& v) const;

  // The whole picture's rectangle on the client (not clipped); empty when
  // the picture covers no pixel.
  CRect PictureRect() const { return m_picture; }
  // The picture pixel under a client point, counted in whole pixels from
  // the picture's left and top edges; false without a picture rectangle.
  bool PicturePixel(CPoint point, int mapWidth, int mapHeight, int64_t& column, int64_t& row) const;

  int ClientWidth() const { return m_cw; }
  int ClientHeight() const { return m_ch; }
  // The part of the extent that the window [0, 1] x [0, 1] spans.
  const CDataGeo& VisibleOrigin() const { return m_visibleOrigin; }
  const CDataGeo& VisibleSize() const { return m_visibleSize; }

 private:
  int m_cw = 0, m_ch = 0;
  double m_x0 = 0, m_xw = 1, m_y0 = 0, m_yh = 1;
  CDataGeo m_visibleOrigin, m_visibleSize;
  CRect m_picture;
};

// The visible extent alone (the first step of the mapping), for a client of
// any size; the extent itself while either size is empty.
void FitExtentToClient(int clientWidth, int clientHeight, const CDataGeo& origin, const CDataGeo& size,
                       int mapWidth, int mapHeight, CDataGeo& visibleOrigin, CDataGeo& visibleSize);

}  // namespace projector
