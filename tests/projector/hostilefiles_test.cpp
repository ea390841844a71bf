// Crafted TIFF pages and projection files: each is refused with its reason
// (or, a page whose pixels are not there, kept black) before anything
// large is allocated for it, and a map refused leaves the one open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
#endif

#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/modal.h"
#include "projector/geotiffinfo.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projector/tessmarkdoc.h"
#include "projector/tiffsubimage.h"
#include "projectorfixture.h"
#include "tiffsamples.h"

namespace {

using projector::CTessmarkDoc;

// The largest single allocation while recording; the sanitizer's allocator
// sees libtiff's mallocs and our vectors alike.
std::atomic<bool> recording{false};
std::atomic<size_t> largest{0};

#if defined(__SANITIZE_ADDRESS__)
void OnMalloc(const volatile void*, size_t size) {
  if (!recording) return;
  size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
void OnFree(const volatile void*) {}
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#else
const bool hooksInstalled = false;
#endif

struct Recording {
  Recording() {
    largest = 0;
    recording = true;
  }
  ~Recording() { recording = false; }
};

// A little-endian TIFF of one directory with the given SHORT/LONG tags and
// pad bytes of pixel data after it.
struct Tag {
  uint16_t tag, type;
  uint32_t value;
};
std::vector<BYTE> CraftedTiff(const std::vector<Tag>& tags, size_t pad) {
  platform::BinaryWriter w;
  w.U8('I');
  w.U8('I');
  w.U16LE(42);
  w.U32LE(8);
  w.U16LE(uint16_t(tags.size()));
  for (const Tag& t : tags) {
    w.U16LE(t.tag);
    w.U16LE(t.type);
    w.U32LE(1);
    if (t.type == 3) {
      w.U16LE(uint16_t(t.value));
      w.U16LE(0);
    } else {
      w.U32LE(t.value);
    }
  }
  w.U32LE(0);
  w.Zeros(pad);
  return w.Take();
}

constexpr uint16_t kShort = 3, kLong = 4;
// Where the pixel data starts in a file of n tags.
uint32_t DataOffset(size_t n) { return uint32_t(8 + 2 + 12 * n + 4); }

std::vector<Tag> Page(uint32_t width, uint32_t height, uint32_t bits, uint32_t samples, uint32_t compression,
                      uint32_t offset, uint32_t count) {
  return {{256, kLong, width},       {257, kLong, height}, {258, kShort, bits},  {259, kShort, compression},
          {262, kShort, 1},          {273, kLong, offset}, {277, kShort, samples}, {278, kLong, height},
          {279, kLong, count}};
}

class HostileFilesTest : public projtest::ProjectorTest {
 protected:
  // A page kept with a damaged part is told as a warning that opens with
  // what is damaged, never as a file refused.
  static void ExpectWarnedOfDamage(const platform::ModalScript& script, const std::string& told) {
    const std::vector<platform::ModalRequest> requests = script.Requests();
    const auto warning = std::find_if(requests.begin(), requests.end(), [&](const platform::ModalRequest& r) {
      return r.text.rfind(told, 0) == 0;
    });
    ASSERT_NE(warning, requests.end()) << (requests.empty() ? "" : requests[0].text);
    EXPECT_EQ(warning->caption, "TIFF Warning");
    EXPECT_EQ(warning->type, UINT(MB_OK | MB_ICONWARNING));
    for (const platform::ModalRequest& r : requests) EXPECT_NE(r.caption, "Invalid File") << r.text;
  }
  // A small, good map with a point on it, to see that it survives.
  void OpenGoodMap() {
    m_goodMap = m_dir.Path("good.tif");
    tifftest::WriteTiff(m_goodMap, {{40, 30, tifftest::Layout::Rgb, COMPRESSION_NONE, tifftest::Pattern}});
    platform::ModalScript script;
    ASSERT_TRUE(m_doc->LoadTiffMap(m_goodMap, projector::kKindTif))
        << (script.Messages().empty() ? "" : script.Messages()[0]);
    m_doc->m_Points.emplace_back(1, 2, 0.5, 0.5);
  }
  void ExpectGoodMapStays() {
    EXPECT_EQ(m_doc->m_strMapPath, m_goodMap);
    ASSERT_EQ(m_doc->m_Pages.size(), 1u);
    EXPECT_EQ(m_doc->m_Pages[0].m_nWidth, 40);
    EXPECT_EQ(m_doc->m_Points.size(), 1u);
  }
  std::string m_goodMap;
};

TEST_F(HostileFilesTest, TiffPagesThatTheFileCannotBackAreNeverDecoded) {
  const uint32_t at = DataOffset(9);
  const struct Case {
    const char* name;
    std::vector<BYTE> file;
    const char* reason;  // part of what the user is told
    bool kept;           // kept black (told as a warning); else beyond memory, refused
  } cases[] = {
      // 186 bytes that claim 16384 x 16384 deflated pixels (768 MB as a
      // page, 1 GB as a raster).
      {"claims16384", CraftedTiff(Page(16384, 16384, 8, 3, 8, at, 64), 64),
       "Image 0 of this file (16384 x 16384 pixels) needs more memory than a file of", false},
      // 75 KB that claim a 20000 x 20000 deflated page: within what deflate
      // can expand to, but 1.2 GB as a page is far more than the file's
      // size can account for.
      {"claims20000", CraftedTiff(Page(20000, 20000, 8, 1, 8, at, 75000), 75000),
       "needs more memory than a file of", false},
      // Pages whose pixels are not there or cannot be colours keep their
      // place, black.
      {"claimsMore", CraftedTiff(Page(1000, 1000, 8, 3, 8, at, 64), 64), "claims more pixels than its 64 bytes", true},
      {"bits64", CraftedTiff(Page(64, 64, 64, 1, 1, at, 64 * 64 * 8), 64 * 64 * 8),
       "Image 0 of this file can not be shown: its samples are 64-bit integer numbers", true},
      {"offsetPastEnd", CraftedTiff(Page(16, 16, 8, 1, 1, 1 << 20, 256), 16), "beyond the end of this file", true},
      {"samples65535", CraftedTiff(Page(16, 16, 8, 65535, 1, at, 256), 256), "beyond the end of this file", true},
      {"uncompressedShort", CraftedTiff(Page(100, 100, 8, 1, 1, at, 100), 100), "beyond the end of this file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenGoodMap();
    const std::string path = m_dir.Path(std::string(c.name) + ".tif");
    ASSERT_TRUE(platform::WriteWholeFile(path, c.file));
    platform::ModalScript script;
    bool opened = false;
    {
      Recording recording;
      opened = m_doc->LoadTiffMap(path, projector::kKindTif);
    }
    EXPECT_EQ(opened, c.kept);
    const std::vector<std::string> messages = script.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    if (c.kept) {
      // Told as a warning, the file opened.
      const std::vector<platform::ModalRequest> requests = script.Requests();
      ASSERT_EQ(requests.size(), 1u) << requests[1].text;
      EXPECT_EQ(requests[0].caption, projector::kTiffWarningCaption);
      EXPECT_NE(messages[0].find(projector::kShownBlackText), std::string::npos) << messages[0];
      ASSERT_EQ(m_doc->m_Pages.size(), 1u);
      const projector::DIBSection& page = m_doc->m_Pages[0];
      ASSERT_NE(page.m_pBits, nullptr);
      EXPECT_TRUE(std::all_of(page.m_pBits, page.m_pBits + size_t(page.RowBytes()) * page.m_nHeight,
                              [](BYTE b) { return b == 0; }));
    } else {
      ExpectGoodMapStays();
    }
    if (hooksInstalled) {
      EXPECT_LT(largest.load(), size_t(16) << 20);
    }
  }
  if (!hooksInstalled) GTEST_SKIP() << "peak allocations are seen only in the sanitizer build";
}

TEST_F(HostileFilesTest, ADamagedStripLeavesItsRowsBlackAndThePageIsKept) {
  OpenGoodMap();
  // Two pages in strips of 8 rows; of the second, the third strip (rows 16
  // to 23) and the sixth to the last (rows 40 to 139, more strips than
  // messages are shown) are overwritten with bytes that are no LZW code.
  // The message names them as the page is shown, upright.
  const tifftest::Page second{64, 140, tifftest::Layout::Rgb, COMPRESSION_LZW, tifftest::Pattern};
  const struct {
    uint16_t orientation;
    std::pair<int, int> (*stored)(int x, int y);  // the stored pixel shown at upright (x, y)
    const char* told;
  } cases[] = {
      {ORIENTATION_TOPLEFT, [](int x, int y) { return std::pair(x, y); },
       "Image 1 of this file is damaged in rows 16 to 23, 40 to 139; they are shown black."},
      {ORIENTATION_BOTLEFT, [](int x, int y) { return std::pair(x, 139 - y); },
       "Image 1 of this file is damaged in rows 0 to 99, 116 to 123; they are shown black."},
      // On its side, turned a quarter clockwise: stored rows are shown as columns.
      {ORIENTATION_RIGHTTOP, [](int x, int y) { return std::pair(y, 139 - x); },
       "Image 1 of this file is damaged in columns 0 to 99, 116 to 123; they are shown black."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = m_dir.Path("cut.tif");
    const uint16_t orientation = c.orientation;
    tifftest::WriteTiff(path, {{40, 30, tifftest::Layout::Rgb, COMPRESSION_LZW, tifftest::Pattern}, second},
                        [orientation](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation); });
    std::vector<std::pair<uint64_t, uint64_t>> strips;
    {
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      ASSERT_TRUE(TIFFSetDirectory(tif, 1));
      uint64_t* offsets = nullptr;
      uint64_t* counts = nullptr;
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
      ASSERT_EQ(TIFFNumberOfStrips(tif), 18u);
      strips.emplace_back(offsets[2], counts[2]);
      for (int i = 5; i < 18; ++i) strips.emplace_back(offsets[i], counts[i]);
      TIFFClose(tif);
    }
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    for (const auto& [offset, count] : strips) std::fill(bytes.begin() + offset, bytes.begin() + offset + count, BYTE(0xFF));
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes));

    platform::ModalScript script;
    ASSERT_TRUE(m_doc->LoadTiffMap(path, projector::kKindTif));
    ASSERT_EQ(m_doc->m_Pages.size(), 2u);
    const QImage page = m_doc->m_Pages[1].ToImage();
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const auto [sx, sy] = c.stored(x, y);
        const bool damaged = (sy >= 16 && sy < 24) || sy >= 40;
        ASSERT_EQ(page.pixel(x, y), damaged ? qRgb(0, 0, 0) : tifftest::Expected(second, sx, sy)) << x << "," << y;
      }
    ExpectWarnedOfDamage(script, c.told);
  }
}

TEST_F(HostileFilesTest, ADamagedTileLeavesOnlyItselfBlack) {
  // A 64 x 48 page in LZW tiles of 16 x 16; the tile at column 1 and row 1
  // of tiles (pixels 16 to 31 both ways) is overwritten with bytes that
  // are no LZW code.
  const tifftest::Page page{64, 48, tifftest::Layout::Rgb, COMPRESSION_LZW, tifftest::Pattern};
  const std::string path = m_dir.Path("tiles.tif");
  {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 48u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    std::vector<uint8_t> tile(16 * 16 * 3);
    for (uint32_t ty = 0; ty < 48; ty += 16)
      for (uint32_t tx = 0; tx < 64; tx += 16) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            const QRgb c = page.colour(int(tx) + x, int(ty) + y);
            uint8_t* p = &tile[(y * 16 + x) * 3];
            p[0] = uint8_t(qRed(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qBlue(c));
          }
        ASSERT_GT(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
      }
    TIFFClose(tif);
  }
  uint64_t offset = 0, count = 0;
  {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts));
    const uint32_t damaged = TIFFComputeTile(tif, 16, 16, 0, 0);
    offset = offsets[damaged];
    count = counts[damaged];
    TIFFClose(tif);
  }
  std::vector<BYTE> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
  std::fill(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + count), BYTE(0xFF));
  ASSERT_TRUE(platform::WriteWholeFile(path, bytes));

  platform::ModalScript script;
  ASSERT_TRUE(m_doc->LoadTiffMap(path, projector::kKindTif));
  const QImage shown = m_doc->m_Pages[0].ToImage();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool damaged = x >= 16 && x < 32 && y >= 16 && y < 32;
      ASSERT_EQ(shown.pixel(x, y), damaged ? qRgb(0, 0, 0) : tifftest::Expected(page, x, y)) << x << "," << y;
    }
  ExpectWarnedOfDamage(script, "Image 0 of this file is damaged in 1 of its tiles, in rows 16 to 31; those tiles are "
                               "shown black.");
}

TEST_F(HostileFilesTest, ATiffPathThatIsNoRegularFileIsRefusedWithoutWaiting) {
  OpenGoodMap();
  const std::string fifo = m_dir.Path("pipe.tif");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = m_dir.Path("folder.tif");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    platform::ModalScript script;
    // Nothing here may wait for a writer: each reader opens without blocking.
    EXPECT_FALSE(m_doc->LoadTiffMap(path, projector::kKindTif));
    ExpectGoodMapStays();
    ASSERT_FALSE(script.Messages().empty());
    EXPECT_NE(script.Messages()[0].find(path + ": "), std::string::npos) << script.Messages()[0];
    std::vector<projector::TIFFSubImage> list;
    EXPECT_EQ(projector::EnumerateTiffImages(list, path), 0);
    projector::GeoTiffInfo info;
    EXPECT_FALSE(projector::ReadGeoTiffInfo(path, info));
    projector::DIBSection section;
    EXPECT_FALSE(projector::LoadTiffImage(path, section, 0));
  }
}

TEST_F(HostileFilesTest, ProjectionFilesAreCheckedForPictureSizeNotMagic) {
  OpenGoodMap();
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const std::vector<BYTE> bmp = projector::BmpFileFromImage(picture);
  projector::ProjectionMap map;
  map.width = 8;
  map.height = 6;
  map.matrix.m[1] = 100;
  map.matrix.m[4] = -100;
  map.picture = bmp;
  std::vector<BYTE> plain = projector::EncodePlainMap(map);
  std::vector<BYTE> packed = projector::EncodePackedMap(map.matrix, bmp);

  std::vector<BYTE> plainMagic = plain, packedMagic = packed;
  plainMagic[0] = 'X';
  packedMagic[5] = 'X';
  map.width = map.height = 100000;
  const std::vector<BYTE> oversized = projector::EncodePlainMap(map);
  map.width = 8;
  map.height = -6;
  const std::vector<BYTE> negative = projector::EncodePlainMap(map);
  map.width = 9;
  map.height = 6;
  const std::vector<BYTE> pixelMore = projector::EncodePlainMap(map);
  const struct Case {
    const char* name;
    std::vector<BYTE> file;
    bool packed;
    std::string told;
  } cases[] = {
      {"oversized", oversized, false,
       "The projection file gives its picture as 100000 x 100000 pixels, a size no picture can have (the picture "
       "it holds is 8 x 6 pixels)."},
      // Only a packed file's BMP gives its rows top-down by a negative height.
      {"negative", negative, false,
       "The projection file gives its picture as 8 x -6 pixels, a size no picture can have (the picture it holds "
       "is 8 x 6 pixels)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path(std::string(c.name) + (c.packed ? ".ulj" : ".mrj"));
    ASSERT_TRUE(platform::WriteWholeFile(path, c.file));
    platform::ModalScript script;
    EXPECT_FALSE(m_doc->LoadProjectionFile(path, c.packed));
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0], c.told);
    ExpectGoodMapStays();
  }
  // The good ones still open, and so do files of another magic: the
  // user's choice of kind decides, not the magic.
  const struct Opens {
    const char* name;
    const std::vector<BYTE>& file;
    bool packed;
    int32_t width = 8;
  } opens[] = {{"good.mrj", plain, false}, {"good.ulj", packed, true},
               {"magic.mrj", plainMagic, false}, {"magic.ulj", packedMagic, true},
               // The picture is drawn to the size the file gives.
               {"pixel more.mrj", pixelMore, false, 9}};
  for (const Opens& o : opens) {
    SCOPED_TRACE(o.name);
    const std::string path = m_dir.Path(o.name);
    ASSERT_TRUE(platform::WriteWholeFile(path, o.file));
    platform::ModalScript script;
    EXPECT_TRUE(m_doc->LoadProjectionFile(path, o.packed));
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_EQ(m_doc->m_nWidth, o.width);
    EXPECT_EQ(m_doc->m_nHeight, 6);
    EXPECT_EQ(m_doc->m_Picture.m_nWidth, o.width);
  }
}

}  // namespace
