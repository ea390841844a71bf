/*
 * Builds the one fixed mapping between client pixels and map coordinates. FitExtentToClient first
 * widens one axis of the extent so that the map keeps its proportions on the client. Make then
 * applies the zoom window to get the offsets and spans, plus the picture's client rectangle, and
 * every conversion afterwards uses only these stored values. The int conversions clamp their input
 * so that far-off positions stay representable.
 */
#include "projector/viewmapping.h"

#include <algorithm>
#include <cmath>

namespace projector {

int TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  // ±1e9 lies well inside int's range, so the cast is defined even for infinities; truncation
  // sends -0.7 to 0.
  return static_cast<int>(std::clamp(value, -1e9, 1e9));
}

int RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  // lround rounds halves away from zero: 2.5 gives 3, -2.5 gives -3.
  return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

void FitExtentToClient(int cw, int ch, const CDataGeo& origin, const CDataGeo& size, int W, int H,
                       CDataGeo& visibleOrigin, CDataGeo& visibleSize) {
  visibleOrigin = CDataGeo(origin.m_dGeo1, origin.m_dGeo2);
  visibleSize = CDataGeo(size.m_dGeo1, size.m_dGeo2);
  // The extent is copied first, so an empty map or client returns it unchanged.
  if (W <= 0 || H <= 0 || cw <= 0 || ch <= 0) return;
  // kx and ky are the map pixels per client pixel along each axis. Map 200 x 100 on client 100 x
  // 100 gives kx 2 and ky 1, so k = 2: the vertical (geo1) span doubles, and its origin moves down
  // by half the old span to stay centred. Equal ratios give k = 1 and no change.
  const double kx = double(W) / cw;
  const double ky = double(H) / ch;
  if (kx > ky) {
    const double k = kx * ch / H;
    visibleOrigin.m_dGeo1 = origin.m_dGeo1 + (1 - k) * size.m_dGeo1 / 2;
    visibleSize.m_dGeo1 = k * size.m_dGeo1;
  } else {
    const double k = ky * cw / W;
    visibleOrigin.m_dGeo2 = origin.m_dGeo2 + (1 - k) * size.m_dGeo2 / 2;
    visibleSize.m_dGeo2 = k * size.m_dGeo2;
  }
}

std::optional<ViewMapping> ViewMapping::Make(int cw, int ch, const ZoomWindow& window, const CDataGeo& origin,
                                             const CDataGeo& size, int W, int H) {
  ViewMapping m;
  m.m_cw = cw;
  m.m_ch = ch;
  FitExtentToClient(cw, ch, origin, size, W, H, m.m_visibleOrigin, m.m_visibleSize);
  // u runs along geo2 and v along geo1, so the columns come from geo2 and the rows from geo1, both
  // scaled by the window's fractions.
  m.m_x0 = m.m_visibleOrigin.m_dGeo2 + m.m_visibleSize.m_dGeo2 * window.left;
  m.m_xw = m.m_visibleSize.m_dGeo2 * window.Width();
  m.m_y0 = m.m_visibleOrigin.m_dGeo1 + m.m_visibleSize.m_dGeo1 * window.bottom;
  m.m_yh = m.m_visibleSize.m_dGeo1 * window.Height();
  // A client of one pixel or less, or an empty extent, maps nothing.
  if (cw < 2 || ch < 2 || !std::isfinite(m.m_xw) || !std::isfinite(m.m_yh) || m.m_xw == 0 || m.m_yh == 0)
    return std::nullopt;
  // The extent's corners mapped into the client. Because rows grow downwards, the top edge comes
  // from the extent's upper v.
  m.m_picture.left = TruncToInt(m.Column(origin.m_dGeo2));
  m.m_picture.right = TruncToInt(m.Column(origin.m_dGeo2 + size.m_dGeo2));
  m.m_picture.bottom = TruncToInt(m.Row(origin.m_dGeo1));
  m.m_picture.top = TruncToInt(m.Row(origin.m_dGeo1 + size.m_dGeo1));
  // A picture narrower or shorter than a pixel after truncation becomes an empty rectangle, which
  // makes PicturePixel refuse.
  if (m.m_picture.right <= m.m_picture.left || m.m_picture.bottom <= m.m_picture.top) m.m_picture = CRect();
  return m;
}

CPoint ViewMapping::ToClient(double u, double v) const { return CPoint(TruncToInt(Column(u)), TruncToInt(Row(v))); }

CPoint ViewMapping::ToClientRounded(double u, double v) const {
  return CPoint(RoundToInt(Column(u)), RoundToInt(Row(v)));
}

void ViewMapping::ToMap(CPoint point, double& u, double& v) const {
  // This is the inverse of Column and Row: x = 0 gives m_x0, x = cw-1 gives m_x0 + m_xw, and y =
  // ch-1 gives m_y0.
  u = m_x0 + m_xw * point.x / (m_cw - 1);
  v = m_y0 + m_yh * (m_ch - 1 - point.y) / (m_ch - 1);
}

bool ViewMapping::PicturePixel(CPoint point, int W, int H, int64_t& column, int64_t& row) const {
  if (m_picture.IsRectEmpty()) return false;
  // The product is taken in 64 bits so that a large W cannot overflow. Points outside the
  // rectangle are not refused, and since division truncates toward zero, a point just left of the
  // picture still gives column 0. A picture 400 wide for W = 200 maps x = left+100 to column 50.
  column = int64_t(point.x - m_picture.left) * W / m_picture.Width();
  row = int64_t(point.y - m_picture.top) * H / m_picture.Height();
  return true;
}

}  // namespace projector
