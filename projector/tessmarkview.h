// Tarvix Projector's view: the map, its reference points and the frames of
// the tools, the zoom window and the scroll positions; mouse actions become
// reference points, moves, deletions, zooms, an output range and distance
// measurements.
//
// Coordinates:
// - client pixels, y downwards;
// - map coordinates (u, v) in the units of the document's extent (fractions
//   of the picture for pictures), u to the right and v UPWARDS;
// - the zoom window m_dWinLeft..m_dWinTop in fractions of the document's
//   visible extent, also upwards; [0, 1] x [0, 1] shows all of it.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/view.h"
#include "projector/datageo.h"
#include "projector/dibsection.h"
#include "projector/geotiffinfo.h"
#include "projector/viewmapping.h"
#include "projector/viewstate.h"

class QPrinter;
class QScrollBar;

namespace projector {

class CTessmarkDoc;


inline constexpr const char* kFirstPointOutText = "The 1st Point Is Out of View!";
inline constexpr const char* kPointOutText = "The Point Is Out of View!";
inline constexpr const char* kInvalidPointCaption = "Invalid Point";
inline constexpr const char* kDeletePointText = "Delete this point?";
inline constexpr const char* kDeletePointCaption = "Point Deletion";

// Degrees, minutes and seconds of |value|; seconds that reach 60 are
// carried into the minutes (and the degrees).
struct DegMinSec {
  int degrees = 0;
  int minutes = 0;
  double seconds = 0;
};
DegMinSec SplitDegrees(double value);

// Haversine distance in metres on a sphere of radius 6378137 m.
double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);

// "d = ... Ft" / "Miles" (unitFactor below 0.5) or "d = ... m" / "KMs".
std::string DistanceText(double metres, double unitFactor);
// "( d-mm-s.s E, d-mm-s.s N )" of a position in degrees.
std::string DegMinSecText(double longitude, double latitude);

// Where the view's picture of bitmapWidth x bitmapHeight goes on a page of
// pageWidth x pageHeight: as large as fits with a margin, centred across
// when the height limits it. Empty when either size is empty.
CRect PrintRectangle(int pageWidth, int pageHeight, int bitmapWidth, int bitmapHeight);

class CTessmarkView : public CView, public ProjectorViewLink {
 public:
  CTessmarkView();
  ~CTessmarkView() override;

  CTessmarkDoc* GetDocument() const;

  // Commands and their update handlers.
  void OnZoomIn();
  void OnUpdateZoomIn(CCmdUI* ui);
  void OnZoomOut();
  void OnUpdateZoomOut(CCmdUI* ui);
  void OnFitWindow();
  void OnUpdateFitWindow(CCmdUI* ui);
  void OnSetPoints();
  void OnUpdateSetPoints(CCmdUI* ui);
  void OnMovePoints();
  void OnUpdateMovePoints(CCmdUI* ui);
  void OnDeletePoint();
  void OnUpdateDeletePoint(CCmdUI* ui);
  void OnInputOptions();
  void OnUpdateInputOptions(CCmdUI* ui);
  void OnSelectOutputRange();
  void OnUpdateSelectOutputRange(CCmdUI* ui);
  void OnMeasureDistance();
  void OnUpdateMeasureDistance(CCmdUI* ui);
  void OnSelectImages();
  void OnUpdateSelectImages(CCmdUI* ui);
  void OnFilePrint();
  void OnFilePrintDirect();
  void OnFilePrintPreview();

  // Prints the view as last drawn (the document's view bitmap) on one page.
  void PrintTo(QPrinter& printer);

  // Refits the projection to the reference points and reports the outcome.
  void FitReferencePoints();
  // The point within 3 pixels of the client point (the nearest), or -1;
  // kept in m_nSelected.
  int HitTestPoint(CPoint point);
  // The picture's size on the client under the current window, at most the
  // map's own size; 0 x 0 without a map.
  CSize FitPictureToClient() const;

  // The mapping between the client area and map coordinates as it stands
  // now; nothing while the client area or the extent is empty.
  std::optional<ViewMapping> Mapping() const;
  bool ClientToMap(CPoint point, double& u, double& v) const;
  bool MapToClient(double u, double v, CPoint& point) const;
  // Latitude and longitude in degrees under a client point, through the
  // inverse of the projection; false without one.
  bool ClientToGeographic(CPoint point, double& latitude, double& longitude) const;

  // Runs on every update of the document's views: a newly committed map
  // starts on its first page with every tool off, and the page shown is
  // resampled to the view.
  void OnUpdate();

  // ProjectorViewLink
  ProjectorViewState ViewState() const override;
  void RestoreViewState(const ProjectorViewState& state) override;
  QImage ViewPicture() const override { return m_ViewPicture; }
  QWidget* OwnerWindow() override { return this; }

  // The scroll bars the frame places beside the view.
  void SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical);
  void OnHScroll(UINT code, int position);
  void OnVScroll(UINT code, int position);

  // Called when the mouse capture has gone elsewhere: a point being moved
  // stays where it was.
  void OnCaptureChanged();

  int32_t m_nPage = 0;
  // The page shown is placed by its own georeference, which this is.
  GeoTiffInfo m_GeoInfo;
  BOOL m_bGeoTiff = FALSE;
  // The page shown, resampled to the view.
  DIBSection m_Display;
  double m_dWinLeft = 0;
  double m_dWinBottom = 0;
  double m_dWinRight = 1;
  double m_dWinTop = 1;
  double m_dWinWidth = 1;
  double m_dWinHeight = 1;
  int32_t m_nVScrollPos = 0;
  int32_t m_nHScrollPos = 0;
  BOOL m_bZoomOut = FALSE;
  BOOL m_bZoomIn = FALSE;
  BOOL m_bDeleteMode = FALSE;
  BOOL m_bMoveMode = FALSE;
  BOOL m_bMeasureMode = FALSE;
  BOOL m_bRangeMode = FALSE;
  int32_t m_nSelected = -1;
  CPoint m_MeasureStart;
  CPoint m_MeasureEnd;
  BOOL m_bMeasuring = FALSE;
  std::optional<CPoint> m_positionPoint;  // where the mouse last moved; none yet
  CPoint m_RangeStart{-1, -1};
  CPoint m_RangeEnd{-1, -1};
  BOOL m_bRangeDragging = FALSE;
  double m_dRangeLeft = 0;
  double m_dRangeRight = 0;
  double m_dRangeBottom = 0;
  double m_dRangeTop = 0;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];

  int OnCreate() override;
  void OnDestroy() override;
  void OnDraw(CDC* dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnTimer(UINT_PTR id) override;
  void OnPrint(CDC* dc, const CRect& page);

 private:
  // Pixels under a frame or an icon drawn over the view, to be put back.
  struct SavedBackground {
    QImage pixels;
    CRect rect;
    bool saved = false;
    void Save(CDC& dc, const CRect& area);
    void Restore(CDC& dc);
    void Drop() { saved = false; pixels = QImage(); }
  };
  // The move tool's drag: the point it carries and the pixels under its
  // icon. The point itself stays where it is until it is dropped.
  struct MoveDrag {
    int point = -1;
    SavedBackground background;
    bool Active() const { return point >= 0; }
  };

  bool MapLoaded() const;
  // The page shown has a valid projection of its own.
  bool ProjectionValid() const;
  // Takes the georeference of the page shown.
  void ShowPage();
  ZoomWindow Window() const { return {m_dWinLeft, m_dWinBottom, m_dWinRight, m_dWinTop}; }
  // Every tool off; ToolsOff also the document's set-points state.
  void ViewToolsOff();
  void ToolsOff();
  void ZoomIn(CPoint point);
  void ZoomOut(CPoint point);
  // Scales the window by factor around the picture point under point and
  // keeps it within the bounds given (picture fractions).
  void ScaleWindow(CPoint point, double factor, double minX, double maxX, double minY, double maxY);
  void AfterZoom();
  void ShowScrollBars(bool show);
  bool AskPosition(double& latitude, double& longitude, bool filled);
  void UpdateRangeFractions(CPoint a, CPoint b);
  void SetStatus(const std::string& text, int pane);
  // The panes of the mouse's place (client pixel, degrees, degrees,
  // minutes and seconds) for the last point the mouse was at, read from the
  // document as it is now; while the shown page has no valid projection
  // they keep their last texts.
  void ShowPositionPanes();
  void DrawPointIcon(CDC& dc, CPoint topLeft);
  void EndMoveDrag();
  void OnScroll(bool vertical, UINT code, int position);
  // Draws the shown TIFF page into the part drawn of the picture's
  // rectangle.
  void DrawTiffPage(CDC* dc, const CRect& drawn, const CRect& rect);
  // The display copy from the page shown at the size the view gives it;
  // with whenChanged only when that size or the page differs from the copy.
  void ResampleDisplay(bool whenChanged);

  QImage m_pointIcon;
  QImage m_validIcon;
  QImage m_invalidIcon;
  QCursor m_zoomInCursor;
  QCursor m_zoomOutCursor;
  QCursor m_setPointsCursor;
  QCursor m_deleteCursor;
  QPointer<QScrollBar> m_pHScroll;
  QPointer<QScrollBar> m_pVScroll;
  SavedBackground m_rangeBackground;
  SavedBackground m_measureBackground;
  MoveDrag m_moveDrag;
  // The view as last drawn, for printing and Save As Bitmap.
  QImage m_ViewPicture;
  int m_nUpdateId = 0;
  // The document's map last shown, and the page in the display copy.
  int32_t m_nMapShown = -1;
  int32_t m_nDisplayPage = -1;
};

}  // namespace projector
