// Refit of one channel at a base-station position the user dropped on the
// map: path-loss line, shadowing deviation, predicted grid and picture.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"
#include "platform/modal.h"
#include "platform/wnd.h"

namespace {
// A channel needs more than this many local means, so 21 or more, before a refit is tried.
constexpr size_t kMinLocalMeans = 20;
// A station that leaves the path loss flatter than this is not believed.
constexpr double kSteepestRefused = -10.0;
// Used on both axes when the stored grid has fewer than two nodes along either one.
constexpr int kDefaultGridNodes = 50;
}  // namespace

// Fits a log-distance line of the channel's local-mean levels against their distance from
// ap.m_geoBs, then predicts every grid node from that line. A flat or non-finite result puts the
// station back at m_SavedBsPos. An accepted one updates both the channel and the document-wide fit
// and redraws the channel's picture.
void CPlenvarDoc::RecalculateBs(int apIndex) {
  if (apIndex < 0 || static_cast<size_t>(apIndex) >= m_ApList.size()) return;
  CAPInfo& ap = m_ApList[static_cast<size_t>(apIndex)];
  CPanesLink* panes = m_pPanes;
  CProgressDialog* progress = panes ? panes->PanelProgress() : nullptr;
  auto setPos = [&](int pos) {
    if (progress) progress->m_ctlProgress.SetPos(pos);
  };
  auto hide = [&] {
    if (progress) progress->ShowWindow(SW_HIDE);
  };
  auto refreshPanes = [&] {
    FitPlotRange(0, 0);
    m_bShowCoverage = TRUE;
    UpdateAllViews();
    if (panes) panes->InvalidatePanel();
    UpdateAllViews();
  };

  setPos(0);
  if (progress) {
    progress->m_bCancel = false;
    progress->ShowWindow(SW_SHOW);
  }
  // Any track colouring is switched off and the coverage picture is turned on in its place.
  if (m_bColorPath || m_bColorPathAveraged || m_bColorPathNpt || m_bColorPathReliability ||
      m_bColorPathDbRange) {
    m_bShowCoverage = TRUE;
    m_bColorPath = m_bColorPathAveraged = m_bColorPathNpt = FALSE;
    m_bColorPathReliability = m_bColorPathDbRange = FALSE;
  }
  if (progress) progress->m_stcText.SetWindowText("Re-Calculating...");

  const size_t n = ap.m_LocalMeans.size();
  // Too few means: the panes refresh with the old fit, and ap.m_geoBs keeps the dropped position
  // instead of being restored.
  if (n <= kMinLocalMeans) {
    hide();
    refreshPanes();
    return;
  }

  const double bsY = ap.m_geoBs.m_dLat;
  const double bsX = ap.m_geoBs.m_dLon;
  std::vector<double> level(n), logs(n);
  for (size_t k = 0; k < n; ++k) {
    const CData& m = ap.m_LocalMeans[k];
    level[k] = m.m_dValue;
    double d;
    if (m_bProjected) {
      const double dy = m.m_dLat - bsY;
      const double dx = m.m_dLon - bsX;
      d = std::sqrt(dy * dy + dx * dx);
    } else {
      d = GreatCircleDistance(m.m_dLat, m.m_dLon, bsY, bsX);
    }
    logs[k] = std::log10(d);
  }
  // The document's working fit changes only once the position is accepted.
  const double b = propagation::LineSlope(level, logs);
  const double meanLevel = MeanDouble(level.data(), static_cast<int>(n));
  const double a = propagation::LineIntercept(level, logs, b);

  // The message box's answer is not read: the station returns to the last accepted position and
  // nothing of the fit is stored.
  auto refuse = [&] {
    MessageBox(panes && !m_bTableView ? panes->ViewWindow() : nullptr,
               "This BS position results in wrong progation parameters.", "Invalid Position",
               MB_OKCANCEL | MB_ICONERROR);
    ap.m_geoBs = m_SavedBsPos;
    hide();
    UpdateAllViews();
    refreshPanes();
  };
  // A line falling by less than 10 dB per decade is refused: a slope of -8 fails, and -25 passes.
  // A NaN slope would pass the comparison, which is why the finiteness checks follow.
  if (b > kSteepestRefused || !std::isfinite(b) || !std::isfinite(a)) {
    refuse();
    return;
  }

  if (m_bProjected) {
    // The residuals take the logarithm of the squared distance, halved.
    for (size_t k = 0; k < n; ++k) {
      const double dy = ap.m_LocalMeans[k].m_dLat - bsY;
      const double dx = ap.m_LocalMeans[k].m_dLon - bsX;
      logs[k] = 0.5 * std::log10(dy * dy + dx * dx);
    }
  }
  setPos(10);
  const double deviation = propagation::LineDeviation(level, logs, b, a);

  // m_nGridRows counts nodes along X (index i) and m_nGridCols counts nodes along Y (index j),
  // matching the i * ny + j layout.
  int nx = ap.m_nGridRows;
  int ny = ap.m_nGridCols;
  if (nx < 2 || ny < 2) nx = ny = kDefaultGridNodes;
  const double x0 = ap.m_geoOrigin.m_dLon;
  const double y0 = ap.m_geoOrigin.m_dLat;
  // Dividing by n - 1 puts nodes on both edges: 50 nodes over 0.49 degrees step by 0.01, and the
  // last lies at x0 + 0.49.
  const double dX = ap.m_geoSize.m_dLon / (nx - 1);
  const double dY = ap.m_geoSize.m_dLat / (ny - 1);
  std::vector<double> grid(static_cast<size_t>(nx) * static_cast<size_t>(ny));
  // Starting at the mean level keeps that level inside the grid's range even when every node lies
  // above it or below it.
  double gmax = meanLevel, gmin = meanLevel;
  setPos(20);

  std::vector<double> ys(n), xs(n);
  for (size_t k = 0; k < n; ++k) {
    ys[k] = ap.m_LocalMeans[k].m_dLat;
    xs[k] = ap.m_LocalMeans[k].m_dLon;
  }
  propagation::GridNodeSampler sampler(ys, xs, m_bProjected, bsY, bsX);
  bool finite = std::isfinite(deviation);
  for (int i = 0; i < nx && finite; ++i) {
    // Progress runs from 20 at the first column to 80 at the last; with 50 columns, column 25
    // shows 20 + 1500 / 49 = 50.
    setPos(20 + i * 60 / (nx - 1));
    const double x = x0 + i * dX;
    for (int j = 0; j < ny; ++j) {
      const double y = y0 + j * dY;
      const propagation::GridNodeSampler::Node node = sampler.At(y, x);
      // The slope is below -10 here, so the line always takes part.
      const double value = propagation::PredictedLevel(b, a, node.logDistance, node.picks.Value(level.data()));
      // The first non-finite node ends both loops, because the outer condition tests finite, and
      // the refit is refused.
      if (!std::isfinite(value)) {
        finite = false;
        break;
      }
      gmax = std::max(gmax, value);
      gmin = std::min(gmin, value);
      grid[static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j)] = value;
    }
  }
  if (!finite) {
    refuse();
    return;
  }

  // Only here does the fit reach the document; m_SavedBsPos becomes this position, so a later
  // refusal returns to it.
  m_dSlope = b;
  m_dMeanLevel = meanLevel;
  m_dIntercept = a;
  m_dShadowStd = deviation;
  m_SavedBsPos = ap.m_geoBs;
  ap.m_dSlope = b;
  ap.m_dIntercept = a;
  ap.m_dShadowStd = deviation;
  ap.m_dGridMax = gmax;
  ap.m_dGridMin = gmin;
  ap.m_nGridRows = nx;
  ap.m_nGridCols = ny;
  ap.m_Grid = std::move(grid);

  delete ap.m_pGridBitmap;
  ap.m_pGridBitmap = new QImage();
  // The picture's colour scale comes from the power range settings, not from gmin and gmax.
  RenderGrid(ap.m_Grid, nx, ny, m_nColorMode == 0 ? ap.m_crColor : m_crCommonColor,
             static_cast<double>(m_nPowerRangeMin), static_cast<double>(m_nPowerRangeMax),
             *ap.m_pGridBitmap);

  setPos(100);
  hide();
  if (panes && panes->IsReliabilityOpen()) panes->ClearReliabilityFigures();
  refreshPanes();
}
