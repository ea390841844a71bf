// The link through which the analysis workers reach the two panes of the
// main frame: the control panel it belongs to and the frame's map view.
// The panel installs it in its document and removes it when it goes.
#pragma once

#include <QPointer>

#include "analyzer/document/paneslink.h"

class CControlView;
class CPlenvarView;

class CPanelPanesLink : public CPanesLink {
 public:
  explicit CPanelPanesLink(CControlView* panel) : m_pPanel(panel) {}

  CProgressDialog* PanelProgress() override;
  void SetPanelProgressMemo(int pos) override;
  void SetLatLonCheck(int state) override;
  void SetResolutionRange(int axis, double value, double minimum, double maximum,
                          double defaultValue, const std::string& unit) override;
  void CloseAnalysisSections() override;
  void BuildChannelImages() override;
  void FillChannelTree() override;
  void BeginLoad() override;
  void SetPanelSelectedAp(int ap) override;
  void SetBsAnalysisRadios(int mode) override;
  void SetGridLines(int lines) override;
  void ShowSignalPowerMetric(int low, int high) override;
  void SetTransparencyLow(int percent) override;
  bool IsReliabilityOpen() override;
  void ShowRadiusInUnit(double unitFactor) override;
  void ClearReliabilityFigures() override;
  void InvalidatePanel() override;
  WorkSpacePanelState GetWorkSpacePanel() override;
  void SetWorkSpacePanel(const WorkSpacePanelState& state, bool withCoverage) override;
  void SetPowerRangeValues(int low, int high) override;
  void ShowWorkSpaceGraph(bool coverage, int graphType, int low, int high) override;
  void SetCoverageChecks(bool overlay, bool multipleContours) override;

  CProgressDialog* ViewProgress() override;
  QWidget* ViewWindow() override;
  void SetMapShown(bool shown) override;
  int32_t GetViewShowMap() override;
  CSize ViewClientSize() override;
  void ResetViewport(bool withSize) override;
  void InvalidateView() override;
  bool IsViewWorkerRunning() override;

 private:
  // The frame's map view; null while the table is shown.
  CPlenvarView* MapView() const;

  QPointer<CControlView> m_pPanel;
};
