// Coverage calculation on 400 x 400 nodes, each figure beside a reference
// run of gdal_grid's nearest-neighbour inverse-distance weighting
// (invdistnn, power 2, three points) on the same points and nodes, with the
// ratio ours / reference:
//
// - one channel (its interpolated levels alone, no path-loss line) with
//   1k, 10k and 100k local means scattered over 4 x 4 km, one thread each
//   side; the values must agree;
// - the twenty channels of the load benchmark's simulated survey of a
//   million samples, in degrees, on every core, against gdal_grid once per channel on one
//   thread (gdal_grid measures degrees as a plane, so only times compare).
//
// gdal_grid searches within the radius it is given. The radius used is the
// smallest that still holds the three nearest points of every node (a
// little over two point spacings for scattered points): a wider one only
// makes it look at points it discards.
//
//   coverage_bench [threads]      threads 0 (default): one per core

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"
#include "bench/simulated_survey.h"

namespace {

constexpr int kNodes = 400;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Row(const char* work, double reference, double ours, const std::string& note) {
  if (reference > 0)
    std::printf("%-44s %9.3f s %9.3f s %8.2fx  %s\n", work, reference, ours, ours / reference, note.c_str());
  else
    std::printf("%-44s %11s %9.3f s %9s  %s\n", work, "-", ours, "-", note.c_str());
  std::fflush(stdout);
}

// One channel covering the whole plot area with n local means scattered
// over 4 x 4 km of map metres, interpolation alone (slope 0).
CoverageGridInput OneChannel(int n) {
  std::mt19937_64 random(1234 + n);
  std::uniform_real_distribution<double> unit(0, 1);
  CoverageGridInput in;
  in.projected = true;
  in.origin = CDataGeo(0, 0);
  in.extent = CDataGeo(4000, 4000);
  in.nx = in.ny = kNodes;
  in.meanLevel = in.meanLevel2 = -80;
  CoverageChannel ch;
  ch.origin = in.origin;
  ch.size = in.extent;
  ch.bs = CDataGeo(2000, 2000);
  ch.slope = 0;
  ch.colour = 0x3366CC;
  for (int k = 0; k < n; ++k) {
    CData m;
    m.m_dLat = 4000 * unit(random);
    m.m_dLon = 4000 * unit(random);
    m.m_dValue = -40 - 70 * unit(random);
    m.m_nCount = 1 + static_cast<int>(random() % 50);
    ch.localMeans.push_back(m);
  }
  in.channels.push_back(std::move(ch));
  return in;
}

// The smallest radius (in the plane of the coordinates, degrees taken as
// they are) that holds the three nearest points of every node.
double FairRadius(const CoverageGridInput& in, const CoverageChannel& ch) {
  std::vector<double> ys, xs;
  for (const CData& m : ch.localMeans) {
    ys.push_back(m.m_dLat);
    xs.push_back(m.m_dLon);
  }
  const propagation::NearestIndex index(ys, xs, true);
  propagation::NearestScratch scratch;
  const double dx = in.extent.m_dLon / (in.nx - 1), dy = in.extent.m_dLat / (in.ny - 1);
  double farthest = 0;
  for (int i = 0; i < in.nx; ++i)
    for (int j = 0; j < in.ny; ++j) {
      const double x = in.origin.m_dLon + i * dx, y = in.origin.m_dLat + j * dy;
      const propagation::IdwPicks picks = index.Pick(propagation::MakeNode(y, x, true), scratch);
      const int last = picks.index[picks.count - 1];
      farthest = std::max(farthest, std::hypot(ys[size_t(last)] - y, xs[size_t(last)] - x));
    }
  return farthest * 1.0001;
}

// gdal_grid on the channel's points, nodes as pixel centres, one thread;
// returns the seconds and fills values (node (i, j) at i * ny + j), or -1.
double GdalGrid(const CoverageGridInput& in, const CoverageChannel& ch, double radius, std::vector<double>& values) {
  static const QString tool = QStandardPaths::findExecutable("gdal_grid");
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
  auto number = [](double v) { return QString::number(v, 'g', 17); };
  const QStringList args = {
      "--config", "GDAL_NUM_THREADS", "1", "-q", "-a",
      "invdistnn:power=2:max_points=3:radius=" + number(radius), "-txe", number(x0 - dx / 2),
      number(x0 + in.extent.m_dLon + dx / 2), "-tye", number(y0 - dy / 2), number(y0 + in.extent.m_dLat + dy / 2),
      "-outsize", QString::number(in.nx), QString::number(in.ny), "-ot", "Float64", "-of", "ENVI", "-l", "points",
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

double TimeCoverage(const CoverageGridInput& in, int threads, CoverageGrids& grids) {
  const auto start = std::chrono::steady_clock::now();
  ComputeCoverageGrids(in, grids, threads, nullptr, nullptr);
  return Seconds(std::chrono::steady_clock::now() - start);
}

void OneChannelRows() {
  for (int n : {1000, 10000, 100000}) {
    const CoverageGridInput in = OneChannel(n);
    CoverageGrids grids;
    const double ours = TimeCoverage(in, 1, grids);
    const double radius = FairRadius(in, in.channels[0]);
    std::vector<double> gdal;
    const double theirs = GdalGrid(in, in.channels[0], radius, gdal);
    char work[96], note[160];
    std::snprintf(work, sizeof work, "one channel, %dk local means, 1 thread", n / 1000);
    if (theirs < 0) {
      Row(work, -1, ours, "gdal_grid not available");
      continue;
    }
    double worst = 0;
    for (size_t k = 0; k < gdal.size(); ++k) worst = std::max(worst, std::fabs(gdal[k] - grids.power[k]));
    const double spacing = std::sqrt(in.extent.m_dLat * in.extent.m_dLon / n);
    std::snprintf(note, sizeof note, "radius %.2f point spacings; largest difference %.2g dB", radius / spacing,
                  worst);
    Row(work, theirs, ours, note);
  }
}

// The survey's channels with their local means, each with a station at
// the middle of its box and a path-loss line, over the union of the boxes.
bool SurveyInput(CoverageGridInput& in, size_t& samples) {
  const std::unique_ptr<CPlenvarDoc> doc = benchsurvey::ReadProject();
  samples = 0;
  for (const CDataPoint& p : doc->m_Points) samples += p.m_Header.m_nSamples;
  doc->SortData();
  in.projected = false;
  in.nx = in.ny = kNodes;
  in.meanLevel = in.meanLevel2 = -80;
  double y0 = 1e9, y1 = -1e9, x0 = 1e9, x1 = -1e9;
  for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) {
    doc->AverageLocalMeans(static_cast<int>(ap));
    const std::vector<CData>& means = doc->m_ApList[ap].m_LocalMeans;
    if (means.size() <= 20) continue;
    CoverageChannel ch;
    ch.localMeans = means;
    double cy0 = 1e9, cy1 = -1e9, cx0 = 1e9, cx1 = -1e9;
    for (const CData& m : means) {
      cy0 = std::min(cy0, m.m_dLat), cy1 = std::max(cy1, m.m_dLat);
      cx0 = std::min(cx0, m.m_dLon), cx1 = std::max(cx1, m.m_dLon);
    }
    ch.origin = CDataGeo(cy0, cx0);
    ch.size = CDataGeo(cy1 - cy0, cx1 - cx0);
    ch.bs = CDataGeo((cy0 + cy1) / 2, (cx0 + cx1) / 2);
    ch.slope = -25;
    ch.intercept = -35;
    ch.colour = static_cast<COLORREF>(0x102030 * (ap + 1)) & 0xFFFFFF;
    in.channels.push_back(std::move(ch));
    y0 = std::min(y0, cy0), y1 = std::max(y1, cy1), x0 = std::min(x0, cx0), x1 = std::max(x1, cx1);
  }
  in.origin = CDataGeo(y0, x0);
  in.extent = CDataGeo(y1 - y0, x1 - x0);
  return !in.channels.empty();
}

// Nodes on every step-th column and row, computed with the document's own
// distance and interpolation routines over all local means: how many
// differ from the grids in any bit.
int DiffersFromTheDocument(const CoverageGridInput& in, const CoverageGrids& grids, int step) {
  int differing = 0;
  const double dx = in.extent.m_dLon / (in.nx - 1), dy = in.extent.m_dLat / (in.ny - 1);
  for (int i = 0; i < in.nx; i += step) {
    for (int j = 0; j < in.ny; j += step) {
      const double x = in.origin.m_dLon + i * dx, y = in.origin.m_dLat + j * dy;
      double power = kNoCoverageDbm;
      for (const CoverageChannel& ch : in.channels) {
        if (!(ch.origin.m_dLon <= x && x <= ch.origin.m_dLon + ch.size.m_dLon && ch.origin.m_dLat <= y &&
              y <= ch.origin.m_dLat + ch.size.m_dLat))
          continue;
        std::vector<double> d, level;
        for (const CData& m : ch.localMeans) {
          d.push_back(in.projected ? std::hypot(m.m_dLat - y, m.m_dLon - x)
                                   : CPlenvarDoc::GreatCircleDistance(m.m_dLat, m.m_dLon, y, x));
          level.push_back(m.m_dValue);
        }
        const double dBs = CPlenvarDoc::GreatCircleDistance(y, x, ch.bs.m_dLat, ch.bs.m_dLon);
        const double model = std::log10(std::max(dBs, 1.0)) * ch.slope + ch.intercept;
        double p = CPlenvarDoc::InverseDistanceWeight(d.data(), level.data(), int(d.size()), 3, 2);
        if (ch.slope < 0) p = 0.6 * model + 0.4 * p;
        power = std::max(power, p);
      }
      if (power != grids.power[static_cast<size_t>(i) * in.ny + j]) ++differing;
    }
  }
  return differing;
}

void SurveyRow(int threads) {
  CoverageGridInput in;
  size_t samples = 0;
  if (!SurveyInput(in, samples)) return;
  size_t means = 0;
  for (const CoverageChannel& ch : in.channels) means += ch.localMeans.size();
  CoverageGrids grids;
  const double ours = TimeCoverage(in, threads, grids);
  double theirs = 0;
  for (const CoverageChannel& ch : in.channels) {
    // Each channel over its own box, as the coverage nodes it covers.
    CoverageGridInput one = in;
    one.origin = ch.origin;
    one.extent = ch.size;
    std::vector<double> values;
    const double t = GdalGrid(one, ch, FairRadius(one, ch), values);
    if (t < 0) {
      theirs = -1;
      break;
    }
    theirs += t;
  }
  char work[96], note[160];
  std::snprintf(work, sizeof work, "survey, %zu channels, degrees, %d threads", in.channels.size(),
                threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency()));
  const int step = 9;
  const int differing = DiffersFromTheDocument(in, grids, step);
  std::snprintf(note, sizeof note,
                "%.2fM samples, %zu local means; reference: gdal_grid per channel, 1 thread; "
                "%d nodes of every %dth row and column differ from the document's routines",
                samples / 1e6, means, differing, step);
  Row(work, theirs, ours, theirs < 0 ? "gdal_grid not available" : note);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
  std::printf("coverage calculation, %d x %d nodes\n", kNodes, kNodes);
  std::printf("%-44s %11s %11s %9s\n", "work", "reference", "ours", "ratio");
  OneChannelRows();
  SurveyRow(threads);
  return 0;
}
