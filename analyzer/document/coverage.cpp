// The coverage calculation: combined grids of signal power, signal-to-noise
// value and overlapping channels over the plot area, their pictures and
// their contour lines and bands.

#include <QImage>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/controls/colorhelpers.h"
#include "analyzer/controls/dialogcontourrange.h"
#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/contour.h"
#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/metric.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "platform/wnd.h"
#include "platform/textformat.h"
#include "platform/units.h"

int ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

using platform::FormatText;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr size_t kMinLocalMeans = 20;  // a channel needs more than this
constexpr int kMinNodes = 50;
constexpr int kMaxNodes = 400;
constexpr double kPowerFloorDbm = -120.0;  // below it a node is drawn white
constexpr double kPowerCeilingDbm = -30.0;
constexpr float kPresetMax = -30.0f;
constexpr float kPresetMin = -118.0f;

// One channel laid out for the node loop.
struct Prepared {
  BigVector<double> level, count;  // taken from the system, as the index's arrays
  std::unique_ptr<propagation::GridNodeSampler> sampler;  // shared by the workers
  double y0 = 0, y1 = 0, x0 = 0, x1 = 0;  // area box, edges included
  double slope = 0, intercept = 0;
  COLORREF colour = 0;
};

struct Extremes {
  bool any = false;
  double powerMax = 0, powerMin = 0, snrMax = 0, snrMin = 0;
};

// Computes column i of the grids; false when cancelled.
bool Column(const CoverageGridInput& in, const std::vector<Prepared>& channels, int i, double dx,
            double dy, const std::atomic<bool>* cancel, propagation::NearestScratch& scratch,
            CoverageGrids& out, Extremes& ext) {
  const int ny = in.ny;
  const double x = in.origin.m_dLon + i * dx;
  for (int j = 0; j < ny; ++j) {
    const double y = in.origin.m_dLat + j * dy;
    const size_t at = static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j);
    double powerMax = kNoCoverageDbm, snrMax = kNoCoverageDbm;
    COLORREF strongest = 0, mixed = 0;
    int covering = 0, weak = 0;
    const propagation::NodePoint node = propagation::MakeNode(y, x, in.projected);
    for (const Prepared& ch : channels) {
      if (!(ch.x0 <= x && x <= ch.x1 && ch.y0 <= y && y <= ch.y1)) continue;
      const propagation::GridNodeSampler::Node sample = ch.sampler->At(node, scratch);
      const propagation::IdwPicks& picks = sample.picks;
      const double p = propagation::PredictedLevel(ch.slope, ch.intercept, sample.logDistance,
                                                   picks.Value(ch.level.data()));
      // Signal-to-noise: the power less the reading count interpolated
      // from the same local means.
      const double s = p - picks.Value(ch.count.data());

      ++covering;
      // A running mean of the covering channels' colours.
      mixed = covering == 1 ? ch.colour : BlendColor(mixed, ch.colour, 1.0 / covering);
      if (p < in.plotMinimum) ++weak;
      if (p > powerMax) {
        powerMax = p;
        strongest = ch.colour;
      }
      if (s > snrMax) snrMax = s;
      if (cancel && cancel->load(std::memory_order_relaxed)) return false;
    }
    if (covering > 0) {
      out.power[at] = powerMax;
      out.snr[at] = snrMax;
      out.overlay[at] = (covering + 0.01) - weak;
      out.covered[at] = 1;
      out.strongest[at] = strongest;
      out.mixed[at] = mixed;
      if (!ext.any) {
        ext.any = true;
        ext.powerMax = ext.powerMin = powerMax;
        ext.snrMax = ext.snrMin = snrMax;
      } else {
        ext.powerMax = std::max(ext.powerMax, powerMax);
        ext.powerMin = std::min(ext.powerMin, powerMax);
        ext.snrMax = std::max(ext.snrMax, snrMax);
        ext.snrMin = std::min(ext.snrMin, snrMax);
      }
    } else {
      out.power[at] = kNoCoverageDbm;
      out.snr[at] = kNoCoverageDbm;
      out.overlay[at] = 0.01;
      out.covered[at] = 0;
      out.strongest[at] = kWhite;
      out.mixed[at] = kWhite;
    }
  }
  return true;
}

}  // namespace

bool ComputeCoverageGrids(const CoverageGridInput& in, CoverageGrids& out, int threads,
                          const std::atomic<bool>* cancel, const std::function<void(int)>& done) {
  const int nx = in.nx, ny = in.ny;
  if (nx < 2 || ny < 2) return false;
  const size_t size = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  out.power.assign(size, kNoCoverageDbm);
  out.snr.assign(size, kNoCoverageDbm);
  out.overlay.assign(size, 0.01);
  out.covered.assign(size, 0);
  out.strongest.assign(size, kWhite);
  out.mixed.assign(size, kWhite);

  std::vector<Prepared> channels;
  for (const CoverageChannel& c : in.channels) {
    if (c.localMeans.empty()) continue;
    Prepared p;
    BigVector<double> y, x;
    const size_t n = c.localMeans.size();
    y.reserve(n), x.reserve(n), p.level.reserve(n), p.count.reserve(n);
    for (const CData& m : c.localMeans) {
      y.push_back(m.m_dLat);
      x.push_back(m.m_dLon);
      p.level.push_back(m.m_dValue);
      p.count.push_back(static_cast<double>(m.m_nCount));
    }
    p.sampler = std::make_unique<propagation::GridNodeSampler>(y, x, in.projected, c.bs.m_dLat, c.bs.m_dLon);
    p.y0 = c.origin.m_dLat;
    p.x0 = c.origin.m_dLon;
    p.y1 = c.origin.m_dLat + c.size.m_dLat;
    p.x1 = c.origin.m_dLon + c.size.m_dLon;
    p.slope = c.slope;
    p.intercept = c.intercept;
    p.colour = c.colour;
    channels.push_back(std::move(p));
  }

  const double dx = in.extent.m_dLon / (nx - 1);
  const double dy = in.extent.m_dLat / (ny - 1);
  int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  workers = std::clamp(workers, 1, nx);

  // Columns are handed out one at a time; each node is computed by one
  // worker from the same inputs in the same order, so the grids do not
  // depend on how the columns were shared out.
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stopped{false};
  std::vector<Extremes> extremes(static_cast<size_t>(workers));
  auto work = [&](size_t w) {
    propagation::PrepareVectorUnit();
    propagation::NearestScratch scratch;
    // Kept on the worker's own stack: neighbouring slots of one vector
    // would share a cache line between the workers.
    Extremes local;
    for (;;) {
      const int i = next.fetch_add(1);
      if (i >= nx || stopped.load()) break;
      if (!Column(in, channels, i, dx, dy, cancel, scratch, out, local)) {
        stopped = true;
        break;
      }
      const int count = finished.fetch_add(1) + 1;
      if (done) done(count);
    }
    extremes[w] = local;
  };
  std::vector<std::thread> pool;
  for (int w = 1; w < workers; ++w) pool.emplace_back(work, static_cast<size_t>(w));
  work(0);
  for (std::thread& t : pool) t.join();
  if (stopped || (cancel && cancel->load())) return false;

  out.powerMax = out.powerMin = in.meanLevel;
  out.snrMax = out.snrMin = in.meanLevel2;
  for (const Extremes& e : extremes) {
    if (!e.any) continue;
    out.powerMax = std::max(out.powerMax, e.powerMax);
    out.powerMin = std::min(out.powerMin, e.powerMin);
    out.snrMax = std::max(out.snrMax, e.snrMax);
    out.snrMin = std::min(out.snrMin, e.snrMin);
  }
  return true;
}

namespace {

QRgb Pixel(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRgb PixelFromRgb(uint32_t rgb) { return qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A picture of the values shaded from each node's colour; nodes whose
// power is at or below the floor stay white.
std::unique_ptr<QImage> ShadedPicture(const std::vector<double>& values,
                                      const std::vector<double>& power,
                                      const std::vector<COLORREF>& colours, int nx, int ny,
                                      double minimum, double maximum) {
  auto image = std::make_unique<QImage>(nx, ny, QImage::Format_RGB32);
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const size_t at = static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j);
      COLORREF c = kWhite;
      if (power[at] > kPowerFloorDbm)
        c = ShadeColor(colours[at], ShadeLevel(values[at], minimum, maximum));
      image->setPixel(i, ny - 1 - j, Pixel(c));
    }
  }
  return image;
}

// The overlap picture in the colours of the legend and of the overlap bands:
// n covering channels take scale entry 10 - n (ten or more entry 0), and a
// node that no channel counts at takes entry 0.
std::unique_ptr<QImage> OverlapPicture(const std::vector<int32_t>& counts,
                                       const std::array<uint32_t, 10>& scale, int nx, int ny) {
  auto image = std::make_unique<QImage>(nx, ny, QImage::Format_RGB32);
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const int32_t n = counts[static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(j)];
      const QRgb pixel = PixelFromRgb(scale[n >= 1 ? static_cast<size_t>(10 - std::min(n, 10)) : 0]);
      image->setPixel(i, ny - 1 - j, pixel);
    }
  }
  return image;
}

struct ContourSet {
  std::vector<CData_Contour> lines;
  std::vector<CData_Pos> lineIndex;
  std::vector<CData_Area> bands;
  std::vector<CData_Pos> bandIndex;
  std::vector<CData_Area> low;
  std::vector<CData_Area> high;
};

// Lines and bands at the first ten levels, coloured from the ten-colour
// scale (the lowest level in entry 0, for the overlap count in entry 9),
// and the single-contour bands at the first and last level.
ContourSet MakeContours(Metric metric, const std::vector<double>& grid, int nx, int ny,
                        const std::vector<double>& xs, const std::vector<double>& ys,
                        const std::vector<double>& levels, double lo, double hi,
                        const std::array<uint32_t, 10>& scale) {
  const bool reversed = metric == kMetricOverlap;
  ContourSet set;
  for (int k = 0; k < 10; ++k) {
    const double z = levels[static_cast<size_t>(k)];
    const ContourColor colour = LevelColor(z, lo, hi);
    TraceContourLines(grid, nx, ny, xs, ys, z, colour, set.lines, set.lineIndex);
    FillContourBands(grid, nx, ny, xs, ys, z, colour, set.bands, set.bandIndex);
  }
  for (size_t k = 0; k < set.lineIndex.size() && k < 10; ++k) {
    const uint32_t rgb = scale[reversed ? 9 - k : k];
    for (CData_Pos* run : {&set.lineIndex[k], &set.bandIndex[k]}) {
      run->m_nRed = static_cast<int32_t>((rgb >> 16) & 0xFF);
      run->m_nGreen = static_cast<int32_t>((rgb >> 8) & 0xFF);
      run->m_nBlue = static_cast<int32_t>(rgb & 0xFF);
    }
  }
  std::vector<CData_Pos> runs;
  const double first = ClampToInt(levels.front());
  const double last = ClampToInt(levels.back());
  FillContourBands(grid, nx, ny, xs, ys, first, LevelColor(first, lo, hi), set.low, runs);
  FillContourBands(grid, nx, ny, xs, ys, last, LevelColor(last, lo, hi), set.high, runs);
  return set;
}

void ClearWorkContours(CPlenvarDoc& doc) {
  doc.m_WorkBands.clear();
  doc.m_WorkContourLines.clear();
  doc.m_WorkContourLineIndex.clear();
  doc.m_WorkBandIndex.clear();
}

}  // namespace

void ClearContours(CPlenvarDoc& doc) {
  ClearWorkContours(doc);
  doc.m_PowerContourLow.clear();
  doc.m_PowerContourHigh.clear();
  doc.m_PowerContourLines.clear();
  doc.m_PowerContourLineIndex.clear();
  doc.m_PowerBands.clear();
  doc.m_PowerBandIndex.clear();
  doc.m_SnrContourLow.clear();
  doc.m_SnrContourHigh.clear();
  doc.m_SnrContourLines.clear();
  doc.m_SnrContourLineIndex.clear();
  doc.m_SnrBands.clear();
  doc.m_SnrBandIndex.clear();
  doc.m_OverlayContourLow.clear();
  doc.m_OverlayContourHigh.clear();
  doc.m_OverlayContourLines.clear();
  doc.m_OverlayContourLineIndex.clear();
  doc.m_OverlayBands.clear();
  doc.m_OverlayBandIndex.clear();
}

namespace {

void Store(ContourSet& set, std::vector<CData_Contour>& lines, std::vector<CData_Pos>& lineIndex,
           std::vector<CData_Area>& bands, std::vector<CData_Pos>& bandIndex,
           std::vector<CData_Area>& low, std::vector<CData_Area>& high) {
  lines = std::move(set.lines);
  lineIndex = std::move(set.lineIndex);
  bands = std::move(set.bands);
  bandIndex = std::move(set.bandIndex);
  low = std::move(set.low);
  high = std::move(set.high);
}

void Replace(QImage*& slot, std::unique_ptr<QImage> picture) {
  delete slot;
  slot = picture.release();
}

// Reads a number the way the dialog's texts were always read; a text that
// is no number leaves the preset.
float ParseLevel(const std::string& text, float preset) {
  float value = preset;
  if (std::sscanf(text.c_str(), "%f", &value) != 1) value = preset;
  return value;
}

}  // namespace

std::vector<double> CoverageContourLevels(Metric metric, double minimum, double maximum) {
  std::vector<double> levels;
  if (metric == kMetricOverlap) {
    for (int n = 1; n <= 10; ++n) levels.push_back(n);
    return levels;
  }
  double bottom, top;
  if (metric == kMetricSignalPower) {
    top = ClampToInt(maximum);
    bottom = std::max<double>(ClampToInt(minimum), kPowerFloorDbm);
  } else {
    // In 64 bits: a clamped bound must not overflow on the way to tens.
    top = static_cast<double>(static_cast<long long>(ClampToInt(maximum)) / 10 * 10);
    bottom = static_cast<double>(static_cast<long long>(ClampToInt(minimum)) / 10 * 10 - 10);
  }
  levels.resize(11);
  CPlenvarDoc::Linspace(levels.data(), bottom, top, 11);
  return levels;
}

CoverageChannel CoverageChannelOf(const CAPInfo& ap) {
  CoverageChannel c;
  c.localMeans = ap.m_LocalMeans;
  c.origin = ap.m_geoOrigin;
  c.size = ap.m_geoSize;
  c.bs = ap.m_geoBs;
  c.slope = ap.m_dSlope;
  c.intercept = ap.m_dIntercept;
  c.colour = ap.m_crColor;
  return c;
}

namespace {

// One coverage run: the document and the progress dialog of the map view
// (none without a map view, as in the table view).
struct CoverageRun {
  CPlenvarDoc& doc;
  CProgressDialog* progress = nullptr;
  BOOL savedLegend = FALSE;

  void SetPos(int pos) const {
    if (progress) progress->m_ctlProgress.SetPos(pos);
  }
  void SetText(const std::string& text) const {
    if (progress) progress->m_stcText.SetWindowText(text);
  }
  void Hide() const {
    if (progress) progress->ShowWindow(SW_HIDE);
  }
  const std::atomic<bool>* CancelFlag() const { return progress ? &progress->m_bCancel : nullptr; }
  void CheckCancel() const {
    if (progress && progress->m_bCancel.load()) throw CCancelException();
  }
  // The run ends without results: nothing it left may be drawn as coverage.
  void Abandon() const {
    Hide();
    doc.m_bCoverageComputed = FALSE;
    doc.m_bCoverageValid = FALSE;
  }
};

void OnGui(const std::function<void()>& fn) { platform::RunOnGuiThread(fn); }

bool IsValidChannel(const CAPInfo& ap) { return ap.m_bSelected && ap.m_LocalMeans.size() > kMinLocalMeans; }

struct PlotRange {
  float max = kPresetMax;
  float min = kPresetMin;
  bool user = false;  // typed in; otherwise the grids decide the power range
};

PlotRange AskPlotRange() {
  PlotRange range;
  OnGui([&] {
    CDialogContourrange dlg(nullptr);
    dlg.m_Max = FormatText("%g", kPresetMax);
    dlg.m_Min = FormatText("%g", kPresetMin);
    while (dlg.DoModal() == IDOK) {
      const float typedMax = ParseLevel(dlg.m_Max, kPresetMax);
      const float typedMin = ParseLevel(dlg.m_Min, kPresetMin);
      if (std::isfinite(typedMax) && std::isfinite(typedMin) && typedMax > typedMin) {
        range.max = typedMax;
        range.min = typedMin;
        range.user = true;
        break;
      }
      // A range without width would shade every node alike and leave no
      // contour level between its ends.
      MessageBox(nullptr,
                 "The maximum value (" + FormatText("%g", typedMax) +
                     " dBm) must be above the minimum value (" + FormatText("%g", typedMin) +
                     " dBm).",
                 "Set Up Plot Range", MB_OK | MB_ICONERROR);
    }
  });
  return range;
}

// Shows the progress, drops the old contours and checks the selected
// channels: false (the run refused) without a valid one. Selected channels
// too short to take part are offered for removal from the selection.
bool CheckChannels(CoverageRun& run) {
  CPlenvarDoc& doc = run.doc;
  int valid = 0;
  std::vector<int> shortSelected;
  std::string shortList;
  OnGui([&] {
    CPanesLink* panes = doc.m_pPanes;
    if (panes && !doc.m_bTableView) {
      panes->ResetViewport(false);
      run.progress = panes->ViewProgress();
    }
    if (run.progress) {
      run.progress->m_ctlProgress.SetPos(0);
      run.progress->m_bCancel = false;
      run.progress->ShowWindow(SW_SHOW);
    }
    run.SetText("Beginning Data Processing...");
    ClearContours(doc);
    run.savedLegend = doc.m_bShowLegend;
    doc.m_bShowLegend = FALSE;
    for (size_t k = 0; k < doc.m_ApList.size(); ++k) {
      const CAPInfo& ap = doc.m_ApList[k];
      if (!ap.m_bSelected) continue;
      if (IsValidChannel(ap)) {
        ++valid;
        continue;
      }
      shortSelected.push_back(static_cast<int>(k));
      char line[512];
      if (doc.m_bMergeData)
        std::snprintf(line, sizeof line, "%f \n", ap.m_dFreq);
      else
        std::snprintf(line, sizeof line, "%f: %s \n", ap.m_dFreq, ap.m_strName.c_str());
      shortList += line;
    }
    if (valid == 0) run.Abandon();
  });
  if (valid == 0) {
    MessageBox(nullptr, "Please Select Valid Channel!", "No Valid Channel",
               MB_OK | MB_ICONINFORMATION);
    return false;
  }
  if (!shortSelected.empty()) {
    const char* format = shortSelected.size() == 1
                             ? "No enough points for the following channel: \n %s \n Remove it in the processing?"
                             : "No enough points for the following channels: \n %s \n Remove them in the processing?";
    std::string text(format);
    text.replace(text.find("%s"), 2, shortList);
    if (MessageBox(nullptr, text, "Invalid Channel", MB_YESNO | MB_ICONINFORMATION) == IDYES) {
      OnGui([&] {
        for (int k : shortSelected)
          if (static_cast<size_t>(k) < doc.m_ApList.size()) doc.m_ApList[static_cast<size_t>(k)].m_bSelected = 0;
        if (doc.m_pPanes) doc.m_pPanes->FillChannelTree();
      });
    }
  }
  return true;
}

enum class NodeFit { kWithin, kRaised, kCapped };

// Brings one axis's node count into kMinNodes..kMaxNodes, the cell size
// (display units) following it; length is the axis in display units.
NodeFit FitNodeCount(int& count, double& cell, double length) {
  if (count < kMinNodes) {
    count = kMinNodes;
    cell = length / kMinNodes;
    return NodeFit::kRaised;
  }
  if (count > kMaxNodes) {
    count = kMaxNodes;
    cell = length / kMaxNodes;
    return NodeFit::kCapped;
  }
  return NodeFit::kWithin;
}

// The plot area, the grid size from the cell sizes and the valid channels'
// inputs; false when the plot area has no width.
bool ChooseGridSize(CoverageRun& run, const PlotRange& plotRange, CoverageGridInput& input,
                    std::array<uint32_t, 10>& scale) {
  CPlenvarDoc& doc = run.doc;
  bool flat = false;
  OnGui([&] {
    doc.FitPlotRange(0, 0);
    run.SetText("Calculating Coverage...");
    const CDataGeo origin = doc.m_DataOrigin, extent = doc.m_DataExtent;
    if (!(extent.m_dLat > 0) || !(extent.m_dLon > 0)) {
      flat = true;
      run.Abandon();
      doc.m_bShowLegend = run.savedLegend;
      return;
    }
    const double u = doc.m_dUnitFactor;
    double w, h;
    if (doc.m_bProjected) {
      w = extent.m_dLon / u;
      h = extent.m_dLat / u;
    } else {
      const double y0 = origin.m_dLat, x0 = origin.m_dLon;
      w = CPlenvarDoc::GreatCircleDistance(y0, x0, y0, x0 + extent.m_dLon) / u;
      h = CPlenvarDoc::GreatCircleDistance(y0, x0, y0 + extent.m_dLat, x0) / u;
    }
    // A cell size of zero or of no meaning gives a quotient no int holds.
    int nx = ClampToInt(w / doc.m_dGridResX);
    int ny = ClampToInt(h / doc.m_dGridResY);
    const NodeFit fitX = FitNodeCount(nx, doc.m_dGridResX, w);
    const NodeFit fitY = FitNodeCount(ny, doc.m_dGridResY, h);
    const bool feet = platform::IsFeetUnit(u);
    CPanesLink* panes = doc.m_pPanes;
    auto range = [&](int axis, double value, double length) {
      doc.m_strAxisCaption = axis == 0 ? (feet ? "Feet(X)" : "Meter(X)") : (feet ? "Feet(Y)" : "Meter(Y)");
      if (panes)
        panes->SetResolutionRange(axis, value, length / kMaxNodes, length / kMinNodes,
                                  length / kMinNodes, doc.m_strAxisCaption);
    };
    // The resolution controls hear of the axes within the limits first, then
    // of those raised to the smallest and last of those capped at the
    // largest count; the caption left behind is that of the last one.
    for (NodeFit pass : {NodeFit::kWithin, NodeFit::kRaised, NodeFit::kCapped}) {
      if (fitX == pass) range(0, doc.m_dGridResX, w);
      if (fitY == pass) range(1, doc.m_dGridResY, h);
    }
    doc.m_nGridCols = nx;
    doc.m_nGridRows = ny;

    input.projected = doc.m_bProjected != 0;
    input.origin = origin;
    input.extent = extent;
    input.nx = nx;
    input.ny = ny;
    input.plotMinimum = plotRange.min;
    input.meanLevel = doc.m_dMeanLevel;
    input.meanLevel2 = doc.m_dMeanLevel2;
    for (const CAPInfo& ap : doc.m_ApList)
      if (IsValidChannel(ap)) input.channels.push_back(CoverageChannelOf(ap));
    scale = doc.m_ColorScaleRgb;
  });
  if (flat) {
    MessageBox(nullptr,
               "The selected channels cover no area: their measurements lie on one line, so "
               "there is no plot area to compute the coverage over.",
               "Invalid Channel", MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

// The grids of every valid channel combined, the progress bar following
// the columns; cancelling throws.
CoverageGrids Compute(const CoverageRun& run, const CoverageGridInput& input) {
  CoverageGrids grids;
  const int nx = input.nx;
  const bool complete = ComputeCoverageGrids(input, grids, 0, run.CancelFlag(), [&](int columns) {
    run.SetPos(5 + (columns - 1) * 65 / (nx - 1));
  });
  if (!complete) throw CCancelException();
  OnGui([&] {
    run.doc.m_StrongestApColors = grids.strongest;
    run.doc.m_MixedApColors = grids.mixed;
  });
  return grids;
}

struct PowerRange {
  double max = 0;
  double min = 0;
};

// The colour ranges and the five pictures, each handed to the document as
// soon as it is drawn; returns the power range the pictures were shaded in.
PowerRange PublishPictures(const CoverageRun& run, const CoverageGrids& grids, int nx, int ny,
                           const PlotRange& range, const std::array<uint32_t, 10>& scale) {
  CPlenvarDoc& doc = run.doc;
  PowerRange power;
  if (range.user) {
    power.max = range.max;
    power.min = range.min;
  } else {
    power.max = std::min(grids.powerMax, kPowerCeilingDbm);
    power.min = std::max(grids.powerMin, kPowerFloorDbm);
  }
  OnGui([&] {
    doc.m_dPowerMax = power.max;
    doc.m_dPowerMin = power.min;
    doc.m_dSnrMax = grids.snrMax;
    doc.m_dSnrMin = grids.snrMin;
  });
  run.SetPos(70);

  auto powerPicture = ShadedPicture(grids.power, grids.power, grids.strongest, nx, ny, power.min, power.max);
  OnGui([&] {
    doc.m_PowerGrid = grids.power;
    Replace(doc.m_pPowerBitmap, std::move(powerPicture));
  });
  run.CheckCancel();
  auto powerMix = ShadedPicture(grids.power, grids.power, grids.mixed, nx, ny, power.min, power.max);
  OnGui([&] { Replace(doc.m_pPowerMixBitmap, std::move(powerMix)); });
  run.SetPos(80);
  auto snrPicture = ShadedPicture(grids.snr, grids.power, grids.strongest, nx, ny, grids.snrMin, grids.snrMax);
  auto snrMix = ShadedPicture(grids.snr, grids.power, grids.mixed, nx, ny, grids.snrMin, grids.snrMax);
  OnGui([&] {
    doc.m_SnrGrid = grids.snr;
    Replace(doc.m_pSnrBitmap, std::move(snrPicture));
    Replace(doc.m_pSnrMixBitmap, std::move(snrMix));
  });
  run.CheckCancel();
  run.SetPos(90);
  std::vector<int32_t> counts(grids.overlay.size());
  for (size_t k = 0; k < counts.size(); ++k) counts[k] = ClampToInt(grids.overlay[k]);
  auto overlapPicture = OverlapPicture(counts, scale, nx, ny);
  OnGui([&] {
    doc.m_OverlayGrid = counts;
    Replace(doc.m_pOverlayBitmap, std::move(overlapPicture));
  });
  run.CheckCancel();
  return power;
}

// Contour lines and bands of the three metrics, each metric handed to the
// document as soon as it is traced.
void PublishContours(const CoverageRun& run, const CoverageGridInput& input, const CoverageGrids& grids,
                     const PowerRange& power, const std::array<uint32_t, 10>& scale) {
  CPlenvarDoc& doc = run.doc;
  const int nx = input.nx, ny = input.ny;
  std::vector<double> xs(static_cast<size_t>(nx)), ys(static_cast<size_t>(ny));
  CPlenvarDoc::Linspace(xs.data(), input.origin.m_dLon, input.origin.m_dLon + input.extent.m_dLon, nx);
  CPlenvarDoc::Linspace(ys.data(), input.origin.m_dLat, input.origin.m_dLat + input.extent.m_dLat, ny);

  std::vector<double> levels = CoverageContourLevels(kMetricSignalPower, power.min, power.max);
  const double powerBottom = levels.front(), powerTop = levels.back();
  ContourSet powerSet =
      MakeContours(kMetricSignalPower, grids.power, nx, ny, xs, ys, levels, powerBottom, powerTop, scale);
  OnGui([&] {
    doc.m_nContourLevels = 11;
    doc.m_dPowerContourMax = powerTop;
    doc.m_dPowerContourMin = powerBottom;
    doc.m_dPowerMax = powerTop;
    doc.m_dPowerMin = powerBottom;
    Store(powerSet, doc.m_PowerContourLines, doc.m_PowerContourLineIndex, doc.m_PowerBands,
          doc.m_PowerBandIndex, doc.m_PowerContourLow, doc.m_PowerContourHigh);
  });
  run.CheckCancel();

  levels = CoverageContourLevels(kMetricSignalToNoise, grids.snrMin, grids.snrMax);
  const double snrBottom = levels.front(), snrTop = levels.back();
  // Uncovered nodes hold the power floor, which may lie above the lowest
  // signal-to-noise level; for the contours they sink below every level
  // so that no band spreads over ground no channel reaches.
  std::vector<double> snrField = grids.snr;
  const double below = levels.front() - 10;
  for (size_t k = 0; k < snrField.size(); ++k)
    if (!grids.covered[k]) snrField[k] = below;
  ContourSet snrSet =
      MakeContours(kMetricSignalToNoise, snrField, nx, ny, xs, ys, levels, snrBottom, snrTop, scale);
  OnGui([&] {
    doc.m_dSnrContourMax = snrTop;
    doc.m_dSnrContourMin = snrBottom;
    doc.m_dSnrMax = doc.m_dSnrContourMax;
    doc.m_dSnrMin = doc.m_dSnrContourMin;
    Store(snrSet, doc.m_SnrContourLines, doc.m_SnrContourLineIndex, doc.m_SnrBands, doc.m_SnrBandIndex,
          doc.m_SnrContourLow, doc.m_SnrContourHigh);
  });
  run.CheckCancel();

  levels = CoverageContourLevels(kMetricOverlap, 0, 0);
  ContourSet overlapSet = MakeContours(kMetricOverlap, grids.overlay, nx, ny, xs, ys, levels, 0, 9, scale);
  OnGui([&] {
    Store(overlapSet, doc.m_OverlayContourLines, doc.m_OverlayContourLineIndex, doc.m_OverlayBands,
          doc.m_OverlayBandIndex, doc.m_OverlayContourLow, doc.m_OverlayContourHigh);
  });
  run.CheckCancel();
}

// The panel shows the signal power and the map its bands: the state of
// every completed run.
void SetFlags(const CoverageRun& run) {
  OnGui([&] {
    CPlenvarDoc& doc = run.doc;
    ClearWorkContours(doc);
    doc.m_nGraphType = kMetricSignalPower;
    CPanesLink* panes = doc.m_pPanes;
    if (panes) panes->ShowSignalPowerMetric(ClampToInt(doc.m_dPowerMin), ClampToInt(doc.m_dPowerMax));
    doc.m_bShowLegend = run.savedLegend;
    run.SetPos(100);
    run.Hide();
    doc.m_nTransparency = 192;
    if (panes) panes->SetTransparencyLow(CPlenvarDoc::TransparencyPercent(192));
    doc.m_bShowCoverage = FALSE;
    doc.m_bShowBands = TRUE;
    doc.m_bShowLegend = TRUE;
    doc.m_bColorPath = doc.m_bColorPathAveraged = doc.m_bColorPathNpt = FALSE;
    doc.m_bColorPathReliability = doc.m_bColorPathDbRange = FALSE;
    doc.m_bShowContour = FALSE;
    doc.m_bProcessed = TRUE;
    doc.m_bCoverageComputed = TRUE;
    doc.m_bCoverageValid = TRUE;
    if (panes) {
      panes->InvalidatePanel();
      if (!doc.m_bTableView) panes->InvalidateView();
      panes->InvalidatePanel();
    }
  });
}

// After Cancel: part of the pictures and grids may already be new, and
// what is left no longer belongs together.
void DropCancelledRun(const CoverageRun& run) {
  OnGui([&] {
    run.Abandon();
    ClearContours(run.doc);
    if (CPanesLink* panes = run.doc.m_pPanes) {
      if (!run.doc.m_bTableView) panes->InvalidateView();
      panes->InvalidatePanel();
    }
  });
}

}  // namespace

UINT CalculateCoverageThread(void* param) {
  CoverageRun run{*static_cast<CPlenvarDoc*>(param)};
  const PlotRange range = AskPlotRange();
  if (!CheckChannels(run)) return 0;
  try {
    CoverageGridInput input;
    std::array<uint32_t, 10> scale{};
    if (!ChooseGridSize(run, range, input, scale)) return 0;
    const CoverageGrids grids = Compute(run, input);
    const PowerRange power = PublishPictures(run, grids, input.nx, input.ny, range, scale);
    PublishContours(run, input, grids, power, scale);
    SetFlags(run);
    return 0;
  } catch (const CCancelException&) {
    DropCancelledRun(run);
    return 1;
  }
}

std::shared_ptr<CWinThread> StartCoverageThread(CPlenvarDoc& doc) {
  if (!doc.TryBeginWorker()) return nullptr;
  return AfxBeginThread([&doc]() -> UINT {
    struct Release {
      CPlenvarDoc& doc;
      ~Release() { doc.EndWorker(); }
    } release{doc};
    return CalculateCoverageThread(&doc);
  });
}
