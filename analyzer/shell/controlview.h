// The control panel: the left pane of the main frame, which drives the
// analysis. Every command reaches the right-hand pane through it first.
//
// The panel has no fixed layout: each child control is placed along a
// running vertical position, by the document's phase and the open
// sections, and the labels are drawn by the panel itself. The layout is
// computed by a pure function (ComputeLayout), applied whenever the state
// it depends on changes (Invalidate, a resize, a scroll), and the paint
// only draws what the last applied layout holds. So the content height and
// the scroll bar are right before anything is painted. Its three collapsible
// sections are "View Options", "Channel Selection & Analysis" and
// "Reliability Analysis"; before post-processing it shows the clustering
// block with the channel tree and the base-station inputs instead.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/controls/aptreectrl.h"
#include "analyzer/controls/bitcheckbutton.h"
#include "analyzer/controls/imagelist.h"
#include "analyzer/controls/imagetextbutton.h"
#include "analyzer/controls/rangecontrol.h"
#include "analyzer/controls/resolutioncontrol.h"
#include "analyzer/document/apfile.h"
#include "analyzer/records/data.h"
#include "platform/gdi.h"
#include "platform/view.h"
#include "platform/wintypes.h"

class CPlenvarDoc;
class CProgressDialog;
class CWinThread;
class CPanelPanesLink;
class QScrollBar;

// A text input of the panel with its control id.
// One layout of the panel: where each child goes, what the paint draws,
// the content height and the scroll state.
struct PanelLayout {
  struct Text {
    CRect rect;  // where the text lands, in the font it is drawn with
    std::string text;
    bool title = false;  // the 12-point heading rather than a label
  };
  struct Line {
    CPoint from, to;
  };
  struct Fill {
    CRect rect;
    COLORREF colour;
  };
  // In order of placement; a later entry for the same child wins. An empty
  // rectangle hides the child.
  std::vector<std::pair<const QWidget*, QRect>> children;
  std::vector<Fill> fills;
  std::vector<Line> lines;
  std::vector<Text> texts;
  int contentHeight = 0;
  bool vScroll = false;
  int scrollOffsetY = 0;  // 0 or negative
  int scrollPos = 0;      // thousandths of the overflow

  // The child's final rectangle; empty when hidden or not laid out.
  QRect Rect(const QWidget* child) const;
};

class CEdit : public QLineEdit {
 public:
  CEdit() = default;
  void Create(bool readOnly, QWidget* parent, UINT id);
  UINT GetDlgCtrlID() const { return m_id; }
  void SetWindowText(const std::string& text) { setText(QString::fromStdString(text)); }
  std::string GetWindowText() const { return text().toStdString(); }

 private:
  UINT m_id = 0;
};

class CControlView : public CView {
 public:
  // Control ids.
  enum : UINT {
    IDC_BS_POWER = 248, IDC_BS_GAIN = 249, IDC_BS_HEIGHT = 250, IDC_BS_DIRECTION = 251,
    IDC_BS_POS_Y = 252, IDC_BS_POS_X = 253,
    IDC_RELIABILITY_SECTION = 101, IDC_VIEW_OPTIONS_SECTION = 247, IDC_BS_NAME = 246,
    IDC_INPUT = 245, IDC_MEASUREMENT_SECTION = 144, IDC_BS_LOC_Y = 114, IDC_BS_LOC_X = 115,
    IDC_PATH_LOSS = 124, IDC_SHADOWING = 125, IDC_TRANSPARENCY = 136, IDC_CONTOUR = 140,
    IDC_POWER_RANGE = 215, IDC_WALK_PATH = 132, IDC_NO_GPS = 229, IDC_LAT_LON = 221,
    IDC_COLOR_PATH = 262, IDC_COLOR_PATH_NPT = 263, IDC_COLOR_PATH_RELIABILITY = 264,
    IDC_COLOR_PATH_DB_RANGE = 265, IDC_COLOR_PATH_AVERAGED = 266, IDC_DOT_SIZE = 218,
    IDC_DONE = 234, IDC_MERGE = 235, IDC_BS_MARKERS = 134, IDC_MULTIPLE_CONTOURS = 141,
    IDC_GRID_X = 142, IDC_GRID_Y = 143, IDC_OVERLAP = 183, IDC_MATRIX_X = 189,
    IDC_MATRIX_Y = 168, IDC_GRID_LINES = 186, IDC_RELIABILITY_TO_RADIUS = 149,
    IDC_RADIUS_TO_RELIABILITY = 150, IDC_SINGLE_BS = 173, IDC_GROUP_BS = 174,
    IDC_CELL_RELIABILITY = 151, IDC_EDGE_PROBABILITY = 156, IDC_RADIUS = 153,
    IDC_POWER_THRESHOLD = 148, IDC_POWER_RANGE_LABEL = 216, IDC_CHANNEL_TREE = 165,
    IDC_CHANNELS_SECTION = 171, IDC_GRAPH_SECTION = 169, IDC_SIGNAL_POWER = 176,
    IDC_SNR = 178, IDC_OVERLAY_APS = 180, IDC_PLOT = 190,
  };
  // Width of the laid-out content.
  static constexpr int kContentWidth = 220;

  CControlView();
  ~CControlView() override;

  CPlenvarDoc* GetDocument() const;

  // Offers the command to pane (0,1) of the main frame's splitter first
  // (the map or table view, then the document), then to the panel's own
  // map and the document.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;
  void OnInitialUpdate() override;
  void OnVScroll(UINT code, int position);

  // Section buttons; each acts only once the document is processed.
  void OnToggleViewOptions();
  void OnToggleChannels();
  void OnToggleReliability();

  // The channel tree, rebuilt whenever the channel list changes.
  void FillChannelTree();
  // Appends the transparent square, the group square and one square per
  // channel to the tree's image list.
  void BuildChannelImages();
  void RecolorTree();
  void SetTreeImage(int index, COLORREF colour);
  void OnTreeStateClick(HTREEITEM item);
  void OnTreeIconClick(HTREEITEM item);
  void OnTreeIconRightClick(HTREEITEM item);
  void OnMergeChannels();
  // Joins the samples of the selected channels after channel s to s's, in
  // list order, and takes those channels (their pictures and site records
  // with them) out of the list.
  static void MergeSelectedChannels(std::vector<CAPInfo>& list, std::vector<CApFile>& sites, int s);
  void OnInputBsInfo();
  void OnDoneClustering();

  // The progress dialog the load, the processing and the refit drive.
  CProgressDialog* ProgressDialog() const { return m_pProgressDlg.get(); }

  // The layout of a client of the size at the scroll offset asked for
  // (kept within the overflow), from the sections and the document. Changes
  // nothing: the panel applies it, a test may only look at it.
  PanelLayout ComputeLayout(CSize client, int scrollOffsetY) const;
  // Computes the layout for the current size and offset, moves the
  // children, sets the scroll bar and writes the controls' states from the
  // document. Runs on every state change; the next paint draws it.
  void ApplyLayout();
  const PanelLayout& CurrentLayout() const { return m_layout; }
  // The panel's state changed: apply the layout, then repaint. From a
  // worker it is carried over to the GUI thread.
  void Invalidate(BOOL erase = TRUE) override;
  QScrollBar* VerticalScrollBar() const { return m_pVScroll; }
  // The processing thread "Done" started last, the coverage thread "Plot"
  // started last.
  std::shared_ptr<CWinThread> m_pProcessThread;
  std::shared_ptr<CWinThread> m_pCoverageThread;

  // Analysis commands of the check boxes, sliders and buttons.
  void OnColorPath();
  void OnColorPathAveraged();
  void OnColorPathPoints();
  void OnColorPathReliability();
  void OnColorPathDbRange();
  void OnSingleBsAnalysis();
  void OnGroupBsAnalysis();
  void OnRadiusToReliability();
  void OnReliabilityToRadius();
  void OnPlot();
  void OnCoverageOverlay();
  void OnMultipleContours();
  void OnWalkPath();
  void OnPathWithoutGps();
  void OnLatLonAxes();
  void OnCyclePointSize();
  void OnBsMarkers();
  void OnXGrid();
  void OnYGrid();
  void OnGridLines(double value);
  void OnMatrixX(double value);
  void OnMatrixY(double value);
  void OnTransparencyRange(const RangeNotify& range);
  void OnPowerRange(const RangeNotify& range);
  void OnContourRange(const RangeNotify& range);

  // Controls, in creation order where it matters.
  CEdit m_editBsPower, m_editBsGain, m_editBsHeight, m_editBsDirection, m_editBsPosY, m_editBsPosX;
  CImageTextButton m_btnReliability;
  CImageTextButton m_btnViewOptions;
  CEdit m_editBsName;
  CImageTextButton m_btnInput;
  CImageTextButton m_btnMeasurement;  // never placed; the processing thread sets its face
  CFont m_fontEdit;
  CFont m_fontLabel;
  CEdit m_editBsLocY, m_editBsLocX;
  int32_t m_nProgress = 0;
  CEdit m_editPathLoss, m_editShadowing;
  CRangeControl m_rngTransparency;
  CRangeControl m_rngContour;
  CRangeControl m_rngPower;
  CBitCheckButton m_chkWalkPath, m_chkNoGps, m_chkLatLon, m_chkColorPath, m_chkColorPathNpt,
      m_chkColorPathReliability, m_chkColorPathDbRange, m_chkColorPathAveraged;
  CImageTextButton m_btnDotSize;
  CImageTextButton m_btnDone, m_btnMerge;
  CBitCheckButton m_chkBsMarkers, m_chkMultipleContours, m_chkGridX, m_chkGridY, m_chkOverlap;
  CResolutionControl m_resMatrixX, m_resMatrixY, m_resGridLines;
  // Which sections are open. The measurement and graph flags are kept for
  // the workers and the frame; they do not change the layout.
  BOOL m_bViewOptionsOpen = FALSE;
  BOOL m_bChannelsOpen = FALSE;
  BOOL m_bMeasurementOpen = FALSE;
  BOOL m_bGraphOpen = FALSE;
  BOOL m_bVScrollShown = FALSE;
  BOOL m_bReliabilityOpen = FALSE;
  // Scroll position in thousandths of the overflow, and the matching
  // offset (0 or negative) of the whole layout.
  int32_t m_nVScrollPos = 0;
  int32_t m_nScrollOffsetY = 0;
  // Height of the content at the last layout.
  int32_t m_nContentHeight = 0;
  int m_nWheelRemainder = 0;  // wheel delta short of a whole notch
  int32_t m_nContourLow = 0;
  int32_t m_nContourHigh = 0;
  float m_fCellReliability = 0;
  float m_fEdgeProbability = 0;
  float m_fRadius = 0;
  float m_fPowerThreshold = 0;
  QPointer<QAbstractButton> m_btnReliabilityToRadius, m_btnRadiusToReliability;
  QPointer<QAbstractButton> m_radSingleBs, m_radGroupBs;
  // The channel whose base station the panel shows; -1 for none.
  int32_t m_nSelectedAp = -1;
  CEdit m_editCellReliability, m_editEdgeProbability, m_editRadius;
  CEdit m_editPowerThreshold;
  QPointer<QLabel> m_stcPowerRange;
  CApTreeCtrl m_treeChannels;
  CImageTextButton m_btnChannels;
  CImageTextButton m_btnGraph;  // never placed; the coverage thread sets its face
  QPointer<QAbstractButton> m_radSignalPower, m_radSnr, m_radOverlayAps;  // never placed
  CImageTextButton m_btnPlot;
  CImageList m_imgChannels;
  CBitmap m_bmpImageMask, m_bmpGroupMask;
  COLORREF m_crBackground = RGB(255, 255, 255);

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  int OnCreate() override;
  void OnDraw(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  // The wheel scrolls the panel by lines, as the bar's arrows do; wheel
  // turns over a child that cannot use them reach the panel too.
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  BOOL OnCommand(UINT id, UINT code) override;
  BOOL OnNotify(WPARAM id, NMHDR* header, LRESULT* result) override;

 private:
  void CreateSectionButton(CImageTextButton& button, UINT id, const std::string& text, int textX);
  void CreateCommandButton(CImageTextButton& button, UINT id, const std::string& text,
                           UINT normal, UINT pressed, int textX);
  void CreateCheck(CBitCheckButton& check, UINT id, const std::string& caption, UINT strip);
  QAbstractButton* CreateRadio(UINT id, const std::string& text);
  QAbstractButton* CreatePush(UINT id, const std::string& text);
  void SetSectionFace(CImageTextButton& button, bool open);

 public:
  // The section buttons' arrows as their open flags say (after the flags
  // were set from outside, as a work space does).
  void ShowSectionFaces();
  // "Feet(X)" or "Meter(X)" (axis 0), "Feet(Y)" or "Meter(Y)" (axis 1) by
  // the document's unit.
  std::string MatrixUnit(int axis) const;
  // SetRange of the X (0) or Y (1) matrix control in the current unit.
  void SetMatrixRange(int axis, double value, double minimum, double maximum, double defaultValue);

 private:
  // The controls' states that follow the document.
  void ApplyStates();
  void PlaceScrollBar(int clientHeight);
  bool SelectionValid() const;
  // Channel picture and coverage reset of the tree handlers.
  void RenderChannelPicture(int ap);
  void ResetCoverage(bool setCoverage, bool repaint);
  void UpdateViews();
  // The path colouring of the check with the id; the other four go off.
  void ColorPathMode(UINT id);
  // The channels the calculators use by the analysis mode.
  std::vector<int> AnalysisChannels() const;
  // The mode-2 survey of ticked channels short of local means; false when
  // none has enough.
  void SurveyTickedChannels(bool toRadius);
  void ShowCellRadius();
  void SetContourLimits(int low, int high);

  // The ranges of the two matrix controls, kept to change their unit text.
  struct MatrixRange {
    double minimum = 50;
    double maximum = 200;
    double defaultValue = 200;
    std::string unit;
  };
  MatrixRange m_matrixRange[2];
  // The channel whose station the clustering edits were last filled from
  // (-2: fill at the next layout). Typing must survive a repaint.
  int m_nEditsFilledFor = -2;

  // The heading of the clustering block, 12-point "Arial".
  CFont m_fontTitle;
  PanelLayout m_layout;
  bool m_bApplying = false;
  // The dot size the button's face shows.
  int m_nDotSizeFace = 1;

  std::unique_ptr<CProgressDialog> m_pProgressDlg;
  std::unique_ptr<CPanelPanesLink> m_pPanesLink;
  QScrollBar* m_pVScroll = nullptr;
};
