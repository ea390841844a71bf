/*
 * Tests the control panel: which controls it creates, where its layout puts them in each phase
 * (empty document, channel clustering, processed with sections open or closed), how the
 * reliability section switches the document's map layers, and how vertical scrolling turns a
 * 0–1000 position into a pixel offset. The PanelTest fixture holds the document m_doc and the
 * panel m_panel. Each test edits the document or the panel's flags and then calls Layout before it
 * reads positions or visibility, so checks see the panel as laid out for that state. The panel
 * registers itself as the document's m_pPanes link and removes itself when destroyed.
 */
#include <QApplication>
#include <QRadioButton>
#include <QScrollBar>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/paneslink.h"
#include "tests/shell/controlviewfixture.h"

TEST_F(PanelTest, CreatesEveryControlWithItsIdAndTheMetricRadioOfTheDocument) {
  for (UINT id : {144u, 247u, 101u, 171u, 169u, 235u, 234u, 245u, 165u, 136u, 215u, 140u, 132u,
                  262u, 266u, 263u, 264u, 265u, 229u, 221u, 218u, 134u, 141u, 183u, 142u, 143u,
                  186u, 189u, 168u, 190u})
    EXPECT_NE(m_panel->GetDlgItem(id), nullptr) << id;
  const std::pair<const CEdit*, UINT> edits[] = {
      {&m_panel->m_editBsPower, 248}, {&m_panel->m_editBsPosX, 253}, {&m_panel->m_editBsName, 246},
      {&m_panel->m_editBsLocY, 114},  {&m_panel->m_editPathLoss, 124}, {&m_panel->m_editRadius, 153},
      {&m_panel->m_editCellReliability, 151}, {&m_panel->m_editPowerThreshold, 148}};
  // Each named edit member must be the control created with that ID, so code reaching controls by
  // ID and by member finds the same widget.
  for (auto [edit, id] : edits) EXPECT_EQ(edit->GetDlgCtrlID(), id);
  // The station Y position and the cell reliability are output fields; the edge probability can be
  // typed into.
  EXPECT_TRUE(m_panel->m_editBsLocY.isReadOnly());
  EXPECT_TRUE(m_panel->m_editCellReliability.isReadOnly());
  EXPECT_FALSE(m_panel->m_editEdgeProbability.isReadOnly());
  EXPECT_EQ(m_panel->m_btnPlot.GetText(), "Plot Contour");
  EXPECT_EQ(m_panel->m_btnChannels.GetText(), "Channel Selection & Analysis");
  EXPECT_EQ(m_panel->m_rngPower.m_nMin, -120);
  // With the document's default unit the matrix label reads in feet; the last PanelTest with a
  // unit factor of 1.0 shows metres.
  EXPECT_EQ(m_panel->m_resMatrixX.Label(), "200.0 Feet(X)");
  ASSERT_NE(m_panel->ProgressDialog(), nullptr);
  EXPECT_EQ(m_panel->ProgressDialog()->m_pParent, m_panel.get());
  // The panel is the document's link to the panes.
  ASSERT_NE(m_doc.m_pPanes, nullptr);
  EXPECT_EQ(m_doc.m_pPanes->PanelProgress(), m_panel->ProgressDialog());

  // Metric 0 checks none of the three radios; each rebuild must pick the radio from m_nGraphType.
  for (int metric : {0, 1, 2, 3}) {
    m_doc.m_nGraphType = metric;
    Build();
    EXPECT_EQ(m_panel->m_radSignalPower->isChecked(), metric == 1);
    EXPECT_EQ(m_panel->m_radSnr->isChecked(), metric == 2);
    EXPECT_EQ(m_panel->m_radOverlayAps->isChecked(), metric == 3);
  }
  // The panel takes itself out of the document when it goes.
  m_panel.reset();
  // Resetting the panel clears the document's link, so the document keeps no pointer to the
  // destroyed panel.
  EXPECT_EQ(m_doc.m_pPanes, nullptr);
}

TEST_F(PanelTest, EmptyDocumentShowsOnlyTheBackground) {
  Layout();
  for (QWidget* w : std::initializer_list<QWidget*>{
           &m_panel->m_btnViewOptions, &m_panel->m_btnChannels, &m_panel->m_btnReliability,
           &m_panel->m_treeChannels, &m_panel->m_btnDone, &m_panel->m_editBsName,
           &m_panel->m_chkLatLon})
    EXPECT_FALSE(w->isVisible());
  // A section button pressed before processing only repaints.
  m_panel->OnToggleViewOptions();
  // Before processing the section toggles leave the sections closed and the coverage layer on.
  m_panel->OnToggleReliability();
  EXPECT_FALSE(m_panel->m_bViewOptionsOpen);
  EXPECT_FALSE(m_panel->m_bReliabilityOpen);
  EXPECT_TRUE(m_doc.m_bShowCoverage);
}

TEST_F(PanelTest, ClusteringPhasePlacesTreeInputsAndButtons) {
  // Every position below the tree is a fixed offset plus T; for example, with H = 16, T = 112 and
  // the Done button sits at y = 216.
  const int H = TextCell().cy;
  m_doc.m_bDataLoaded = TRUE;
  for (int i = 0; i < 7; ++i) AddChannel(Channel(2412 + 5 * i, "C" + std::to_string(i)));
  Refresh();
  Layout();
  // Seven channels: the tree is as tall as five.
  const int T = (5 + 2) * H;
  EXPECT_EQ(Rect(m_panel->m_treeChannels), QRect(6, 35, 208, T + 5));
  EXPECT_FALSE(m_panel->m_editBsName.isVisible());
  EXPECT_EQ(m_panel->m_chkNoGps.pos(), QPoint(25, 62 + T));
  EXPECT_EQ(m_panel->m_btnInput.pos(), QPoint(10, 104 + T));
  EXPECT_EQ(m_panel->m_btnMerge.pos(), QPoint(80, 104 + T));
  EXPECT_EQ(m_panel->m_btnDone.pos(), QPoint(150, 104 + T));
  EXPECT_FALSE(m_panel->m_btnViewOptions.isVisible());
  EXPECT_FALSE(m_panel->m_btnReliability.isVisible());

  // A ticked, selected channel opens the station inputs, filled from it.
  m_doc.m_ApList[1].m_bSelected = 1;
  m_doc.m_ApList[1].m_bBsInput = 1;
  m_doc.m_ApList[1].m_geoBs = CDataGeo(51.5, -0.25);
  m_doc.m_ApFiles[1].m_strTransPower = "20";
  m_panel->m_nSelectedAp = 1;
  Layout();
  EXPECT_EQ(Rect(m_panel->m_editBsName), QRect(100, 60 + T, 100, 18));
  EXPECT_EQ(Rect(m_panel->m_editBsPower), QRect(150, 80 + T, 50, 18));
  EXPECT_EQ(Rect(m_panel->m_editBsPosY), QRect(120, 180 + T, 80, 18));
  EXPECT_EQ(Rect(m_panel->m_editBsPosX), QRect(120, 200 + T, 80, 18));
  // The opened station inputs push Done down from 104 + T to 284 + T.
  EXPECT_EQ(m_panel->m_btnDone.pos(), QPoint(150, 284 + T));
  EXPECT_EQ(m_panel->m_editBsName.GetWindowText(), "C1");
  EXPECT_EQ(m_panel->m_editBsPower.GetWindowText(), "20");
  // The coordinates are written with five decimals.
  EXPECT_EQ(m_panel->m_editBsPosY.GetWindowText(), "51.50000");
  EXPECT_EQ(m_panel->m_editBsPosX.GetWindowText(), "-0.25000");

  // What the user typed survives a repaint of the panel.
  m_panel->m_editBsGain.clear();
  QTest::keyClicks(&m_panel->m_editBsGain, "7 dBi");
  // Focus leaves the edit before the relayout, which must not refill the edit from the document
  // over what was typed.
  m_panel->m_btnDone.setFocus();
  Layout();
  EXPECT_EQ(m_panel->m_editBsGain.GetWindowText(), "7 dBi");
}

TEST_F(PanelTest, SectionButtonsOpenAndCloseTheSectionsWhenProcessed) {
  m_doc.m_bProcessed = TRUE;
  Layout();
  // All closed: the three buttons one under another.
  EXPECT_EQ(Rect(m_panel->m_btnViewOptions), QRect(5, 0, 210, 20));
  EXPECT_EQ(m_panel->m_btnChannels.pos(), QPoint(5, 40));
  EXPECT_EQ(m_panel->m_btnReliability.pos(), QPoint(5, 80));
  // Closed, the three buttons sit 40 pixels apart from y = 0, and the content is 130 pixels high.
  EXPECT_EQ(m_panel->m_nContentHeight, 130);
  EXPECT_FALSE(m_panel->m_rngTransparency.isVisible());

  Click(m_panel->m_btnViewOptions);
  EXPECT_TRUE(m_panel->m_bViewOptionsOpen);
  Layout();
  const int grid = m_panel->m_resGridLines.GetSize().cy;
  // The dot-size button starts one pixel to the right of the walk-path check box's image, so its x
  // depends on the image width.
  const int S = m_panel->m_chkWalkPath.GetImageSize().cx;
  EXPECT_EQ(m_panel->m_rngTransparency.pos(), QPoint(10, 36));
  EXPECT_EQ(m_panel->m_chkWalkPath.pos(), QPoint(25, 75));
  EXPECT_EQ(m_panel->m_btnDotSize.pos(), QPoint(26 + S, 75));
  EXPECT_EQ(m_panel->m_chkGridX.pos(), QPoint(25, 117));
  // The channels button moves down by the open view-options section, whose height includes the
  // grid-lines control.
  EXPECT_EQ(m_panel->m_btnChannels.pos(), QPoint(5, 137 + grid));

  Click(m_panel->m_btnChannels);
  EXPECT_TRUE(m_panel->m_bChannelsOpen);
  Layout();
  EXPECT_TRUE(m_panel->m_treeChannels.isVisible());
  EXPECT_TRUE(m_panel->m_btnPlot.isVisible());
  EXPECT_TRUE(m_panel->m_rngPower.isVisible());
  // The contour range stays hidden until coverage exists.
  EXPECT_FALSE(m_panel->m_rngContour.isVisible()) << "no coverage yet";

  Click(m_panel->m_btnViewOptions);
  Click(m_panel->m_btnChannels);
  Layout();
  EXPECT_FALSE(m_panel->m_bViewOptionsOpen);
  EXPECT_FALSE(m_panel->m_treeChannels.isVisible());
  EXPECT_FALSE(m_panel->m_rngTransparency.isVisible());
  // With both sections closed again the reliability button returns to y = 80.
  EXPECT_EQ(m_panel->m_btnReliability.pos(), QPoint(5, 80));
}

TEST_F(PanelTest, ReliabilitySectionSwitchesTheMapBetweenCirclesAndCoverage) {
  m_doc.m_bProcessed = TRUE;
  m_doc.m_bColorPath = TRUE;
  m_doc.m_bShowBands = TRUE;
  Layout();
  Click(m_panel->m_btnReliability);
  EXPECT_TRUE(m_panel->m_bReliabilityOpen);
  // Opening reliability turns the coloured path, coverage and bands off and the cell-radius
  // circles on.
  EXPECT_FALSE(m_doc.m_bColorPath);
  EXPECT_FALSE(m_doc.m_bShowCoverage);
  EXPECT_FALSE(m_doc.m_bShowBands);
  EXPECT_TRUE(m_doc.m_bShowCellRadius);
  Layout();
  EXPECT_TRUE(m_panel->m_radSingleBs->isVisible());
  EXPECT_EQ(m_panel->m_editPowerThreshold.pos(), QPoint(158, 145));

  // Closed after a coverage run: the coverage layer stays off.
  m_doc.m_bCoverageValid = TRUE;
  // This click closes the section; with coverage valid, neither the coverage layer nor the circles
  // come back.
  Click(m_panel->m_btnReliability);
  EXPECT_FALSE(m_doc.m_bShowCoverage);
  EXPECT_FALSE(m_doc.m_bShowCellRadius);
  // Without coverage: the channel pictures come back.
  Layout();
  m_doc.m_bCoverageValid = FALSE;
  // The first click opens the section again and the second closes it; without valid coverage,
  // closing restores the coverage layer.
  Click(m_panel->m_btnReliability);
  Click(m_panel->m_btnReliability);
  EXPECT_TRUE(m_doc.m_bShowCoverage);
  Layout();
  EXPECT_FALSE(m_panel->m_radSingleBs->isVisible());
}

TEST_F(PanelTest, ScrollsOverTheOverflowInThousandths) {
  Build(300);
  m_doc.m_bProcessed = TRUE;
  m_panel->m_bViewOptionsOpen = m_panel->m_bChannelsOpen = m_panel->m_bReliabilityOpen = TRUE;
  Layout();
  const int client = m_panel->GetClientRect().Height();
  // The scroll position runs 0 to 1000 in thousandths of this overflow, and the offset is
  // -(overflow * pos / 1000).
  const int overflow = m_panel->m_nContentHeight - client;
  ASSERT_GT(overflow, 0);
  EXPECT_TRUE(m_panel->m_bVScrollShown);
  EXPECT_TRUE(m_panel->VerticalScrollBar()->isVisible());

  m_panel->OnVScroll(SB_THUMBPOSITION, 995);
  // A line down from 995 is clamped at 1000, so the offset reaches the full overflow.
  m_panel->OnVScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(m_panel->m_nVScrollPos, 1000);
  EXPECT_EQ(m_panel->m_nScrollOffsetY, -overflow);
  Layout();
  EXPECT_EQ(m_panel->m_btnViewOptions.pos(), QPoint(5, -overflow));

  m_panel->OnVScroll(SB_TOP, 0);
  EXPECT_EQ(m_panel->m_nScrollOffsetY, 0);
  // The bar's own arrow scrolls by a line: the height of "X".
  QScrollBar* bar = m_panel->VerticalScrollBar();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 3));
  // One line is the height of "X" in thousandths; e.g. with X 13 px and overflow 700, line = 13000
  // / 700 = 18 and the offset is -(700 * 18 / 1000) = -12.
  const int line = CClientDC(m_panel.get()).GetTextExtent("X").cy * 1000 / overflow;
  EXPECT_EQ(m_panel->m_nScrollOffsetY, -(overflow * line / 1000));
  // The layout takes the position back from the whole-pixel offset at once.
  const auto back = [&](int pos) { return overflow * pos / 1000 * 1000 / overflow; };
  EXPECT_EQ(m_panel->m_nVScrollPos, back(line));
  EXPECT_EQ(bar->value(), m_panel->m_nVScrollPos);
  m_panel->OnVScroll(SB_TOP, 0);
  m_panel->OnVScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(m_panel->m_nVScrollPos, back(line));
  m_panel->OnVScroll(SB_PAGEDOWN, 0);
  // A page is the client height in thousandths, clamped at 1000 and then brought back through the
  // pixel offset.
  EXPECT_EQ(m_panel->m_nVScrollPos, back(std::min(1000, back(line) + client * 1000 / overflow)));

  // Sections closed: the content shrinks, the offset is held so that the
  // bottom shows at 1000.
  m_panel->OnVScroll(SB_BOTTOM, 0);
  m_panel->m_bViewOptionsOpen = FALSE;
  Layout();
  const int smaller = m_panel->m_nContentHeight - client;
  // The content may fit once a section closes, so the held-bottom checks only apply while it still
  // overflows.
  if (smaller > 0) {
    EXPECT_EQ(m_panel->m_nVScrollPos, 1000);
    EXPECT_EQ(m_panel->m_nScrollOffsetY, -smaller);
  }
  // Everything fits: no bar, no offset.
  m_panel->resize(237, 2000);
  Layout();
  EXPECT_FALSE(m_panel->m_bVScrollShown);
  EXPECT_FALSE(m_panel->VerticalScrollBar()->isVisible());
  EXPECT_EQ(m_panel->m_nScrollOffsetY, 0);
  EXPECT_EQ(m_panel->m_btnViewOptions.pos(), QPoint(5, 0));
}

// The wheel scrolls the panel as far as the desktop's lines a notch of the
// bar's arrow steps (parts of a notch add up) and stops at either end.
TEST_F(PanelTest, WheelScrollsThePanelByTheDesktopsLines) {
  Build(300);
  m_doc.m_bProcessed = TRUE;
  m_panel->m_bViewOptionsOpen = m_panel->m_bChannelsOpen = m_panel->m_bReliabilityOpen = TRUE;
  Layout();
  ASSERT_TRUE(m_panel->m_bVScrollShown);
  const int overflow = m_panel->m_nContentHeight - m_panel->GetClientRect().Height();
  // Where two and four arrow steps from the top lead.
  std::vector<int> steps;
  m_panel->OnVScroll(SB_TOP, 0);
  for (int i = 1; i <= 4; ++i) {
    m_panel->OnVScroll(SB_LINEDOWN, 0);
    steps.push_back(m_panel->m_nVScrollPos);
  }
  ASSERT_GT(steps[1], 0);

  QApplication::setWheelScrollLines(2);
  const auto wheel = [this](int delta) {
    const QPointF at(3, 3);
    QWheelEvent e(at, m_panel->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_panel.get(), &e);
  };
  m_panel->OnVScroll(SB_TOP, 0);
  // With two lines per notch, one notch (120) moves two arrow steps; half a notch (60) moves
  // nothing until the second half completes the notch, reaching four steps.
  wheel(-120);
  EXPECT_EQ(m_panel->m_nVScrollPos, steps[1]);
  EXPECT_EQ(m_panel->VerticalScrollBar()->value(), steps[1]);
  wheel(-60);
  EXPECT_EQ(m_panel->m_nVScrollPos, steps[1]);
  wheel(-60);
  EXPECT_EQ(m_panel->m_nVScrollPos, steps[3]);
  // Extreme deltas clamp at 0 and 1000 instead of overflowing the position.
  wheel(32767);
  EXPECT_EQ(m_panel->m_nVScrollPos, 0);
  wheel(-32768);
  EXPECT_EQ(m_panel->m_nVScrollPos, 1000);
  Layout();
  EXPECT_EQ(m_panel->m_btnViewOptions.pos(), QPoint(5, -overflow));
  // Restores Qt's default of 3 wheel lines so other tests see the usual setting.
  QApplication::setWheelScrollLines(3);
}

TEST_F(PanelTest, SelectedChannelFiguresOrNotAvailable) {
  m_doc.m_bProcessed = TRUE;
  m_doc.m_bProjected = TRUE;
  m_doc.m_dUnitFactor = 1.0;
  CAPInfo fitted = Channel(2412, "A", 80, true);
  fitted.m_dSlope = -35;
  fitted.m_dShadowStd = 6.25;
  fitted.m_geoBs = CDataGeo(1234.5, 678.25);
  AddChannel(fitted);
  AddChannel(Channel(2437, "B", 79, true));
  Refresh();
  m_panel->m_bChannelsOpen = TRUE;
  struct Case {
    int ap;
    const char* y;
    const char* x;
    const char* loss;
    const char* shadow;
  } cases[] = {{0, "1234.50", "678.25", "3.5", "6.2"}, {1, "N/A", "N/A", "N/A", "N/A"}};
  for (const Case& c : cases) {
    m_panel->m_nSelectedAp = c.ap;
    Layout();
    EXPECT_TRUE(m_panel->m_editBsLocY.isVisible());
    EXPECT_EQ(m_panel->m_editBsLocY.GetWindowText(), c.y);
    EXPECT_EQ(m_panel->m_editBsLocX.GetWindowText(), c.x);
    EXPECT_EQ(m_panel->m_editPathLoss.GetWindowText(), c.loss);
    EXPECT_EQ(m_panel->m_editShadowing.GetWindowText(), c.shadow);
  }
  // Metres: the matrix controls say so.
  EXPECT_EQ(m_panel->m_resMatrixX.Label(), "200.0 Meter(X)");
}

TEST_F(PanelTest, RadiusIsShownInTheUnitOnDisplay) {
  ASSERT_NE(m_doc.m_pPanes, nullptr);
  m_panel->m_fRadius = 304.8f;
  // The stored radius is divided by the unit's length: 304.8 / 0.3048 = 1000.0, and with a factor
  // of 1.0 it stays 304.8.
  m_doc.m_pPanes->ShowRadiusInUnit(0.3048);
  EXPECT_EQ(m_panel->m_editRadius.text(), "1000.0");
  m_doc.m_pPanes->ShowRadiusInUnit(1.0);
  EXPECT_EQ(m_panel->m_editRadius.text(), "304.8");
}
