// Peak memory of loading a 20000 x 20000 GeoTIFF page and writing it as a
// packed projection file, beside a reference run on the same file that
// reads the page the plain way (libtiff's whole-page RGBA raster plus the
// 24-bit page). Each run is its own child process, so that each peak is its
// own. The bound: at most three times the page's RGBA size.
//
// Then the time of placing GeoTIFF pages of several kinds and sizes (the
// fit and the check of its matrix through PROJ), each the best of five.
//
// Then the time of loading files of 5000, 10000 and 20000 one-pixel pages,
// with the growth for each doubling: a load linear in its pages grows by 2.
// Each file is timed twice: its pages read, and the whole load of the map
// into a document as the user opens it (the pages placed, the frame's
// progress text kept up).
//
//   projector_bench [--pages] [folder]   --pages: the placements and the
//                                        many-page loads only;
//                                        folder: where the files are written
//                                        (/tmp)
#include <sys/resource.h>
#include <sys/wait.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchclock.h"
#include "platform/modal.h"
#include "platform/picturelimits.h"
#include "projector/dibsection.h"
#include "projector/geotiffinfo.h"
#include "projector/projectionfile.h"
#include "projector/tessmarkdoc.h"
#include "projector/tiffsubimage.h"

namespace {

constexpr uint32_t kSide = 20000;

// Bands of colour in long runs: cheap to write, honest to decode.
bool WritePage(const std::string& path) {
  TIFF* tif = XTIFFOpen(path.c_str(), "w8");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64u);
  const double tie[6] = {0, 0, 0, 13.0, 53.0, 0};
  const double scale[3] = {0.00005, 0.00005, 0};
  TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
  TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
  std::vector<uint8_t> row(size_t(kSide) * 3);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      row[3 * x] = uint8_t((x / 500) * 13);
      row[3 * x + 1] = uint8_t((y / 400) * 7);
      row[3 * x + 2] = uint8_t(((x + y) / 700) * 5);
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      XTIFFClose(tif);
      return false;
    }
  }
  XTIFFClose(tif);
  return true;
}

// A file of count one-pixel pages.
bool WriteManyPages(const std::string& path, int count) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  const uint8_t pixel = 128;
  for (int i = 0; i < count; ++i) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (TIFFWriteScanline(tif, const_cast<uint8_t*>(&pixel), 0, 0) < 0 || !TIFFWriteDirectory(tif)) {
      TIFFClose(tif);
      return false;
    }
  }
  TIFFClose(tif);
  return true;
}

// Runs fn in a child process; its peak resident size in MB, or -1.
double PeakMb(const std::function<bool()>& fn) {
  const pid_t child = fork();
  if (child == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss / 1024.0;
}

// The peak memory of a whole-page load and write beside the reference; 0
// when within the bound, 2 beyond it, 1 when a run failed.
int ComparePeaks(const std::string& dir) {
  const std::string page = dir + "/projector_bench_page.tif";
  const std::string out = dir + "/projector_bench_page.ulj";
  std::printf("writing a %u x %u page ...\n", kSide, kSide);
  if (!WritePage(page)) return 1;
  const double rgbaMb = double(kSide) * kSide * 4 / (1024.0 * 1024.0);

  const double reference = PeakMb([&] {
    TIFF* tif = TIFFOpen(page.c_str(), "r");
    if (tif == nullptr) return false;
    std::vector<uint32_t> raster(size_t(kSide) * kSide);
    projector::DIBSection section;
    const bool ok = section.Create(24, kSide, kSide) && TIFFReadRGBAImage(tif, kSide, kSide, raster.data(), 0);
    TIFFClose(tif);
    return ok;
  });
  const double ours = PeakMb([&] {
    int qargc = 1;
    char name[] = "projector_bench";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    platform::ApplyPictureLimits();
    platform::ModalScript script;  // answers the note on the assumed datum
    projector::CTessmarkDoc doc;
    if (!doc.LoadTiffMap(page, projector::kKindTif) || !doc.m_bProjectionValid) return false;
    doc.m_nOutputKind = projector::kPackedOutput;
    return doc.WriteProjectionFile(out);
  });
  std::remove(page.c_str());
  std::remove(out.c_str());
  if (reference < 0 || ours < 0) {
    std::printf("a run failed\n");
    return 1;
  }
  std::printf("page RGBA size          %10.0f MB\n", rgbaMb);
  std::printf("reference (whole-page RGBA read) peak %10.0f MB\n", reference);
  std::printf("ours (load + write .ulj) peak         %10.0f MB\n", ours);
  std::printf("ours / reference        %10.2f\n", ours / reference);
  std::printf("ours / RGBA size        %10.2f (bound 3.00)\n", ours / rgbaMb);
  return ours <= 3 * rgbaMb ? 0 : 2;
}

// The time of placing pages of several kinds; false when one was not placed.
bool TimePlacements() {
  struct Kind {
    const char* name;
    const char* crs;
    double x, y, pixel;
    int32_t side;
  };
  const Kind kinds[] = {
      {"UTM 33N, 6000 x 6000 at 10 m", "EPSG:32633", 391000, 5860000, 10, 6000},
      {"ED50 / UTM 33N, 6000 x 6000 at 10 m", "EPSG:23033", 391000, 5860000, 10, 6000},
      {"WGS 84 degrees, 20000 x 20000", "EPSG:4326", 13.0, 53.0, 0.00005, 20000},
      {"WGS 84 degrees, 64 x 64", "EPSG:4326", 13.0, 53.0, 0.001, 64},
      {"the globe, 720 x 360", "EPSG:4326", -180, 90, 0.5, 720},
  };
  for (const Kind& k : kinds) {
    projector::GeoTiffInfo info;
    info.m_strCrs = k.crs;
    info.m_dTieX = k.x;
    info.m_dTieY = k.y;
    info.m_dScaleX = info.m_dScaleY = k.pixel;
    const int32_t height = k.side == 720 ? 360 : k.side;
    info.m_nWidth = k.side;
    info.m_nHeight = height;
    bool placed = true;
    const double ms = bench::BestOf(5, [&] {
      return bench::WallSeconds([&] {
               placed = projector::PlaceGeoTiffPage(info, k.side, height).has_value() && placed;
             }) *
             1000;
    });
    std::printf("placing %-40s %8.2f ms\n", k.name, ms);
    if (!placed) return false;
  }
  return true;
}

// The many-page loads; false when one failed.
bool TimeManyPages(const std::string& dir) {
  double previous = 0, previousWhole = 0;
  for (const int count : {5000, 10000, 20000}) {
    const std::string many = dir + "/projector_bench_pages.tif";
    if (!WriteManyPages(many, count)) return false;
    size_t loaded = 0;
    const double seconds = bench::BestOf(3, [&] {
      return bench::WallSeconds([&] { loaded = projector::LoadTiffPages(many).size(); });
    });
    size_t placed = 0;
    const double whole = bench::BestOf(3, [&] {
      platform::ModalScript script;  // answers the note that the pages are not georeferenced
      projector::CTessmarkDoc doc;
      const double took = bench::WallSeconds([&] { doc.LoadTiffMap(many, projector::kKindTif); });
      placed = doc.m_Pages.size();
      return took;
    });
    std::remove(many.c_str());
    if (loaded != size_t(count) || placed != size_t(count)) {
      std::printf("%d pages: %zu read, %zu in the document\n", count, loaded, placed);
      return false;
    }
    std::printf("%6d one-pixel pages  read %8.3f s", count, seconds);
    if (previous > 0) std::printf(" (x%.2f)", seconds / previous);
    std::printf("   whole load %8.3f s", whole);
    if (previousWhole > 0) std::printf(" (x%.2f)", whole / previousWhole);
    std::printf("\n");
    previous = seconds;
    previousWhole = whole;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  bool pagesOnly = false;
  std::string dir = "/tmp";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--pages")
      pagesOnly = true;
    else
      dir = argv[i];
  }
  const int peaks = pagesOnly ? 0 : ComparePeaks(dir);
  if (peaks == 1) return 1;
  // After the peaks, whose runs are processes of their own.
  QApplication app(argc, argv);
  platform::ApplyPictureLimits();
  if (!TimePlacements()) return 1;
  if (!TimeManyPages(dir)) return 1;
  std::printf("(x): growth for twice the pages; linear: 2\n");
  return peaks;
}
