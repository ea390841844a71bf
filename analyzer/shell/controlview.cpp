/*
 * CControlView is the left-hand panel of the analyzer window. OnCreate builds all its child
 * controls with zero geometry, fills a few of them from the CPlenvarDoc, and creates the progress
 * dialog. Clicks from Qt buttons are funnelled into OnCommand with BN_CLICKED; tree, resolution
 * and range controls report through OnNotify, and both dispatch to per-control handlers that
 * change document flags and call UpdateViews. OnInitialUpdate installs a CPanelPanesLink in
 * doc->m_pPanes so worker threads can reach the panel; the destructor joins those workers and
 * removes the link before the dialog and controls go. OnCmdMsg lets the splitter's right pane try
 * each command first.
 */
#include "analyzer/shell/controlview.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/shell/mainfrm.h"
#include "analyzer/shell/panelpaneslink.h"
#include "platform/app.h"
#include "platform/dc.h"
#include "platform/modal.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "platform/units.h"

// The panel's commands come from its own controls (OnCommand), not from
// menus; the map stays empty so that menu commands pass through to the
// document.
const CmdMap CControlView::messageMap{&CCmdTarget::messageMap, {}};

namespace {

// Used for both the normal and the pressed text colour of every command and section button.
constexpr COLORREF kButtonText = RGB(20, 20, 200);
// Owner-drawn, so the button's bitmaps and text come from CImageTextButton rather than the system
// style.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
// Every control is created with this empty rectangle; OnCreate gives none of them a real position
// or size.
const CRect kZero(0, 0, 0, 0);

}  // namespace

// Stores id in m_id and starts the edit hidden at zero size; readOnly is used for values the panel
// computes rather than ones the user types.
void CEdit::Create(bool readOnly, QWidget* parent, UINT id) {
  setParent(parent);
  m_id = id;
  setReadOnly(readOnly);
  setFrame(true);
  setGeometry(0, 0, 0, 0);
  // Coordinates and names can be longer than the panel's boxes: the
  // tool-tip shows the whole text.
  QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
  // Shown at once even with zero size, unlike the range controls, which are made without
  // WS_VISIBLE and shown later.
  show();
}

CControlView::CControlView() { setObjectName("controlview"); }

CControlView::~CControlView() {
  // A worker may still be using the panel's controls and dialog.
  if (m_pProcessThread) m_pProcessThread->Join();
  // Join blocks until each worker ends, so nothing below runs while a worker can still reach the
  // panel.
  if (m_pCoverageThread) m_pCoverageThread->Join();
  // The workers reach the progress dialog through the document: both go
  // before the controls they might touch.
  if (CPlenvarDoc* doc = GetDocument(); doc != nullptr && m_pPanesLink &&
                                        doc->m_pPanes == m_pPanesLink.get())
    doc->m_pPanes = nullptr;
  // The check above clears doc->m_pPanes only when it still holds this panel's own link, so a link
  // installed by another panel stays; only then is the progress dialog freed.
  m_pProgressDlg.reset();
}

// Null when there is no document or when it is not a CPlenvarDoc; every caller here checks for
// that.
CPlenvarDoc* CControlView::GetDocument() const {
  return dynamic_cast<CPlenvarDoc*>(CView::GetDocument());
}

// Commands go to the right-hand splitter pane first and only fall back to this view's own routing
// when that pane declines; the right != this test stops the panel forwarding to itself, which
// would recurse.
bool CControlView::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) {
  // While the frame is being built it may not be the main window yet, nor
  // have its right-hand pane.
  CWinApp* app = AfxGetApp();
  auto* frame = app != nullptr ? dynamic_cast<CMainFrame*>(app->m_pMainWnd.data()) : nullptr;
  CView* right = frame != nullptr ? frame->m_wndSplitter.GetPane(0, 1) : nullptr;
  if (right != nullptr && right != this && right->OnCmdMsg(id, code, ui)) return true;
  return CView::OnCmdMsg(id, code, ui);
}

// ---- creation ----

void CControlView::CreateSectionButton(CImageTextButton& button, UINT id, const std::string& text,
                                       int textX) {
  // Section buttons always start with the closed bitmaps; SetSectionFace swaps them when a section
  // opens.
  CreateCommandButton(button, id, text, IDB_SECTION_CLOSED, IDB_SECTION_CLOSED_PRESSED, textX);
}

void CControlView::CreateCommandButton(CImageTextButton& button, UINT id, const std::string& text,
                                       UINT normal, UINT pressed, int textX) {
  // Create already receives the caption; SetText sets it again for the owner-drawn text.
  button.Create(text, kButtonStyle, kZero, this, id);
  button.SetBitmaps(normal, pressed, 0);
  button.SetText(text);
  button.SetFont("Arial", 16);
  button.SetColors(kButtonText, kButtonText);
  button.SetTextPos(textX, 1);
}

void CControlView::CreateCheck(CBitCheckButton& check, UINT id, const std::string& caption,
                               UINT strip) {
  // SetToggle(true) makes the check keep its pressed state between clicks, which is what the
  // SetCheck calls below rely on.
  check.Create(caption, WS_CHILD | WS_VISIBLE, kZero, this, id);
  check.SetBitmap(strip);
  check.SetToggle(true);
}

// The Qt clicked signal is turned into OnCommand(id, BN_CLICKED), so radios and push buttons reach
// the same switch as the owner-drawn buttons; the widget is owned by this view as its Qt parent.
QAbstractButton* CControlView::CreateRadio(UINT id, const std::string& text) {
  auto* radio = new QRadioButton(QString::fromStdString(text), this);
  radio->setGeometry(0, 0, 0, 0);
  QObject::connect(radio, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, BN_CLICKED); });
  return radio;
}

// Same wiring as CreateRadio, for plain push buttons.
QAbstractButton* CControlView::CreatePush(UINT id, const std::string& text) {
  auto* push = new QPushButton(QString::fromStdString(text), this);
  push->setGeometry(0, 0, 0, 0);
  QObject::connect(push, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, BN_CLICKED); });
  return push;
}

// doc may be null here; then the metric radios, colour-path checks and grid lines keep their
// defaults. Returning 0 reports success.
int CControlView::OnCreate() {
  CPlenvarDoc* doc = GetDocument();
  // Controls without a font of their own draw in the dialog font, which
  // their boxes were made for.
  setFont(platform::DialogFont());

  CreateSectionButton(m_btnMeasurement, IDC_MEASUREMENT_SECTION, "Measurement Information", 20);
  m_fontEdit.CreateFont(15, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "");
  m_fontLabel.CreatePointFont(90, "Arial");
  m_fontTitle.CreatePointFont(120, "Arial");
  CreateSectionButton(m_btnViewOptions, IDC_VIEW_OPTIONS_SECTION, "View Options", 20);
  m_editBsPower.Create(false, this, IDC_BS_POWER);
  m_editBsGain.Create(false, this, IDC_BS_GAIN);
  m_editBsHeight.Create(false, this, IDC_BS_HEIGHT);
  m_editBsDirection.Create(false, this, IDC_BS_DIRECTION);
  m_editBsPosY.Create(false, this, IDC_BS_POS_Y);
  m_editBsPosX.Create(false, this, IDC_BS_POS_X);
  m_editBsLocY.Create(true, this, IDC_BS_LOC_Y);
  m_editBsLocX.Create(true, this, IDC_BS_LOC_X);
  m_editPathLoss.Create(true, this, IDC_PATH_LOSS);
  m_editShadowing.Create(true, this, IDC_SHADOWING);
  CreateSectionButton(m_btnReliability, IDC_RELIABILITY_SECTION, "Reliability Analysis", 20);
  m_editPowerThreshold.Create(false, this, IDC_POWER_THRESHOLD);
  CreateSectionButton(m_btnChannels, IDC_CHANNELS_SECTION, "Channel Selection & Analysis", 15);

  // The same white is used by the image list and the tree, so the colour squares blend with the
  // tree background.
  m_crBackground = RGB(255, 255, 255);
  m_imgChannels.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
  m_imgChannels.SetBkColor(m_crBackground);
  // The masks of the colour squares: the channel square is inset by one
  // pixel, the group square fills the cell (white = transparent).
  const auto makeMask = [](CBitmap& mask, int inset) {
    mask.CreateBitmap(16, 16, 1, 1);
    QImage& img = mask.Image();
    img.fill(0xFFFFFFFF);
    for (int y = inset; y < 16 - inset; ++y)
      for (int x = inset; x < 16 - inset; ++x) img.setPixel(x, y, 0xFF000000);
  };
  makeMask(m_bmpImageMask, 1);
  makeMask(m_bmpGroupMask, 0);

  // TVS_CHECKBOXES gives each channel node a state box; clicks on it and on the icon arrive
  // through OnNotify.
  m_treeChannels.Create(WS_VISIBLE | WS_CHILD | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                            TVS_DISABLEDRAGDROP | TVS_CHECKBOXES,
                        kZero, this, IDC_CHANNEL_TREE);
  m_treeChannels.SetBkColor(m_crBackground);
  m_treeChannels.SetImageList(&m_imgChannels, TVSIL_NORMAL);

  CreateSectionButton(m_btnGraph, IDC_GRAPH_SECTION, "Graph Selection", 20);
  CreateCommandButton(m_btnMerge, IDC_MERGE, "Merge", IDB_MERGE, IDB_MERGE_PRESSED, 10);
  CreateCommandButton(m_btnDone, IDC_DONE, "Done", IDB_DONE, IDB_DONE_PRESSED, 15);
  CreateCommandButton(m_btnInput, IDC_INPUT, "Input", IDB_INPUT, IDB_INPUT_PRESSED, 10);
  m_editBsName.Create(false, this, IDC_BS_NAME);
  m_editBsName.setFont(m_fontLabel.Font());

  m_radSignalPower = CreateRadio(IDC_SIGNAL_POWER, "Signal Power");
  m_radSnr = CreateRadio(IDC_SNR, "Signal-to-Noise Ratio");
  m_radOverlayAps = CreateRadio(IDC_OVERLAY_APS, "Number of Overlay APs");
  // Two groups of radios: each gets its own exclusive set.
  auto* metricGroup = new QButtonGroup(this);
  for (QAbstractButton* r : {m_radSignalPower.data(), m_radSnr.data(), m_radOverlayAps.data()})
    metricGroup->addButton(r);
  // Graph type 1, 2 and 3 select signal power, SNR and overlay APs; 0 (no document) or any other
  // value leaves all three unchecked.
  const int metric = doc != nullptr ? doc->m_nGraphType : 0;
  m_radSignalPower->setChecked(metric == 1);
  m_radSnr->setChecked(metric == 2);
  m_radOverlayAps->setChecked(metric == 3);
  // The BS radios are never set here, so both start unchecked.
  m_radSingleBs = CreateRadio(IDC_SINGLE_BS, "Single BS Analysis");
  m_radGroupBs = CreateRadio(IDC_GROUP_BS, "Group BS analysis");
  auto* bsGroup = new QButtonGroup(this);
  bsGroup->addButton(m_radSingleBs);
  bsGroup->addButton(m_radGroupBs);

  m_btnReliabilityToRadius = CreatePush(IDC_RELIABILITY_TO_RADIUS, "<-");
  m_btnRadiusToReliability = CreatePush(IDC_RADIUS_TO_RELIABILITY, "->");
  m_editCellReliability.Create(true, this, IDC_CELL_RELIABILITY);
  m_editEdgeProbability.Create(false, this, IDC_EDGE_PROBABILITY);
  m_editRadius.Create(false, this, IDC_RADIUS);

  // The range controls paint on the palette's button colour rather than the white used by the
  // tree.
  const COLORREF face = FromQColor(palette().color(QPalette::Button));
  // Transparency runs from 0 to 100 with no unit text; the control is made without WS_VISIBLE and
  // shown explicitly after its values are set.
  m_rngTransparency.Create("Transparency", WS_CHILD, kZero, this, IDC_TRANSPARENCY,
                           IDB_RANGE_TRANSPARENCY, 0, 100, "");
  m_rngTransparency.SetBkColor(face);
  m_rngTransparency.SetValues(0, 100);
  m_rngTransparency.ShowWindow(SW_SHOW);

  m_stcPowerRange = new QLabel("Select Power Range in dBm", this);
  m_stcPowerRange->setFont(m_fontLabel.Font());
  m_stcPowerRange->setGeometry(0, 0, 0, 0);

  // Power and contour both span -120 to 0 dBm and start with the full span selected.
  m_rngPower.Create("Power Range", WS_CHILD, kZero, this, IDC_POWER_RANGE, IDB_RANGE_POWER, -120, 0,
                    "dBm");
  m_rngPower.SetValues(-120, 0);
  m_rngPower.SetBkColor(face);
  m_rngPower.ShowWindow(SW_SHOW);
  m_rngContour.Create("Contour", WS_CHILD, kZero, this, IDC_CONTOUR, IDB_RANGE_CONTOUR, -120, 0,
                      "dBm");
  m_rngContour.SetValues(-120, 0);
  m_rngContour.SetBkColor(face);
  m_rngContour.ShowWindow(SW_SHOW);

  CreateCheck(m_chkWalkPath, IDC_WALK_PATH, "Walk Path", IDB_CHK_WALK_PATH);
  CreateCheck(m_chkColorPath, IDC_COLOR_PATH, "Color Path", IDB_CHK_COLOR_PATH);
  CreateCheck(m_chkColorPathAveraged, IDC_COLOR_PATH_AVERAGED, "Color Path for Averaged RSSI",
              IDB_CHK_COLOR_PATH_AVERAGED);
  CreateCheck(m_chkColorPathNpt, IDC_COLOR_PATH_NPT, "Color Path - Number of Points",
              IDB_CHK_COLOR_PATH_NPT);
  CreateCheck(m_chkColorPathReliability, IDC_COLOR_PATH_RELIABILITY, "Color Path - Reliability",
              IDB_CHK_COLOR_PATH_RELIABILITY);
  CreateCheck(m_chkColorPathDbRange, IDC_COLOR_PATH_DB_RANGE, "Color Path - dB Range",
              IDB_CHK_COLOR_PATH_DB_RANGE);
  // Only the five colour-path checks mirror the document; walk path, markers, grids and the others
  // start unchecked.
  if (doc != nullptr) {
    m_chkColorPath.SetCheck(doc->m_bColorPath ? 1 : 0);
    m_chkColorPathAveraged.SetCheck(doc->m_bColorPathAveraged ? 1 : 0);
    m_chkColorPathNpt.SetCheck(doc->m_bColorPathNpt ? 1 : 0);
    m_chkColorPathReliability.SetCheck(doc->m_bColorPathReliability ? 1 : 0);
    m_chkColorPathDbRange.SetCheck(doc->m_bColorPathDbRange ? 1 : 0);
  }
  CreateCheck(m_chkNoGps, IDC_NO_GPS, "Path without GPS", IDB_CHK_NO_GPS);
  CreateCheck(m_chkLatLon, IDC_LAT_LON, "Walk Path", IDB_CHK_LAT_LON);
  m_btnDotSize.Create("", kButtonStyle, kZero, this, IDC_DOT_SIZE);
  m_btnDotSize.SetBitmaps(IDB_DOT_SIZE, IDB_DOT_SIZE_PRESSED, 0);
  CreateCheck(m_chkBsMarkers, IDC_BS_MARKERS, "BS Markers", IDB_CHK_BS_MARKERS);
  CreateCheck(m_chkMultipleContours, IDC_MULTIPLE_CONTOURS, "Multiple contours",
              IDB_CHK_MULTIPLE_CONTOURS);
  CreateCheck(m_chkOverlap, IDC_OVERLAP, "Coverage overlay", IDB_CHK_OVERLAP);
  CreateCheck(m_chkGridX, IDC_GRID_X, "X-axis grid", IDB_CHK_GRID_X);
  CreateCheck(m_chkGridY, IDC_GRID_Y, "Y-axis grid", IDB_CHK_GRID_Y);

  m_resGridLines.Create("Grid Resolution Control", WS_CHILD | WS_VISIBLE, kZero, this,
                        IDC_GRID_LINES, IDB_RESOLUTION_GRID);
  // The document's grid-line count is used only once processing is done; otherwise 5. The control
  // allows 3 to 10 lines with default 5.
  const double lines = doc != nullptr && doc->m_bProcessed ? doc->m_nGridLines : 5;
  m_resGridLines.SetRange(lines, 3, 10, 5, "Lines");
  // Grid lines are whole numbers; the two matrix controls below set m_bWholeNumber to 0 and take
  // fractional values.
  m_resGridLines.m_bWholeNumber = 1;
  m_resMatrixX.Create("Matrix Resolution Control", WS_CHILD | WS_VISIBLE, kZero, this, IDC_MATRIX_X,
                      IDB_RESOLUTION_MATRIX);
  m_resMatrixX.m_bWholeNumber = 0;
  // Axis 0 is X: value 200, minimum 50, maximum 200, default 200; the unit caption comes from
  // MatrixUnit.
  SetMatrixRange(0, 200, 50, 200, 200);
  m_resMatrixY.Create("Matrix Resolution Control", WS_CHILD | WS_VISIBLE, kZero, this, IDC_MATRIX_Y,
                      IDB_RESOLUTION_MATRIX);
  m_resMatrixY.m_bWholeNumber = 0;
  SetMatrixRange(1, 200, 50, 200, 200);

  CreateCommandButton(m_btnPlot, IDC_PLOT, "Plot", IDB_PLOT, IDB_PLOT_PRESSED, 5);
  // The caption set at creation is "Plot"; this replaces it with the longer text.
  m_btnPlot.SetText("Plot Contour");

  // Hidden until PlaceScrollBar decides; its range is set in OnInitialUpdate.
  m_pVScroll = new QScrollBar(Qt::Vertical, this);
  m_pVScroll->hide();
  QObject::connect(m_pVScroll, &QScrollBar::actionTriggered, this, [this](int action) {
    // SB_ENDSCROLL is dropped; only thumb tracking passes the slider position, other actions pass
    // 0, and the release handler below sends the final SB_THUMBPOSITION.
    const UINT code = ScrollCodeFromAction(action);
    if (code != SB_ENDSCROLL) OnVScroll(code, code == SB_THUMBTRACK ? m_pVScroll->sliderPosition() : 0);
  });
  QObject::connect(m_pVScroll, &QScrollBar::sliderReleased, this,
                   [this] { OnVScroll(SB_THUMBPOSITION, m_pVScroll->sliderPosition()); });

  // Created last, after every control it might report against.
  m_pProgressDlg = std::make_unique<CProgressDialog>(this);
  return 0;
}

void CControlView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  // Signals are blocked while the 0 to 1000 range is set, so the change reaches none of the
  // connected handlers.
  if (m_pVScroll != nullptr) {
    QSignalBlocker block(m_pVScroll);
    m_pVScroll->setRange(0, 1000);
  }
  // The workers reach the panel and the map view through the document.
  if (CPlenvarDoc* doc = GetDocument(); doc != nullptr && doc->m_pPanes == nullptr) {
    m_pPanesLink = std::make_unique<CPanelPanesLink>(this);
    doc->m_pPanes = m_pPanesLink.get();
  }
  Invalidate(TRUE);
}

void CControlView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  // The scrollbar is placed for the new client height before the repaint is queued.
  PlaceScrollBar(cy);
  Invalidate(TRUE);
}

void CControlView::UpdateViews() {
  if (CPlenvarDoc* doc = GetDocument()) doc->UpdateAllViews();
}

// Falls back to feet when there is no document; axis 0 gives the X caption and any other axis the
// Y caption.
std::string CControlView::MatrixUnit(int axis) const {
  const CPlenvarDoc* doc = GetDocument();
  const bool feet = doc == nullptr || platform::IsFeetUnit(doc->m_dUnitFactor);
  if (axis == 0) return feet ? "Feet(X)" : "Meter(X)";
  return feet ? "Feet(Y)" : "Meter(Y)";
}

void CControlView::SetMatrixRange(int axis, double value, double minimum, double maximum,
                                  double defaultValue) {
  // Axes other than 0 and 1 are ignored, leaving m_matrixRange untouched.
  if (axis != 0 && axis != 1) return;
  MatrixRange& r = m_matrixRange[axis];
  r = {minimum, maximum, defaultValue, MatrixUnit(axis)};
  // The unit text is the axis caption the document keeps for the legend.
  CPlenvarDoc* doc = GetDocument();
  // The last call wins: OnCreate sets X and then Y, so the document ends with "Feet(Y)" or
  // "Meter(Y)" as its caption.
  if (doc != nullptr) doc->m_strAxisCaption = r.unit;
  (axis == 0 ? m_resMatrixX : m_resMatrixY).SetRange(value, minimum, maximum, defaultValue, r.unit);
}

// ---- sections ----

void CControlView::SetSectionFace(CImageTextButton& button, bool open) {
  if (open) button.SetBitmaps(IDB_SECTION_OPEN, IDB_SECTION_OPEN_PRESSED, 0);
  else button.SetBitmaps(IDB_SECTION_CLOSED, IDB_SECTION_CLOSED_PRESSED, 0);
  button.Invalidate();
}

// Brings the four section buttons in line with their open flags; the graph section button is not
// included.
void CControlView::ShowSectionFaces() {
  SetSectionFace(m_btnViewOptions, m_bViewOptionsOpen);
  SetSectionFace(m_btnChannels, m_bChannelsOpen);
  SetSectionFace(m_btnReliability, m_bReliabilityOpen);
  SetSectionFace(m_btnMeasurement, m_bMeasurementOpen);
}

// Before the document is processed, a click only repaints; the section stays as it was.
void CControlView::OnToggleViewOptions() {
  CPlenvarDoc* doc = GetDocument();
  if (doc != nullptr && doc->m_bProcessed) {
    m_bViewOptionsOpen = !m_bViewOptionsOpen;
    SetSectionFace(m_btnViewOptions, m_bViewOptionsOpen);
  }
  Invalidate(TRUE);
}

void CControlView::OnToggleChannels() {
  CPlenvarDoc* doc = GetDocument();
  if (doc != nullptr && doc->m_bProcessed) {
    m_bChannelsOpen = !m_bChannelsOpen;
    SetSectionFace(m_btnChannels, m_bChannelsOpen);
  }
  Invalidate(TRUE);
}

void CControlView::OnToggleReliability() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || !doc->m_bProcessed) {
    Invalidate(TRUE);
    return;
  }
  // From here on doc is known to be non-null and processed.
  m_bReliabilityOpen = !m_bReliabilityOpen;
  SetSectionFace(m_btnReliability, m_bReliabilityOpen);
  Invalidate(TRUE);
  // The section shows the cell circles instead of the colourings.
  if (m_bReliabilityOpen) {
    // Opening the section turns off every path colouring and coverage, band and contour layer, and
    // shows the cell radius in their place.
    doc->m_bColorPath = doc->m_bColorPathAveraged = doc->m_bColorPathNpt = FALSE;
    doc->m_bColorPathReliability = doc->m_bColorPathDbRange = FALSE;
    doc->m_bShowCoverage = doc->m_bShowBands = doc->m_bShowContour = FALSE;
    doc->m_bShowCellRadius = TRUE;
  } else {
    // On closing, m_bShowCoverage becomes TRUE only when m_bCoverageValid is FALSE, and the
    // reliability layers are switched off.
    doc->m_bShowCoverage = doc->m_bCoverageValid ? FALSE : TRUE;
    doc->m_bShowCellRadius = doc->m_bShowBands = doc->m_bShowContour = FALSE;
  }
  // Views repaint only after all the flags above are set, so they never draw a mix of old and new
  // settings.
  UpdateViews();
}

// ---- child controls ----

BOOL CControlView::OnCommand(UINT id, UINT code) {
  // Only clicks are handled; any other code returns FALSE so the caller can route it further.
  if (code != BN_CLICKED) return FALSE;
  switch (id) {
    case IDC_VIEW_OPTIONS_SECTION: OnToggleViewOptions(); return TRUE;
    case IDC_CHANNELS_SECTION: OnToggleChannels(); return TRUE;
    case IDC_RELIABILITY_SECTION: OnToggleReliability(); return TRUE;
    case IDC_MERGE: OnMergeChannels(); return TRUE;
    case IDC_INPUT: OnInputBsInfo(); return TRUE;
    case IDC_DONE: OnDoneClustering(); return TRUE;
    case IDC_COLOR_PATH: OnColorPath(); return TRUE;
    case IDC_COLOR_PATH_AVERAGED: OnColorPathAveraged(); return TRUE;
    case IDC_COLOR_PATH_NPT: OnColorPathPoints(); return TRUE;
    case IDC_COLOR_PATH_RELIABILITY: OnColorPathReliability(); return TRUE;
    case IDC_COLOR_PATH_DB_RANGE: OnColorPathDbRange(); return TRUE;
    case IDC_SINGLE_BS: OnSingleBsAnalysis(); return TRUE;
    case IDC_GROUP_BS: OnGroupBsAnalysis(); return TRUE;
    case IDC_RADIUS_TO_RELIABILITY: OnRadiusToReliability(); return TRUE;
    case IDC_RELIABILITY_TO_RADIUS: OnReliabilityToRadius(); return TRUE;
    case IDC_PLOT: OnPlot(); return TRUE;
    case IDC_OVERLAP: OnCoverageOverlay(); return TRUE;
    case IDC_MULTIPLE_CONTOURS: OnMultipleContours(); return TRUE;
    case IDC_WALK_PATH: OnWalkPath(); return TRUE;
    case IDC_NO_GPS: OnPathWithoutGps(); return TRUE;
    case IDC_LAT_LON: OnLatLonAxes(); return TRUE;
    case IDC_DOT_SIZE: OnCyclePointSize(); return TRUE;
    case IDC_BS_MARKERS: OnBsMarkers(); return TRUE;
    case IDC_GRID_X: OnXGrid(); return TRUE;
    case IDC_GRID_Y: OnYGrid(); return TRUE;
    default: return FALSE;
  }
}

// Each reinterpret_cast relies on header being the first part of the matching notify structure, so
// the id and code tests must come before the cast data is read.
BOOL CControlView::OnNotify(WPARAM id, NMHDR* header, LRESULT* result) {
  if (header == nullptr) return FALSE;
  if (id == IDC_CHANNEL_TREE) {
    auto* click = reinterpret_cast<TreeClickNotify*>(header);
    switch (header->code) {
      case kTreeStateClick: OnTreeStateClick(click->item); break;
      case kTreeIconClick: OnTreeIconClick(click->item); break;
      case kTreeIconRightClick: OnTreeIconRightClick(click->item); break;
      // Unknown tree codes return FALSE and leave result untouched.
      default: return FALSE;
    }
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  if (header->code == kResolutionNotifyCode &&
      (id == IDC_GRID_LINES || id == IDC_MATRIX_X || id == IDC_MATRIX_Y)) {
    // The new resolution value arrives as a double, whole or fractional as the control allows.
    const double value = reinterpret_cast<ResolutionNotify*>(header)->value;
    if (id == IDC_GRID_LINES) OnGridLines(value);
    else if (id == IDC_MATRIX_X) OnMatrixX(value);
    else OnMatrixY(value);
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  if (header->code == kRangeNotifyCode &&
      (id == IDC_TRANSPARENCY || id == IDC_POWER_RANGE || id == IDC_CONTOUR)) {
    const RangeNotify& range = *reinterpret_cast<RangeNotify*>(header);
    if (id == IDC_TRANSPARENCY) OnTransparencyRange(range);
    else if (id == IDC_POWER_RANGE) OnPowerRange(range);
    else OnContourRange(range);
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  // Anything not from the tree, the three resolution controls or the three range controls falls
  // through unhandled.
  return FALSE;
}
