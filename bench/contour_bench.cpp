// Contour lines and bands of a fine coverage grid (1600 x 1600 nodes over
// the 2 km square a full-size 400 x 400 grid spans) for the ten levels that
// a coverage run traces per metric, each beside gdal_contour tracing the
// same levels on the same grid (lines, and with -p polygons), with the
// ratio ours / reference. gdal_contour runs as a process writing into
// memory; the time of the same run on a 2 x 2 grid (start-up, drivers) is
// taken off its time. The grid is fine so that the work, not the start-up
// and its variation, makes most of the reference's time.
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/document/contour.h"
#include "bench/benchclock.h"

namespace {

constexpr int kSize = 1600;
constexpr double kSpacing = 2000.0 / kSize;  // metres

struct Field {
  std::vector<double> grid;  // node (i, j) at i * kSize + j: i along x
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> levels;
};

// Path loss from two stations with a ripple of shadowing: a field shaped like
// a real coverage grid, mostly below the top levels and above the bottom ones.
Field CoverageField() {
  Field f;
  for (int k = 0; k < kSize; ++k) {
    f.x.push_back(k * kSpacing);
    f.y.push_back(k * kSpacing);
  }
  f.grid.resize(static_cast<size_t>(kSize) * kSize);
  for (int i = 0; i < kSize; ++i) {
    for (int j = 0; j < kSize; ++j) {
      const double d1 = std::hypot(f.x[i] - 600, f.y[j] - 700) + 1;
      const double d2 = std::hypot(f.x[i] - 1500, f.y[j] - 1300) + 1;
      const double p = std::max(-30 - 35 * std::log10(d1), -40 - 30 * std::log10(d2));
      f.grid[static_cast<size_t>(i) * kSize + j] = p + 3 * std::sin(f.x[i] / 37) * std::cos(f.y[j] / 53);
    }
  }
  for (int k = 0; k < 10; ++k) f.levels.push_back(-130 + k * 8.0);
  return f;
}

// The grid as a raw raster with its header (rows north up).
std::string WriteRaster(const QTemporaryDir& dir, const char* name, const std::vector<double>& grid, int size) {
  const std::string base = dir.filePath(name).toStdString();
  std::ofstream raw(base + ".bin", std::ios::binary);
  for (int j = size - 1; j >= 0; --j)
    for (int i = 0; i < size; ++i) {
      const double v = grid[static_cast<size_t>(i) * size + j];
      raw.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  std::ofstream header(base + ".hdr");
  header << "ENVI\nsamples = " << size << "\nlines = " << size
         << "\nbands = 1\nheader offset = 0\ndata type = 5\ninterleave = bsq\nbyte order = 0\n"
            "map info = {Arbitrary, 1, 1, "
         << -kSpacing / 2 << ", " << (size - 1) * kSpacing + kSpacing / 2 << ", " << kSpacing << ", " << kSpacing
         << "}\n";
  return base + ".bin";
}

// Seconds of one gdal_contour run (the best of fifteen: the start-up taken
// off later varies more than the work itself), or -1.
double GdalContour(const std::string& raster, const std::vector<double>& levels, bool polygons) {
  static const QString tool = QStandardPaths::findExecutable("gdal_contour");
  if (tool.isEmpty()) return -1;
  QStringList args = {"-q", "-f", "Memory"};
  if (polygons) args << "-p" << "-amin" << "low" << "-amax" << "high";
  else args << "-a" << "level";
  args << "-fl";
  for (double z : levels) args << QString::number(z, 'g', 17);
  args << QString::fromStdString(raster) << "out";
  bool failed = false;
  const double seconds = bench::BestWallSeconds(15, [&] {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
      std::fprintf(stderr, "gdal_contour failed: %s\n", process.readAllStandardError().constData());
      failed = true;
    }
  });
  return failed ? -1 : seconds;
}

void Row(const char* work, double ours, double theirs, double startUp, size_t items, const char* what) {
  if (theirs < 0 || startUp < 0) {
    std::printf("%-28s %9.2f ms  gdal_contour not available  (%zu %s)\n", work, ours * 1e3, items, what);
    return;
  }
  const double reference = std::max(theirs - startUp, 1e-6);
  std::printf("%-28s %9.2f ms %9.2f ms %8.2fx  (%zu %s)\n", work, ours * 1e3, reference * 1e3, ours / reference,
              items, what);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const Field f = CoverageField();
  QTemporaryDir dir;
  const std::string raster = WriteRaster(dir, "grid", f.grid, kSize);
  const std::string tiny = WriteRaster(dir, "tiny", {-100, -90, -80, -70}, 2);

  std::vector<CData_Contour> segments;
  std::vector<CData_Area> areas;
  std::vector<CData_Pos> runs;
  const double lines = bench::BestWallSeconds(9, [&] {
    segments.clear();
    runs.clear();
    for (double z : f.levels) TraceContourLines(f.grid, kSize, kSize, f.x, f.y, z, {}, segments, runs);
  });
  const double bands = bench::BestWallSeconds(9, [&] {
    areas.clear();
    runs.clear();
    for (double z : f.levels) FillContourBands(f.grid, kSize, kSize, f.x, f.y, z, {}, areas, runs);
  });

  std::printf("contours of a %d x %d coverage grid, %zu levels; reference: gdal_contour, its start-up on a 2 x 2 "
              "grid taken off\n",
              kSize, kSize, f.levels.size());
  std::printf("%-28s %12s %12s %9s\n", "work", "ours", "reference", "ratio");
  Row("contour lines", lines, GdalContour(raster, f.levels, false), GdalContour(tiny, f.levels, false),
      segments.size(), "segments");
  Row("contour bands (polygons)", bands, GdalContour(raster, f.levels, true), GdalContour(tiny, f.levels, true),
      areas.size(), "polygons");
  return 0;
}
