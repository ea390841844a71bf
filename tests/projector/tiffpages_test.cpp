// TIFF pages and their georeference: the page list against libtiff's
// tiffinfo, pixels read back exactly in every layout and compression, the
// bitmap section, the citation reader, and corners of GeoTIFF files made by
// GDAL placed where PROJ's cs2cs puts them.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "platform/binaryio.h"
#include "platform/dc.h"
#include "platform/modal.h"
#include "projector/dibsection.h"
#include "projector/geotiffinfo.h"
#include "projector/stringtokenizer.h"
#include "projector/textformat.h"
#include "projector/tiffsubimage.h"
#include "projector/utmprojection.h"
#include "tests/support/testsupport.h"
#include "tiffsamples.h"

using namespace projector;
using namespace tifftest;

namespace {

void ExpectPixels(const DIBSection& section, const Page& page) {
  ASSERT_EQ(section.m_nWidth, page.width);
  ASSERT_EQ(section.m_nHeight, page.height);
  EXPECT_EQ(section.m_nBitCount, 24);
  EXPECT_EQ(section.m_nPaddedWidth % 4, 0);
  const QImage image = section.ToImage();
  int wrong = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (image.pixel(x, y) != Expected(page, x, y) && ++wrong < 4)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.pixel(x, y) << " instead of "
                      << Expected(page, x, y);
  EXPECT_EQ(wrong, 0);
}

// Corners in degrees (latitude, longitude) by PROJ's command-line tool.
std::pair<double, double> Cs2cs(const std::string& crs, double x, double y) {
  const std::string out =
      testsupport::RunTool("cs2cs", {"-f", "%.10f", crs, "EPSG:4326"}, std::to_string(x) + " " + std::to_string(y) + "\n");
  double latitude = 0, longitude = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "%lf %lf", &latitude, &longitude), 2) << out;
  return {latitude, longitude};
}

TEST(TiffPages, ListAndReadEveryLayoutAndCompression) {
  testsupport::TempDir dir;
  const std::string path = dir.Path("pages.tif");
  const std::vector<Page> pages = {
      {37, 23, Layout::Rgb, COMPRESSION_NONE, Pattern},
      {64, 48, Layout::Rgb, COMPRESSION_LZW, Pattern},
      {21, 15, Layout::Gray, COMPRESSION_PACKBITS, GrayPattern},
      {53, 17, Layout::Bilevel, COMPRESSION_CCITTFAX4, Checker},
      // White stays white: nothing is darkened on the way.
      {5, 3, Layout::Rgb, COMPRESSION_PACKBITS, [](int, int) { return qRgb(255, 255, 255); }},
  };
  WriteTiff(path, pages);

  platform::ModalScript script;
  std::vector<TIFFSubImage> list;
  EXPECT_EQ(EnumerateTiffImages(list, path), int(pages.size()));
  const std::vector<std::pair<int, int>> reference = TiffinfoSizes(path);
  ASSERT_EQ(reference.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int(list[i].m_nWidth), reference[i].first);
    EXPECT_EQ(int(list[i].m_nHeight), reference[i].second);
    EXPECT_EQ(list[i].m_nIndex, int(i));
    EXPECT_EQ(list[i].m_strName, "image" + std::to_string(i));
    EXPECT_EQ(list[i].m_nBitsPerSample, pages[i].layout == Layout::Bilevel ? 1 : 8);

    DIBSection section;
    EXPECT_TRUE(LoadTiffImage(path, section, int(i)));
    ExpectPixels(section, pages[i]);
    EXPECT_EQ(section.m_bHasGeoInfo, 0);
  }
  // The list appends to what is there.
  EXPECT_EQ(EnumerateTiffImages(list, path), int(pages.size()));
  EXPECT_EQ(list.size(), 2 * pages.size());
  DIBSection none;
  EXPECT_FALSE(LoadTiffImage(path, none, int(pages.size())));
  EXPECT_EQ(none.m_pBits, nullptr);
  EXPECT_TRUE(script.Messages().empty());
}

TEST(TiffPages, EveryOrientationReadsUpright) {
  testsupport::TempDir dir;
  // 37 x 29 upright, stored in strips of 8 rows: several bands a page.
  const int W = 37, H = 29;
  const auto upright = [](int x, int y) { return Pattern(x, y); };
  // Where the file's row 0 and column 0 lie on the upright picture, as
  // the Orientation tag defines them, given as the upright pixel that
  // stored pixel (column c, row r) shows.
  const struct {
    uint16_t orientation;
    std::function<std::pair<int, int>(int c, int r)> shows;
  } cases[] = {
      {ORIENTATION_TOPLEFT, [](int c, int r) { return std::pair(c, r); }},
      {ORIENTATION_TOPRIGHT, [](int c, int r) { return std::pair(W - 1 - c, r); }},
      {ORIENTATION_BOTRIGHT, [](int c, int r) { return std::pair(W - 1 - c, H - 1 - r); }},
      {ORIENTATION_BOTLEFT, [](int c, int r) { return std::pair(c, H - 1 - r); }},
      // Rows along the left edge, top down.
      {ORIENTATION_LEFTTOP, [](int c, int r) { return std::pair(r, c); }},
      // Rows along the right edge, top down.
      {ORIENTATION_RIGHTTOP, [](int c, int r) { return std::pair(W - 1 - r, c); }},
      // Rows along the right edge, bottom up.
      {ORIENTATION_RIGHTBOT, [](int c, int r) { return std::pair(W - 1 - r, H - 1 - c); }},
      // Rows along the left edge, bottom up.
      {ORIENTATION_LEFTBOT, [](int c, int r) { return std::pair(r, H - 1 - c); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const bool sideways = c.orientation >= ORIENTATION_LEFTTOP;
    const auto shows = c.shows;
    const Page stored{sideways ? H : W, sideways ? W : H, Layout::Rgb, COMPRESSION_LZW, [&](int x, int y) {
                        const auto [ux, uy] = shows(x, y);
                        return upright(ux, uy);
                      }};
    const std::string path = dir.Path("oriented.tif");
    const uint16_t orientation = c.orientation;
    WriteTiff(path, {stored}, [orientation](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation); });
    const std::vector<DIBSection> pages = LoadTiffPages(path);
    ASSERT_EQ(pages.size(), 1u);
    ExpectPixels(pages[0], Page{W, H, Layout::Rgb, COMPRESSION_NONE, upright});
  }
}

TEST(TiffPages, ManyPagesAreReadInOnePassThatReportsItsProgress) {
  testsupport::TempDir dir;
  const std::string path = dir.Path("many.tif");
  const int count = 2000;
  std::vector<Page> pages(count, Page{1, 1, Layout::Gray, COMPRESSION_NONE, GrayPattern});
  WriteTiff(path, pages);
  std::vector<int32_t> seen;
  const std::vector<DIBSection> read =
      LoadTiffPages(path, INT32_MAX, [&seen, count](int32_t done, int32_t total) {
        EXPECT_EQ(total, count);
        seen.push_back(done);
      });
  EXPECT_EQ(read.size(), size_t(count));
  // Every directory in order, once each.
  ASSERT_EQ(seen.size(), size_t(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
}

// Another program changes the file between two page reads (a child
// process, while the reader waits in its progress report): nothing of the
// file is kept, and the user is told why instead of what libtiff made of
// the changed bytes. What leaves its bytes alone (its permissions, links,
// attributes, access time) leaves the pages alone.
TEST(TiffPages, AFileChangedWhileItIsReadGivesNoPages) {
  const struct Case {
    const char* name;
    bool kept;  // read as if nothing happened
    void (*change)(const std::string& path, const std::string& other);
    bool link = false;  // the file is read through a symbolic link to it
  } cases[] = {
      {"shortened", false, [](const std::string& path, const std::string&) { ::truncate(path.c_str(), 4096); }},
      {"extended", false,
       [](const std::string& path, const std::string&) {
         if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
           std::fputs("more", f);
           std::fclose(f);
         }
       }},
      {"replaced", false,
       [](const std::string& path, const std::string& other) { std::rename(other.c_str(), path.c_str()); }},
      // Its header, read before the first page, at the same length and
      // modification time.
      {"rewritten where read, its time set back to the very value read", false,
       [](const std::string& path, const std::string&) {
         struct stat info {};
         if (::stat(path.c_str(), &info) != 0) ::_exit(1);
         if (std::FILE* f = std::fopen(path.c_str(), "r+b")) {
           std::fseek(f, 3, SEEK_SET);
           std::fputc(0x7f, f);
           std::fclose(f);
         }
         const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       }},
      // To a file of the same bytes, length and time.
      {"its name switched to another file", false,
       [](const std::string& path, const std::string& other) {
         struct stat info {};
         if (::stat(path.c_str(), &info) != 0) ::_exit(1);
         const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
         ::utimensat(AT_FDCWD, other.c_str(), times, 0);
         const std::string link = other + ".link";
         if (::symlink(other.c_str(), link.c_str()) == 0) std::rename(link.c_str(), path.c_str());
       },
       true},
      {"its mode set again", true,
       [](const std::string& path, const std::string&) {
         struct stat info {};
         if (::stat(path.c_str(), &info) == 0) ::chmod(path.c_str(), info.st_mode & 07777);
       }},
      {"a link made and removed", true,
       [](const std::string& path, const std::string&) {
         const std::string link = path + ".bak";
         if (::link(path.c_str(), link.c_str()) == 0) ::unlink(link.c_str());
       }},
      {"an extended attribute", true,
       [](const std::string& path, const std::string&) { ::setxattr(path.c_str(), "user.indexed", "1", 1, 0); }},
      {"its access time set", true,
       [](const std::string& path, const std::string&) {
         const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       }},
  };
  const Page page{200, 120, Layout::Rgb, COMPRESSION_NONE, Pattern};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir.Path("map.tif"), other = dir.Path("other.tif");
    if (c.link) {
      WriteTiff(dir.Path("target.tif"), {page, page, page});
      ASSERT_EQ(::symlink(dir.Path("target.tif").c_str(), path.c_str()), 0);
    } else {
      WriteTiff(path, {page, page, page});
    }
    WriteTiff(other, {page, page, page});
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    platform::ModalScript script;
    bool changed = false;
    const std::vector<DIBSection> read = LoadTiffPages(
        path, INT32_MAX,
        [&](int32_t done, int32_t) {
          if (done != 1) return;
          // Where the clock keeps coarse times, a change at once might not
          // move the file's status-change time at all.
          for (struct timespec now {}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                                       std::make_pair(now.tv_sec, now.tv_nsec) <=
                                           std::make_pair(before.st_ctim.tv_sec, before.st_ctim.tv_nsec);) {
            ::usleep(1000);
          }
          const pid_t child = ::fork();
          if (child == 0) {
            c.change(path, other);
            ::_exit(0);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
        },
        &changed);
    EXPECT_EQ(changed, !c.kept);
    if (c.kept) {
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_NE(std::make_pair(after.st_ctim.tv_sec, after.st_ctim.tv_nsec),
                std::make_pair(before.st_ctim.tv_sec, before.st_ctim.tv_nsec));
      EXPECT_TRUE(script.Messages().empty());
      EXPECT_EQ(read.size(), 3u);
      for (const DIBSection& section : read) ExpectPixels(section, page);
      continue;
    }
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(script.Messages(), std::vector<std::string>{path + ": " + kTiffChangedText});
  }
}

TEST(TiffPages, LibraryComplaintsReachTheUserButUnknownTagsDoNot) {
  testsupport::TempDir dir;
  const Page page{40, 30, Layout::Rgb, COMPRESSION_NONE, Pattern};

  // A private tag libtiff does not know when it reads the file again.
  static const TIFFFieldInfo kPrivate[] = {
      {65000, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("PrivateTag")}};
  const std::string tagged = dir.Path("tagged.tif");
  WriteTiff(tagged, {page}, [](TIFF* tif) {
    TIFFMergeFieldInfo(tif, kPrivate, 1);
    TIFFSetField(tif, 65000, uint32_t(7));
  });
  {
    platform::ModalScript script;
    std::vector<TIFFSubImage> list;
    EXPECT_EQ(EnumerateTiffImages(list, tagged), 1);
    DIBSection section;
    EXPECT_TRUE(LoadTiffImage(tagged, section, 0));
    ExpectPixels(section, page);
    EXPECT_TRUE(script.Messages().empty()) << script.Messages().front();
  }

  // The pixels cut off: the page is never decoded, and why is shown once
  // as an error. A gray page in one
  // strip keeps every directory value inside the directory, so the
  // directory can be moved up to just after the header, over the pixels.
  const Page gray{40, 30, Layout::Gray, COMPRESSION_NONE, GrayPattern};
  const std::string whole = dir.Path("whole.tif");
  WriteTiff(whole, {gray}, [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 30u); });
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(whole, bytes));
  TIFF* tif = TIFFOpen(whole.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const uint64_t directory = TIFFCurrentDirOffset(tif);
  TIFFClose(tif);
  ASSERT_GE(directory, 8u + 1200);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 8);
  cut[4] = 8;
  cut[5] = cut[6] = cut[7] = 0;
  cut.insert(cut.end(), bytes.begin() + std::ptrdiff_t(directory), bytes.end());
  const std::string shortFile = dir.Path("short.tif");
  ASSERT_TRUE(platform::WriteWholeFile(shortFile, cut));
  {
    platform::ModalScript script;
    DIBSection section;
    EXPECT_FALSE(LoadTiffImage(shortFile, section, 0));
    // Made before its pixels are read, and black.
    ASSERT_NE(section.m_pBits, nullptr);
    EXPECT_EQ(section.ToImage().pixel(20, 15), qRgb(0, 0, 0));
    const auto requests = script.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "Invalid File");
    EXPECT_EQ(requests[0].type, UINT(MB_OK | MB_ICONSTOP));
    EXPECT_NE(requests[0].text.find("beyond the end of this file"), std::string::npos) << requests[0].text;
  }

  // Pages of measured values (heights in 32-bit floats or integers, as
  // elevation maps store them) are no pictures, and a directory without
  // its strips holds no pixels: each keeps its place, black, and the user
  // is told what it is in the program's words. The pages after it are
  // read, each with its own place on the ground.
  enum Kind { Picture, Floats, Integers, NoData };
  const struct {
    const char* name;
    std::vector<Kind> pages;
  } files[] = {
      {"floats first", {Floats, Picture}},
      {"floats in the middle", {Picture, Floats, Picture}},
      {"32-bit integers", {Picture, Integers, Picture}},
      {"floats last", {Picture, Floats}},
      {"no pixel data in the middle", {Picture, NoData, Picture}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string heights = dir.Path("heights.tif");
    {
      TIFF* out = XTIFFOpen(heights.c_str(), "w");
      ASSERT_NE(out, nullptr);
      for (size_t p = 0; p < f.pages.size(); ++p) {
        const Kind kind = f.pages[p];
        const bool measured = kind == Floats || kind == Integers;
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 20u);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, 10u);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, measured ? 32 : 8);
        TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, kind == Floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 10u);
        // Each page a map of its own ground.
        tifftest::TagUtm33(out, 391000.0 + 1000.0 * double(p), 5819000);
        if (kind == NoData) {
          // The directory without its strips.
          ASSERT_EQ(TIFFWriteDirectory(out), 1);
          continue;
        }
        for (uint32_t y = 0; y < 10; ++y) {
          std::vector<float> floats(20);
          std::vector<uint32_t> integers(20);
          std::vector<uint8_t> gray(20, 90);
          for (int x = 0; x < 20; ++x) {
            floats[x] = 120.5f + float(x + y);
            integers[x] = 70000u + uint32_t(x + y);
          }
          void* row = kind == Floats ? static_cast<void*>(floats.data())
                      : kind == Integers ? static_cast<void*>(integers.data())
                                         : static_cast<void*>(gray.data());
          ASSERT_EQ(TIFFWriteScanline(out, row, y, 0), 1);
        }
        ASSERT_EQ(TIFFWriteDirectory(out), 1);
      }
      XTIFFClose(out);
    }
    platform::ModalScript script;
    const std::vector<DIBSection> read = LoadTiffPages(heights);
    ASSERT_EQ(read.size(), f.pages.size());
    std::string told;
    for (const platform::ModalRequest& r : script.Requests()) {
      EXPECT_EQ(r.caption, kTiffWarningCaption) << r.text;
      told += r.text + "\n";
    }
    EXPECT_EQ(told.find("Sorry"), std::string::npos) << told;
    for (size_t p = 0; p < f.pages.size(); ++p) {
      SCOPED_TRACE(p);
      const Kind kind = f.pages[p];
      const DIBSection& page = read[p];
      ASSERT_EQ(page.m_nWidth, 20);
      ASSERT_EQ(page.m_nHeight, 10);
      const QImage image = page.ToImage();
      EXPECT_EQ(image.pixel(7, 3), kind == Picture ? qRgb(90, 90, 90) : qRgb(0, 0, 0));
      if (kind != NoData) {
        ASSERT_TRUE(page.m_bHasGeoInfo);
        EXPECT_EQ(page.m_pGeoInfo->m_dTieX, 391000.0 + 1000.0 * double(p));
      }
      const int index = int(p);
      const std::string reason =
          kind == Floats     ? FormatText("Image %d of this file can not be shown: its samples are 32-bit floating-point "
                                          "numbers, measured values such as heights rather than colours.",
                                          index)
          : kind == Integers ? FormatText("Image %d of this file can not be shown: its samples are 32-bit integer "
                                          "numbers, measured values such as heights rather than colours.",
                                          index)
          : kind == NoData   ? FormatText(kDamagedDirectoryText, index)
                             : FormatText("Image %d of this file", index);
      EXPECT_EQ(told.find(reason + " " + kShownBlackText) != std::string::npos, kind != Picture) << told;
    }
  }
  // Not a TIFF file at all.
  const std::string text = dir.Path("text.tif");
  ASSERT_TRUE(platform::WriteWholeFile(text, std::vector<uint8_t>(100, 'x')));
  {
    platform::ModalScript script;
    std::vector<TIFFSubImage> list;
    EXPECT_EQ(EnumerateTiffImages(list, text), 0);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].find("text.tif"), std::string::npos) << script.Messages()[0];
  }
}

TEST(TiffPages, SizesFromTheFileAreNotTrusted) {
  // A page that claims 100000 x 100000 pixels (40 GB as a raster) with one
  // byte of data: refused before anything is allocated.
  testsupport::TempDir dir;
  platform::BinaryWriter w;
  w.U8('I');
  w.U8('I');
  w.U16LE(42);
  w.U32LE(8);
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, 4, 100000}, {257, 4, 100000}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                 {273, 4, 8 + 2 + 8 * 12 + 4}, {277, 3, 1}, {278, 4, 100000}, {279, 4, 1}};
  w.U16LE(uint16_t(std::size(entries)));
  for (const auto& e : entries) {
    w.U16LE(e.tag);
    w.U16LE(e.type);
    w.U32LE(1);
    if (e.type == 3) {
      w.U16LE(uint16_t(e.value));
      w.U16LE(0);
    } else {
      w.U32LE(e.value);
    }
  }
  w.U32LE(0);
  w.U8(0);
  const std::string path = dir.Path("huge.tif");
  ASSERT_TRUE(platform::WriteWholeFile(path, w.Bytes()));

  platform::ModalScript script;
  std::vector<TIFFSubImage> list;
  ASSERT_EQ(EnumerateTiffImages(list, path), 1);
  EXPECT_EQ(list[0].m_nWidth, 100000u);
  DIBSection section;
  EXPECT_FALSE(LoadTiffImage(path, section, 0));
  EXPECT_EQ(section.m_pBits, nullptr);
  const auto requests = script.Requests();
  const auto refusal = std::find_if(requests.begin(), requests.end(), [](const platform::ModalRequest& r) {
    return r.caption == "Invalid File" && r.text.find("too large") != std::string::npos;
  });
  EXPECT_NE(refusal, requests.end());

  // The memory a small file may claim is shared by all its pages: two
  // deflated 4000 x 4000 pages of a few kilobytes fit one at a time, but
  // not together, so the second is not loaded when both are; the file
  // opens with the first, which is told as a warning, not as a file refused.
  const std::string pair = dir.Path("pair.tif");
  const auto blank = [](int, int) { return qRgb(200, 200, 200); };
  WriteTiff(pair, {Page{4000, 4000, Layout::Gray, COMPRESSION_ADOBE_DEFLATE, blank},
                   Page{4000, 4000, Layout::Gray, COMPRESSION_ADOBE_DEFLATE, blank}});
  {
    platform::ModalScript pages;
    EXPECT_EQ(LoadTiffPages(pair).size(), 1u);
    ASSERT_EQ(pages.Messages().size(), 1u);
    EXPECT_EQ(pages.Messages()[0].rfind("Image 1 of this file (4000 x 4000 pixels) needs more memory than a file of ", 0),
              0u)
        << pages.Messages()[0];
    EXPECT_EQ(pages.Requests()[0].caption, projector::kTiffWarningCaption);
    DIBSection alone;
    EXPECT_TRUE(LoadTiffImage(pair, alone, 1));
    EXPECT_EQ(pages.Messages().size(), 1u);
  }

  EXPECT_FALSE(section.Create(24, 1 << 16, 1 << 16));
  EXPECT_FALSE(section.Create(24, 0, 10));
  EXPECT_EQ(section.m_pBits, nullptr);
}

TEST(DibSection, BitmapFileResamplingAndCopies) {
  // A 5-pixel-wide page lies in an 8-pixel-wide section; its bitmap file
  // has the logical width and rows of 16 bytes.
  DIBSection page;
  ASSERT_TRUE(page.Create(24, 5, 3));
  EXPECT_EQ(page.m_nPaddedWidth, 8);
  EXPECT_EQ(page.m_pInfoHeader->biWidth, 8);
  EXPECT_EQ(page.RowBytes(), 24);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) {
      BYTE* p = page.Row(r) + c * 3;
      p[0] = BYTE(10 * c);      // blue
      p[1] = BYTE(50 * r);      // green
      p[2] = BYTE(200 + c + r); // red
    }
  const std::vector<BYTE> bmp = page.BmpFile();
  ASSERT_EQ(bmp.size(), 54u + 16 * 3);
  platform::BinaryReader header(bmp);
  EXPECT_EQ(header.U16LE(), 0x4D42);
  EXPECT_EQ(header.U32LE(), 54u + 48);
  header.Seek(10);
  EXPECT_EQ(header.U32LE(), 54u);
  header.Seek(18);
  EXPECT_EQ(header.I32LE(), 5);
  EXPECT_EQ(header.I32LE(), 3);
  header.Seek(34);
  EXPECT_EQ(header.U32LE(), 48u);
  // Qt's own reader sees the same picture; row 0 of the section is the
  // bottom row.
  QImage read;
  ASSERT_TRUE(read.loadFromData(bmp.data(), int(bmp.size()), "BMP"));
  ASSERT_EQ(read.size(), QSize(5, 3));
  const QImage shown = page.ToImage();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(read.pixel(x, y), qRgb(200 + x + (2 - y), 50 * (2 - y), 10 * x)) << x << "," << y;
      EXPECT_EQ(shown.pixel(x, y), read.pixel(x, y));
    }
  EXPECT_TRUE(DIBSection().BmpFile().empty());

  // Three rows into two take rows 0 and 2; five columns into three take
  // columns 0, 2 and 3 (j x 5 / 3 + 0.5).
  DIBSection small;
  ASSERT_TRUE(small.Resample(3, 2, page));
  const int columns[] = {0, 2, 3};
  const int rows[] = {0, 2};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(0, std::memcmp(small.Row(i) + j * 3, page.Row(rows[i]) + columns[j] * 3, 3)) << i << "," << j;
  EXPECT_FALSE(small.Resample(0, 2, page));
  EXPECT_EQ(small.m_nWidth, 3);
  EXPECT_TRUE(small.Resample(10, 6, small));  // from itself
  EXPECT_EQ(small.m_nWidth, 10);

  // Copies are deep and carry the georeference.
  GeoTiffInfo info;
  info.m_dTieX = 500000;
  page.SetGeoInfo(info);
  page.m_bHasGeoInfo = 1;
  DIBSection copy(page);
  copy.Row(0)[0] = 0xEE;
  EXPECT_NE(page.Row(0)[0], 0xEE);
  EXPECT_EQ(copy.m_bHasGeoInfo, 1);
  EXPECT_EQ(copy.m_pGeoInfo->m_dTieX, 500000);
  std::vector<DIBSection> pages;
  pages.push_back(std::move(copy));
  pages.push_back(page);
  EXPECT_EQ(pages[0].Row(0)[0], 0xEE);
  EXPECT_EQ(copy.m_pBits, nullptr);

  // Drawing a part stretched onto a device context.
  QImage target(20, 12, QImage::Format_RGB32);
  target.fill(Qt::white);
  CDC dc(&target);
  EXPECT_TRUE(page.StretchDraw(&dc, CRect(0, 0, 20, 12), CRect(0, 0, 5, 3)));
  EXPECT_EQ(target.pixel(0, 0), shown.pixel(0, 0));
  EXPECT_EQ(target.pixel(19, 11), shown.pixel(4, 2));
  EXPECT_TRUE(page.Draw(&dc, 1, 1));
  EXPECT_EQ(target.pixel(5, 3), shown.pixel(4, 2));
}

TEST(GeoCitation, ZoneAndDatumFromTheText) {
  const struct {
    const char* text;
    int zone, hasZone, datum;
    const char* ellipsoid;
  } cases[] = {
      {"UTM Zone 33, Northern Hemisphere", 33, 1, 1, "clrk66"},
      {"WGS 84 / UTM zone 33N", 33, 1, 0, "WGS84"},
      {"UTM 17 WGS84", 17, 1, 6, "WGS84"},
      {"NAD27 UTM 17", 17, 1, 1, "clrk66"},
      {"WGS 84|", 0, 0, 0, "WGS84"},
      {"utm zone 8N", 8, 1, 0, "WGS84"},
      {"17 UTM", 0, 0, 0, "WGS84"},  // the number before "UTM" does not count
      {"UTM zone", 0, 0, 0, "WGS84"},  // nothing after "zone"
      {"UTM -", 0, 1, 1, "clrk66"},    // a lone "-" is a number
  };
  for (const auto& c : cases) {
    GeoTiffInfo info;
    ParseGeoCitation(c.text, info);
    EXPECT_EQ(info.m_nZone, c.zone) << c.text;
    EXPECT_EQ(info.m_bHasZone, c.hasZone) << c.text;
    EXPECT_EQ(info.m_nDatum, c.datum) << c.text;
    EXPECT_EQ(EllipsoidOfDatum(info.m_nDatum), c.ellipsoid) << c.text;
  }
  // The hemisphere, where the text gives it.
  const std::pair<const char*, int> hemispheres[] = {{"WGS 84 / UTM zone 55S", 1},
                                                     {"WGS 84 / UTM zone 33N", 0},
                                                     {"UTM Zone 19, Southern Hemisphere", 1},
                                                     {"South Africa UTM 35", 0}};
  for (const auto& [text, south] : hemispheres) {
    GeoTiffInfo info;
    ParseGeoCitation(text, info);
    EXPECT_EQ(info.m_bSouth, south) << text;
  }
  EXPECT_EQ(EllipsoidOfDatum(5), "WGS72");
  EXPECT_EQ(EllipsoidOfDatum(3), "");

  // The tokenizer's options.
  const struct {
    const char* text;
    bool doubleQuotes, keepQuotes, keepEmpty;
    size_t limit;
    std::vector<std::string> tokens;
  } splits[] = {
      {"a, b\tc", false, false, false, 0, {"a", "b", "c"}},
      {"a,,b", false, false, true, 0, {"a", "", "b"}},
      {"x \"p q\" y", true, false, false, 0, {"x", "p q", "y"}},
      {"x \"p q\" y", true, true, false, 0, {"x", "\"p q\"", "y"}},
      {"a b c d", false, false, false, 2, {"a", "b"}},
      {"caf\xC3\xA9 ok", false, false, false, 0, {"caf", "ok"}},
  };
  for (const auto& c : splits) {
    StringTokenizer tokenizer;
    tokenizer.m_bDoubleQuotes = c.doubleQuotes;
    tokenizer.m_bKeepQuotes = c.keepQuotes;
    tokenizer.m_bKeepEmpty = c.keepEmpty;
    tokenizer.m_nLimit = c.limit;
    tokenizer.Tokenize(c.text);
    EXPECT_EQ(tokenizer.Tokens(), c.tokens) << c.text;
  }
  EXPECT_TRUE(IsSignedInteger("-12"));
  EXPECT_FALSE(IsSignedInteger("+12"));
  EXPECT_FALSE(IsSignedInteger(""));
  EXPECT_FALSE(StartsWith("WGS", "WGS84"));
  EXPECT_FALSE(StartsWith("WGS84", ""));
  EXPECT_EQ(ToUpperAscii("zone 33n\xE9"), "ZONE 33N\xE9");
}

class GeoTiffTest : public ::testing::Test {
 protected:
  // A GeoTIFF made by GDAL from a plain TIFF of width x height pixels.
  std::string Georeference(const std::string& name, const std::string& crs, double ulx, double uly, double lrx,
                           double lry, int width = 200, int height = 100) {
    const std::string plain = m_dir.Path(name + ".plain.tif");
    WriteTiff(plain, {Page{width, height, Layout::Rgb, COMPRESSION_NONE, Pattern}});
    const std::string path = m_dir.Path(name);
    testsupport::RunTool("gdal_translate", {"-q", "-a_srs", crs, "-a_ullr", std::to_string(ulx), std::to_string(uly),
                                            std::to_string(lrx), std::to_string(lry), plain, path});
    return path;
  }
  testsupport::TempDir m_dir;
};

TEST_F(GeoTiffTest, UtmCornersAgreeWithProj) {
  const struct {
    const char* crs;
    double ulx, uly, lrx, lry;
    int zone;
  } cases[] = {
      {"EPSG:32633", 390000, 5820000, 392000, 5819000, 33},  // Berlin, WGS 84 / UTM 33N
      {"EPSG:32617", 600000, 4500000, 604000, 4498000, 17},
      {"EPSG:32755", 330000, 6250000, 334000, 6248000, 55},  // south of the equator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crs);
    const std::string path = Georeference("utm.tif", c.crs, c.ulx, c.uly, c.lrx, c.lry);
    platform::ModalScript script;
    GeoTiffInfo info;
    ASSERT_TRUE(ReadGeoTiffInfo(path, info));
    // What GDAL itself reads back as the corners.
    const QJsonObject corners =
        QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::RunTool("gdalinfo", {"-json", path})))
            .object()["cornerCoordinates"]
            .toObject();
    EXPECT_DOUBLE_EQ(info.m_dTieX, corners["upperLeft"].toArray()[0].toDouble());
    EXPECT_DOUBLE_EQ(info.m_dTieY, corners["upperLeft"].toArray()[1].toDouble());
    EXPECT_DOUBLE_EQ(info.m_dTieX + 200 * info.m_dScaleX, corners["lowerRight"].toArray()[0].toDouble());
    EXPECT_DOUBLE_EQ(info.m_dTieY - 100 * info.m_dScaleY, corners["lowerRight"].toArray()[1].toDouble());
    EXPECT_EQ(info.m_nZone, c.zone);
    EXPECT_EQ(EllipsoidOfDatum(info.m_nDatum), "WGS84");

    const std::optional<GeoExtent> extent = GeoExtentOfPage(info, 200, 100);
    ASSERT_TRUE(extent);
    EXPECT_EQ(info.m_strCrs, c.crs);
    // The box around the four corners.
    double south = 90, north = -90, west = 180, east = -180;
    for (const auto& [x, y] : {std::pair(c.ulx, c.uly), std::pair(c.lrx, c.uly), std::pair(c.ulx, c.lry),
                               std::pair(c.lrx, c.lry)}) {
      const auto [lat, lon] = Cs2cs(c.crs, x, y);
      south = std::min(south, lat);
      north = std::max(north, lat);
      west = std::min(west, lon);
      east = std::max(east, lon);
    }
    EXPECT_NEAR(extent->origin.m_dGeo1, south, 1e-6);
    EXPECT_NEAR(extent->origin.m_dGeo2, west, 1e-6);
    EXPECT_NEAR(extent->size.m_dGeo1, north - south, 1e-6);
    EXPECT_NEAR(extent->size.m_dGeo2, east - west, 1e-6);
    EXPECT_TRUE(script.Messages().empty());
  }
}

TEST_F(GeoTiffTest, DegreesAndPagesThatCannotBePlaced) {
  const std::string path = Georeference("deg.tif", "EPSG:4326", 13.30, 52.55, 13.50, 52.45);
  GeoTiffInfo info;
  ASSERT_TRUE(ReadGeoTiffInfo(path, info));
  std::optional<GeoExtent> extent = GeoExtentOfPage(info, 200, 100);
  ASSERT_TRUE(extent);
  EXPECT_NEAR(extent->origin.m_dGeo1, 52.45, 1e-12);
  EXPECT_NEAR(extent->origin.m_dGeo2, 13.30, 1e-12);
  EXPECT_NEAR(extent->size.m_dGeo1, 0.10, 1e-12);
  EXPECT_NEAR(extent->size.m_dGeo2, 0.20, 1e-12);
  DIBSection page;
  ASSERT_TRUE(LoadTiffImage(path, page, 0));
  ASSERT_EQ(page.m_bHasGeoInfo, 1);
  EXPECT_EQ(page.m_pGeoInfo->m_dTieX, info.m_dTieX);
  EXPECT_EQ(page.m_pGeoInfo->m_nWidth, 200);

  // A plain TIFF has no tie point.
  GeoTiffInfo none;
  EXPECT_FALSE(ReadGeoTiffInfo(m_dir.Path("deg.tif.plain.tif"), none));

  GeoTiffInfo utmInfo;
  utmInfo.m_dTieX = 390000;
  utmInfo.m_dTieY = 5820000;
  utmInfo.m_dScaleX = utmInfo.m_dScaleY = 10;
  // Metres without a zone PROJ accepts.
  for (int zone : {0, 61, -3}) {
    utmInfo.m_nZone = zone;
    EXPECT_FALSE(GeoExtentOfPage(utmInfo, 200, 100)) << zone;
  }
  // Metres in pixels of 0.5 m are taken for degrees, which lie off the globe.
  utmInfo.m_nZone = 33;
  utmInfo.m_dScaleX = utmInfo.m_dScaleY = 0.5;
  EXPECT_FALSE(GeoExtentOfPage(utmInfo, 200, 100));
  // A page without pixel scale has no extent.
  GeoTiffInfo flat = info;
  flat.m_bHasRasterToModel = 0;
  flat.m_dScaleX = 0;
  EXPECT_FALSE(GeoExtentOfPage(flat, 200, 100));

  // Without a projection the conversion leaves its outputs alone.
  UtmProjection empty;
  double latitude = 7, longitude = 8;
  EXPECT_FALSE(UtmToGeographic(390000, 5820000, empty, latitude, longitude));
  EXPECT_EQ(latitude, 7);
  EXPECT_EQ(longitude, 8);
  ASSERT_TRUE(InitUtmProjection(empty, "clrk66", 33));
  EXPECT_TRUE(UtmToGeographic(500000, 0, empty, latitude, longitude));
  EXPECT_NEAR(latitude, 0, 1e-9);
  EXPECT_NEAR(longitude, 15, 1e-9);
  FreeUtmProjection(empty);
  EXPECT_FALSE(empty.IsValid());
}

}  // namespace
