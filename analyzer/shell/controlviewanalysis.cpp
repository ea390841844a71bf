// The panel's analysis commands: path colourings, display switches, the
// grid and range controls, "Plot" and the reliability calculators.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "analyzer/controls/dialograngepathdb.h"
#include "analyzer/controls/dialograngepathnpt.h"
#include "analyzer/controls/dialograngepathprob.h"
#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/metric.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/shell/controlview.h"
#include "platform/modal.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "platform/textformat.h"

using platform::FormatText;

namespace {

// "%f" of the text; 0 when it holds no number.
float ReadFloat(const std::string& text) {
  // sscanf reads the leading number and ignores the rest, so "12.5dB" gives 12.5. Text that does
  // not start with a number leaves a count other than 1, and the value is forced to 0.
  float value = 0;
  if (std::sscanf(text.c_str(), "%f", &value) != 1) value = 0;
  return value;
}

// Taking Erfc as the complementary error function, this is the upper tail of the standard normal
// at u. For example, Q(0) is 0.5, and Q falls towards 0 as u grows.
double Q(double u) { return 0.5 * CPlenvarDoc::Erfc(u / std::sqrt(2.0)); }

// Reliability over the cell of radius r (metres) for threshold pth.
double CellReliability(const CAPInfo& ap, double pth, double r) {
  // Sigma and the slope are divisors here and in b, so both must be nonzero for a finite result.
  const double sigma = ap.m_dShadowStd;
  const double a = (pth - ap.m_dIntercept) / sigma;
  const double b = -ap.m_dSlope / (sigma * std::log(10.0));
  // a + b·ln r equals (pth − intercept − slope·log10 r)/sigma, the threshold's margin over the
  // fitted power at r in units of sigma. With pth −90, intercept −30, slope −35, sigma 8 and r
  // 100: a = −7.5, b ≈ 1.90, and x ≈ 1.25. Note that r is rounded to float before the log.
  const double x = b * std::log(static_cast<float>(r)) + a;
  // The first term is the edge probability at x, about 0.106 in the example. The second term adds
  // the part integrated over the cell and is divided by r².
  return Q(x) + std::exp(2 / (b * b) - 2 * a / b) * (1 - Q(x - 2 / b)) / (r * r);
}

}  // namespace

// ---- path colouring ----

void CControlView::ColorPathMode(UINT id) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Each colouring id is paired with its document flag and its check box, so one loop can switch
  // them all.
  struct Mode {
    UINT id;
    BOOL* flag;
    CBitCheckButton* check;
  } modes[] = {{IDC_COLOR_PATH, &doc->m_bColorPath, &m_chkColorPath},
               {IDC_COLOR_PATH_AVERAGED, &doc->m_bColorPathAveraged, &m_chkColorPathAveraged},
               {IDC_COLOR_PATH_NPT, &doc->m_bColorPathNpt, &m_chkColorPathNpt},
               {IDC_COLOR_PATH_RELIABILITY, &doc->m_bColorPathReliability, &m_chkColorPathReliability},
               {IDC_COLOR_PATH_DB_RANGE, &doc->m_bColorPathDbRange, &m_chkColorPathDbRange}};
  BOOL on = FALSE;
  for (const Mode& m : modes) {
    // Only the mode asked for takes its box's state; the other four flags are cleared. At most one
    // colouring flag is therefore on after this loop.
    if (m.id == id) on = *m.flag = m.check->GetCheck() == 1 ? TRUE : FALSE;
    else *m.flag = FALSE;
  }
  // The panel is re-applied and repainted right after the flags change, before any range dialog
  // below opens.
  Invalidate(TRUE);
  const int count = static_cast<int>(doc->m_ApList.size());
  // Turning a colouring on with channels loaded shows the legend, hides coverage and enables the
  // dot-size button. Otherwise coverage is shown again in the else branch.
  if (on && count > 0) {
    doc->m_bShowLegend = TRUE;
    doc->m_bShowCoverage = FALSE;
    m_btnDotSize.EnableWindow(TRUE);
    switch (id) {
      case IDC_COLOR_PATH:
      case IDC_COLOR_PATH_AVERAGED:
        // The plain and averaged colourings need no dialog; they take the power slider's current
        // low and high thumbs as the colour range.
        doc->m_dPowerMin = m_rngPower.m_nLow;
        doc->m_dPowerMax = m_rngPower.m_nHigh;
        break;
      case IDC_COLOR_PATH_NPT: {
        // The dialog is prefilled with the current limits. Only OK writes back, so Cancel keeps
        // the old limits.
        CDialogRangePathNpt dialog(this);
        dialog.m_Max = FormatText("%3.0f", doc->m_dNptMax);
        dialog.m_Min = FormatText("%3.0f", doc->m_dNptMin);
        if (dialog.DoModal() == IDOK) {
          doc->m_dNptMax = ReadFloat(dialog.m_Max);
          doc->m_dNptMin = ReadFloat(dialog.m_Min);
        }
        break;
      }
      case IDC_COLOR_PATH_RELIABILITY: {
        CDialogRangePathProb dialog(this);
        // Reliabilities are edited in percent: 0.9 shows as " 90", and an OK with "90" stores 0.9
        // again.
        dialog.m_Max = FormatText("%3.0f", doc->m_dReliabilityMax * 100);
        dialog.m_Min = FormatText("%3.0f", doc->m_dReliabilityMin * 100);
        dialog.m_VarRange = FormatText("%3.0f", doc->m_dReliabilityWindow);
        if (dialog.DoModal() == IDOK) {
          doc->m_dReliabilityMax = ReadFloat(dialog.m_Max) / 100.0;
          doc->m_dReliabilityMin = ReadFloat(dialog.m_Min) / 100.0;
          doc->m_dReliabilityWindow = ReadFloat(dialog.m_VarRange);
        }
        // Every ticked channel is recomputed even after Cancel, so the path always reflects the
        // current limits.
        for (int k = 0; k < count; ++k)
          if (doc->m_ApList[k].m_bSelected) doc->ComputeReliability(k);
        break;
      }
      case IDC_COLOR_PATH_DB_RANGE: {
        CDialogRangePathdB dialog(this);
        dialog.m_Max = FormatText("%3.0f", doc->m_dVariationMax);
        dialog.m_Min = FormatText("%3.0f", doc->m_dVariationMin);
        dialog.m_VarProb = FormatText("%3.0f", doc->m_dVariationReliability * 100);
        if (dialog.DoModal() == IDOK) {
          doc->m_dVariationMax = ReadFloat(dialog.m_Max);
          doc->m_dVariationMin = ReadFloat(dialog.m_Min);
          doc->m_dVariationReliability = ReadFloat(dialog.m_VarProb) / 100.0;
        }
        // Taking InverseErf as the inverse of erf, a reliability of 0.9 gives about 1.163 × 1.414
        // ≈ 1.645. Each ticked channel's confidence is computed with that z.
        const double z = CPlenvarDoc::InverseErf(doc->m_dVariationReliability) * 1.414;
        for (int k = 0; k < count; ++k)
          if (doc->m_ApList[k].m_bSelected) doc->ComputeConfidence(k, z);
        break;
      }
      default: break;
    }
    // The ticked check comes after the work above and only informs; the colouring stays on when
    // nothing is ticked.
    const bool anyTicked = std::any_of(doc->m_ApList.begin(), doc->m_ApList.end(),
                                       [](const CAPInfo& ap) { return ap.m_bSelected != 0; });
    if (!anyTicked)
      MessageBox(this, "Please select the channels", "No Channel Selected", MB_ICONINFORMATION);
  } else {
    doc->m_bShowCoverage = TRUE;
  }
  // On every path, turning a colouring on or off, the coverage is marked stale before the views
  // update.
  doc->m_bCoverageValid = FALSE;
  UpdateViews();
}

// Each check box handler passes its own id, so ColorPathMode reads that box and clears the other
// four flags.
void CControlView::OnColorPath() { ColorPathMode(IDC_COLOR_PATH); }
void CControlView::OnColorPathAveraged() { ColorPathMode(IDC_COLOR_PATH_AVERAGED); }
void CControlView::OnColorPathPoints() { ColorPathMode(IDC_COLOR_PATH_NPT); }
void CControlView::OnColorPathReliability() { ColorPathMode(IDC_COLOR_PATH_RELIABILITY); }
void CControlView::OnColorPathDbRange() { ColorPathMode(IDC_COLOR_PATH_DB_RANGE); }

// ---- reliability calculators ----

void CControlView::OnSingleBsAnalysis() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || !doc->m_bProcessed) return;
  // Mode 1 is the single-station analysis and mode 2 the group analysis. AnalysisChannels and
  // SurveyTickedChannels branch on this value, and neither mode can be set before processing.
  doc->m_nBsAnalysis = 1;
  Invalidate(TRUE);
}

void CControlView::OnGroupBsAnalysis() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || !doc->m_bProcessed) return;
  doc->m_nBsAnalysis = 2;
  Invalidate(TRUE);
}

std::vector<int> CControlView::AnalysisChannels() const {
  std::vector<int> out;
  const CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return out;
  const int count = static_cast<int>(doc->m_ApList.size());
  // Mode 1 yields at most the panel's selected channel, and only when it is in range and ticked.
  // Mode 2 yields every ticked channel in list order. Any other mode yields nothing, so the
  // calculators show "N/A".
  if (doc->m_nBsAnalysis == 1) {
    if (m_nSelectedAp >= 0 && m_nSelectedAp < count && doc->m_ApList[m_nSelectedAp].m_bSelected)
      out.push_back(m_nSelectedAp);
  } else if (doc->m_nBsAnalysis == 2) {
    for (int k = 0; k < count; ++k)
      if (doc->m_ApList[k].m_bSelected) out.push_back(k);
  }
  return out;
}

void CControlView::SurveyTickedChannels(bool toRadius) {
  CPlenvarDoc* doc = GetDocument();
  // Only group mode is surveyed here; in single mode the calculators report the one channel's
  // shortage themselves.
  if (doc == nullptr || doc->m_nBsAnalysis != 2) return;
  std::string lines;
  int shortCount = 0;
  bool anyEnough = false;
  for (const CAPInfo& ap : doc->m_ApList) {
    if (!ap.m_bSelected) continue;
    // A channel with at least kMinFitMeans local means counts as having enough and is left out of
    // the list.
    if (ap.m_LocalMeans.size() >= kMinFitMeans) {
      anyEnough = true;
      continue;
    }
    ++shortCount;
    // With merged data only the frequency is listed. Otherwise the name follows it, separated by a
    // space or a tab depending on the calculator.
    if (doc->m_bMergeData) lines += FormatText("%5.3f MHz\n", ap.m_dFreq);
    else if (toRadius) lines += FormatText("%5.3f MHz %s \n", ap.m_dFreq, ap.m_strName.c_str());
    else lines += FormatText("%5.3f MHz\t %s\n", ap.m_dFreq, ap.m_strName.c_str());
  }
  // This also fires when no channel is ticked at all, since anyEnough then stays false.
  if (!anyEnough)
    MessageBox(this, "No channel has enough point!", toRadius ? "No Valid Channel" : "Invalid Channel",
               MB_ICONINFORMATION);
  if (shortCount > 0) {
    // The heading follows the count: one short channel gives "Channel", two give "Channels". The
    // capitalisation depends on the direction.
    const char* format =
        toRadius ? (shortCount == 1 ? "No enough points for the following Channel: \n %s \n"
                                    : "No enough points for the following Channels: \n %s \n")
                 : (shortCount == 1 ? "No enough points for the following channel: \n %s \n"
                                    : "No enough points for the following channels: \n %s \n");
    MessageBox(this, FormatText(format, lines.c_str()), "Invalid Channel", MB_ICONINFORMATION);
  }
}

void CControlView::ShowCellRadius() {
  // There is no null check here; both callers return early on a null document.
  CPlenvarDoc* doc = GetDocument();
  doc->m_bShowCellRadius = TRUE;
  // The cell-radius display is drawn over signal power. Coverage, contours and bands are hidden,
  // and the multiple-contours box is unticked to match.
  doc->m_nGraphType = kMetricSignalPower;
  doc->m_bShowCoverage = doc->m_bShowContour = doc->m_bShowBands = FALSE;
  m_chkMultipleContours.SetCheck(0);
  UpdateViews();
}

void CControlView::OnRadiusToReliability() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const double pth = ReadFloat(m_editPowerThreshold.GetWindowText());
  // The typed radius is scaled by the document's unit factor into the unit CellReliability takes.
  // For example, a factor of 0.3048 turns 1000 typed into 304.8.
  const double r = static_cast<double>(ReadFloat(m_editRadius.GetWindowText())) * doc->m_dUnitFactor;
  SurveyTickedChannels(false);
  int computed = 0;
  double edgeSum = 0;
  double cellSum = 0;
  double edge = 0;
  double cell = 0;
  // The two messages below are shown once per channel in the loop, not once per click.
  for (int k : AnalysisChannels()) {
    CAPInfo& ap = doc->m_ApList[k];
    if (r < 0) MessageBox(this, "Radius has to be larger than 0!", "Invalid Radius", MB_ICONSTOP);
    if (ap.m_LocalMeans.size() < kMinFitMeans && doc->m_nBsAnalysis == 1)
      MessageBox(this, FormatText("No Enough Measurement Points (< 80) for this channel: %5.3f", ap.m_dFreq),
                 "Insufficient Points", MB_ICONINFORMATION);
    // Only a positive radius on a fitted channel is computed. Other channels add nothing to the
    // sums or the count.
    if (r > 0 && IsFittedChannel(ap)) {
      cell = CellReliability(ap, pth, r);
      // This is Q of the same normalised margin as in CellReliability: about 0.106 for the worked
      // numbers there.
      edge = Q((pth - ap.m_dSlope * std::log10(r) - ap.m_dIntercept) / ap.m_dShadowStd);
      ap.m_fRadius = static_cast<float>(r);
      // The members keep the last computed channel's values.
      m_fCellReliability = static_cast<float>(cell);
      m_fEdgeProbability = static_cast<float>(edge);
      edgeSum += edge;
      cellSum += cell;
      ++computed;
    }
  }
  // One channel shows its own values, several show the plain means, and none shows "N/A".
  if (computed == 1) {
    m_editEdgeProbability.SetWindowText(FormatText("%1.4f", edge));
    m_editCellReliability.SetWindowText(FormatText("%1.4f", cell));
  } else if (computed > 1) {
    m_editEdgeProbability.SetWindowText(FormatText("%1.4f", edgeSum / computed));
    m_editCellReliability.SetWindowText(FormatText("%1.4f", cellSum / computed));
  } else {
    m_editEdgeProbability.SetWindowText("N/A");
    m_editCellReliability.SetWindowText("N/A");
  }
  ShowCellRadius();
}

void CControlView::OnReliabilityToRadius() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const double pth = ReadFloat(m_editPowerThreshold.GetWindowText());
  // The edge probability box is the input in this direction; text that is not a number reads as 0.
  const double p = ReadFloat(m_editEdgeProbability.GetWindowText());
  SurveyTickedChannels(true);
  int computed = 0;
  double radius = 0;
  double cell = 0;
  double r2Sum = 0;
  double weightedSum = 0;
  for (int k : AnalysisChannels()) {
    CAPInfo& ap = doc->m_ApList[k];
    const bool inRange = p >= 0 && p <= 1;
    if (!inRange)
      MessageBox(this, "Probability has to be in [0, 1]!", "Invalid Probability", MB_ICONSTOP);
    if (ap.m_LocalMeans.size() < kMinFitMeans && doc->m_nBsAnalysis == 1)
      MessageBox(this,
                 FormatText("No Enough Measurement Points (< 80) for this Channel: %5.3f MHz", ap.m_dFreq),
                 "Insufficient Points", MB_ICONINFORMATION);
    if (inRange && IsFittedChannel(ap)) {
      // If InverseErf inverts erf, then Q(z) equals p. For example, p = 0.5 gives z = 0, and a
      // smaller p gives a larger z.
      const double z = CPlenvarDoc::InverseErf(1 - 2 * p) * std::sqrt(2.0);
      // This solves pth = intercept + slope·log10 R + sigma·z for R. With pth −90, intercept −30,
      // slope −35 and z = 0, R = 10^(60/35) ≈ 51.8.
      radius = std::pow(10.0, (pth - ap.m_dShadowStd * z - ap.m_dIntercept) / ap.m_dSlope);
      m_fRadius = static_cast<float>(radius);
      ap.m_fRadius = static_cast<float>(radius);
      cell = CellReliability(ap, pth, radius);
      m_fCellReliability = static_cast<float>(cell);
      // The cell reliabilities are weighted by R², in proportion to each cell's area.
      r2Sum += radius * radius;
      weightedSum += radius * radius * cell;
      ++computed;
    }
  }
  // A zero unit factor is treated as 1, so the display division below cannot divide by zero.
  const double unit = doc->m_dUnitFactor != 0 ? doc->m_dUnitFactor : 1.0;
  // One channel shows its radius in display units. Several show "N/A" for the radius and the
  // area-weighted cell reliability: radii 100 and 200 with 0.9 and 0.8 give (9000 + 32000) / 50000
  // = 0.82.
  if (computed == 1) {
    m_editRadius.SetWindowText(FormatText("%1.4f", radius / unit));
    m_editCellReliability.SetWindowText(FormatText("%1.4f", cell));
  } else if (computed > 1) {
    m_editRadius.SetWindowText("N/A");
    m_editCellReliability.SetWindowText(FormatText("%1.4f", r2Sum > 0 ? weightedSum / r2Sum : 0.0));
  } else {
    m_editRadius.SetWindowText("N/A");
    m_editCellReliability.SetWindowText("N/A");
  }
  ShowCellRadius();
}

// ---- coverage ----

void CControlView::OnPlot() {
  CPlenvarDoc* doc = GetDocument();
  // Plotting needs channels and the map view, not the table.
  if (doc == nullptr || doc->m_ApList.empty() || doc->m_bTableView) return;
  // The flags change only when the worker can start.
  if (doc->IsWorkerRunning()) return;
  // Contours, bands and cell radius are hidden, and coverage is marked neither valid nor computed
  // until the new worker fills it.
  doc->m_bShowCellRadius = doc->m_bShowContour = doc->m_bShowBands = FALSE;
  doc->m_bCoverageValid = doc->m_bCoverageComputed = FALSE;
  doc->m_bShowCoverage = TRUE;
  // The new thread replaces the handle kept from the previous "Plot".
  m_pCoverageThread = StartCoverageThread(*doc);
}

void CControlView::SetContourLimits(int low, int high) {
  // Both the slider's bounds and its thumbs are set to the same pair, so the thumbs sit at the
  // ends. The panel keeps a copy of the pair.
  m_rngContour.m_nMin = low;
  m_rngContour.m_nMax = high;
  m_nContourLow = low;
  m_nContourHigh = high;
  m_rngContour.SetValues(low, high);
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnCoverageOverlay() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Overlay on switches to the overlap metric with limits 1 to 10. Off returns to signal power
  // with the document's power range. Both ways force bands on and contours off.
  const bool on = m_chkOverlap.GetCheck() == 1;
  doc->m_bShowContour = FALSE;
  doc->m_bShowBands = TRUE;
  doc->m_bCoverageOverlay = on ? 1 : 0;
  doc->m_nGraphType = on ? kMetricOverlap : kMetricSignalPower;
  if (on) SetContourLimits(1, 10);
  else SetContourLimits(ClampToInt(doc->m_dPowerMin), ClampToInt(doc->m_dPowerMax));
}

void CControlView::OnMultipleContours() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // This mirrors the overlay: ticked selects signal power with the document's power range,
  // unticked selects the overlap metric with 1 to 10.
  const bool on = m_chkMultipleContours.GetCheck() == 1;
  doc->m_bShowBands = TRUE;
  doc->m_bShowContour = FALSE;
  doc->m_bCoverageOverlay = 0;
  doc->m_bShowCellRadius = FALSE;
  doc->m_nGraphType = on ? kMetricSignalPower : kMetricOverlap;
  if (on) SetContourLimits(ClampToInt(doc->m_dPowerMin), ClampToInt(doc->m_dPowerMax));
  else SetContourLimits(1, 10);
}

// ---- display switches ----

void CControlView::OnWalkPath() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // The dot-size button and the no-GPS box are usable only while the path is shown.
  const bool on = m_chkWalkPath.GetCheck() == 1;
  doc->m_bShowPath = on ? TRUE : FALSE;
  m_btnDotSize.EnableWindow(on);
  m_chkNoGps.EnableWindow(on);
  // Hiding the path also unticks no-GPS and clears its flag, so it cannot stay on while disabled.
  if (!on) {
    m_chkNoGps.SetCheck(0);
    doc->m_bPathWithoutGps = FALSE;
  }
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnPathWithoutGps() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const bool on = m_chkNoGps.GetCheck() == 1;
  doc->m_bPathWithoutGps = on ? TRUE : FALSE;
  // The message appears when no fix value is below 2, which includes an empty track. The button
  // pressed is ignored, and the flag stays set.
  if (on && std::none_of(doc->m_TrackGpsFix.begin(), doc->m_TrackGpsFix.end(),
                         [](int32_t fix) { return fix < 2; }))
    MessageBox(this, "All the points have 3D fix.", "GPS Status", MB_OKCANCEL | MB_ICONINFORMATION);
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnLatLonAxes() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  doc->m_bLatLon = m_chkLatLon.GetCheck() == 1 ? 1 : 0;
  UpdateViews();
}

void CControlView::OnCyclePointSize() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // A size read from an old work space may lie outside 1..3.
  doc->m_nDotSize = std::max(1, doc->m_nDotSize % 3 + 1);
  static const UINT faces[3][2] = {{IDB_DOT_SIZE, IDB_DOT_SIZE_PRESSED},
                                   {IDB_DOT_SIZE_2, IDB_DOT_SIZE_2_PRESSED},
                                   {IDB_DOT_SIZE_3, IDB_DOT_SIZE_3_PRESSED}};
  // Because the size is in 1..3, the row index is 0..2. Each row holds the normal and pressed
  // faces.
  const UINT* face = faces[doc->m_nDotSize - 1];
  m_btnDotSize.SetBitmaps(face[0], face[1], 0);
  m_btnDotSize.Invalidate();
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnBsMarkers() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // The flag is set even when no channel is ticked; the message only informs.
  doc->m_bShowBsMarkers = m_chkBsMarkers.GetCheck() == 1 ? TRUE : FALSE;
  if (std::none_of(doc->m_ApList.begin(), doc->m_ApList.end(),
                   [](const CAPInfo& ap) { return ap.m_bSelected != 0; }))
    MessageBox(this, "No Channel Is Selected. Please Select Channel.", "No Channel", MB_ICONINFORMATION);
  UpdateViews();
}

void CControlView::OnXGrid() {
  // The views are updated even without a document.
  if (CPlenvarDoc* doc = GetDocument()) doc->m_bGridX = m_chkGridX.GetCheck() == 1 ? TRUE : FALSE;
  UpdateViews();
}

void CControlView::OnYGrid() {
  if (CPlenvarDoc* doc = GetDocument()) doc->m_bGridY = m_chkGridY.GetCheck() == 1 ? TRUE : FALSE;
  UpdateViews();
}

// ---- sliders ----

void CControlView::OnGridLines(double value) {
  if (CPlenvarDoc* doc = GetDocument()) doc->m_nGridLines = ClampToInt(value);
  UpdateViews();
}

void CControlView::OnMatrixX(double value) {
  // The resolution is only stored; unlike the grid lines, no view update follows.
  if (CPlenvarDoc* doc = GetDocument()) doc->m_dGridResX = value;
}

void CControlView::OnMatrixY(double value) {
  if (CPlenvarDoc* doc = GetDocument()) doc->m_dGridResY = value;
}

void CControlView::OnTransparencyRange(const RangeNotify& range) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Either thumb writes the same transparency value. Notifications with no thumb dragged (not 1 or
  // 2) change nothing but still update the views.
  if (m_rngTransparency.m_nDragThumb == 1) doc->m_nTransparency = CPlenvarDoc::TransparencyAlpha(range.low);
  else if (m_rngTransparency.m_nDragThumb == 2) doc->m_nTransparency = CPlenvarDoc::TransparencyAlpha(range.high);
  UpdateViews();
}

void CControlView::OnPowerRange(const RangeNotify& range) {
  CPlenvarDoc* doc = GetDocument();
  // The power range can change only after processing. The dragged thumb sets the minimum or the
  // maximum.
  if (doc == nullptr || !doc->m_bProcessed) return;
  if (m_rngPower.m_nDragThumb == 1) doc->m_nPowerRangeMin = range.low;
  else if (m_rngPower.m_nDragThumb == 2) doc->m_nPowerRangeMax = range.high;
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnContourRange(const RangeNotify& range) {
  CPlenvarDoc* doc = GetDocument();
  // Contours need a valid coverage grid. Dragging switches to the single-contour display and
  // unticks multiple contours.
  if (doc == nullptr || !doc->m_bCoverageValid) return;
  m_chkMultipleContours.SetCheck(0);
  const int thumb = m_rngContour.m_nDragThumb;
  if (thumb == 1 || thumb == 2) {
    // The level is the dragged thumb's value, while both thumbs' values are kept by the panel.
    const double level = thumb == 1 ? range.low : range.high;
    m_nContourLow = range.low;
    m_nContourHigh = range.high;
    doc->m_bShowContour = TRUE;
    doc->m_bShowBands = doc->m_bShowCoverage = doc->m_bShowCellRadius = FALSE;
    (thumb == 1 ? doc->m_WorkContourLow : doc->m_WorkContourHigh).clear();

    const int nx = doc->m_nGridCols;
    const int ny = doc->m_nGridRows;
    std::vector<double> grid;
    // The grid is a copy of the current metric's values. Overlap counts are shifted by 0.01, so 3
    // becomes 3.01. Any other metric leaves the grid empty.
    if (doc->m_nGraphType == kMetricSignalPower) grid = doc->m_PowerGrid;
    else if (doc->m_nGraphType == kMetricSignalToNoise) grid = doc->m_SnrGrid;
    else if (doc->m_nGraphType == kMetricOverlap)
      for (int32_t count : doc->m_OverlayGrid) grid.push_back(count + 0.01);
    // An empty grid size skips the contour, but the display flags above stay changed.
    if (nx > 0 && ny > 0) {
      std::vector<double> x(nx);
      std::vector<double> y(ny);
      // The grid coordinates are spread from the data origin to origin plus extent: nx along
      // longitude and ny along latitude.
      CPlenvarDoc::Linspace(x.data(), doc->m_DataOrigin.m_dLon,
                            doc->m_DataOrigin.m_dLon + doc->m_DataExtent.m_dLon, nx);
      CPlenvarDoc::Linspace(y.data(), doc->m_DataOrigin.m_dLat,
                            doc->m_DataOrigin.m_dLat + doc->m_DataExtent.m_dLat, ny);
      // The work buffers are cleared before ContourBands fills them, and cleared again after the
      // copy, so no bands carry over between drags.
      doc->m_WorkBands.clear();
      doc->m_WorkBandIndex.clear();
      doc->ContourBands(grid, nx, ny, x, y, level);
      std::vector<CData_Area>* target = nullptr;
      switch (doc->m_nGraphType) {
        case kMetricSignalPower: target = thumb == 1 ? &doc->m_PowerContourLow : &doc->m_PowerContourHigh; break;
        case kMetricSignalToNoise: target = thumb == 1 ? &doc->m_SnrContourLow : &doc->m_SnrContourHigh; break;
        case kMetricOverlap: target = thumb == 1 ? &doc->m_OverlayContourLow : &doc->m_OverlayContourHigh; break;
        default: break;
      }
      // The bands are copied into the low or high contour of the current metric; for an unknown
      // metric they are dropped.
      if (target != nullptr) *target = doc->m_WorkBands;
      doc->m_WorkBands.clear();
      doc->m_WorkBandIndex.clear();
    }
  }
  Invalidate(TRUE);
  UpdateViews();
}
