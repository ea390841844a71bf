// The map/graph view: the right-hand pane of the main frame. It keeps only
// display state; everything it shows belongs to the document.
//
// The viewport (m_dViewX0..m_dViewY1) selects a part of the document's
// world rectangle in fractions of its width and height; ViewWindow
// (viewwindow.h) maps that part onto the client area.
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/view/infownd.h"
#include "analyzer/view/legendwnd.h"
#include "analyzer/view/viewwindow.h"
#include "platform/gdi.h"
#include "platform/view.h"
#include "platform/wintypes.h"

class CPlenvarDoc;
class CProgressDialog;
class QScrollBar;

class CPlenvarView : public CView {
 public:
  CPlenvarView();
  ~CPlenvarView() override;

  CPlenvarDoc* GetDocument() const;

  void OnInitialUpdate() override;

  // ---- Coordinates ----

  // Rounds up from a fraction above 0.4 (not 0.5): 2.41 gives 3, 2.40 gives
  // 2, -0.5 gives 0.
  static int RoundToPixel(double v);
  // The client area, without the scroll bars while they are shown.
  CRect GetClientRect() const;
  // Recomputes m_dViewWidth and m_dViewHeight and returns the visible part
  // of the world rectangle over the client area.
  ViewWindow VisibleWindow();

  // Back to the whole world rectangle; withSize also sets m_dViewWidth and
  // m_dViewHeight to 1 (the plot-range fit wants them at once).
  void ResetViewport(bool withSize);

  // Scroll requests (SB_*); position is the thumb's for SB_THUMBPOSITION
  // and SB_THUMBTRACK. Positions run 0..1000.
  void OnVScroll(UINT code, UINT position);
  void OnHScroll(UINT code, UINT position);
  bool ScrollBarsShown() const { return m_bScrollBarsShown; }

  // ---- Painters ----
  // Each takes the target and the visible window (visW, visH, xLeft,
  // yBottom) over a client of W x H pixels.

  // Path colourings: one circle per run of readings on the same pixel, in
  // the colour of the run's mean on the document's ten-step scale. Nothing
  // before the channels are processed.
  void DrawPowerPath(CDC* pDC, double visW, double visH, double xLeft, double yBottom, int W, int H);
  void DrawAveragedPowerPath(CDC* pDC, double visW, double visH, double xLeft, double yBottom, int W,
                             int H);
  void DrawPointCountPath(CDC* pDC, double visW, double visH, double xLeft, double yBottom, int W,
                          int H);
  void DrawReliabilityPath(CDC* pDC, double visW, double visH, double xLeft, double yBottom, int W,
                           int H);
  void DrawVariationPath(CDC* pDC, double visW, double visH, double xLeft, double yBottom, int W,
                         int H);
  // Axis labels and captions and the grid lines (a graticule on a rotated
  // projected map shown in degrees). W or H 0: the view's client size.
  // No label is drawn over any of the keepOut areas.
  void DrawAxesAndGrid(CDC* pDC, double visW, double visH, double xLeft, double yBottom, int W, int H,
                       const std::vector<CRect>& keepOut = {});
  // An axis label and the client rectangle its text takes.
  // A label's box holds its text and the one-pixel light halo around it.
  struct AxisLabel {
    CRect box;
    std::string text;
  };
  // The axis labels as the view's repaint places them on the current client.
  std::vector<AxisLabel> ShownAxisLabels();
  // What the repaint lays over the composed layers on a W x H client: the
  // legend window and the compass, where shown.
  std::vector<CRect> OverlaidAreas(int W, int H);
  // The rectangle the axis captions and their arrow take in the
  // bottom-left corner of a client H pixels high.
  CRect AxisCaptionBox(int H) const;
  // Whether the projected map's meridians and parallels run straight up
  // and across the view over the whole world rectangle.
  bool IsMapNorthAligned();
  // Renders the 64 x 64 compass, tilted like the map, into
  // m_pCompassBitmap and repaints.
  void RenderCompass();
  // Sets m_nHitBs to the selected channel whose station marker lies under
  // the client point (within 3 pixels each way), or -1.
  void FindNearestBaseStation(int x, int y);

  // ---- Drawing ----

  // Paints every layer into dc (the view's client) and leaves a snapshot
  // of the result, legend included, in the document's m_pGraphBitmap.
  // The layers under the legend and the compass are composed off-screen
  // and kept: a repaint that finds the view and the document's display
  // state as they were, and no document update since, copies them in one
  // block transfer.
  void OnDraw(CDC* dc) override;
  // A document update (UpdateAllViews, or a worker's word that it changed
  // the document): the kept layers are composed again at the next repaint,
  // which it asks for. Safe from any thread.
  void OnUpdate();
  // How often the kept layers were composed.
  int PictureCompositions() const { return m_nPictureCompositions; }
  // Copies the legend's content from the document into m_wndLegend.
  void FillLegend();
  // The 32 x 32 marker icon with the resource id (a null image when there
  // is none).
  QImage StationIcon(int id);

  // The control panel's contour range (low, high), which the legend shows
  // while the single contour is on. The main frame installs it; without it
  // the legend keeps the metric's range.
  std::function<std::pair<int, int>()> m_contourRange;

  // ---- Exports: KML overlay and printing ----

  // The overlay file's fields; texts are escaped on writing.
  struct KmlOverlay {
    std::string description;
    std::string created;  // "%m/%d/%Y,%H:%M:%S"
    std::string name;
    std::string href;
    double north = 0, south = 0, east = 0, west = 0;
    double range = 0;  // viewing distance in metres
  };
  static std::string KmlDocument(const KmlOverlay& overlay);
  // The overlay's box: the part of the world rectangle the view shows (the
  // snapshot's area, so a zoomed view exports the zoomed area); range is
  // that part's diagonal in metres.
  KmlOverlay KmlBox() const;
  void OnCreateKml();
  void OnUpdateCreateKml(CCmdUI* pCmdUI);

  // Where the snapshot bw x bh lands on a page W x H: inside a 10-unit
  // margin, bound by whichever side fills first.
  static CRect PrintPlacement(int W, int H, int bw, int bh);
  BOOL OnPreparePrinting(struct CPrintInfo* pInfo);
  void OnBeginPrinting(CDC* pDC, struct CPrintInfo* pInfo) { (void)pDC, (void)pInfo; }
  void OnEndPrinting(CDC* pDC, struct CPrintInfo* pInfo) { (void)pDC, (void)pInfo; }
  void OnPrint(CDC* pDC, struct CPrintInfo* pInfo);
  // Prints the single page on printer (a PDF file in tests).
  void PrintPage(class QPrinter& printer, bool preview);
  void OnFilePrint();
  void OnFilePrintPreview();

  // The HTML report; the writer runs on m_pReportThread.
  void OnCreateHtmlReport();
  void OnUpdateCreateHtmlReport(CCmdUI* pCmdUI);
  std::shared_ptr<class CWinThread> m_pReportThread;
  // Where "Logo.bmp" and "report.css" come from (empty: the program's
  // folder), and how the finished report is opened (empty: the desktop's
  // default program); false when nothing could show it.
  std::string m_strReportSourceDir;
  std::function<bool(const std::string&)> m_openReport;
  // One 800 x 500 picture of the whole survey for the report: metric 1
  // signal power, 2 signal-to-noise, 3 overlap; the flags choose the
  // layers, and path also how the survey is fitted. Refits the world
  // rectangle. GUI thread only (the fit asks the panes).
  void RenderReportPicture(QImage* bitmap, int metric, BOOL map, BOOL coverage, BOOL bands, BOOL path);
  static constexpr int kReportPictureWidth = 800;
  static constexpr int kReportPictureHeight = 500;

  // ---- State ----
  std::unique_ptr<CProgressDialog> m_pProgressDlg;        // the coverage calculation's
  std::unique_ptr<CProgressDialog> m_pReportProgressDlg;  // the report writer's
  std::string m_strReportPath;
  std::string m_strReportDir;
  CPoint m_ptLastMouse;
  BOOL m_bInfoWindow = FALSE;
  int32_t m_nVScrollPos = 0;  // 0 = top of the world rectangle
  int32_t m_nHScrollPos = 0;  // 0 = left edge
  int32_t m_nHitBs = -1;      // index into the document's m_ApList, -1 none
  // Viewport: the visible part of the world rectangle, in fractions of its
  // width and height; a new view shows the whole rectangle. Fractions lie
  // outside 0..1 after zooming out.
  double m_dViewHeight = 1;
  double m_dViewWidth = 1;
  double m_dViewY0 = 0;
  double m_dViewX0 = 0;
  double m_dViewX1 = 1;
  double m_dViewY1 = 1;
  BOOL m_bShowMap = FALSE;
  BOOL m_bShowCompass = FALSE;
  // Mouse tools; at most one is on.
  BOOL m_bMoveBsMode = FALSE;
  BOOL m_bZoomOutMode = FALSE;
  BOOL m_bZoomInMode = FALSE;
  BOOL m_bSelectMode = FALSE;
  std::unique_ptr<CBitmap> m_pCompassBitmap;
  // Screen areas whose background lies saved under the ruler's and the
  // selection's rubber bands and under a dragged marker.
  CRect m_rcRulerSave;
  CRect m_rcSelectSave;
  CRect m_rcDragSave;
  std::unique_ptr<CBitmap> m_pDragBitmap;
  std::unique_ptr<CBitmap> m_pRulerBitmap;
  std::unique_ptr<CBitmap> m_pSelectBitmap;
  BOOL m_bRulerStarted = FALSE;
  BOOL m_bSelectStarted = FALSE;
  BOOL m_bRulerMode = FALSE;
  CPoint m_ptRulerEnd;
  CPoint m_ptRulerStart;
  CPoint m_ptSelectStart;
  CPoint m_ptSelectEnd;
  CInfoWnd m_wndInfo;
  CLegendWnd m_wndLegend;

  // ---- Mouse tools and view commands (viewtools.cpp, viewcommands.cpp) ----
  // Left button: the active tool; right button: the marker picture of the
  // station under the mouse; moves: the position read-out.
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseHover(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  // The status-bar read-out of the last mouse move, also sent to the
  // frame's position pane when there is one.
  void SetMousePositionText(const std::string& text);
  std::string m_strMousePosition;
  // Where the mouse was when the position read-out was last made; the
  // repaint reads the document there again, so the read-out follows every
  // change of the document or the view under a resting mouse.
  std::optional<CPoint> m_readoutPoint;
  // The text the hover callout last showed.
  std::string m_strInfoText;

  void OnShowGeoMap();
  void OnUpdateShowGeoMap(CCmdUI* ui);
  void OnViewMapInfo();
  void OnUpdateViewMapInfo(CCmdUI* ui);
  void OnShowDirections();
  void OnUpdateShowDirections(CCmdUI* ui);
  void OnInfoWindow();
  void OnUpdateInfoWindow(CCmdUI* ui);
  void OnShowLegend();
  void OnUpdateShowLegend(CCmdUI* ui);
  void OnMoveBaseStation();
  void OnUpdateMoveBaseStation(CCmdUI* ui);
  void OnRuler();
  void OnUpdateRuler(CCmdUI* ui);
  void OnZoomIn();
  void OnUpdateZoomIn(CCmdUI* ui);
  void OnZoomOut();
  void OnUpdateZoomOut(CCmdUI* ui);
  void OnFitInWindow();
  void OnUpdateFitInWindow(CCmdUI* ui);
  void OnFitToData();
  void OnUpdateFitToData(CCmdUI* ui);
  void OnSelectPoints();
  void OnUpdateSelectPoints(CCmdUI* ui);
  // World rectangle around the data, the track and (projected, map shown)
  // the map, for a target of w x h pixels (0: the client size).
  void FitToData(int w, int h);

 private:
  bool IsLoaded() const;
  // Zoom by the click at point: in to 80 % inside the viewport, out to
  // 125 % inside the zoom-out bounds.
  void ZoomAt(CPoint point, bool in);
  // Puts back the background under a rubber band or dragged marker and
  // forgets it.
  void RestoreSaved(CDC& dc, CRect& area, std::unique_ptr<CBitmap>& saved);
  // Saves the background of area (clipped to the client) into saved.
  void SaveBackground(CDC& dc, const CRect& area, std::unique_ptr<CBitmap>& saved);
  void DrawRulerBand(CDC& dc, CPoint point);
  void DrawSelectBand(CDC& dc, CPoint point);
  void DragMarker(CDC& dc, CPoint point);
  // A drag whose button up never came (the capture went elsewhere): the
  // station goes back where it was and the rubber band is wiped.
  void AbandonDrag();
  void ShowRulerDialog();
  std::string PositionText(CPoint point);
  std::string HoverText(CPoint point);
  // Widens the world rectangle so that a projected map keeps the same
  // metres per pixel across and down on a w x h target.
  void EqualScales(int w, int h);

 public:

  static constexpr UINT kInfoWindowId = 191;
  static constexpr UINT kLegendWindowId = 213;
  static constexpr int kScrollRange = 1000;
  // Where OnDraw puts the compass picture when the legend leaves it room
  // there, and its size.
  static constexpr int kCompassX = 100;
  static constexpr int kCompassY = 5;
  static constexpr int kCompassSize = 64;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }

  int OnCreate() override;
  void OnDestroy() override;
  BOOL OnEraseBkgnd(CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  enum class PathValue { Level, Count, Stat };
  void DrawColouredPath(CDC* pDC, const ViewWindow& vw, bool rawSamples, PathValue value,
                        double maximum, double minimum, bool descending);
  // Meridian and parallel lean of graticule line i of n over a window.
  bool GraticuleLeans(const ViewWindow& vw, int n, int i, int& meridianLean, int& parallelLean);
  void DrawGraticule(CDC* pDC, const ViewWindow& vw, int n);
  // Where the axis labels go on vw's client, with the label font selected
  // into pDC: each whole, inside the client, clear of the captions, of the
  // keepOut areas and of one another; a label that cannot be is left out.
  std::vector<AxisLabel> LayOutAxisLabels(CDC* pDC, const ViewWindow& vw, const std::vector<CRect>& keepOut);
  // Whether the map transform can be inverted (map metres to degrees).
  bool CanTransform() const;

  void ShowScrollBars(bool show);
  void PlaceScrollBars();
  void OnScrollAction(bool vertical, int action);
  // Line and page steps for a client extent of `client` pixels showing the
  // fraction `fraction` of the world, with the text extent `text`.
  static void ScrollSteps(int client, double fraction, int text, int& line, int& page);

  // Layers of OnDraw: all but the legend and the compass composed into
  // dc, which is white over the client.
  void ComposePicture(CDC* dc, const ViewWindow& vw);
  // Everything the composed layers are drawn from, save the contents of
  // the document's lists, which a document update stands for.
  std::vector<uint64_t> PictureKey(const ViewWindow& vw) const;
  bool MapPart(const ViewWindow& vw, CRect& dest, double& fx0, double& fx1, double& fyB,
               double& fyT) const;
  void DrawClusteringPhase(CDC* dc, const ViewWindow& vw);
  // The secondary buffer back to white, with the map when background is
  // given.
  void ResetSecondary(CDC* secondary, const ViewWindow& vw, const QImage* background);
  // alpha: the view blends channel pictures at 200, the report at the
  // document's transparency.
  void DrawCoverage(CDC* primary, CDC* secondary, const ViewWindow& vw, BYTE alpha);
  void DrawCellCircles(CDC* primary, CDC* secondary, const ViewWindow& vw, const QImage* background);
  void DrawContours(CDC* primary, const ViewWindow& vw);
  void DrawStationMarkers(CDC* dc, const ViewWindow& vw);
  // report: the report's path picture joins every pair of samples, ends
  // in a small dot of its own and rings no samples without a fix; the view
  // skips pairs on one pixel and rings those samples when asked to.
  void DrawWalkPath(CDC* dc, const ViewWindow& vw, bool report = false);
  void DrawContourLines(CDC* dc, const ViewWindow& vw);
  // The walk path and what goes over it up to the legend, in that order.
  // The overlays over the composed layers: the walk path, contour lines,
  // axes and grid, then the coloured paths; either group alone, or both.
  enum class Overlays { All, PathLinesAndAxes, ColouredPaths };
  void DrawOverlays(CDC* dc, const ViewWindow& vw, bool channels, Overlays which = Overlays::All);
  bool AnyColouredPath() const;
  // Where the legend and the compass go on a W x H client. The legend
  // takes the top-right corner, no wider than the client and clear of the
  // axis captions; the compass the first of its places that holds it whole
  // beside the legend and the captions, or none.
  struct OverlayPlaces {
    CRect legend;   // empty: not shown
    CRect compass;  // empty: not shown
  };
  OverlayPlaces PlaceOverlays(int W, int H);
  // Those of the places that the repaint shows.
  std::vector<CRect> ShownAreas(const OverlayPlaces& places) const;
  void ShowLegend(const CRect& place);

  QScrollBar* m_pVScrollBar = nullptr;
  QScrollBar* m_pHScrollBar = nullptr;
  bool m_bScrollBarsShown = false;
  std::map<int, QImage> m_icons;
  std::vector<int32_t> m_dotOwners;  // DrawColouredPath's last dot on each client pixel
  QImage m_picture;  // the composed layers, client-sized
  // What a composition draws in, kept for the next one (at the client's
  // size): memory the program has not touched yet costs a page fault on
  // every page, several times the drawing into it. None of it carries
  // anything from one composition to the next.
  struct ComposeBuffers {
    CBitmap primary;
    CBitmap secondary;
    QImage overlay;
    QImage colouredPaths;
    std::vector<CPoint> corners;  // band and contour polygons on the client
    std::vector<int> counts;
  };
  ComposeBuffers m_buffers;
  // Where the repaint is to show the legend and the compass; the axis
  // labels of the next composition keep out of both.
  OverlayPlaces m_overlays;
  std::vector<CRect> m_axisKeepOut;
  std::vector<uint64_t> m_pictureKey;  // what they were composed from; empty: nothing kept
  std::atomic<uint64_t> m_nDocumentRevision{0};  // document updates counted
  int m_nRevisionUpdateId = 0;  // the document's callback that counts them; 0: none yet
  int m_nPictureCompositions = 0;
};
