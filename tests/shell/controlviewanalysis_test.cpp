/*
 * Exercises the panel's analysis controls through the shared panel fixture: path colouring modes,
 * the reliability calculators in single and group mode, display switches, and the contour and
 * transparency range controls. AnalysisTest puts the document in the processed state and opens
 * three panel sections, so those controls are laid out. Its helpers build fitted channels, fill a
 * calculator edit and press the matching button, or drag a range thumb with real mouse events.
 * CellByIntegration computes cell reliability numerically, apart from the code under test, and the
 * calculators are checked against it. Message boxes and dialog answers are captured with
 * platform::ModalScript.
 */
#include <cmath>

#include "platform/modal.h"
#include "tests/shell/controlviewfixture.h"

namespace {

class AnalysisTest : public PanelTest {
 protected:
  // Opening the Channels, View Options and Reliability sections puts their controls into the
  // layout. With a unit factor of 1, the radii read from the edits are compared with the closed
  // forms here as they stand.
  void SetUp() override {
    PanelTest::SetUp();
    m_doc.m_bProcessed = TRUE;
    m_doc.m_dUnitFactor = 1.0;
    m_panel->m_bChannelsOpen = TRUE;
    m_panel->m_bViewOptionsOpen = TRUE;
    m_panel->m_bReliabilityOpen = TRUE;
  }
  // A fitted channel: A + S log10(d) with shadowing sigma.
  static CAPInfo Fitted(double freq, int means, double slope, double intercept, double sigma) {
    // The third argument sets the channel's number of local means, which the calculators check
    // against the minimum of 80 seen below. The fourth argument ticks the channel.
    CAPInfo ap = Channel(freq, "F", means, true);
    ap.m_dSlope = slope;
    ap.m_dIntercept = intercept;
    ap.m_dShadowStd = sigma;
    return ap;
  }
  // With toRadius, the value goes into the edge-probability edit and the reliability-to-radius
  // button is pressed. Otherwise the value is a radius and the radius-to-reliability button is
  // pressed. Layout runs first so the button has its place when clicked.
  void Calculate(bool toRadius, const char* threshold, const char* value) {
    m_panel->m_editPowerThreshold.setText(threshold);
    (toRadius ? m_panel->m_editEdgeProbability : m_panel->m_editRadius).setText(value);
    Layout();
    Click(toRadius ? *m_panel->m_btnReliabilityToRadius : *m_panel->m_btnRadiusToReliability);
  }
  // std::stod throws on "N/A", so this is only used where a number is expected; N/A results are
  // read as text instead.
  double Edit(const CEdit& e) { return std::stod(e.GetWindowText()); }
  // A real drag of the low thumb by the pixels of the given value change.
  static void DragLowThumb(CRangeControl& range, int toValue) {
    // Rows are scanned from the top, within five pixels either side of the low thumb, for the
    // first pixel whose HitTest gives 1. The outer loop stops once grab.x() is set. The drag then
    // moves along that row by the pixel distance between the target value and the current low
    // value, and the control turns pixels back into a value itself.
    QPoint grab(-1, -1);
    const int at = range.Position(range.m_nLow);
    for (int y = 0; y < range.height() && grab.x() < 0; ++y)
      for (int x = at - 5; x <= at + 5; ++x)
        if (range.HitTest(CPoint(x, y)) == 1) {
          grab = QPoint(x, y);
          break;
        }
    ASSERT_GE(grab.x(), 0);
    const QPoint to(grab.x() + range.Position(toValue) - at, grab.y());
    QTest::mousePress(&range, Qt::LeftButton, Qt::NoModifier, grab);
    QTest::mouseMove(&range, to);
    QTest::mouseRelease(&range, Qt::LeftButton, Qt::NoModifier, to);
  }
};

// Reliability over a cell, from the exact normal tail: an independent
// evaluation of the area average of Q((Pth - A - S log10 r) / sigma).
double CellByIntegration(double pth, double a, double s, double sigma, double radius) {
  // A midpoint sum over 20000 rings of width radius/n. Each ring at r is weighted by 2 r dr, and
  // dividing by radius squared makes the weights sum to one, so pi cancels. 0.5 erfc(u/sqrt 2) is
  // the normal upper tail Q(u). Where the threshold lies above the mean power at r, u is positive
  // and the probability is below one half.
  const int n = 20000;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double r = (i + 0.5) * radius / n;
    const double u = (pth - a - s * std::log10(r)) / sigma;
    sum += 0.5 * std::erfc(u / std::sqrt(2.0)) * 2 * r * (radius / n);
  }
  return sum / (radius * radius);
}

}  // namespace

// The channel is not ticked. Switching the colouring on still sets the flags and takes the power
// range from the range control, and it also shows the message asking for a channel selection.
TEST_F(AnalysisTest, PathColouringsAreExclusive) {
  AddChannel(Channel(2412, "A"));
  Refresh();
  Layout();
  m_panel->m_rngPower.SetValues(-100, -20);
  platform::ModalScript script;
  Click(m_panel->m_chkColorPath);
  EXPECT_TRUE(m_doc.m_bColorPath);
  EXPECT_FALSE(m_doc.m_bShowCoverage);
  EXPECT_TRUE(m_doc.m_bShowLegend);
  EXPECT_EQ(m_doc.m_dPowerMin, -100);
  EXPECT_EQ(m_doc.m_dPowerMax, -20);
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"Please select the channels"});

  // Points per local mean: the range dialog; Cancel keeps the range but
  // the mode goes on.
  m_doc.m_dNptMax = 55.4;
  // Each OnDialog call replaces the answer the script gives to the next dialog.
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  Click(m_panel->m_chkColorPathNpt);
  EXPECT_TRUE(m_doc.m_bColorPathNpt);
  EXPECT_FALSE(m_doc.m_bColorPath);
  EXPECT_EQ(m_doc.m_dNptMax, 55.4);
  script.OnDialog([](QDialog&) { return IDOK; });
  Layout();
  Click(m_panel->m_chkColorPathNpt);  // off
  EXPECT_FALSE(m_doc.m_bColorPathNpt);
  EXPECT_TRUE(m_doc.m_bShowCoverage);
  Click(m_panel->m_chkColorPathNpt);  // on, OK: the range as the dialog shows it
  EXPECT_EQ(m_doc.m_dNptMax, 55.0);
  // The checks follow the flags at the next paint.
  Layout();
  EXPECT_EQ(m_panel->m_chkColorPathNpt.GetCheck(), 1);
  EXPECT_EQ(m_panel->m_chkColorPath.GetCheck(), 0);
}

TEST_F(AnalysisTest, CalculatorsAgreeWithTheClosedFormsAndWithEachOther) {
  m_doc.m_nBsAnalysis = 1;
  AddChannel(Fitted(2412, 80, -30, -40, 8));
  m_panel->m_nSelectedAp = 0;
  platform::ModalScript script;

  // Half the edge: the radius where the mean power is the threshold.
  Calculate(true, "-90", "0.5");
  // Worked: -90 = -40 - 30 log10 r gives log10 r = 50/30, so r = 10^(5/3), about 46.4. The edit
  // and the channel's stored radius must both match within 0.1 percent.
  const double r = std::pow(10.0, (-90.0 + 40.0) / -30.0);
  EXPECT_NEAR(Edit(m_panel->m_editRadius), r, r * 1e-3);
  EXPECT_NEAR(m_doc.m_ApList[0].m_fRadius, r, r * 1e-3);
  EXPECT_NEAR(Edit(m_panel->m_editCellReliability), CellByIntegration(-90, -40, -30, 8, r), 2e-3);
  EXPECT_TRUE(m_doc.m_bShowCellRadius);
  EXPECT_EQ(m_doc.m_nGraphType, 1);

  // And back: from a radius to the edge and the cell.
  Calculate(false, "-90", "25");
  // Worked: at 25 the mean power is -40 - 30 log10 25, about -81.9. So u = (-90 + 81.9) / 8, about
  // -1.01, and the edge probability Q(u) is about 0.84.
  const double edge = 0.5 * std::erfc((-90 + 40 + 30 * std::log10(25.0)) / 8 / std::sqrt(2.0));
  EXPECT_NEAR(Edit(m_panel->m_editEdgeProbability), edge, 2e-3);
  EXPECT_NEAR(Edit(m_panel->m_editCellReliability), CellByIntegration(-90, -40, -30, 8, 25), 2e-3);
  EXPECT_TRUE(script.Messages().empty());

  // Nothing to compute: N/A, with the reason where there is one.
  struct Case {
    int means;
    double slope;
    const char* radius;
    const char* message;
  } cases[] = {{79, -30, "25", "No Enough Measurement Points (< 80) for this channel: 2412.000"},
               {80, -10, "25", nullptr},
               {80, -30, "0", nullptr},
               {80, -30, "-5", "Radius has to be larger than 0!"}};
  // Each case gets its own script, so only its messages are seen. 79 means falls under the 80
  // minimum and the message names the frequency. Slope -10 and radius 0 give N/A silently, and a
  // negative radius gives N/A with the refusal.
  for (const Case& c : cases) {
    m_doc.m_ApList[0].m_LocalMeans.resize(c.means);
    m_doc.m_ApList[0].m_dSlope = c.slope;
    platform::ModalScript quiet;
    Calculate(false, "-90", c.radius);
    EXPECT_EQ(m_panel->m_editEdgeProbability.GetWindowText(), "N/A") << c.means << " " << c.radius;
    EXPECT_EQ(m_panel->m_editCellReliability.GetWindowText(), "N/A");
    EXPECT_EQ(quiet.Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

TEST_F(AnalysisTest, GroupModeAveragesTheTickedChannels) {
  AddChannel(Fitted(2412, 80, -30, -40, 8));
  AddChannel(Fitted(2437, 90, -35, -35, 6));
  AddChannel(Fitted(2462, 100, -25, -45, 7));
  AddChannel(Fitted(2484, 10, -25, -45, 7));  // short: listed, left out
  // edges holds one value per channel, and radii holds the radius found for edge 0.8. cells holds
  // two values per channel: at 2k the cell reliability for radius 30, at 2k+1 the one for edge
  // 0.8.
  std::vector<double> edges, cells, radii;
  m_doc.m_nBsAnalysis = 1;
  for (int k = 0; k < 3; ++k) {
    m_panel->m_nSelectedAp = k;
    Calculate(false, "-85", "30");
    edges.push_back(Edit(m_panel->m_editEdgeProbability));
    cells.push_back(Edit(m_panel->m_editCellReliability));
    Calculate(true, "-85", "0.8");
    radii.push_back(Edit(m_panel->m_editRadius));
    cells.push_back(Edit(m_panel->m_editCellReliability));
  }
  m_doc.m_nBsAnalysis = 2;
  platform::ModalScript script;
  Calculate(false, "-85", "30");
  EXPECT_NEAR(Edit(m_panel->m_editEdgeProbability), (edges[0] + edges[1] + edges[2]) / 3, 2e-4);
  EXPECT_NEAR(Edit(m_panel->m_editCellReliability), (cells[0] + cells[2] + cells[4]) / 3, 2e-4);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0], "No enough points for the following channel: \n 2484.000 MHz\n \n");

  // From an edge probability there is no common radius, so the radius shows N/A. The cell
  // reliability is then each channel's cell value weighted by its radius squared, that is by cell
  // area.
  Calculate(true, "-85", "0.8");
  EXPECT_EQ(m_panel->m_editRadius.GetWindowText(), "N/A");
  double weighted = 0, area = 0;
  for (int k = 0; k < 3; ++k) {
    weighted += radii[k] * radii[k] * cells[2 * k + 1];
    area += radii[k] * radii[k];
  }
  EXPECT_NEAR(Edit(m_panel->m_editCellReliability), weighted / area, 2e-4);

  // A negative radius is refused once per channel taking part.
  platform::ModalScript refusals;
  Calculate(false, "-85", "-5");
  int radiusMessages = 0;
  // Only the refusals among the captured messages are counted; four channels were added and four
  // refusals are expected.
  for (const std::string& m : refusals.Messages()) radiusMessages += m == "Radius has to be larger than 0!";
  EXPECT_EQ(radiusMessages, 4);
}

TEST_F(AnalysisTest, DisplaySwitchesSetTheDocument) {
  AddChannel(Channel(2412, "A", 0, true));
  Refresh();
  m_doc.m_bShowPath = TRUE;
  Layout();
  // The dot size cycles 1, 2, 3, 1.
  for (int expected : {2, 3, 1}) {
    Click(m_panel->m_btnDotSize);
    EXPECT_EQ(m_doc.m_nDotSize, expected);
  }
  // Walk path off: the path switches go with it.
  m_doc.m_bPathWithoutGps = TRUE;
  // Switching the walk path off also clears the path-without-GPS flag and disables both dependent
  // controls. Switching it on again re-enables the no-GPS check.
  Click(m_panel->m_chkWalkPath);
  EXPECT_FALSE(m_doc.m_bShowPath);
  EXPECT_FALSE(m_doc.m_bPathWithoutGps);
  EXPECT_FALSE(m_panel->m_btnDotSize.isEnabled());
  EXPECT_FALSE(m_panel->m_chkNoGps.isEnabled());
  Layout();
  Click(m_panel->m_chkWalkPath);
  EXPECT_TRUE(m_doc.m_bShowPath);
  EXPECT_TRUE(m_panel->m_chkNoGps.isEnabled());

  // Every point has a 3D fix: asking for the others says so.
  m_doc.m_TrackGpsFix = {3, 3};
  m_doc.m_bPathWithoutGps = FALSE;
  Layout();
  platform::ModalScript script;
  Click(m_panel->m_chkNoGps);
  EXPECT_TRUE(m_doc.m_bPathWithoutGps);
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"All the points have 3D fix."});

  // The analysis mode follows the radios once processed.
  Layout();
  Click(*m_panel->m_radGroupBs);
  EXPECT_EQ(m_doc.m_nBsAnalysis, 2);
  Click(*m_panel->m_radSingleBs);
  EXPECT_EQ(m_doc.m_nBsAnalysis, 1);

  for (auto [check, flag] : {std::pair{&m_panel->m_chkGridX, &m_doc.m_bGridX},
                             std::pair{&m_panel->m_chkGridY, &m_doc.m_bGridY}}) {
    Layout();
    const BOOL before = *flag;
    Click(*check);
    EXPECT_NE(*flag, before);
  }
}

TEST_F(AnalysisTest, BandChecksSetMetricAndContourLimits) {
  m_doc.m_bCoverageValid = TRUE;
  m_doc.m_dPowerMin = -97.6;
  m_doc.m_dPowerMax = -31.2;
  AddChannel(Channel(2412, "A", 0, true));
  Layout();
  ASSERT_TRUE(m_panel->m_chkMultipleContours.isVisible());
  // Bands mode sets graph type 1 without overlay. The contour range takes the power limits cut
  // toward zero, -97.6 to -97 and -31.2 to -31, and the low contour starts at the minimum.
  Click(m_panel->m_chkMultipleContours);
  EXPECT_EQ(m_doc.m_nGraphType, 1);
  EXPECT_EQ(m_doc.m_bCoverageOverlay, 0);
  EXPECT_TRUE(m_doc.m_bShowBands);
  EXPECT_EQ(m_panel->m_rngContour.m_nMin, -97);
  EXPECT_EQ(m_panel->m_rngContour.m_nMax, -31);
  EXPECT_EQ(m_panel->m_nContourLow, -97);

  Click(m_panel->m_chkOverlap);
  EXPECT_EQ(m_doc.m_nGraphType, 3);
  EXPECT_EQ(m_doc.m_bCoverageOverlay, 1);
  EXPECT_EQ(m_panel->m_rngContour.m_nMax, 10);
  EXPECT_EQ(m_panel->m_rngContour.m_nHigh, 10);
}

// The thumb follows a transparency the document was given (a work space
// opened, a run finished) at the nearest percent: 191 shows 75, not 74.
TEST_F(AnalysisTest, TransparencyThumbShowsTheNearestPercent) {
  Layout();
  CRangeControl& transparency = m_panel->m_rngTransparency;
  ASSERT_TRUE(transparency.isVisible());
  // Worked, with percent as alpha * 100 / 255 rounded to nearest: 190 gives 74.5, rounded up to
  // 75; 56 gives 21.96, so 22; 2 gives 0.78, so 1; 1 gives 0.39, so 0.
  const struct {
    int32_t alpha;
    int percent;
  } cases[] = {{191, 75}, {190, 75}, {127, 50}, {56, 22}, {2, 1}, {1, 0}, {255, 100}, {0, 0}};
  for (const auto& c : cases) {
    m_doc.m_nTransparency = c.alpha;
    Layout();
    EXPECT_EQ(transparency.m_nLow, c.percent) << c.alpha;
  }
}

TEST_F(AnalysisTest, DraggingTheThumbsSetsTransparencyAndTheSingleContour) {
  m_doc.m_bCoverageValid = TRUE;
  m_doc.m_nGraphType = 1;
  m_doc.m_nGridCols = 3;
  m_doc.m_nGridRows = 3;
  m_doc.m_PowerGrid = {-100, -90, -80, -70, -40, -60, -90, -80, -100};
  m_doc.m_DataOrigin = CDataGeo(0, 0);
  m_doc.m_DataExtent = CDataGeo(200, 200);
  AddChannel(Channel(2412, "A", 0, true));
  Layout();
  CRangeControl& transparency = m_panel->m_rngTransparency;
  ASSERT_TRUE(transparency.isVisible());
  transparency.SetValues(0, 100);
  DragLowThumb(transparency, 50);
  ASSERT_GT(transparency.m_nLow, 0);
  // The document value is the low percent times 255 over 100 in integer division, so a low of 50
  // gives 127.
  EXPECT_EQ(m_doc.m_nTransparency, transparency.m_nLow * 255 / 100);

  CRangeControl& contour = m_panel->m_rngContour;
  ASSERT_TRUE(contour.isVisible());
  m_doc.m_bShowBands = TRUE;
  // In bands mode, dragging the low contour thumb switches to a single contour at its value. Only
  // the low contour lines are built, and the work bands are emptied.
  DragLowThumb(contour, -65);
  ASSERT_GT(contour.m_nLow, -120);
  EXPECT_EQ(m_panel->m_nContourLow, contour.m_nLow);
  EXPECT_TRUE(m_doc.m_bShowContour);
  EXPECT_FALSE(m_doc.m_bShowBands);
  EXPECT_FALSE(m_doc.m_PowerContourLow.empty());
  EXPECT_TRUE(m_doc.m_PowerContourHigh.empty());
  EXPECT_TRUE(m_doc.m_WorkBands.empty());
}

