// What the analysis writes into the two panes of the main frame: the
// control panel's controls and progress dialog, and the map view's
// viewport, progress dialog and repaint. The document cannot see the panes'
// classes, so the main frame installs an implementation in
// CPlenvarDoc::m_pPanes while the panes exist; every call has a harmless
// default, so a link that lacks a pane simply skips it.
//
// Called on the GUI thread only: the workers reach it through
// platform::RunOnGuiThread. While a worker runs (CPlenvarDoc::IsWorkerRunning)
// the frame keeps the link and both progress dialogs alive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

class CProgressDialog;
class QWidget;

// The control panel's part of a saved work space.
struct WorkSpacePanelState {
  float cellReliability = 0;
  float edgeProbability = 0;
  float radius = 0;
  float powerThreshold = 0;
  int32_t selectedAp = -1;
  int32_t channelsOpen = 0;
  int32_t measurementOpen = 0;
  int32_t reliabilityOpen = 0;
  int32_t viewOptionsOpen = 0;
  // Kept only with coverage results.
  int32_t graphOpen = 0;
  int32_t contourLow = 0;
  int32_t contourHigh = 0;
};

class CPanesLink {
 public:
  virtual ~CPanesLink() = default;

  // ---- Control panel ----
  // The panel's progress dialog: load, processing and refit.
  virtual CProgressDialog* PanelProgress() { return nullptr; }
  // The bar position last set by the processing thread.
  virtual void SetPanelProgressMemo(int pos) { (void)pos; }
  // The latitude/longitude check: 0 on map metres, 1 on degrees.
  virtual void SetLatLonCheck(int state) { (void)state; }
  // SetRange of the X (axis 0) or Y (axis 1) resolution control.
  virtual void SetResolutionRange(int axis, double value, double minimum, double maximum,
                                  double defaultValue, const std::string& unit) {
    (void)axis, (void)value, (void)minimum, (void)maximum, (void)defaultValue, (void)unit;
  }
  // Closes whichever of the reliability, channel selection and measurement
  // sections is open (flag cleared, button bitmaps 202 and 205).
  virtual void CloseAnalysisSections() {}
  virtual void BuildChannelImages() {}
  virtual void FillChannelTree() {}
  // A load starts: the main frame forgets its saved panel state
  // (m_bSavedDataReady) and the panel collapses its "View Options", channel
  // selection and reliability sections.
  virtual void BeginLoad() {}
  // The channel the panel treats as selected; -1 for none.
  virtual void SetPanelSelectedAp(int ap) { (void)ap; }
  // Single base-station radio on for mode 1, the group radio otherwise.
  virtual void SetBsAnalysisRadios(int mode) { (void)mode; }
  // The grid-lines control's thumb on the number of grid lines.
  virtual void SetGridLines(int lines) { (void)lines; }
  // After a coverage run: contour range low..high (also the control's
  // limits), the signal-power radio and graph button, the graph section
  // collapsed and the overlap check enabled.
  virtual void ShowSignalPowerMetric(int low, int high) { (void)low, (void)high; }
  // Low value of the transparency control, per cent.
  virtual void SetTransparencyLow(int percent) { (void)percent; }
  virtual bool IsReliabilityOpen() { return false; }
  // The cell-radius edit of the reliability section shows the panel's
  // radius (metres) in the display unit of unitFactor metres.
  virtual void ShowRadiusInUnit(double unitFactor) { (void)unitFactor; }
  // Empties the cell reliability, radius and edge probability edits.
  virtual void ClearReliabilityFigures() {}
  virtual void InvalidatePanel() {}
  // Work spaces: the panel state saved and restored (the coverage fields
  // only when withCoverage), the power range control's low and high, and
  // the graph selection of a reopened project: with coverage the section
  // button's face, then by graphType (1 power, 2 signal-to-noise, 3 overlay
  // count) its caption, its radio and the contour range control.
  virtual WorkSpacePanelState GetWorkSpacePanel() { return {}; }
  virtual void SetWorkSpacePanel(const WorkSpacePanelState& state, bool withCoverage) {
    (void)state, (void)withCoverage;
  }
  virtual void SetPowerRangeValues(int low, int high) { (void)low, (void)high; }
  virtual void ShowWorkSpaceGraph(bool coverage, int graphType, int low, int high) {
    (void)coverage, (void)graphType, (void)low, (void)high;
  }
  // The coverage section's "Coverage overlay" and "Multiple contours"
  // check boxes.
  virtual void SetCoverageChecks(bool overlay, bool multipleContours) { (void)overlay, (void)multipleContours; }

  // ---- Map view (none while the table view is shown) ----
  virtual CProgressDialog* ViewProgress() { return nullptr; }
  // Owner of the view's message boxes.
  virtual QWidget* ViewWindow() { return nullptr; }
  // The view's show-map toggle (m_bShowMap).
  virtual void SetMapShown(bool shown) { (void)shown; }
  // The view's m_bShowMap as stored in a work space; 0 without a view.
  virtual int32_t GetViewShowMap() { return 0; }
  // The plot range follows the toggle, not whether a map is loaded or the
  // view exists: a hidden map does not widen it.
  bool IsMapShown() { return GetViewShowMap() != 0; }
  virtual CSize ViewClientSize() { return {}; }
  // Viewport to the whole world rectangle; withSize also sets the viewport
  // width and height to 1.
  virtual void ResetViewport(bool withSize) { (void)withSize; }
  virtual void InvalidateView() {}
  // The view's report writer is running.
  virtual bool IsViewWorkerRunning() { return false; }
};
