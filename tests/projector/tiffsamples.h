// TIFF files made by the tests with libtiff itself: pages of known pixels
// in several layouts and compressions, and the readings of libtiff's own
// tiffinfo to hold our page list against.
#pragma once

#include <QImage>
#include <QRegularExpression>

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testsupport.h"

namespace tifftest {

enum class Layout { Rgb, Gray, Bilevel };

struct Page {
  int width;
  int height;
  Layout layout;
  uint16_t compression;  // COMPRESSION_NONE, _LZW, _PACKBITS, _CCITTFAX4
  // The colour of each pixel; bilevel pages are black where it is dark.
  std::function<QRgb(int x, int y)> colour;
};

// Pixels that differ from their neighbours, so that a shifted or flipped
// row shows.
inline QRgb Pattern(int x, int y) { return qRgb((x * 7 + y) & 0xFF, (y * 11) & 0xFF, ((x + y) * 3) & 0xFF); }
inline QRgb GrayPattern(int x, int y) { return qGray(Pattern(x, y)) * 0x010101u | 0xFF000000u; }
inline QRgb Checker(int x, int y) { return ((x / 3 + y / 2) % 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255); }

// What a page's pixel reads back as.
inline QRgb Expected(const Page& page, int x, int y) {
  const QRgb c = page.colour(x, y);
  switch (page.layout) {
    case Layout::Rgb: return c | 0xFF000000u;
    case Layout::Gray: return qRgb(qGray(c), qGray(c), qGray(c));
    case Layout::Bilevel: return qGray(c) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
  }
  return 0;
}

// Writes the pages in order; extra(tif) may add tags to each directory.
inline void WriteTiff(const std::string& path, const std::vector<Page>& pages,
                      const std::function<void(TIFF*)>& extra = {}) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr) << path;
  for (const Page& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    int samples = 1;
    switch (page.layout) {
      case Layout::Rgb:
        samples = 3;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        break;
      case Layout::Gray:
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        break;
      case Layout::Bilevel:
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        break;
    }
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.layout == Layout::Bilevel ? uint32_t(page.height) : 8u);
    if (extra) extra(tif);
    const int rowBytes = page.layout == Layout::Bilevel ? (page.width + 7) / 8 : page.width * samples;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < page.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < page.width; ++x) {
        const QRgb c = page.colour(x, y);
        if (page.layout == Layout::Rgb) {
          row[x * 3] = uint8_t(qRed(c));
          row[x * 3 + 1] = uint8_t(qGreen(c));
          row[x * 3 + 2] = uint8_t(qBlue(c));
        } else if (page.layout == Layout::Gray) {
          row[x] = uint8_t(qGray(c));
        } else if (qGray(c) < 128) {
          row[x / 8] |= uint8_t(0x80 >> (x % 8));  // min-is-white: a set bit is black
        }
      }
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

// Width and length of every directory, as libtiff's tiffinfo lists them.
// Tags the page being written as a north-up map in UTM zone 33N of 10 m
// pixels whose top-left corner lies at (easting, northing).
inline void TagUtm33(TIFF* tif, double easting, double northing) {
  const double tie[6] = {0, 0, 0, easting, northing, 0};
  const double scale[3] = {10, 10, 0};
  TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
  TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
  GTIF* keys = GTIFNew(tif);
  GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
  GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32633);
  GTIFWriteKeys(keys);
  GTIFFree(keys);
}

inline std::vector<std::pair<int, int>> TiffinfoSizes(const std::string& path) {
  const std::string out = testsupport::RunTool("tiffinfo", {path});
  std::vector<std::pair<int, int>> sizes;
  static const QRegularExpression size("Image Width: (\\d+) Image Length: (\\d+)");
  auto it = size.globalMatch(QString::fromStdString(out));
  while (it.hasNext()) {
    const auto m = it.next();
    sizes.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
  }
  return sizes;
}

// Pixels as a QImage, as the map pages for the view are drawn.
inline Page ImagePage(const QImage& image, uint16_t compression = COMPRESSION_LZW) {
  const QImage copy = image.convertToFormat(QImage::Format_RGB32);
  return Page{copy.width(), copy.height(), Layout::Rgb, compression,
              [copy](int x, int y) { return copy.pixel(x, y); }};
}

}  // namespace tifftest
