/*
 * Lets code that cannot see the panel or frame classes act on the control panel (m_pPanel) and on
 * the current map view. Panel calls do nothing when m_pPanel is null. View calls go through
 * MapView, which finds the main frame from the panel and reads its m_pMainView, so they do nothing
 * while the table is shown or the parent frame is not a CMainFrame. Many calls write panel fields
 * and repaint the control they touch. GetWorkSpacePanel and SetWorkSpacePanel copy the panel's
 * figures and section states to and from a WorkSpacePanelState.
 */
#include "analyzer/shell/panelpaneslink.h"

#include <QAbstractButton>

#include <algorithm>
#include <cstdio>

#include "analyzer/resources/resource.h"
#include "analyzer/shell/controlview.h"
#include "analyzer/shell/mainfrm.h"
#include "analyzer/view/plenvarview.h"
#include "platform/thread.h"

// Null whenever the right pane is not a map view, because the frame keeps m_pMainView null then.
CPlenvarView* CPanelPanesLink::MapView() const {
  if (!m_pPanel) return nullptr;
  auto* frame = dynamic_cast<CMainFrame*>(m_pPanel->GetParentFrame());
  return frame != nullptr ? frame->m_pMainView.data() : nullptr;
}

CProgressDialog* CPanelPanesLink::PanelProgress() {
  return m_pPanel ? m_pPanel->ProgressDialog() : nullptr;
}

void CPanelPanesLink::SetPanelProgressMemo(int pos) {
  if (m_pPanel) m_pPanel->m_nProgress = pos;
}

void CPanelPanesLink::SetLatLonCheck(int state) {
  if (m_pPanel) m_pPanel->m_chkLatLon.SetCheck(state);
}

void CPanelPanesLink::SetResolutionRange(int axis, double value, double minimum, double maximum,
                                         double defaultValue, const std::string& unit) {
  (void)unit;  // the panel names the unit from the document, as the worker does
  if (m_pPanel) m_pPanel->SetMatrixRange(axis, value, minimum, maximum, defaultValue);
}

void CPanelPanesLink::CloseAnalysisSections() {
  if (!m_pPanel) return;
  CControlView& p = *m_pPanel;
  // Sections that are already closed are left untouched, so only open ones get the closed bitmaps
  // and a repaint; view options is not among the three.
  const auto close = [](BOOL& open, CImageTextButton& button) {
    if (!open) return;
    open = FALSE;
    button.SetBitmaps(IDB_SECTION_CLOSED, IDB_SECTION_CLOSED_PRESSED, 0);
    button.Invalidate();
  };
  close(p.m_bReliabilityOpen, p.m_btnReliability);
  close(p.m_bChannelsOpen, p.m_btnChannels);
  close(p.m_bMeasurementOpen, p.m_btnMeasurement);
}

void CPanelPanesLink::BuildChannelImages() {
  if (m_pPanel) m_pPanel->BuildChannelImages();
}

void CPanelPanesLink::FillChannelTree() {
  if (m_pPanel) m_pPanel->FillChannelTree();
}

void CPanelPanesLink::BeginLoad() {
  if (!m_pPanel) return;
  CControlView& p = *m_pPanel;
  // A new load drops the frame's saved readiness, so the table command is no longer offered
  // because of the previous data.
  if (auto* frame = dynamic_cast<CMainFrame*>(p.GetParentFrame())) frame->m_bSavedDataReady = FALSE;
  // Unlike CloseAnalysisSections, this closes view options rather than measurement and resets each
  // listed section whether or not it was open.
  for (auto [flag, button] : {std::pair{&p.m_bViewOptionsOpen, &p.m_btnViewOptions},
                              std::pair{&p.m_bChannelsOpen, &p.m_btnChannels},
                              std::pair{&p.m_bReliabilityOpen, &p.m_btnReliability}}) {
    *flag = FALSE;
    button->SetBitmaps(IDB_SECTION_CLOSED, IDB_SECTION_CLOSED_PRESSED, 0);
    button->Invalidate();
  }
}

void CPanelPanesLink::SetPanelSelectedAp(int ap) {
  if (m_pPanel) m_pPanel->m_nSelectedAp = ap;
}

void CPanelPanesLink::SetBsAnalysisRadios(int mode) {
  // Both radio buttons must still exist; mode 1 picks the single one and any other value the group
  // one.
  if (!m_pPanel || !m_pPanel->m_radSingleBs || !m_pPanel->m_radGroupBs) return;
  if (mode == 1) m_pPanel->m_radSingleBs->setChecked(true);
  else m_pPanel->m_radGroupBs->setChecked(true);
}

void CPanelPanesLink::SetGridLines(int lines) {
  if (!m_pPanel) return;
  // The control's own range; a number outside it (a damaged file) shows at
  // the nearer end.
  m_pPanel->m_resGridLines.SetRange(std::clamp(lines, 3, 10), 3, 10, 5, "Lines");
  // Example: 12 is shown as 10 and 1 as 3, while 5 is handed over as the default.
  m_pPanel->m_resGridLines.Invalidate();
}

void CPanelPanesLink::ShowSignalPowerMetric(int low, int high) {
  if (!m_pPanel) return;
  CControlView& p = *m_pPanel;
  // The slider's limits and thumbs all take the same pair, and m_nContourLow/High record it so
  // GetWorkSpacePanel saves these levels.
  p.m_rngContour.m_nMin = low;
  p.m_rngContour.m_nMax = high;
  p.m_rngContour.SetValues(low, high);
  p.m_nContourLow = low;
  p.m_nContourHigh = high;
  if (p.m_radSignalPower) p.m_radSignalPower->setChecked(true);
  p.m_btnGraph.SetText("Signal Power");
  p.m_btnGraph.SetColors(0xC81414, 0x1414C8);
  p.m_btnGraph.SetTextPos(20, 1);
  p.m_btnGraph.SetBitmaps(IDB_SECTION_CLOSED, IDB_SECTION_CLOSED_PRESSED, 0);
  // The graph section is marked closed, matching the closed bitmaps set above.
  p.m_bGraphOpen = FALSE;
  p.m_chkOverlap.EnableWindow(TRUE);
}

void CPanelPanesLink::SetTransparencyLow(int percent) {
  if (!m_pPanel) return;
  m_pPanel->m_rngTransparency.m_nLow = percent;
  m_pPanel->m_rngTransparency.Invalidate();
}

bool CPanelPanesLink::IsReliabilityOpen() { return m_pPanel && m_pPanel->m_bReliabilityOpen; }

void CPanelPanesLink::ShowRadiusInUnit(double unitFactor) {
  // The radius is kept in metres; the edit shows it in the unit on display.
  if (!m_pPanel || !(unitFactor > 0)) return;
  char text[64];
  // Example: 1500 m with a factor of 1000 shows "1.5". A zero, negative or NaN factor fails the
  // test above and leaves the edit as it was.
  std::snprintf(text, sizeof text, "%3.1f", m_pPanel->m_fRadius / unitFactor);
  m_pPanel->m_editRadius.setText(QString::fromLatin1(text));
}

void CPanelPanesLink::ClearReliabilityFigures() {
  if (!m_pPanel) return;
  m_pPanel->m_editCellReliability.clear();
  m_pPanel->m_editRadius.clear();
  m_pPanel->m_editEdgeProbability.clear();
}

void CPanelPanesLink::InvalidatePanel() {
  if (m_pPanel) m_pPanel->Invalidate(TRUE);
}

CProgressDialog* CPanelPanesLink::ViewProgress() {
  CPlenvarView* map = MapView();
  // The progress dialog belongs to the map view, so there is none while the table is shown.
  return map != nullptr ? map->m_pProgressDlg.get() : nullptr;
}

QWidget* CPanelPanesLink::ViewWindow() { return MapView(); }

CSize CPanelPanesLink::ViewClientSize() {
  CPlenvarView* map = MapView();
  return map != nullptr ? map->GetClientRect().Size() : CSize();
}

void CPanelPanesLink::ResetViewport(bool withSize) {
  if (CPlenvarView* map = MapView()) map->ResetViewport(withSize);
}

void CPanelPanesLink::InvalidateView() {
  // The workers' way of saying the document changed.
  if (CPlenvarView* map = MapView()) map->OnUpdate();
}

bool CPanelPanesLink::IsViewWorkerRunning() {
  CPlenvarView* map = MapView();
  // Only the map view's report thread is checked; an absent or finished thread counts as not
  // running.
  return map != nullptr && map->m_pReportThread && !map->m_pReportThread->IsFinished();
}

WorkSpacePanelState CPanelPanesLink::GetWorkSpacePanel() {
  WorkSpacePanelState state;
  // A null panel yields a default-constructed state.
  if (!m_pPanel) return state;
  const CControlView& p = *m_pPanel;
  state.cellReliability = p.m_fCellReliability;
  state.edgeProbability = p.m_fEdgeProbability;
  state.radius = p.m_fRadius;
  state.powerThreshold = p.m_fPowerThreshold;
  state.selectedAp = p.m_nSelectedAp;
  state.channelsOpen = p.m_bChannelsOpen;
  state.measurementOpen = p.m_bMeasurementOpen;
  state.reliabilityOpen = p.m_bReliabilityOpen;
  state.viewOptionsOpen = p.m_bViewOptionsOpen;
  state.graphOpen = p.m_bGraphOpen;
  state.contourLow = p.m_nContourLow;
  state.contourHigh = p.m_nContourHigh;
  return state;
}

void CPanelPanesLink::SetWorkSpacePanel(const WorkSpacePanelState& state, bool withCoverage) {
  if (!m_pPanel) return;
  CControlView& p = *m_pPanel;
  p.m_fCellReliability = state.cellReliability;
  p.m_fEdgeProbability = state.edgeProbability;
  p.m_fRadius = state.radius;
  p.m_fPowerThreshold = state.powerThreshold;
  p.m_nSelectedAp = state.selectedAp;
  p.m_bChannelsOpen = state.channelsOpen;
  p.m_bMeasurementOpen = state.measurementOpen;
  p.m_bReliabilityOpen = state.reliabilityOpen;
  p.m_bViewOptionsOpen = state.viewOptionsOpen;
  // The section faces are redrawn from the flags just set, before the repaint below.
  p.ShowSectionFaces();
  // Without coverage, the graph section and the contour levels keep their current values.
  if (withCoverage) {
    p.m_bGraphOpen = state.graphOpen;
    p.m_nContourLow = state.contourLow;
    p.m_nContourHigh = state.contourHigh;
  }
  p.Invalidate(TRUE);
}

void CPanelPanesLink::SetPowerRangeValues(int low, int high) {
  if (!m_pPanel) return;
  m_pPanel->m_rngPower.m_nLow = low;
  m_pPanel->m_rngPower.m_nHigh = high;
  m_pPanel->m_rngPower.Invalidate();
}

void CPanelPanesLink::ShowWorkSpaceGraph(bool coverage, int graphType, int low, int high) {
  if (!m_pPanel) return;
  CControlView& p = *m_pPanel;
  // Without coverage, the graph button keeps its current colours and bitmaps.
  if (coverage) {
    p.m_btnGraph.SetColors(0xC81414, 0x1414C8);
    p.m_btnGraph.SetTextPos(20, 1);
    p.m_btnGraph.SetBitmaps(IDB_SECTION_CLOSED, IDB_SECTION_CLOSED_PRESSED, 0);
  }
  CRangeControl& contour = p.m_rngContour;
  // Types 1 and 2 take low/high as both limits and thumbs, type 3 uses fixed limits and keeps the
  // thumbs, and any other type changes neither.
  if (graphType == 1 || graphType == 2) {
    p.m_btnGraph.SetText(graphType == 1 ? "Signal Power" : "Signal-to-Noise Ratio");
    QPointer<QAbstractButton>& radio = graphType == 1 ? p.m_radSignalPower : p.m_radSnr;
    if (radio) radio->setChecked(true);
    // The limits as the coverage calculation left them.
    contour.m_nMin = low;
    contour.m_nMax = high;
    contour.m_nLow = low;
    contour.m_nHigh = high;
  } else if (graphType == 3) {
    p.m_btnGraph.SetText("Number of Overlay APs");
    if (p.m_radOverlayAps) p.m_radOverlayAps->setChecked(true);
    // The limits the overlay and multiple-contour commands give this
    // metric, so the reopened slider is the one that was saved.
    contour.m_nMin = 1;
    contour.m_nMax = 10;
  }
  // The thumbs stand where the user left them: the stored contours were
  // drawn at those levels. Levels outside the limits (an older file, or
  // none stored) leave the thumbs as set above.
  const bool storedFits = contour.m_nMin <= p.m_nContourLow && p.m_nContourLow <= p.m_nContourHigh &&
                          p.m_nContourHigh <= contour.m_nMax;
  // Example: limits -100 to -40 with stored levels -85 and -60 fit, so the thumbs move there;
  // stored levels 0 and 0 do not fit, and the thumbs stay at -100 and -40.
  if (coverage && graphType >= 1 && graphType <= 3 && storedFits) {
    contour.m_nLow = p.m_nContourLow;
    contour.m_nHigh = p.m_nContourHigh;
  }
  // Applies whichever thumb positions were chosen above.
  contour.SetValues(contour.m_nLow, contour.m_nHigh);
}

void CPanelPanesLink::SetCoverageChecks(bool overlay, bool multipleContours) {
  if (!m_pPanel) return;
  m_pPanel->m_chkOverlap.SetCheck(overlay ? 1 : 0);
  m_pPanel->m_chkMultipleContours.SetCheck(multipleContours ? 1 : 0);
}

void CPanelPanesLink::SetMapShown(bool shown) {
  if (CPlenvarView* map = MapView()) map->m_bShowMap = shown ? TRUE : FALSE;
}

int32_t CPanelPanesLink::GetViewShowMap() {
  CPlenvarView* map = MapView();
  // With no map view, the map counts as not shown.
  return map != nullptr ? map->m_bShowMap : 0;
}
