// Coverage calculation on 400 x 400 nodes: 20 channels of 1000 local means
// each, on map metres and on degrees, on every core. Then one channel alone
// (its interpolated levels over the whole grid) next to gdal_grid's
// nearest-neighbour inverse-distance weighting of the same points onto the
// same nodes, as a ratio of the times and the largest difference of the
// values.
//
//   coverage_bench [threads]      threads 0 (default): one per core

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/document/analysisthreads.h"

namespace {

constexpr int kNodes = 400;
constexpr int kChannels = 20;
constexpr int kMeans = 1000;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// 20 channel boxes of 1500 x 1500 m laid over a 4000 x 4000 m area (or the
// same in degrees around 51.5 N), local means scattered in each.
CoverageGridInput Survey(bool projected) {
  std::mt19937_64 random(1234);
  std::uniform_real_distribution<double> unit(0, 1);
  const double metre = projected ? 1.0 : 1.0 / 111000.0;
  CoverageGridInput in;
  in.projected = projected;
  in.origin = projected ? CDataGeo(0, 0) : CDataGeo(51.5, -1.25);
  in.extent = CDataGeo(4000 * metre, 4000 * metre * (projected ? 1 : 1.6));
  in.nx = in.ny = kNodes;
  in.meanLevel = in.meanLevel2 = -80;
  for (int c = 0; c < kChannels; ++c) {
    CoverageChannel ch;
    ch.size = CDataGeo(1500 * metre, 1500 * metre * (projected ? 1 : 1.6));
    ch.origin = CDataGeo(in.origin.m_dLat + (c / 5) * 800 * metre,
                         in.origin.m_dLon + (c % 5) * 625 * metre * (projected ? 1 : 1.6));
    ch.bs = CDataGeo(ch.origin.m_dLat + ch.size.m_dLat / 2, ch.origin.m_dLon + ch.size.m_dLon / 2);
    ch.slope = -35;
    ch.intercept = -20;
    ch.colour = static_cast<COLORREF>(random() & 0xFFFFFF);
    for (int k = 0; k < kMeans; ++k) {
      CData m;
      m.m_dLat = ch.origin.m_dLat + ch.size.m_dLat * unit(random);
      m.m_dLon = ch.origin.m_dLon + ch.size.m_dLon * unit(random);
      m.m_dValue = -40 - 70 * unit(random);
      m.m_nCount = 1 + static_cast<int>(random() % 50);
      ch.localMeans.push_back(m);
    }
    in.channels.push_back(std::move(ch));
  }
  return in;
}

// gdal_grid on the channel's points, nodes as pixel centres; returns the
// seconds and fills values (node (i, j) at i * ny + j) or gives -1.
double GdalGrid(const CoverageGridInput& in, const CoverageChannel& ch, std::vector<double>& values) {
  const QString tool = QStandardPaths::findExecutable("gdal_grid");
  if (tool.isEmpty()) return -1;
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  {
    std::ofstream csv(base + "/points.csv");
    csv.precision(17);
    csv << "x,y,z\n";
    for (const CData& m : ch.localMeans) csv << m.m_dLon << ',' << m.m_dLat << ',' << m.m_dValue << '\n';
    std::ofstream vrt(base + "/points.vrt");
    vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"points\"><SrcDataSource>" << base
        << "/points.csv</SrcDataSource><GeometryType>wkbPoint</GeometryType>"
           "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/>"
           "</OGRVRTLayer></OGRVRTDataSource>\n";
  }
  const double dx = in.extent.m_dLon / (in.nx - 1), dy = in.extent.m_dLat / (in.ny - 1);
  const double x0 = in.origin.m_dLon, y0 = in.origin.m_dLat;
  const double radius = 2 * std::hypot(in.extent.m_dLon, in.extent.m_dLat);
  auto number = [](double v) { return QString::number(v, 'g', 17); };
  const QStringList args = {
      "-q", "-a", "invdistnn:power=2:max_points=3:radius=" + number(radius), "-txe",
      number(x0 - dx / 2), number(x0 + in.extent.m_dLon + dx / 2), "-tye", number(y0 - dy / 2),
      number(y0 + in.extent.m_dLat + dy / 2), "-outsize", QString::number(in.nx),
      QString::number(in.ny), "-ot", "Float64", "-of", "ENVI", "-l", "points",
      QString::fromStdString(base + "/points.vrt"), QString::fromStdString(base + "/grid.bin")};
  const auto start = std::chrono::steady_clock::now();
  QProcess process;
  process.start(tool, args);
  if (!process.waitForFinished(-1) || process.exitCode() != 0) {
    std::fprintf(stderr, "gdal_grid failed: %s\n", process.readAllStandardError().constData());
    return -1;
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  std::ifstream raw(base + "/grid.bin", std::ios::binary);
  std::vector<double> rows(static_cast<size_t>(in.nx) * in.ny);
  raw.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(double)));
  // The raster is north up: its first row is the last y.
  values.resize(rows.size());
  for (int j = 0; j < in.ny; ++j)
    for (int i = 0; i < in.nx; ++i)
      values[static_cast<size_t>(i) * in.ny + j] = rows[static_cast<size_t>(in.ny - 1 - j) * in.nx + i];
  return seconds;
}

void Run(bool projected, int threads) {
  const char* name = projected ? "map metres" : "degrees";
  const CoverageGridInput in = Survey(projected);
  CoverageGrids grids;
  auto start = std::chrono::steady_clock::now();
  ComputeCoverageGrids(in, grids, threads, nullptr, nullptr);
  const double all = Seconds(std::chrono::steady_clock::now() - start);
  std::printf("%-10s  %d x %d nodes, %d channels x %d local means: %.3f s\n", name, kNodes, kNodes,
              kChannels, kMeans, all);

  // One channel over the whole grid, interpolation only (no path-loss
  // line), as gdal_grid computes it.
  CoverageGridInput one = in;
  one.channels.resize(1);
  one.channels[0].origin = in.origin;
  one.channels[0].size = in.extent;
  one.channels[0].slope = 0;
  start = std::chrono::steady_clock::now();
  ComputeCoverageGrids(one, grids, threads, nullptr, nullptr);
  const double ours = Seconds(std::chrono::steady_clock::now() - start);
  std::vector<double> gdal;
  const double theirs = GdalGrid(one, one.channels[0], gdal);
  if (theirs < 0) {
    std::printf("%-10s  one channel: %.3f s (gdal_grid not available)\n", name, ours);
    return;
  }
  double worst = 0;
  for (size_t k = 0; k < gdal.size(); ++k) worst = std::max(worst, std::fabs(gdal[k] - grids.power[k]));
  std::printf(
      "%-10s  one channel: %.3f s, gdal_grid -a invdistnn:power=2:max_points=3: %.3f s, "
      "ratio %.3f; largest difference %.2g dB%s\n",
      name, ours, theirs, ours / theirs, worst,
      projected ? "" : " (gdal_grid measures degrees as a plane)");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
  std::printf("coverage calculation on %d threads\n",
              threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency()));
  Run(true, threads);
  Run(false, threads);
  return 0;
}
