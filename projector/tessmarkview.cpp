/*
 * Shows the document's map in a zoomable window and turns mouse actions into the work of its
 * tools: setting, moving and deleting reference points, zooming, choosing an output range and
 * measuring distances. The window m_dWin* is a rectangle in fractions of the document's extent,
 * with 0..1 on both axes showing the whole map. Mapping() combines it with the client size and the
 * extent, and every conversion between client points, map positions and page pixels goes through
 * that mapping. Commands switch tools on and off through ToolsOff, and changes to the points are
 * refitted through RefitReferencePoints, after which KeepFirstPagePlaced runs again. Rubber bands
 * and dragged icons are drawn straight onto the client over a SavedBackground that puts the
 * covered pixels back. OnDraw also keeps a copy of the client, which printing then uses.
 */
#include "projector/tessmarkview.h"

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "analyzer/records/geodesy.h"
#include "platform/app.h"
#include "platform/modal.h"
#include "platform/printdialog.h"
#include "platform/resources.h"
#include "projector/datainputdialog.h"
#include "projector/dialogdegminsec.h"
#include "projector/dialoginputoptions.h"
#include "projector/dialogselimg.h"
#include "projector/mainfrm.h"
#include "projector/projectionfile.h"
#include "projector/referencefit.h"
#include "projector/resource.h"
#include "projector/tessmarkdoc.h"
#include "projector/textformat.h"
#include "platform/units.h"

namespace projector {

namespace {

// Timer id used while a point is dragged: every kCaptureCheckMs it checks that the view still
// holds the mouse capture.
constexpr UINT_PTR kCaptureTimer = 1;
constexpr int kCaptureCheckMs = 50;
// Icons are 32 pixels square; an icon drawn at a point minus kIconHalf on both axes is centred on
// that point.
constexpr int kIconSize = 32;
constexpr int kIconHalf = 16;
// Pen colour of the dashed output-range rectangle.
constexpr COLORREF kRangeColor = RGB(50, 50, 10);
constexpr COLORREF kMeasureColor = 0x00FF0000;  // blue

// Loads icon resource id at 32 x 32 from the resource module. The image is empty when there is no
// module or no such icon, and callers skip drawing an empty image.
QImage IconImage(UINT id) {
  HINSTANCE module = AfxGetResourceHandle();
  if (module == nullptr) return {};
  const QIcon icon = module->Icon(id);
  return icon.isNull() ? QImage() : icon.pixmap(kIconSize, kIconSize).toImage();
}

// An icon used as a cursor points with its middle.
QCursor IconCursor(UINT id) {
  // With no icon image the cursor is the default QCursor.
  const QImage image = IconImage(id);
  return image.isNull() ? QCursor() : QCursor(QPixmap::fromImage(image));
}

// Spans two corners given in any order: (30, 40) and (10, 5) give left 10, top 5, right 30, bottom
// 40.
CRect Normalized(CPoint a, CPoint b) {
  CRect r(a.x, a.y, b.x, b.y);
  r.NormalizeRect();
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts and figures

DegMinSec SplitDegrees(double value) {
  // Works on the absolute value; the caller adds the hemisphere letter. Example: 12.5125 gives 12
  // degrees, then 0.5125 * 60 = 30.75 gives 30 minutes, then 0.75 * 60 = 45 seconds.
  const double a = std::fabs(value);
  DegMinSec dms;
  dms.degrees = static_cast<int>(a);
  const double minutes = (a - dms.degrees) * 60;
  dms.minutes = static_cast<int>(minutes);
  dms.seconds = (minutes - dms.minutes) * 60;
  // Seconds of 60 or more carry into the minutes. When the minutes are already 59, the carry goes
  // to the degrees and the minutes become 0.
  if (dms.seconds >= 60) {
    if (dms.minutes == 59) {
      ++dms.degrees;
      dms.minutes = 0;
    } else {
      ++dms.minutes;
    }
    dms.seconds -= 60;
  }
  return dms;
}

// Uses the geodesy library's great-circle distance; the result is taken as metres by DistanceText.
double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::GreatCircleDistance(lat1, lon1, lat2, lon2);
}

// In feet units, distances under 1609 m (5278.87 ft) are shown in feet and longer ones in miles of
// 1609 m. Example: 2000 m is 6561.68 ft, which is over the limit, so it is shown as 2000 / 1609 =
// 1.24301 Miles. In metric units the switch from m to km is at 1000 m.
std::string DistanceText(double metres, double unitFactor) {
  if (platform::IsFeetUnit(unitFactor)) {
    const double feet = metres / 0.3048;
    if (feet < 5278.871391076115) return FormatText("d = %5.3f Ft", feet);
    return FormatText("d = %3.5f Miles", feet * 0.3048 / 1609);
  }
  if (metres < 1000) return FormatText("d = %5.3f m", metres);
  return FormatText("d = %3.5f KMs", metres / 1000);
}

// Longitude comes first, then latitude. Each is shown as degrees-minutes-seconds of its absolute
// value, with W/S for negative values and E/N otherwise; -0.5 longitude reads 0-30-0.0 W.
std::string DegMinSecText(double longitude, double latitude) {
  const DegMinSec lon = SplitDegrees(longitude);
  const DegMinSec lat = SplitDegrees(latitude);
  return FormatText("( %d-%.2d-%2.1f %c, %d-%.2d-%2.1f %c )", lon.degrees, lon.minutes, lon.seconds,
                    longitude < 0 ? 'W' : 'E', lat.degrees, lat.minutes, lat.seconds,
                    latitude < 0 ? 'S' : 'N');
}

// Fits the bitmap to the page, keeping its aspect ratio, with a 10-pixel margin. Example: page
// 1000 x 800 and bitmap 500 x 500 give sx 2 and sy 1.6. Since sy is smaller, width = 1.6 * 500 -
// 20 = 780, centred at x 110, giving (110, 10, 890, 790). Any size of zero or less gives an empty
// rectangle.
CRect PrintRectangle(int pageWidth, int pageHeight, int bitmapWidth, int bitmapHeight) {
  if (pageWidth <= 0 || pageHeight <= 0 || bitmapWidth <= 0 || bitmapHeight <= 0) return {};
  const double sx = double(pageWidth) / bitmapWidth;
  const double sy = double(pageHeight) / bitmapHeight;
  if (sy < sx) {
    const int width = static_cast<int>(sy * bitmapWidth - 20);
    const int x = (pageWidth - width) / 2;
    return CRect(x, 10, x + width, 10 + pageHeight - 20);
  }
  const int height = static_cast<int>(sx * bitmapHeight - 20);
  return CRect(10, 10, 10 + pageWidth - 20, 10 + height);
}

// ---------------------------------------------------------------------------

const CmdEntry CTessmarkView::messageEntries[] = {
    CommandEntry<&CTessmarkView::OnZoomIn>(ID_ZOOM_IN),
    UpdateUIEntry<&CTessmarkView::OnUpdateZoomIn>(ID_ZOOM_IN),
    CommandEntry<&CTessmarkView::OnZoomOut>(ID_ZOOM_OUT),
    UpdateUIEntry<&CTessmarkView::OnUpdateZoomOut>(ID_ZOOM_OUT),
    CommandEntry<&CTessmarkView::OnFitWindow>(ID_FIT_WINDOW),
    UpdateUIEntry<&CTessmarkView::OnUpdateFitWindow>(ID_FIT_WINDOW),
    CommandEntry<&CTessmarkView::OnSetPoints>(ID_SET_POINTS),
    UpdateUIEntry<&CTessmarkView::OnUpdateSetPoints>(ID_SET_POINTS),
    CommandEntry<&CTessmarkView::OnMovePoints>(ID_MOVE_POINTS),
    UpdateUIEntry<&CTessmarkView::OnUpdateMovePoints>(ID_MOVE_POINTS),
    CommandEntry<&CTessmarkView::OnDeletePoint>(ID_DELETE_POINT),
    UpdateUIEntry<&CTessmarkView::OnUpdateDeletePoint>(ID_DELETE_POINT),
    CommandEntry<&CTessmarkView::OnInputOptions>(ID_INPUT_OPTIONS),
    UpdateUIEntry<&CTessmarkView::OnUpdateInputOptions>(ID_INPUT_OPTIONS),
    CommandEntry<&CTessmarkView::OnSelectOutputRange>(ID_SELECT_OUTPUT_RANGE),
    UpdateUIEntry<&CTessmarkView::OnUpdateSelectOutputRange>(ID_SELECT_OUTPUT_RANGE),
    CommandEntry<&CTessmarkView::OnMeasureDistance>(ID_MEASURE_DISTANCE),
    UpdateUIEntry<&CTessmarkView::OnUpdateMeasureDistance>(ID_MEASURE_DISTANCE),
    CommandEntry<&CTessmarkView::OnSelectImages>(ID_SELECT_IMAGES),
    UpdateUIEntry<&CTessmarkView::OnUpdateSelectImages>(ID_SELECT_IMAGES),
    CommandEntry<&CTessmarkView::OnFilePrint>(ID_FILE_PRINT),
    CommandEntry<&CTessmarkView::OnFilePrintDirect>(ID_FILE_PRINT_DIRECT),
    CommandEntry<&CTessmarkView::OnFilePrintPreview>(ID_FILE_PRINT_PREVIEW),
};
// Commands not listed here go on to the base command target's map.
const CmdMap CTessmarkView::messageMap{&CCmdTarget::messageMap, messageEntries};

CTessmarkView::CTessmarkView() {
  setObjectName("tessmarkview");
  setFocusPolicy(Qt::StrongFocus);
}

CTessmarkView::~CTessmarkView() { DestroyWindow(); }

// Null when the view has no document or the document is not a CTessmarkDoc; every user checks for
// that.
CTessmarkDoc* CTessmarkView::GetDocument() const {
  return dynamic_cast<CTessmarkDoc*>(CView::GetDocument());
}

// Loads the icons and cursors once, makes this the document's view and subscribes OnUpdate to its
// updates. The subscription id is kept so OnDestroy can remove it.
int CTessmarkView::OnCreate() {
  m_pointIcon = IconImage(IDI_POINT);
  m_validIcon = IconImage(IDI_PROJECTION_VALID);
  m_invalidIcon = IconImage(IDI_PROJECTION_INVALID);
  m_zoomInCursor = IconCursor(IDI_ZOOM_IN);
  m_zoomOutCursor = IconCursor(IDI_ZOOM_OUT);
  m_setPointsCursor = IconCursor(IDI_SET_POINTS);
  m_deleteCursor = IconCursor(IDI_DELETE);
  if (CTessmarkDoc* doc = GetDocument()) {
    doc->SetView(this);
    m_nUpdateId = doc->AddViewUpdate([this] { OnUpdate(); });
  }
  return 0;
}

// Undoes OnCreate. The document's view link is cleared only while it still points here, so a link
// set by another view is left alone.
void CTessmarkView::OnDestroy() {
  KillTimer(kCaptureTimer);
  CTessmarkDoc* doc = GetDocument();
  if (doc != nullptr && m_nUpdateId != 0) {
    doc->RemoveViewUpdate(m_nUpdateId);
    m_nUpdateId = 0;
  }
  if (doc != nullptr && doc->GetView() == static_cast<ProjectorViewLink*>(this)) doc->SetView(nullptr);
}

// Runs on every document update: it resets per-map view state when another map has been committed,
// then shows the current page.
void CTessmarkView::OnUpdate() {
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return;
  if (m_nMapShown != doc->m_nMapId) {
    // Another map: the tools and the output range of the last one mean
    // nothing on it, and a new set of pages starts on its first.
    m_nMapShown = doc->m_nMapId;
    ViewToolsOff();
    m_RangeStart = m_RangeEnd = CPoint(-1, -1);
    m_dRangeLeft = m_dRangeRight = m_dRangeBottom = m_dRangeTop = 0;
    m_nPage = 0;
  }
  // A first page placed by its keys is placed by them again at every
  // update, whatever a fit of reference points made of the projection.
  doc->KeepFirstPagePlaced();
  // Only TIFF maps with pages use the resampled display copy; releasing it keeps a previous map's
  // page from being drawn.
  if (!IsTiffKind(doc->m_nPictureKind) || doc->m_Pages.empty()) {
    m_bGeoTiff = FALSE;
    // Pictures carry no pages; a TIFF map whose file has gone shows none.
    m_Display.Release();
    m_nDisplayPage = -1;
    Invalidate();
    return;
  }
  // A page index from an older map or a restored state is brought back to the first page when it
  // is out of range.
  if (m_nPage < 0 || m_nPage >= static_cast<int32_t>(doc->m_Pages.size())) m_nPage = 0;
  ShowPage();
  ResampleDisplay(false);
  Invalidate();
}

// Snapshot of the view for the document: window, page, range and the visible extent. The visible
// extent is worked out here by FitExtentToClient from the client size, the extent and the map's
// size, not stored.
ProjectorViewState CTessmarkView::ViewState() const {
  ProjectorViewState state;
  state.geoTiff = m_bGeoTiff;
  state.page = m_nPage;
  state.winLeft = m_dWinLeft;
  state.winRight = m_dWinRight;
  state.winBottom = m_dWinBottom;
  state.winTop = m_dWinTop;
  if (const CTessmarkDoc* doc = GetDocument()) {
    const CRect client = GetClientRect();
    FitExtentToClient(client.Width(), client.Height(), doc->m_Origin, doc->m_Size, doc->m_nWidth,
                      doc->m_nHeight, state.visibleOrigin, state.visibleSize);
  }
  state.rangeMode = m_bRangeMode != FALSE;
  state.range.left = m_dRangeLeft;
  state.range.right = m_dRangeRight;
  state.range.top = m_dRangeTop;
  state.range.bottom = m_dRangeBottom;
  return state;
}

// Takes back only the GeoTIFF flag, page and window; the range is not restored, and the visible
// extent is worked out again from the client.
void CTessmarkView::RestoreViewState(const ProjectorViewState& state) {
  m_bGeoTiff = state.geoTiff;
  m_nPage = state.page;
  m_dWinLeft = state.winLeft;
  m_dWinRight = state.winRight;
  m_dWinBottom = state.winBottom;
  m_dWinTop = state.winTop;
}

// m_bGeoTiff ends up TRUE only for a TIFF page that has its own placement; in every other case it
// is FALSE.
void CTessmarkView::ShowPage() {
  const CTessmarkDoc* doc = GetDocument();
  m_bGeoTiff = FALSE;
  if (doc == nullptr || !IsTiffKind(doc->m_nPictureKind)) return;
  // Each page is a map of its own: georeferenced when its own tags place it.
  m_bGeoTiff = doc->PagePlacement(m_nPage) ? TRUE : FALSE;
  // The page's GeoTIFF details are copied so the view keeps them whatever later happens to the
  // pages.
  if (m_bGeoTiff) m_GeoInfo = *doc->m_Pages[static_cast<size_t>(m_nPage)].m_pGeoInfo;
}

// Makes the display copy of the shown page at the size of its rectangle on the client. With
// whenChanged, nothing is done when the copy already has that page at that size.
void CTessmarkView::ResampleDisplay(bool whenChanged) {
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr || m_nPage < 0 || m_nPage >= static_cast<int32_t>(doc->m_Pages.size())) return;
  const CSize size = FitPictureToClient();
  if (size.cx <= 0 || size.cy <= 0) return;
  if (whenChanged && m_nDisplayPage == m_nPage && m_Display.m_nWidth == size.cx && m_Display.m_nHeight == size.cy)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The display page is recorded only on success, so a failed resample is tried again on the next
  // call.
  if (m_Display.Resample(size.cx, size.cy, doc->m_Pages[m_nPage])) m_nDisplayPage = m_nPage;
  QApplication::restoreOverrideCursor();
}

// Draws the clipped part drawn of the page rectangle rect from the display copy. Example: rect x
// 0..400, drawn x 100..300 and a copy 200 wide give source columns 50..150. Rows count from the
// top here, unlike the picture path in OnDraw.
void CTessmarkView::DrawTiffPage(CDC* dc, const CRect& drawn, const CRect& rect) {
  if (m_Display.m_pBits == nullptr || rect.IsRectEmpty()) return;
  // The same fractions of the display copy, counted from its top edge.
  const double w = m_Display.m_nWidth, h = m_Display.m_nHeight;
  const double x0 = double(drawn.left - rect.left) / rect.Width(), x1 = double(drawn.right - rect.left) / rect.Width();
  const double y0 = double(drawn.top - rect.top) / rect.Height(), y1 = double(drawn.bottom - rect.top) / rect.Height();
  CRect source(int(std::floor(x0 * w)), int(std::floor(y0 * h)), int(std::ceil(x1 * w)), int(std::ceil(y1 * h)));
  // The source is kept at least one pixel wide and high, so a sliver of the page still draws
  // something.
  if (source.right <= source.left) source.right = source.left + 1;
  if (source.bottom <= source.top) source.bottom = source.top + 1;
  m_Display.StretchDraw(dc, drawn, source);
}

bool CTessmarkView::MapLoaded() const {
  const CTessmarkDoc* doc = GetDocument();
  return doc != nullptr && doc->m_bMapLoaded;
}

// Valid only for the page shown, since each TIFF page has its own projection.
bool CTessmarkView::ProjectionValid() const {
  const CTessmarkDoc* doc = GetDocument();
  return doc != nullptr && doc->ProjectionOfPage(m_nPage).has_value();
}

// ---------------------------------------------------------------------------
// Mapping

std::optional<ViewMapping> CTessmarkView::Mapping() const {
  // Empty when there is no document or ViewMapping::Make cannot build a mapping, for instance from
  // an empty client.
  const CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return std::nullopt;
  const CRect client = GetClientRect();
  return ViewMapping::Make(client.Width(), client.Height(), Window(), doc->m_Origin, doc->m_Size, doc->m_nWidth,
                           doc->m_nHeight);
}

// Map position (u, v) to a client point; false, with point untouched, when there is no mapping.
bool CTessmarkView::MapToClient(double u, double v, CPoint& point) const {
  const std::optional<ViewMapping> mapping = Mapping();
  if (!mapping) return false;
  point = mapping->ToClient(u, v);
  return true;
}

// Client point to map position; false, with u and v untouched, when there is no mapping.
bool CTessmarkView::ClientToMap(CPoint point, double& u, double& v) const {
  const std::optional<ViewMapping> mapping = Mapping();
  if (!mapping) return false;
  mapping->ToMap(point, u, v);
  return true;
}

// Size for the display copy: the picture's rectangle on the client, but never more than the map's
// own pixel size. A rectangle of 2000 x 1500 on an 800 x 600 map gives 800 x 600. Empty when
// nothing can be shown.
CSize CTessmarkView::FitPictureToClient() const {
  const CTessmarkDoc* doc = GetDocument();
  const std::optional<ViewMapping> mapping = Mapping();
  if (doc == nullptr || !doc->m_bMapLoaded || !mapping || mapping->PictureRect().IsRectEmpty()) return {};
  const CRect rect = mapping->PictureRect();
  return CSize(std::min(rect.Width(), doc->m_nWidth), std::min(rect.Height(), doc->m_nHeight));
}

bool CTessmarkView::ClientToGeographic(CPoint point, double& latitude, double& longitude) const {
  const CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return false;
  // The page shown, stretched over the picture's rectangle, is read in its
  // own pixels through its own projection. A GeoTIFF's matrix is its
  // placement too: a rotated or bent map is not a rectangle of latitude
  // and longitude.
  const std::optional<CTessmarkDoc::PageProjection> projection = doc->ProjectionOfPage(m_nPage);
  const std::optional<ViewMapping> mapping = Mapping();
  int64_t column = 0, row = 0;
  // PicturePixel turns the client point into a column and row of a page of the projection's size,
  // and fails outside the picture.
  if (!projection || !mapping || !mapping->PicturePixel(point, projection->width, projection->height, column, row))
    return false;
  // The matrix maps latitude and longitude to pixels, so ToGeo reads it backwards and may give
  // nothing.
  const std::optional<GeoPoint> geo = projection->matrix.ToGeo({double(column), double(row)});
  if (!geo) return false;
  latitude = geo->latitude;
  longitude = geo->longitude;
  return true;
}

// Picks the reference point whose icon centre lies less than 4 pixels away on both axes, the
// nearest by dx + dy; on a tie the earlier point is kept. Example: candidates at (1, 2) and (3, 0)
// both sum to 3, so the first wins. Returns -1 when none, and stores the result in m_nSelected.
int CTessmarkView::HitTestPoint(CPoint point) {
  m_nSelected = -1;
  const CTessmarkDoc* doc = GetDocument();
  const std::optional<ViewMapping> mapping = Mapping();
  if (doc == nullptr || !mapping) return m_nSelected;
  int best = -1;
  int bestDistance = 0;
  for (size_t i = 0; i < doc->m_Points.size(); ++i) {
    const CPoint at = mapping->ToClientRounded(doc->m_Points[i].m_dX, doc->m_Points[i].m_dY);
    const int dx = std::abs(at.x - point.x);
    const int dy = std::abs(at.y - point.y);
    if (dx >= 4 || dy >= 4) continue;
    if (best < 0 || dx + dy < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = dx + dy;
    }
  }
  m_nSelected = best;
  return m_nSelected;
}

// ---------------------------------------------------------------------------
// Drawing

void CTessmarkView::OnDraw(CDC* dc) {
  // Drawing changes nothing of the document (the picture's draw call is
  // merely not marked const).
  CTessmarkDoc* doc = GetDocument();
  // The status panes are refreshed first, from the last mouse position, so they follow changes of
  // the document or zoom without a mouse move.
  if (doc == nullptr) return;
  // A change of the document or of the view shows here: the mouse's place
  // is read again, though it has not moved.
  ShowPositionPanes();
  const std::optional<ViewMapping> mapping = Mapping();
  const CRect client = GetClientRect();
  // Both scroll bars follow the vertical window: they show only while it is less than the full
  // height.
  m_dWinWidth = m_dWinRight - m_dWinLeft;
  m_dWinHeight = m_dWinTop - m_dWinBottom;
  ShowScrollBars(m_dWinHeight < 1);

  CRect drawn;
  bool pictureShown = false;
  if (doc->m_bMapLoaded && mapping && !mapping->PictureRect().IsRectEmpty()) {
    const CRect rect = mapping->PictureRect();
    // Only the part on the client is drawn; the source fractions follow
    // the clipped edges (vertical ones measured upwards).
    drawn = CRect(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, client.Width()),
                  std::min(rect.bottom, client.Height()));
    if (drawn.right > drawn.left && drawn.bottom > drawn.top) {
      const double w = rect.Width();
      const double h = rect.Height();
      const double x0 = (drawn.left - rect.left) / w;
      const double x1 = (drawn.right - rect.left) / w;
      // Example: rect top 0 and bottom 400, drawn top 100 and bottom 300 give y0 = 0.25 and y1 =
      // 0.75.
      const double y0 = (rect.bottom - drawn.bottom) / h;
      const double y1 = (rect.bottom - drawn.top) / h;
      // Pictures draw from the CPicture itself; TIFF pages draw from the resampled display copy.
      if (IsPictureKind(doc->m_nPictureKind)) doc->m_Picture.DrawPart(dc, drawn, x0, x1, y0, y1);
      else if (IsTiffKind(doc->m_nPictureKind)) DrawTiffPage(dc, drawn, rect);
      pictureShown = true;
    }
  }

  if (doc->m_bShowPoints && mapping) {
    for (size_t i = 0; i < doc->m_Points.size(); ++i) {
      // The point the move tool carries is drawn under the mouse instead.
      if (static_cast<int>(i) == m_moveDrag.point) continue;
      // Unrounded conversion here, while hit testing uses ToClientRounded, so a point may draw a
      // pixel away from where it is hit.
      const CPoint at = mapping->ToClient(doc->m_Points[i].m_dX, doc->m_Points[i].m_dY);
      DrawPointIcon(*dc, CPoint(at.x - kIconHalf, at.y - kIconHalf));
      // Points are numbered from 1 beside their icons, 4 pixels right of and below the centre.
      dc->TextOut(at.x + 4, at.y + 4, FormatText("%d", static_cast<int>(i) + 1));
    }
  }

  // The range rectangle is drawn only while both corners lie on the drawn part of the picture.
  if (m_bRangeMode && pictureShown && drawn.PtInRect(m_RangeStart) && drawn.PtInRect(m_RangeEnd)) {
    CPen pen(PS_DASH, 1, kRangeColor);
    CPen* oldPen = dc->SelectObject(&pen);
    CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
    dc->Rectangle(Normalized(m_RangeStart, m_RangeEnd));
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
  }

  // The top-right icon shows whether the shown page has a projection.
  const QImage& state = ProjectionValid() ? m_validIcon : m_invalidIcon;
  if (!state.isNull()) dc->DrawIcon(client.Width() - 33, 1, state);

  // What the view shows, for Save As Bitmap and printing.
  if (QImage* surface = dc->Surface())
    m_ViewPicture = surface->copy(0, 0, std::max(client.Width(), 1), std::max(client.Height(), 1));
}

// Draws nothing when the point icon could not be loaded.
void CTessmarkView::DrawPointIcon(CDC& dc, CPoint topLeft) {
  if (!m_pointIcon.isNull()) dc.DrawIcon(topLeft.x, topLeft.y, m_pointIcon);
}

// Copies the pixels under area, clipped to the surface, and records the clipped rectangle. Nothing
// is saved, and Restore later does nothing, when the area is off the surface or there is no
// surface.
void CTessmarkView::SavedBackground::Save(CDC& dc, const CRect& area) {
  saved = false;
  QImage* surface = dc.Surface();
  if (surface == nullptr) return;
  const QRect r = QRect(area.left, area.top, area.Width(), area.Height()).intersected(surface->rect());
  if (r.isEmpty()) return;
  pixels = surface->copy(r);
  rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  saved = true;
}

// Source composition puts the pixels back exactly, without blending. Dropping afterwards keeps a
// background from being put back twice.
void CTessmarkView::SavedBackground::Restore(CDC& dc) {
  if (!saved) return;
  if (QImage* surface = dc.Surface()) {
    QPainter painter(surface);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect.left, rect.top, pixels);
  }
  Drop();
}

// ---------------------------------------------------------------------------
// Mouse

void CTessmarkView::OnLButtonDown(UINT flags, CPoint point) {
  (void)flags;
  // Only when a map is loaded. Range and measure start only on a press inside the client, and
  // their old rubber band is forgotten rather than restored.
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr || !doc->m_bMapLoaded) return;
  const bool inside = GetClientRect().PtInRect(point);
  if (m_bRangeMode) {
    // The capture is taken even for a press outside; OnLButtonUp releases it.
    SetCapture();
    if (inside) {
      m_RangeStart = point;
      m_RangeEnd = point;
      m_bRangeDragging = TRUE;
      m_rangeBackground.Drop();
    }
  } else if (m_bMeasureMode) {
    if (inside) {
      m_MeasureStart = point;
      m_MeasureEnd = point;
      m_bMeasuring = TRUE;
      m_measureBackground.Drop();
    } else {
      MessageBox(this, kFirstPointOutText, kInvalidPointCaption, MB_OK | MB_ICONSTOP);
    }
  }
  // A point is dragged only when one is hit and the index is still in range.
  if (m_bMoveMode && !m_moveDrag.Active()) {
    HitTestPoint(point);
    if (m_nSelected >= 0 && m_nSelected < static_cast<int>(doc->m_Points.size())) {
      m_moveDrag.point = m_nSelected;
      SetCapture();
      // Watch the capture: a drag must end when it goes.
      SetTimer(kCaptureTimer, kCaptureCheckMs);
      // The view is redrawn first, without the dragged point, so the saved background does not
      // contain the icon being moved.
      Invalidate();
      UpdateWindow();
      CClientDC dc(this);
      m_moveDrag.background.Save(dc, CRect(point.x - kIconHalf, point.y - kIconHalf, point.x + kIconHalf,
                                           point.y + kIconHalf));
      DrawPointIcon(dc, CPoint(point.x - kIconHalf, point.y - kIconHalf));
    }
  }
}

// The position is kept so that OnDraw can show the panes again later.
void CTessmarkView::OnMouseMove(UINT flags, CPoint point) {
  (void)flags;
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return;
  m_positionPoint = point;
  ShowPositionPanes();
  // The range and measure feedback, and the distance pane, need the shown page's projection; the
  // point drag does not.
  if (ProjectionValid()) {
    std::string distance;
    const bool inside = GetClientRect().PtInRect(point);
    if (m_bRangeMode && m_bRangeDragging) {
      CClientDC dc(this);
      // The last rubber band is wiped before the next area is saved. The area is one pixel larger
      // on each side, so the outline's edge pixels are in it.
      m_rangeBackground.Restore(dc);
      m_RangeEnd = point;
      CRect area = Normalized(m_RangeStart, m_RangeEnd);
      area.InflateRect(1, 1);
      m_rangeBackground.Save(dc, area);
      CPen pen(PS_DASH, 1, kRangeColor);
      CPen* oldPen = dc.SelectObject(&pen);
      CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
      dc.Rectangle(Normalized(m_RangeStart, m_RangeEnd));
      dc.SelectObject(oldBrush);
      dc.SelectObject(oldPen);
      UpdateRangeFractions(m_RangeStart, m_RangeEnd);
    }
    if (m_bMeasureMode && m_bMeasuring && inside) {
      CClientDC dc(this);
      m_measureBackground.Restore(dc);
      m_MeasureEnd = point;
      CRect area = Normalized(m_MeasureStart, m_MeasureEnd);
      area.InflateRect(1, 1);
      m_measureBackground.Save(dc, area);
      CPen pen(PS_DASH, 1, kMeasureColor);
      CPen* oldPen = dc.SelectObject(&pen);
      dc.MoveTo(m_MeasureStart);
      dc.LineTo(m_MeasureEnd);
      dc.SelectObject(oldPen);
      double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
      // The distance is the great-circle distance between the geographic positions of the line's
      // two ends; the pane stays empty when either end is off the projected page.
      if (ClientToGeographic(m_MeasureStart, lat1, lon1) &&
          ClientToGeographic(m_MeasureEnd, lat2, lon2))
        distance = DistanceText(GreatCircleDistance(lat1, lon1, lat2, lon2), doc->m_dUnitFactor);
    }
    // Pane 4 is written on every move, so an empty text clears an old distance.
    SetStatus(distance, 4);
  }
  // Each move puts back what the icon covered, then saves and draws it at the new place.
  if (m_bMoveMode && m_moveDrag.Active() && doc->m_bMapLoaded) {
    CClientDC dc(this);
    m_moveDrag.background.Restore(dc);
    m_moveDrag.background.Save(dc, CRect(point.x - kIconHalf, point.y - kIconHalf,
                                     point.x + kIconHalf, point.y + kIconHalf));
    DrawPointIcon(dc, CPoint(point.x - kIconHalf, point.y - kIconHalf));
  }
}

// Only when a map is loaded. The tools are checked in turn, so range and measure end before the
// point tools and zoom are tried.
void CTessmarkView::OnLButtonUp(UINT flags, CPoint point) {
  (void)flags;
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr || !doc->m_bMapLoaded) return;
  const bool inside = GetClientRect().PtInRect(point);

  if (m_bRangeMode) {
    ReleaseCapture();
    m_bRangeDragging = FALSE;
    m_rangeBackground.Drop();
    m_RangeEnd = point;
    // The range is where the button came up, even without a move before.
    UpdateRangeFractions(m_RangeStart, m_RangeEnd);
    Invalidate();
  }
  // A measurement ends the measure tool: one line per command.
  if (m_bMeasureMode) {
    ReleaseCapture();
    m_measureBackground.Drop();
    m_bMeasureMode = FALSE;
    m_bMeasuring = FALSE;
    Invalidate();
  }

  // The point is appended at the map position, with its geographic values set to 0 until the
  // dialog gives them. Cancelling removes it again, so no point is kept without a position.
  if (doc->m_bSetPoints) {
    double u = 0, v = 0;
    if (ClientToMap(point, u, v)) {
      {
        // The drawing context is closed before the modal dialog opens.
        CClientDC dc(this);
        DrawPointIcon(dc, CPoint(point.x - kIconHalf, point.y - kIconHalf));
      }
      doc->m_Points.emplace_back(0, 0, u, v);
      m_nSelected = static_cast<int>(doc->m_Points.size()) - 1;
      double latitude = 0, longitude = 0;
      if (AskPosition(latitude, longitude, false)) {
        doc->m_Points.back().m_dGeo1 = latitude;
        doc->m_Points.back().m_dGeo2 = longitude;
        FitReferencePoints();
      } else {
        doc->m_Points.pop_back();
        m_nSelected = -1;
      }
    }
    Invalidate();
  } else if (m_bDeleteMode) {
    // Deletes the point hit, after a yes in the confirmation, and refits the remaining points.
    HitTestPoint(point);
    if (m_nSelected >= 0 &&
        MessageBox(this, kDeletePointText, kDeletePointCaption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      doc->m_Points.erase(doc->m_Points.begin() + m_nSelected);
      m_nSelected = -1;
      FitReferencePoints();
    }
    Invalidate();
  } else if (m_bMoveMode && m_moveDrag.Active()) {
    ReleaseCapture();
    KillTimer(kCaptureTimer);
    CClientDC dc(this);
    m_moveDrag.background.Restore(dc);
    const int moved = m_moveDrag.point;
    m_moveDrag.point = -1;
    double u = 0, v = 0;
    if (moved < static_cast<int>(doc->m_Points.size()) && ClientToMap(point, u, v)) {
      doc->m_Points[moved].m_dX = u;
      doc->m_Points[moved].m_dY = v;
    }
    m_nSelected = -1;
    DrawPointIcon(dc, CPoint(point.x - kIconHalf, point.y - kIconHalf));
    FitReferencePoints();
    Invalidate();
  }

  // A zoom is centred on the click and must lie inside the client.
  if (m_bZoomIn || m_bZoomOut) {
    if (!inside) {
      MessageBox(this, kPointOutText, kInvalidPointCaption, MB_OK | MB_ICONSTOP);
    } else {
      if (m_bZoomIn) ZoomIn(point);
      else ZoomOut(point);
      AfterZoom();
    }
  }
}

// Edits the position of the point under a double click. The index is checked again after the modal
// dialog before it is used.
void CTessmarkView::OnLButtonDblClk(UINT flags, CPoint point) {
  (void)flags;
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return;
  HitTestPoint(point);
  if (m_nSelected >= 0 && m_nSelected < static_cast<int>(doc->m_Points.size())) {
    const int index = m_nSelected;
    double latitude = doc->m_Points[index].m_dGeo1;
    double longitude = doc->m_Points[index].m_dGeo2;
    if (AskPosition(latitude, longitude, true) && index < static_cast<int>(doc->m_Points.size())) {
      doc->m_Points[index].m_dGeo1 = latitude;
      doc->m_Points[index].m_dGeo2 = longitude;
      FitReferencePoints();
    }
  }
  m_nSelected = -1;
}

// The cursor follows the active tool. FALSE leaves the default cursor, and measure mode returns
// TRUE without setting one, so the current cursor stays.
BOOL CTessmarkView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  (void)wnd;
  (void)hitTest;
  (void)message;
  const CTessmarkDoc* doc = GetDocument();
  const QCursor* cursor = nullptr;
  if (m_bZoomIn) cursor = &m_zoomInCursor;
  else if (m_bZoomOut) cursor = &m_zoomOutCursor;
  else if (doc != nullptr && doc->m_bSetPoints) cursor = &m_setPointsCursor;
  else if (m_bDeleteMode) cursor = &m_deleteCursor;
  else if (m_bMeasureMode) return TRUE;
  if (cursor == nullptr) return FALSE;
  setCursor(*cursor);
  return TRUE;
}

// A drag whose capture has gone without a button-up is ended as if the capture change had been
// reported; with no drag the timer stops itself.
void CTessmarkView::OnTimer(UINT_PTR id) {
  if (id != kCaptureTimer) return;
  if (!m_moveDrag.Active()) {
    KillTimer(kCaptureTimer);
    return;
  }
  if (GetCapture() != this) OnCaptureChanged();
}

// An ended drag leaves the point where it was; the redraw shows it there again.
void CTessmarkView::OnCaptureChanged() {
  if (!m_moveDrag.Active()) return;
  EndMoveDrag();
  Invalidate();
}

// Stops the timer and forgets the drag and its saved pixels without restoring them; the caller
// redraws.
void CTessmarkView::EndMoveDrag() {
  KillTimer(kCaptureTimer);
  m_moveDrag.point = -1;
  m_moveDrag.background.Drop();
  m_nSelected = -1;
}

// Opens the degree-minute-second dialog or the plain one, following the document's input option;
// filled preloads the given position. False on cancel or when the dialog gives no values.
// Otherwise the pair's first value is the latitude and its second the longitude.
bool CTessmarkView::AskPosition(double& latitude, double& longitude, bool filled) {
  const CTessmarkDoc* doc = GetDocument();
  std::optional<std::pair<double, double>> seconds;
  if (doc != nullptr && doc->m_nInputOption == CDialogInputoptions::kDegreeMinuteSecond) {
    DialogDegMinSec dialog(this);
    if (filled) dialog.SetSeconds(latitude, longitude);
    if (dialog.DoModal() != IDOK) return false;
    seconds = dialog.GetSeconds();
  } else {
    CDataInputDialog dialog(this);
    if (filled) dialog.SetSeconds(latitude, longitude);
    if (dialog.DoModal() != IDOK) return false;
    seconds = dialog.GetSeconds();
  }
  if (!seconds) return false;
  latitude = seconds->first;
  longitude = seconds->second;
  return true;
}

// Refits the document's matrix and projection flag from the points and the map size. The callback,
// when run, places a key-placed first page again and redraws.
void CTessmarkView::FitReferencePoints() {
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return;
  RefitReferencePoints(doc->m_Points, doc->m_nWidth, doc->m_nHeight, doc->m_dMatrix,
                       doc->m_bProjectionValid, this, [this, doc] {
                         doc->KeepFirstPagePlaced();
                         Invalidate();
                       });
}

// Range corners as fractions of the picture rectangle, counted downwards from its top-left corner
// and not clamped. Example: rect (100, 50)-(500, 450) and corners (200, 150), (300, 250) give left
// 0.25, right 0.5, top 0.25, bottom 0.5.
void CTessmarkView::UpdateRangeFractions(CPoint a, CPoint b) {
  const std::optional<ViewMapping> mapping = Mapping();
  if (!mapping || mapping->PictureRect().IsRectEmpty()) return;
  const CRect rect = mapping->PictureRect();
  const double w = rect.Width();
  const double h = rect.Height();
  m_dRangeLeft = (std::min(a.x, b.x) - rect.left) / w;
  m_dRangeRight = (std::max(a.x, b.x) - rect.left) / w;
  m_dRangeTop = (std::min(a.y, b.y) - rect.top) / h;
  m_dRangeBottom = (std::max(a.y, b.y) - rect.top) / h;
}

// Writes nothing when the parent frame is not the main frame.
void CTessmarkView::SetStatus(const std::string& text, int pane) {
  if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame())) frame->SetStatusPane(text, pane);
}

// Writes pane 1 with the client point, pane 2 with decimal longitude and latitude, and pane 3 with
// degrees-minutes-seconds. All three are written, so panes 2 and 3 go empty off the projected
// page. Without a position or projection the panes keep their texts.
void CTessmarkView::ShowPositionPanes() {
  if (GetDocument() == nullptr || !m_positionPoint || !ProjectionValid()) return;
  std::string texts[4];
  const CPoint point = *m_positionPoint;
  texts[1] = FormatText("(%d, %d)", point.x, point.y);
  double latitude = 0, longitude = 0;
  if (ClientToGeographic(point, latitude, longitude)) {
    texts[2] = FormatText("(%2.5f, %2.5f)", longitude, latitude);
    texts[3] = DegMinSecText(longitude, latitude);
  }
  for (int pane = 1; pane <= 3; ++pane) SetStatus(texts[pane], pane);
}

// ---------------------------------------------------------------------------
// Zoom and scroll

void CTessmarkView::ZoomIn(CPoint point) {
  // Shrinks the window to 0.8 of its size around the click, kept inside the current window. A
  // window already under 0.1 wide or high is reset to the whole map instead.
  const CRect client = GetClientRect();
  const double vw = m_dWinRight - m_dWinLeft;
  const double vh = m_dWinTop - m_dWinBottom;
  if (vw < 0.1 || vh < 0.1 || client.Width() <= 0 || client.Height() <= 0) {
    m_dWinLeft = m_dWinBottom = 0;
    m_dWinRight = m_dWinTop = 1;
    return;
  }
  // The new window stays inside the current one.
  ScaleWindow(point, 0.8, m_dWinLeft, m_dWinRight, m_dWinBottom, m_dWinTop);
}

// Grows the window to 1.25 of its size around the click, within -2.4802..3.4802 on both axes. A
// window already 5.8 or more wide or high is reset to the whole map instead.
void CTessmarkView::ZoomOut(CPoint point) {
  constexpr double kLow = -2.4802;
  constexpr double kHigh = 3.4802;
  const CRect client = GetClientRect();
  const double vw = m_dWinRight - m_dWinLeft;
  const double vh = m_dWinTop - m_dWinBottom;
  if (vw >= 5.8 || vh >= 5.8 || client.Width() <= 0 || client.Height() <= 0) {
    m_dWinLeft = m_dWinBottom = 0;
    m_dWinRight = m_dWinTop = 1;
    return;
  }
  ScaleWindow(point, 1.25, kLow, kHigh, kLow, kHigh);
}

// The click becomes the centre in window units, with y flipped because the window grows upwards;
// then each edge is clamped to its bounds. Example: window 0..1, client 800 x 600, click (200,
// 150) and factor 0.8 give centre (0.25, 0.75) and half size 0.4. Clamping then gives x 0..0.8 and
// y 0.2..1. Callers make sure the client is not empty.
void CTessmarkView::ScaleWindow(CPoint point, double factor, double minX, double maxX, double minY,
                                double maxY) {
  const CRect client = GetClientRect();
  const double vw = m_dWinRight - m_dWinLeft;
  const double vh = m_dWinTop - m_dWinBottom;
  const double cx = m_dWinLeft + vw * point.x / client.Width();
  const double cy = m_dWinBottom + vh * (client.Height() - point.y) / client.Height();
  const double hw = factor * vw / 2;
  const double hh = factor * vh / 2;
  double left = cx - hw, right = cx + hw, bottom = cy - hh, top = cy + hh;
  if (right > maxX) {
    right = maxX;
    left = right - 2 * hw;
  }
  if (left < minX) {
    left = minX;
    right = left + 2 * hw;
  }
  if (top > maxY) {
    top = maxY;
    bottom = top - 2 * hh;
  }
  if (bottom < minY) {
    bottom = minY;
    top = bottom + 2 * hh;
  }
  m_dWinLeft = left;
  m_dWinRight = right;
  m_dWinBottom = bottom;
  m_dWinTop = top;
}

// Scroll positions run 0..1000 over the room the window has to move in. Example: left 0.2 with
// width 0.5 gives 0.2 * 1000 / 0.5 = 400, and the vertical position counts down from the top. A
// window of full size or more leaves the positions as they were.
void CTessmarkView::AfterZoom() {
  m_dWinWidth = m_dWinRight - m_dWinLeft;
  m_dWinHeight = m_dWinTop - m_dWinBottom;
  if (m_dWinWidth < 1)
    m_nHScrollPos = std::clamp(TruncToInt(m_dWinLeft * 1000 / (1 - m_dWinWidth)), 0, 1000);
  if (m_dWinHeight < 1)
    m_nVScrollPos = std::clamp(TruncToInt((1 - m_dWinTop) * 1000 / (1 - m_dWinHeight)), 0, 1000);
  CTessmarkDoc* doc = GetDocument();
  // A TIFF page is resampled for its new size, and the shown page becomes the one written by the
  // output.
  if (doc != nullptr && IsTiffKind(doc->m_nPictureKind)) {
    ResampleDisplay(true);
    doc->m_nOutputPage = m_nPage;
  }
  Invalidate();
}

// Both bars run 0..1000 and stay hidden until OnDraw shows them; each action goes to OnScroll with
// the slider's position.
void CTessmarkView::SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical) {
  m_pHScroll = horizontal;
  m_pVScroll = vertical;
  for (QScrollBar* bar : {horizontal, vertical}) {
    if (bar == nullptr) continue;
    const bool isVertical = bar == vertical;
    bar->setRange(0, 1000);
    bar->hide();
    QObject::connect(bar, &QScrollBar::actionTriggered, this, [this, bar, isVertical](int action) {
      const UINT code = ScrollCodeFromAction(action);
      OnScroll(isVertical, code, bar->sliderPosition());
    });
  }
}

void CTessmarkView::ShowScrollBars(bool show) {
  if (m_pVScroll != nullptr) {
    m_pVScroll->setVisible(show);
    m_pVScroll->setSliderPosition(m_nVScrollPos);
  }
  if (m_pHScroll != nullptr) {
    m_pHScroll->setVisible(show);
    m_pHScroll->setSliderPosition(m_nHScrollPos);
  }
}

void CTessmarkView::OnHScroll(UINT code, int position) { OnScroll(false, code, position); }
void CTessmarkView::OnVScroll(UINT code, int position) { OnScroll(true, code, position); }

// Moves the scroll position and, while the window is smaller than the map, moves the window to
// match.
void CTessmarkView::OnScroll(bool vertical, UINT code, int position) {
  const CRect client = GetClientRect();
  const int extent = vertical ? client.Height() : client.Width();
  const double window = vertical ? m_dWinTop - m_dWinBottom : m_dWinRight - m_dWinLeft;
  // Pixels of the zoomed picture beyond the client.
  const double beyond = window > 0 ? std::trunc(extent / window) - extent : 0;
  int line = 1000, page = 1000;
  if (beyond > 0) {
    CClientDC dc(this);
    const CSize x = dc.GetTextExtent("X");
    line = std::max(1, RoundToInt((vertical ? x.cy : x.cx) * 1000.0 / beyond));
    page = std::max(1, RoundToInt(extent * 1000.0 / beyond));
  }
  int32_t& pos = vertical ? m_nVScrollPos : m_nHScrollPos;
  switch (code) {
    case SB_LINEUP: pos = std::max(0, pos - line); break;
    case SB_LINEDOWN: pos = std::min(1000, pos + line); break;
    case SB_PAGEUP: pos = std::max(0, pos - page); break;
    case SB_PAGEDOWN: pos = std::min(1000, pos + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = std::clamp(position, 0, 1000); break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = 1000; break;
    default: break;
  }
  if (QScrollBar* bar = vertical ? m_pVScroll.data() : m_pHScroll.data()) bar->setSliderPosition(pos);
  Invalidate(FALSE);
  // The window keeps its size and slides over the free room: left = (1 - window) * pos / 1000. The
  // vertical position is counted from the top, so 0 puts the window's top at 1.
  if (window < 1) {
    if (vertical) {
      m_dWinBottom = (1 - window) * (1000 - pos) / 1000;
      m_dWinTop = m_dWinBottom + window;
    } else {
      m_dWinLeft = (1 - window) * pos / 1000;
      m_dWinRight = m_dWinLeft + window;
    }
    Invalidate();
  }
}

// ---------------------------------------------------------------------------
// Commands

void CTessmarkView::ViewToolsOff() {
  m_bZoomIn = m_bZoomOut = m_bRangeMode = m_bMeasureMode = m_bMoveMode = m_bDeleteMode = FALSE;
  m_bMeasuring = m_bRangeDragging = FALSE;
  if (m_moveDrag.Active()) EndMoveDrag();
}

// Every tool off, the document's set-points flag included.
void CTessmarkView::ToolsOff() {
  ViewToolsOff();
  if (CTessmarkDoc* doc = GetDocument()) doc->m_bSetPoints = FALSE;
}

void CTessmarkView::OnZoomIn() {
  if (!MapLoaded()) return;
  // The state is read before ToolsOff clears it, so a second command switches the tool off again.
  const BOOL on = !m_bZoomIn;
  ToolsOff();
  m_bZoomIn = on;
}

void CTessmarkView::OnUpdateZoomIn(CCmdUI* ui) {
  ui->Enable(MapLoaded());
  ui->SetCheck(m_bZoomIn ? 1 : 0);
}

void CTessmarkView::OnZoomOut() {
  if (!MapLoaded()) return;
  const BOOL on = !m_bZoomOut;
  ToolsOff();
  m_bZoomOut = on;
}

void CTessmarkView::OnUpdateZoomOut(CCmdUI* ui) {
  ui->Enable(MapLoaded());
  ui->SetCheck(m_bZoomOut ? 1 : 0);
}

// Shows the whole map; updating all views resamples a TIFF page for the new size.
void CTessmarkView::OnFitWindow() {
  if (!MapLoaded()) return;
  m_dWinLeft = m_dWinBottom = 0;
  m_dWinRight = m_dWinTop = 1;
  GetDocument()->UpdateAllViews();
}

void CTessmarkView::OnUpdateFitWindow(CCmdUI* ui) { ui->Enable(MapLoaded()); }

void CTessmarkView::OnSetPoints() {
  CTessmarkDoc* doc = GetDocument();
  if (!MapLoaded()) return;
  const BOOL on = !doc->m_bSetPoints;
  ToolsOff();
  doc->m_bSetPoints = on;
}

void CTessmarkView::OnUpdateSetPoints(CCmdUI* ui) {
  ui->Enable(MapLoaded());
  ui->SetCheck(MapLoaded() && GetDocument()->m_bSetPoints ? 1 : 0);
}

void CTessmarkView::OnMovePoints() {
  if (!MapLoaded()) return;
  const BOOL on = !m_bMoveMode;
  ToolsOff();
  m_bMoveMode = on;
  if (on) m_nSelected = -1;
  Invalidate();
}

void CTessmarkView::OnUpdateMovePoints(CCmdUI* ui) {
  ui->Enable(MapLoaded());
  ui->SetCheck(m_bMoveMode ? 1 : 0);
}

void CTessmarkView::OnDeletePoint() {
  if (!MapLoaded()) return;
  const BOOL on = !m_bDeleteMode;
  ToolsOff();
  m_bDeleteMode = on;
  if (on) m_nSelected = -1;
}

void CTessmarkView::OnUpdateDeletePoint(CCmdUI* ui) {
  ui->Enable(MapLoaded());
  // The check shows only while there is a point to delete.
  ui->SetCheck(m_bDeleteMode && MapLoaded() && !GetDocument()->m_Points.empty() ? 1 : 0);
}

// The choice decides which dialog AskPosition opens for later points.
void CTessmarkView::OnInputOptions() {
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr) return;
  CDialogInputoptions dialog(this);
  dialog.m_nSelection = doc->m_nInputOption;
  if (dialog.DoModal() == IDOK) doc->m_nInputOption = dialog.m_nSelection;
}

void CTessmarkView::OnUpdateInputOptions(CCmdUI* ui) { ui->Enable(MapLoaded()); }

// Switching the range tool off forgets its corners but keeps the range fractions already worked
// out.
void CTessmarkView::OnSelectOutputRange() {
  if (m_bRangeMode) {
    m_bRangeMode = FALSE;
    m_bRangeDragging = FALSE;
    m_RangeStart = m_RangeEnd = CPoint(-1, -1);
  } else {
    ToolsOff();
    m_bRangeMode = TRUE;
  }
  Invalidate();
}

void CTessmarkView::OnUpdateSelectOutputRange(CCmdUI* ui) {
  ui->Enable(ProjectionValid());
  ui->SetCheck(m_bRangeMode ? 1 : 0);
}

void CTessmarkView::OnMeasureDistance() {
  if (!ProjectionValid()) return;
  const BOOL on = !m_bMeasureMode;
  ToolsOff();
  m_bMeasureMode = on;
}

void CTessmarkView::OnUpdateMeasureDistance(CCmdUI* ui) {
  ui->Enable(ProjectionValid());
  ui->SetCheck(m_bMeasureMode ? 1 : 0);
}

// Needs two or more pages. Cancelling, choosing the shown page or a choice out of range changes
// nothing.
void CTessmarkView::OnSelectImages() {
  CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr || doc->m_Pages.size() < 2) return;
  CDialogSelimg dialog(this);
  dialog.m_nCount = static_cast<int32_t>(doc->m_Pages.size());
  dialog.m_nSelection = m_nPage;
  if (dialog.DoModal() != IDOK || dialog.m_nSelection == m_nPage || dialog.m_nSelection < 0 ||
      dialog.m_nSelection >= dialog.m_nCount)
    return;
  // The chosen page is shown, and written by the output, at once.
  m_nPage = dialog.m_nSelection;
  doc->m_nOutputPage = m_nPage;
  ShowPage();
  ResampleDisplay(true);
  Invalidate();
  // The user is told about the page's georeference only after it is shown.
  doc->TellPagePlacement(m_nPage);
}

void CTessmarkView::OnUpdateSelectImages(CCmdUI* ui) {
  const CTessmarkDoc* doc = GetDocument();
  ui->Enable(doc != nullptr && doc->m_Pages.size() > 1);
}

// ---------------------------------------------------------------------------
// Printing

void CTessmarkView::OnFilePrint() {
  // Uses the application's printer, or a local one for this call only. The dialog can paint
  // through PrintTo, and accepting it prints.
  CWinApp* app = AfxGetApp();
  QPrinter local;
  QPrinter& printer = app != nullptr ? app->GetPrinter() : local;
  CPrintDialog dialog(printer, false, this, [this](QPrinter& p) { PrintTo(p); });
  if (dialog.DoModal() == IDOK) PrintTo(printer);
}

void CTessmarkView::OnFilePrintDirect() {
  CWinApp* app = AfxGetApp();
  QPrinter local;
  PrintTo(app != nullptr ? app->GetPrinter() : local);
}

void CTessmarkView::OnFilePrintPreview() {
  CWinApp* app = AfxGetApp();
  QPrinter local;
  QPrinter& printer = app != nullptr ? app->GetPrinter() : local;
  CPrintDialog dialog(printer, true, this, [this](QPrinter& p) { PrintTo(p); });
  if (dialog.DoModal() == IDOK) PrintTo(printer);
}

// Paints into the printable area in device pixels; nothing is printed when painting cannot start.
void CTessmarkView::PrintTo(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return;
  CDC dc(&painter);
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  OnPrint(&dc, CRect(0, 0, page.width(), page.height()));
  painter.end();
}

// Prints the client picture kept by the last OnDraw, so nothing prints before the view has been
// drawn. It is drawn in the rectangle PrintRectangle fits to the page, with a frame around it.
void CTessmarkView::OnPrint(CDC* dc, const CRect& page) {
  const CTessmarkDoc* doc = GetDocument();
  if (doc == nullptr || m_ViewPicture.isNull()) return;
  const QImage& bitmap = m_ViewPicture;
  const CRect rect = PrintRectangle(page.Width(), page.Height(), bitmap.width(), bitmap.height());
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  // The view's picture goes to the printer as a BMP picture, as it would
  // to a file.
  const std::vector<BYTE> bmp = BmpFileFromImage(bitmap);
  CPicture picture;
  picture.LoadFromMemory(bmp.data(), static_cast<int>(bmp.size()));
  picture.Draw(dc, rect);
  dc->MoveTo(rect.left, rect.top);
  dc->LineTo(rect.right, rect.top);
  dc->LineTo(rect.right, rect.bottom);
  dc->LineTo(rect.left, rect.bottom);
  dc->LineTo(rect.left, rect.top);
}

}  // namespace projector
