// A repaint of the map view at 1200 x 800: a 400 x 400 coverage picture,
// ten levels of bands and contour lines, a walk of 20,000 samples in four
// files, station markers, axes, grid and legend, and the snapshot left with
// the document; then the same with the coloured path of a million samples.
// Each is printed beside one full-frame image draw of the same size (the
// floor of any repaint: the picture has to reach the surface once) and as
// the ratio of the two: the ordinary repaint, which finds its composed
// layers kept, and the first repaint after a document update, which
// composes them again. Times are on the wall clock: the composition spreads
// over a few threads.
#include <QApplication>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "bench/benchclock.h"
#include "platform/dc.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kGrid = 400;
constexpr int kTrack = 20000;
constexpr double kWorldW = 3000;  // metres
constexpr double kWorldH = 2000;
constexpr int kColouredPath = 1000000;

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

// A million raw samples of the first channel along the walk, for the
// signal-power colouring of the path.
void AddColouredPath(CPlenvarDoc& doc) {
  CDataList& samples = doc.m_ApList.front().m_Data;
  samples.reserve(kColouredPath);
  for (int k = 0; k < kColouredPath; ++k) {
    const double t = k * (0.0015 * kTrack / kColouredPath);
    CData sample;
    sample.m_dLon = 1500 + 1300 * std::sin(t * 1.3) * std::cos(t * 0.21);
    sample.m_dLat = 1000 + 900 * std::sin(t * 0.7 + 0.4);
    sample.m_dValue = Level(sample.m_dLon, sample.m_dLat) + 4 * std::sin(k * 0.37);
    samples.push_back(sample);
  }
  doc.m_bColorPath = TRUE;
}

struct Repaint {
  double kept = 0;      // the composed layers still hold
  double composed = 0;  // a document update came first
};

Repaint RepaintMs(Scene& scene, int keptRuns, int composedRuns) {
  QImage surface(kWidth, kHeight, QImage::Format_RGB32);
  CDC dc(&surface);
  CPlenvarView& view = *scene.view;
  view.OnDraw(&dc);  // warm: fonts, icons
  Repaint r;
  const int before = view.PictureCompositions();
  r.kept = bench::MedianWallMs(keptRuns, [&] { view.OnDraw(&dc); });
  if (view.PictureCompositions() != before) std::printf("(the kept layers were composed again)\n");
  r.composed = bench::MedianWallMs(composedRuns, [&] {
    view.OnUpdate();
    view.OnDraw(&dc);
  });
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // The reference: one full-frame image drawn onto a surface of the same size.
  QImage frame(kWidth, kHeight, QImage::Format_RGB32);
  frame.fill(Qt::darkCyan);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  const double reference = bench::MedianWallMs(201, [&] {
    QPainter p(&target);
    p.drawImage(0, 0, frame);
  });

  auto scene = BuildScene();
  std::printf("map view repaint, %d x %d, %zu band polygons, %zu contour segments, %d track samples\n",
              kWidth, kHeight, scene->doc.m_PowerBands.size(), scene->doc.m_PowerContourLines.size(), kTrack);
  std::printf("reference: one full-frame QPainter::drawImage: %.3f ms\n", reference);
  std::printf("%-30s %10s %12s   %10s %12s\n", "", "repaint ms", "x reference", "after update", "x reference");
  const auto row = [&](const char* name, const Repaint& r) {
    std::printf("%-30s %10.3f %12.1f   %10.3f %12.1f\n", name, r.kept, r.kept / reference, r.composed,
                r.composed / reference);
  };
  row("bench scene", RepaintMs(*scene, 201, 21));
  AddColouredPath(scene->doc);
  scene->doc.UpdateAllViews();
  row("with 1M-sample coloured path", RepaintMs(*scene, 201, 11));
  return 0;
}
