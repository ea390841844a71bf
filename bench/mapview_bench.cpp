// A full repaint of the map view at 1200 x 800: a 400 x 400 coverage
// picture, ten levels of bands and contour lines, a walk of 20,000 samples
// in four files, station markers, axes, grid and legend, and the snapshot
// left with the document.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <memory>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "platform/dc.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kGrid = 400;
constexpr int kTrack = 20000;
constexpr double kWorldW = 3000;  // metres
constexpr double kWorldH = 2000;

struct Scene {
  CPlenvarDoc doc;  // outlives the view
  std::unique_ptr<CPlenvarView> view;
};

// Path loss from two stations with a ripple of shadowing.
double Level(double x, double y) {
  const double d1 = std::hypot(x - 900, y - 800) + 1;
  const double d2 = std::hypot(x - 2200, y - 1300) + 1;
  return std::max(-30 - 35 * std::log10(d1), -40 - 30 * std::log10(d2)) +
         3 * std::sin(x / 37) * std::cos(y / 53);
}

std::unique_ptr<Scene> BuildScene() {
  auto scene = std::make_unique<Scene>();
  CPlenvarDoc& doc = scene->doc;
  doc.m_bProjected = TRUE;
  doc.m_bLatLon = 0;
  doc.m_WorldOrigin = CDataGeo(0, 0);
  doc.m_WorldExtent = CDataGeo(kWorldH, kWorldW);
  doc.m_DataOrigin = CDataGeo(0, 0);
  doc.m_DataExtent = CDataGeo(kWorldH, kWorldW);
  doc.m_dPowerMin = -130;
  doc.m_dPowerMax = -50;
  doc.m_nGraphType = 1;
  doc.m_bCoverageOverlay = 0;

  std::vector<double> xs(kGrid), ys(kGrid), grid(static_cast<size_t>(kGrid) * kGrid);
  for (int k = 0; k < kGrid; ++k) {
    xs[k] = k * kWorldW / (kGrid - 1);
    ys[k] = k * kWorldH / (kGrid - 1);
  }
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) grid[static_cast<size_t>(i) * kGrid + j] = Level(xs[i], ys[j]);
  doc.m_pPowerBitmap = new QImage();
  CPlenvarDoc::RenderGrid(grid, kGrid, kGrid, RGB(200, 30, 30), doc.m_dPowerMin, doc.m_dPowerMax,
                          *doc.m_pPowerBitmap);
  doc.m_nGridCols = doc.m_nGridRows = kGrid;

  for (int k = 0; k < 10; ++k) {
    const double z = -126 + 8 * k;
    doc.ContourLines(grid, kGrid, kGrid, xs, ys, z);
    doc.ContourBands(grid, kGrid, kGrid, xs, ys, z);
  }
  doc.m_PowerContourLines = std::move(doc.m_WorkContourLines);
  doc.m_PowerContourLineIndex = std::move(doc.m_WorkContourLineIndex);
  doc.m_PowerBands = std::move(doc.m_WorkBands);
  doc.m_PowerBandIndex = std::move(doc.m_WorkBandIndex);

  // A walk looping through the area, in four files.
  for (int k = 0; k < kTrack; ++k) {
    const double t = k * 0.0015;
    CData sample;
    sample.m_dLon = 1500 + 1300 * std::sin(t * 1.3) * std::cos(t * 0.21);
    sample.m_dLat = 1000 + 900 * std::sin(t * 0.7 + 0.4);
    doc.m_Track.push_back(sample);
    doc.m_TrackGpsFix.push_back(k % 97 == 0 ? 1 : 2);
  }
  doc.m_TrackCountPerFile = {kTrack / 4, kTrack / 4, kTrack / 4, kTrack / 4};
  doc.m_FileColors = {RGB(220, 0, 0), RGB(0, 0, 220), RGB(0, 150, 0), RGB(160, 0, 160)};
  for (int f = 0; f < 4; ++f) {
    CDataFile file;
    file.m_strTitle = "WALK0" + std::to_string(f + 1) + ".MRX";
    file.m_bSelected = 1;
    doc.m_DataFiles.push_back(file);
  }

  for (auto [x, y, icon] : {std::tuple{900.0, 800.0, 185}, std::tuple{2200.0, 1300.0, 257}}) {
    CAPInfo ap;
    ap.m_bSelected = 1;
    ap.m_crColor = RGB(200, 30, 30);
    ap.m_geoBs = CDataGeo(y, x);
    ap.m_nBsBitmap = icon;
    ap.m_dSlope = -32;
    ap.m_LocalMeans.assign(120, doc.m_Track.front());
    doc.m_ApList.push_back(std::move(ap));
  }

  doc.m_bProcessed = TRUE;
  doc.m_bCoverageValid = TRUE;
  doc.m_bCoverageComputed = TRUE;
  doc.m_bShowCoverage = TRUE;
  doc.m_bShowBands = TRUE;
  doc.m_bShowPath = TRUE;
  doc.m_bShowLegend = TRUE;
  doc.m_bGridX = doc.m_bGridY = TRUE;
  doc.m_nTransparency = 192;

  scene->view = std::make_unique<CPlenvarView>();
  scene->view->AttachDocument(&doc);
  scene->view->resize(kWidth, kHeight);
  return scene;
}

void BM_FullRepaint(benchmark::State& state) {
  auto scene = BuildScene();
  QImage surface(kWidth, kHeight, QImage::Format_RGB32);
  CDC dc(&surface);
  for (auto _ : state) {
    scene->view->OnDraw(&dc);
    benchmark::DoNotOptimize(scene->doc.m_pGraphBitmap);
  }
  state.counters["bands"] = static_cast<double>(scene->doc.m_PowerBands.size());
  state.counters["segments"] = static_cast<double>(scene->doc.m_PowerContourLines.size());
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
