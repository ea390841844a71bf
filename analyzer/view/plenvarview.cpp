/*
 * Handles the map view's window side: the command table, the scroll bars, the child info and
 * legend windows, the progress dialogs, coordinate helpers and a cache of marker icons. The
 * viewport is held as fractions of the document's world rectangle. VisibleWindow turns those
 * fractions into world coordinates over the area that GetClientRect reports, which leaves out the
 * scroll bars while they are shown. Scroll bar actions pass through OnScrollAction into OnVScroll
 * and OnHScroll. These turn a scroll code into a position in 0..kScrollRange and, when the
 * viewport covers less than the world, move the viewport to match. The progress dialogs live from
 * OnCreate until OnDestroy, and the destructor also joins the report thread and drops the document
 * callback.
 */
#include "analyzer/view/plenvarview.h"

#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/resources/resources.h"
#include "platform/commandids.h"
#include "platform/dc.h"
#include "platform/thread.h"

// The view's commands join this map as they are built (an entry table
// like the frame's).
namespace {
constexpr CmdEntry kViewEntries[] = {
    CommandEntry<&CPlenvarView::OnCreateKml>(ID_CREATE_KML),
    UpdateUIEntry<&CPlenvarView::OnUpdateCreateKml>(ID_CREATE_KML),
    CommandEntry<&CPlenvarView::OnFilePrint>(ID_FILE_PRINT),
    CommandEntry<&CPlenvarView::OnFilePrintPreview>(ID_FILE_PRINT_PREVIEW),
    CommandEntry<&CPlenvarView::OnCreateHtmlReport>(ID_CREATE_HTML_REPORT),
    UpdateUIEntry<&CPlenvarView::OnUpdateCreateHtmlReport>(ID_CREATE_HTML_REPORT),
    CommandEntry<&CPlenvarView::OnShowGeoMap>(ID_SHOW_GEO_MAP),
    UpdateUIEntry<&CPlenvarView::OnUpdateShowGeoMap>(ID_SHOW_GEO_MAP),
    CommandEntry<&CPlenvarView::OnViewMapInfo>(ID_VIEW_MAP_INFO),
    UpdateUIEntry<&CPlenvarView::OnUpdateViewMapInfo>(ID_VIEW_MAP_INFO),
    CommandEntry<&CPlenvarView::OnShowDirections>(ID_SHOW_DIRECTIONS),
    UpdateUIEntry<&CPlenvarView::OnUpdateShowDirections>(ID_SHOW_DIRECTIONS),
    CommandEntry<&CPlenvarView::OnInfoWindow>(ID_INFO_WINDOW),
    UpdateUIEntry<&CPlenvarView::OnUpdateInfoWindow>(ID_INFO_WINDOW),
    CommandEntry<&CPlenvarView::OnShowLegend>(ID_SHOW_LEGEND),
    UpdateUIEntry<&CPlenvarView::OnUpdateShowLegend>(ID_SHOW_LEGEND),
    CommandEntry<&CPlenvarView::OnMoveBaseStation>(ID_MOVE_BASE_STATION),
    UpdateUIEntry<&CPlenvarView::OnUpdateMoveBaseStation>(ID_MOVE_BASE_STATION),
    CommandEntry<&CPlenvarView::OnRuler>(ID_RULER),
    UpdateUIEntry<&CPlenvarView::OnUpdateRuler>(ID_RULER),
    CommandEntry<&CPlenvarView::OnZoomIn>(ID_ZOOM_IN),
    UpdateUIEntry<&CPlenvarView::OnUpdateZoomIn>(ID_ZOOM_IN),
    CommandEntry<&CPlenvarView::OnZoomOut>(ID_ZOOM_OUT),
    UpdateUIEntry<&CPlenvarView::OnUpdateZoomOut>(ID_ZOOM_OUT),
    CommandEntry<&CPlenvarView::OnFitInWindow>(ID_FIT_IN_WINDOW),
    UpdateUIEntry<&CPlenvarView::OnUpdateFitInWindow>(ID_FIT_IN_WINDOW),
    CommandEntry<&CPlenvarView::OnFitToData>(ID_FIT_TO_DATA),
    UpdateUIEntry<&CPlenvarView::OnUpdateFitToData>(ID_FIT_TO_DATA),
    CommandEntry<&CPlenvarView::OnSelectPoints>(ID_SELECT_POINTS),
    UpdateUIEntry<&CPlenvarView::OnUpdateSelectPoints>(ID_SELECT_POINTS),
};
}  // namespace
// The view's map takes CCmdTarget's map as its base, with kViewEntries as its own entries.
const CmdMap CPlenvarView::messageMap{&CCmdTarget::messageMap, kViewEntries};

CPlenvarView::CPlenvarView() : m_wndInfo(this), m_wndLegend(this) {
  setObjectName("mapview");
  m_pVScrollBar = new QScrollBar(Qt::Vertical, this);
  m_pHScrollBar = new QScrollBar(Qt::Horizontal, this);
  // Both bars span 0..kScrollRange and stay hidden until ShowScrollBars shows them.
  for (QScrollBar* bar : {m_pVScrollBar, m_pHScrollBar}) {
    bar->setRange(0, kScrollRange);
    bar->hide();
  }
  connect(m_pVScrollBar, &QScrollBar::actionTriggered, this,
          [this](int action) { OnScrollAction(true, action); });
  connect(m_pHScrollBar, &QScrollBar::actionTriggered, this,
          [this](int action) { OnScrollAction(false, action); });
  // Releasing a dragged thumb sends its final position as SB_THUMBPOSITION, separately from the
  // action route above.
  connect(m_pVScrollBar, &QScrollBar::sliderReleased, this,
          [this] { OnVScroll(SB_THUMBPOSITION, m_pVScrollBar->sliderPosition()); });
  connect(m_pHScrollBar, &QScrollBar::sliderReleased, this,
          [this] { OnHScroll(SB_THUMBPOSITION, m_pHScrollBar->sliderPosition()); });
}

CPlenvarView::~CPlenvarView() {
  // A report writer still running works on this view to its end.
  if (m_pReportThread) m_pReportThread->Join();
  // The document's update callback is removed only if one was registered; an id of 0 means none.
  if (CPlenvarDoc* doc = GetDocument(); doc != nullptr && m_nRevisionUpdateId != 0)
    doc->RemoveViewUpdate(m_nRevisionUpdateId);
  // OnDestroy lets the progress dialogs go while the view is still whole.
  if (!IsDestroyed()) DestroyWindow();
}

CPlenvarDoc* CPlenvarView::GetDocument() const {
  // Null when the attached document is not a CPlenvarDoc.
  return dynamic_cast<CPlenvarDoc*>(CView::GetDocument());
}

int CPlenvarView::OnCreate() {
  m_pProgressDlg = std::make_unique<CProgressDialog>(this);
  m_pReportProgressDlg = std::make_unique<CProgressDialog>(this);
  m_wndInfo.Create("Info Window", CRect(), this, kInfoWindowId);
  m_wndLegend.Create("Legned Window", CRect(), this, kLegendWindowId);
  return 0;
}

void CPlenvarView::OnDestroy() {
  m_pProgressDlg.reset();
  m_pReportProgressDlg.reset();
}

void CPlenvarView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  // The 0..1000 range is set again on every initial update.
  m_pVScrollBar->setRange(0, kScrollRange);
  m_pHScrollBar->setRange(0, kScrollRange);
  Invalidate();
}

BOOL CPlenvarView::OnEraseBkgnd(CDC& dc) {
  // Uses CWnd's rectangle rather than the view's own GetClientRect, so the strip under the scroll
  // bars is filled white too.
  dc.FillSolidRect(CWnd::GetClientRect(), RGB(255, 255, 255));
  return TRUE;
}

void CPlenvarView::OnSize(UINT type, int cx, int cy) {
  (void)type, (void)cx, (void)cy;
  PlaceScrollBars();
}

// ---- coordinates ----

int CPlenvarView::RoundToPixel(double v) {
  // NaN gives 0. For other values TruncateToPixel converts the floor, and the fraction above the
  // floor decides: 7.45 has floor 7 and fraction 0.45 > 0.4, giving 8.
  if (std::isnan(v)) return 0;
  const double n = std::floor(v);
  const int whole = TruncateToPixel(n);
  return v - n > 0.4 ? whole + 1 : whole;
}

CRect CPlenvarView::GetClientRect() const {
  CRect rc = CWnd::GetClientRect();
  if (m_bScrollBarsShown) {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The clamp makes a client smaller than a bar's extent give an empty rectangle instead of a
    // negative width.
    rc.right = std::max(rc.left, rc.right - extent);
    rc.bottom = std::max(rc.top, rc.bottom - extent);
  }
  return rc;
}

ViewWindow CPlenvarView::VisibleWindow() {
  m_dViewWidth = m_dViewX1 - m_dViewX0;
  m_dViewHeight = m_dViewY1 - m_dViewY0;
  const CRect rc = GetClientRect();
  ViewWindow vw;
  vw.W = rc.Width();
  vw.H = rc.Height();
  if (const CPlenvarDoc* doc = GetDocument()) {
    const double worldW = doc->m_WorldExtent.m_dLon;
    const double worldH = doc->m_WorldExtent.m_dLat;
    // Example: origin longitude 10, world width 2, m_dViewX0 0.25 and width fraction 0.5 give
    // xLeft 10.5 and visW 1. Without a document only W and H are set.
    vw.xLeft = doc->m_WorldOrigin.m_dLon + m_dViewX0 * worldW;
    vw.yBottom = doc->m_WorldOrigin.m_dLat + m_dViewY0 * worldH;
    vw.visW = worldW * m_dViewWidth;
    vw.visH = worldH * m_dViewHeight;
  }
  return vw;
}

void CPlenvarView::ResetViewport(bool withSize) {
  m_dViewX0 = m_dViewY0 = 0;
  m_dViewX1 = m_dViewY1 = 1;
  if (withSize) m_dViewWidth = m_dViewHeight = 1;
}

// ---- scroll bars ----

void CPlenvarView::PlaceScrollBars() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int w = width();
  const int h = height();
  // The vertical bar runs down the right edge and the horizontal bar along the bottom, each one
  // extent short, so the bottom-right square stays free. The clamps keep sizes non-negative on a
  // tiny window.
  m_pVScrollBar->setGeometry(std::max(0, w - extent), 0, extent, std::max(0, h - extent));
  m_pHScrollBar->setGeometry(0, std::max(0, h - extent), std::max(0, w - extent), extent);
}

void CPlenvarView::ShowScrollBars(bool show) {
  // The thumbs follow the stored positions on every show, even when the bars are already visible.
  if (show) {
    m_pVScrollBar->setSliderPosition(m_nVScrollPos);
    m_pHScrollBar->setSliderPosition(m_nHScrollPos);
  }
  if (show == m_bScrollBarsShown) return;
  m_bScrollBarsShown = show;
  // Geometry is set before the bars become visible, so they never appear at an old place.
  PlaceScrollBars();
  m_pVScrollBar->setVisible(show);
  m_pHScrollBar->setVisible(show);
}

void CPlenvarView::OnScrollAction(bool vertical, int action) {
  QScrollBar* bar = vertical ? m_pVScrollBar : m_pHScrollBar;
  const UINT code = ScrollCodeFromAction(action);
  const int position = bar->sliderPosition();
  // The handlers set the bar's position; the bar then applies that one
  // rather than its own step.
  if (vertical) OnVScroll(code, position);
  else OnHScroll(code, position);
}

void CPlenvarView::ScrollSteps(int client, double fraction, int text, int& line, int& page) {
  // A viewport without extent cannot be scrolled through: one step at a
  // time instead of a division by zero.
  double range = 0;
  // range is how far the world reaches beyond the client, in pixels. A client of 500 showing
  // fraction 0.5 gives trunc(1000) - 500 = 500; a fraction of 1 gives 0.
  if (fraction > 0 && std::isfinite(fraction)) range = std::trunc(client / fraction) - client;
  if (range == 0 || !std::isfinite(range)) {
    line = page = 1;
    return;
  }
  line = std::max(1, RoundToPixel(text * 1000.0 / range));
  page = std::max(1, RoundToPixel(client * 1000.0 / range));
}

namespace {

// Each code moves q by one step but stays within 0..kScrollRange. A line or page up that would
// pass 0 stops at 0, and any other code keeps q.
int NextScrollPos(UINT code, int q, UINT position, int line, int page) {
  switch (code) {
    case SB_LINEUP: return line < q ? q - line : 0;
    case SB_LINEDOWN: return std::min(q + line, CPlenvarView::kScrollRange);
    case SB_PAGEUP: return page < q ? q - page : 0;
    case SB_PAGEDOWN: return std::min(q + page, CPlenvarView::kScrollRange);
    case SB_THUMBPOSITION:
    // position is unsigned, so it needs clamping only from above.
    case SB_THUMBTRACK: return static_cast<int>(std::min<UINT>(position, CPlenvarView::kScrollRange));
    case SB_TOP: return 0;
    case SB_BOTTOM: return CPlenvarView::kScrollRange;
    default: return q;
  }
}

}  // namespace

void CPlenvarView::OnVScroll(UINT code, UINT position) {
  m_dViewHeight = m_dViewY1 - m_dViewY0;
  CDC dc;
  const CSize text = dc.GetTextExtent("X");
  int line = 1, page = 1;
  ScrollSteps(GetClientRect().Height(), m_dViewHeight, text.cy, line, page);
  const int p = NextScrollPos(code, m_nVScrollPos, position, line, page);
  m_nVScrollPos = p;
  // Unlike OnHScroll, this sets the thumb even during SB_THUMBTRACK.
  m_pVScrollBar->setSliderPosition(p);
  Invalidate(FALSE);
  // The viewport moves only when it shows less than the whole height; otherwise only the position
  // is kept. Example: height 0.5 at position 250 gives Y0 = 750 x 0.5 / 1000 = 0.375 and Y1 =
  // 0.875.
  if (m_dViewHeight < 1) {
    // Position 0 shows the top of the world, 1000 its bottom.
    m_dViewY0 = (kScrollRange - p) * (1 - m_dViewHeight) / kScrollRange;
    m_dViewY1 = m_dViewY0 + m_dViewHeight;
    Invalidate(TRUE);
  }
}

void CPlenvarView::OnHScroll(UINT code, UINT position) {
  m_dViewWidth = m_dViewX1 - m_dViewX0;
  CDC dc;
  const CSize text = dc.GetTextExtent("X");
  int line = 1, page = 1;
  ScrollSteps(GetClientRect().Width(), m_dViewWidth, text.cx, line, page);
  const int p = NextScrollPos(code, m_nHScrollPos, position, line, page);
  m_nHScrollPos = p;
  // While the thumb is dragged the bar moves it itself.
  if (code != SB_THUMBTRACK) m_pHScrollBar->setSliderPosition(p);
  Invalidate(TRUE);
  // Position 0 puts X0 at the world's left edge and 1000 puts X1 at 1. Example: width 0.4 at
  // position 500 gives X0 = 500 x 0.6 / 1000 = 0.3 and X1 = 0.7.
  if (m_dViewWidth < 1) {
    m_dViewX0 = p * (1 - m_dViewWidth) / kScrollRange;
    m_dViewX1 = m_dViewX0 + m_dViewWidth;
    Invalidate(TRUE);
  }
}

// ---- resources ----

QImage CPlenvarView::StationIcon(int id) {
  // Each id is looked up in the resources only once; a missing or empty icon is cached too, as a
  // null image.
  auto found = m_icons.find(id);
  if (found != m_icons.end()) return found->second;
  QImage image;
  if (HINSTANCE module = larkmoor::Resources()) {
    const QIcon icon = module->Icon(static_cast<UINT>(id));
    if (!icon.isNull()) {
      // The icon is converted to premultiplied ARGB at 32 x 32 with pixel ratio 1, so it draws one
      // pixel per image pixel whatever the screen's scale.
      image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      if (image.size() != QSize(32, 32)) image = image.scaled(32, 32);
      image.setDevicePixelRatio(1);
    }
  }
  m_icons.emplace(id, image);
  return image;
}
