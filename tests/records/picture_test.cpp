#include "analyzer/records/picture.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>

#include "platform/binaryio.h"
#include "platform/dc.h"
#include "platform/modal.h"
#include "platform/picturelimits.h"
#include "tests/support/testsupport.h"

namespace {

using platform::BinaryWriter;

// A 24-bit bottom-up BMP whose pixel (x, y), y from the top, is colour(x, y).
template <typename Colour>
std::vector<uint8_t> Bmp(int width, int height, Colour colour) {
  const int row = (width * 3 + 3) & ~3;
  BinaryWriter w;
  w.U8('B');
  w.U8('M');
  w.U32LE(54 + row * height);
  w.U32LE(0);
  w.U32LE(54);
  w.U32LE(40);
  w.I32LE(width);
  w.I32LE(height);
  w.U16LE(1);
  w.U16LE(24);
  w.U32LE(0);
  w.U32LE(row * height);
  w.Zeros(16);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const QRgb c = colour(x, y);
      w.U8(qBlue(c));
      w.U8(qGreen(c));
      w.U8(qRed(c));
    }
    w.Zeros(row - width * 3);
  }
  return w.Take();
}

// Left half red, right half blue, bottom quarter green.
QRgb Quadrants(int x, int y, int width, int height) {
  if (y >= height * 3 / 4) return qRgb(0, 255, 0);
  return x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
}

// A placeable metafile, 96 units per inch, bounding box width x height,
// holding one red rectangle with a red pen from (10, 10) to (40, 30).
std::vector<uint8_t> Wmf(int width, int height) {
  BinaryWriter w;
  const uint16_t header[] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(width), uint16_t(height), 96, 0, 0};
  uint16_t checksum = 0;
  for (uint16_t word : header) {
    w.U16LE(word);
    checksum ^= word;
  }
  w.U16LE(checksum);

  BinaryWriter records;
  auto record = [&](uint16_t function, std::initializer_list<uint16_t> params) {
    records.U32LE(uint32_t(3 + params.size()));
    records.U16LE(function);
    for (uint16_t p : params) records.U16LE(p);
  };
  record(0x020B, {0, 0});                                     // SetWindowOrg
  record(0x020C, {uint16_t(height), uint16_t(width)});        // SetWindowExt
  record(0x02FC, {0, 0x00FF, 0x0000, 0});                     // CreateBrushIndirect: solid red
  record(0x012D, {0});                                        // SelectObject
  record(0x02FA, {0, 1, 0, 0x00FF, 0x0000});                  // CreatePenIndirect: solid red
  record(0x012D, {1});                                        // SelectObject
  record(0x041B, {30, 40, 10, 10});                           // Rectangle: bottom right top left
  record(0x0000, {});                                         // EOF

  const uint32_t words = uint32_t(9 + records.Size() / 2);
  w.U16LE(1);       // in memory
  w.U16LE(9);       // header words
  w.U16LE(0x0300);  // version
  w.U32LE(words);
  w.U16LE(2);       // objects
  w.U32LE(8);       // largest record in words
  w.U16LE(0);
  const std::vector<uint8_t>& body = records.Bytes();
  w.Bytes(body.data(), body.size());
  return w.Take();
}

// An enhanced metafile of width x height device pixels at 96 pixels per
// inch holding one red rectangle from (10, 10) to (40, 30).
std::vector<uint8_t> Emf(int width, int height) {
  BinaryWriter records;
  records.U32LE(39);  // CreateBrushIndirect
  records.U32LE(24);
  records.U32LE(1);
  records.U32LE(0);
  records.U32LE(0x0000FF);
  records.U32LE(0);
  records.U32LE(37);  // SelectObject
  records.U32LE(12);
  records.U32LE(1);
  records.U32LE(38);  // CreatePen
  records.U32LE(28);
  records.U32LE(2);
  records.U32LE(0);
  records.I32LE(1);
  records.I32LE(0);
  records.U32LE(0x0000FF);
  records.U32LE(37);  // SelectObject
  records.U32LE(12);
  records.U32LE(2);
  records.U32LE(43);  // Rectangle
  records.U32LE(24);
  records.I32LE(10);
  records.I32LE(10);
  records.I32LE(40);
  records.I32LE(30);
  records.U32LE(14);  // EOF
  records.U32LE(20);
  records.U32LE(0);
  records.U32LE(16);
  records.U32LE(20);

  BinaryWriter w;
  w.U32LE(1);  // header
  w.U32LE(88);
  w.I32LE(0);  // bounds, device pixels, inclusive
  w.I32LE(0);
  w.I32LE(width - 1);
  w.I32LE(height - 1);
  w.I32LE(0);  // frame, 0.01 mm
  w.I32LE(0);
  w.I32LE(width * 2540 / 96);
  w.I32LE(height * 2540 / 96);
  w.U32LE(0x464D4520);
  w.U32LE(0x10000);
  w.U32LE(uint32_t(88 + records.Size()));
  w.U32LE(6);  // records
  w.U16LE(3);  // handles
  w.U16LE(0);
  w.U32LE(0);
  w.U32LE(0);
  w.U32LE(0);
  w.I32LE(960);  // device pixels and millimetres: 96 per inch
  w.I32LE(960);
  w.I32LE(254);
  w.I32LE(254);
  const std::vector<uint8_t>& body = records.Bytes();
  w.Bytes(body.data(), body.size());
  return w.Take();
}

QImage Rendered(const CPicture& picture, int width, int height, double x0 = 0, double x1 = 1,
                double y0 = 0, double y1 = 1) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  EXPECT_TRUE(picture.Render(painter, image.rect(), x0, x1, y0, y1));
  return image;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
  return bytes;
}

}  // namespace

TEST(Picture, LoadsBitmapFromFileWithItsPixelSize) {
  testsupport::TempDir dir;
  const auto bytes = Bmp(100, 50, [](int x, int y) { return Quadrants(x, y, 100, 50); });
  ASSERT_TRUE(platform::WriteWholeFile(dir.Path("map.bmp"), bytes));
  CPicture picture;
  EXPECT_TRUE(picture.LoadFromFile(dir.Path("map.bmp")));
  ASSERT_TRUE(picture.m_pPicture);
  EXPECT_EQ(picture.m_nWidth, 100);
  EXPECT_EQ(picture.m_nHeight, 50);
  EXPECT_EQ(picture.m_nSize, int(bytes.size()));
  EXPECT_EQ(picture.HimetricSize(), CSize(2646, 1323));

  const QImage image = picture.ToImage();
  EXPECT_EQ(image.pixel(10, 5), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(90, 5), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(10, 45), qRgb(0, 255, 0));

  picture.Free();
  EXPECT_FALSE(picture.m_pPicture);
  EXPECT_EQ(picture.m_nWidth + picture.m_nHeight + picture.m_nSize, 0);
}

TEST(Picture, LoadsOtherRasterFormatsThroughTheImageReaders) {
  QImage source(8, 6, QImage::Format_RGB32);
  source.fill(qRgb(200, 30, 40));
  for (const char* format : {"jpeg", "ico"}) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, format)) << format;
    CPicture picture;
    EXPECT_TRUE(picture.LoadFromMemory(reinterpret_cast<const BYTE*>(data.data()), int(data.size())))
        << format;
    EXPECT_EQ(picture.ToImage().size(), QSize(8, 6)) << format;
  }
  // One red pixel (Qt writes no GIF, so the file is spelled out).
  const uint8_t gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                         0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00,
                         0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01,
                         0x00, 0x3B};
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromMemory(gif, int(sizeof gif)));
  EXPECT_EQ(picture.ToImage().pixel(0, 0), qRgb(255, 0, 0));
}

TEST(Picture, RefusesWhatIsNoPicture) {
  testsupport::TempDir dir;
  std::vector<uint8_t> noise(300);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
  QImage png(4, 4, QImage::Format_RGB32);
  png.fill(Qt::red);
  QByteArray pngBytes;
  QBuffer buffer(&pngBytes);
  buffer.open(QIODevice::WriteOnly);
  png.save(&buffer, "png");

  platform::ModalScript script;
  CPicture picture;
  EXPECT_FALSE(picture.LoadFromMemory(noise.data(), int(noise.size())));
  EXPECT_FALSE(picture.m_pPicture);
  EXPECT_FALSE(picture.LoadFromMemory(reinterpret_cast<const BYTE*>(pngBytes.data()),
                                      int(pngBytes.size())));
  EXPECT_FALSE(picture.LoadFromMemory(nullptr, 10));
  // A bitmap cut short after its headers decodes to nothing.
  const auto bmp = Bmp(20, 20, [](int, int) { return qRgb(1, 2, 3); });
  EXPECT_FALSE(picture.LoadFromMemory(bmp.data(), 30));

  ASSERT_TRUE(platform::WriteWholeFile(dir.Path("noise.bmp"), noise));
  EXPECT_FALSE(picture.LoadFromFile(dir.Path("noise.bmp")));
  EXPECT_FALSE(picture.m_pPicture);
  EXPECT_EQ(picture.m_nWidth, 0);
  EXPECT_EQ(picture.m_nHeight, 0);
  EXPECT_TRUE(script.Messages().empty());
}

TEST(Picture, MissingFileIsReportedUnderItsCaption) {
  testsupport::TempDir dir;
  platform::ModalScript script;
  CPicture picture;
  EXPECT_FALSE(picture.LoadFromFile(dir.Path("absent.bmp")));
  EXPECT_FALSE(picture.m_pPicture);
  EXPECT_EQ(picture.m_nSize + picture.m_nWidth + picture.m_nHeight, 0);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "CPicture Error");
  EXPECT_NE(script.Requests()[0].text.find("absent.bmp"), std::string::npos);
  EXPECT_EQ(script.Requests()[0].type & MB_ICONMASK, unsigned(MB_ICONERROR));
}

TEST(Picture, DecodesMetafilesThroughTheirLibraries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{"wmf", Wmf(60, 40)}, Case{"emf", Emf(60, 40)}}) {
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromMemory(c.bytes.data(), int(c.bytes.size()))) << c.name;
    EXPECT_EQ(picture.ToImage().size(), QSize(60, 40)) << c.name;
    const QImage image = Rendered(picture, 60, 40);
    EXPECT_EQ(image.pixel(25, 20), qRgb(255, 0, 0)) << c.name;  // inside the rectangle
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255)) << c.name;
    EXPECT_EQ(image.pixel(50, 35), qRgb(255, 255, 255)) << c.name;
    // Drawn twice as large the rectangle scales with the picture.
    const QImage large = Rendered(picture, 120, 80);
    EXPECT_EQ(large.pixel(50, 40), qRgb(255, 0, 0)) << c.name;
    EXPECT_EQ(large.pixel(90, 70), qRgb(255, 255, 255)) << c.name;
  }
}

TEST(Picture, RendersPartsMeasuredFromTheBottomLeft) {
  const auto bytes = Bmp(100, 40, [](int x, int y) { return Quadrants(x, y, 100, 40); });
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromMemory(bytes.data(), int(bytes.size())));

  EXPECT_EQ(Rendered(picture, 100, 40, 0, 1, 0, 1), picture.ToImage());
  // The right half of the bottom quarter: all green.
  const QImage bottom = Rendered(picture, 10, 10, 0.5, 1, 0, 0.25);
  EXPECT_EQ(bottom.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(bottom.pixel(9, 9), qRgb(0, 255, 0));
  // The top half of the left half: all red, stretched without smoothing.
  const QImage topLeft = Rendered(picture, 7, 3, 0, 0.5, 0.5, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(topLeft.pixel(x, y), qRgb(255, 0, 0));
}

TEST(Picture, DrawsIntoADeviceContext) {
  const auto bytes = Bmp(100, 40, [](int x, int y) { return Quadrants(x, y, 100, 40); });
  CPicture picture;
  QImage surface(120, 60, QImage::Format_RGB32);
  surface.fill(Qt::white);
  CDC dc(&surface);
  EXPECT_FALSE(picture.Draw(&dc, CRect(0, 0, 100, 40)));
  ASSERT_TRUE(picture.LoadFromMemory(bytes.data(), int(bytes.size())));
  EXPECT_FALSE(picture.Draw(nullptr, CRect(0, 0, 100, 40)));

  EXPECT_TRUE(picture.Draw(&dc, CRect(10, 10, 110, 50)));
  EXPECT_EQ(surface.copy(10, 10, 100, 40), picture.ToImage());
  EXPECT_EQ(surface.pixel(5, 5), qRgb(255, 255, 255));

  surface.fill(Qt::white);
  EXPECT_TRUE(picture.DrawPart(&dc, CRect(0, 0, 50, 30), 0, 0.5, 0.25, 1));
  EXPECT_EQ(surface.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(surface.pixel(49, 29), qRgb(255, 0, 0));
  EXPECT_EQ(surface.pixel(50, 29), qRgb(255, 255, 255));

  // Through a painter only (as on a printer) the picture lands as well.
  QImage printed(120, 60, QImage::Format_RGB32);
  printed.fill(Qt::white);
  {
    QPainter painter(&printed);
    CDC printer(&painter);
    EXPECT_TRUE(picture.Draw(&printer, CRect(10, 10, 110, 50)));
  }
  EXPECT_EQ(printed.copy(10, 10, 100, 40), picture.ToImage());
}

TEST(Picture, SavesTheLoadedPictureAndRefusesWithoutOne) {
  testsupport::TempDir dir;
  const auto bytes = Bmp(33, 17, [](int x, int y) { return qRgb(x * 7, y * 13, 99); });
  CPicture picture;
  EXPECT_FALSE(picture.SaveToFile(dir.Path("none.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("none.bmp")));

  ASSERT_TRUE(picture.LoadFromMemory(bytes.data(), int(bytes.size())));
  ASSERT_TRUE(picture.SaveToFile(dir.Path("copy.bmp")));
  EXPECT_EQ(ReadFile(dir.Path("copy.bmp")), bytes);
  CPicture again;
  ASSERT_TRUE(again.LoadFromFile(dir.Path("copy.bmp")));
  EXPECT_EQ(again.m_nWidth, 33);
  EXPECT_EQ(again.m_nHeight, 17);

  const auto wmf = Wmf(60, 40);
  ASSERT_TRUE(picture.LoadFromMemory(wmf.data(), int(wmf.size())));
  ASSERT_TRUE(picture.SaveToFile(dir.Path("copy.wmf")));
  EXPECT_EQ(ReadFile(dir.Path("copy.wmf")), wmf);
}

TEST(Picture, IncompleteSaveIsReportedAndRemoved) {
  testsupport::TempDir dir;
  const auto bytes = Bmp(200, 200, [](int x, int y) { return qRgb(x, y, 0); });
  CPicture picture;
  ASSERT_TRUE(picture.LoadFromMemory(bytes.data(), int(bytes.size())));

  // A file size limit makes the write stop part way.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  platform::ModalScript script;
  const BOOL saved_ok = picture.SaveToFile(dir.Path("short.bmp"));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved_ok);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("short.bmp")));
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "CPicture Error");
}

namespace {

void PatchI32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}

// The EMF of Emf(60, 40) with another frame (HIMETRIC, left top right bottom).
std::vector<uint8_t> EmfFramed(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::vector<uint8_t> bytes = Emf(60, 40);
  PatchI32(bytes, 24, left);
  PatchI32(bytes, 28, top);
  PatchI32(bytes, 32, right);
  PatchI32(bytes, 36, bottom);
  return bytes;
}

// The WMF of Wmf(width, height) at one unit per inch instead of 96, its
// placeable header's checksum made right again.
std::vector<uint8_t> WmfOneUnitPerInch(int width, int height) {
  std::vector<uint8_t> bytes = Wmf(width, height);
  bytes[14] = 1;
  bytes[15] = 0;
  uint16_t checksum = 0;
  for (size_t at = 0; at < 20; at += 2) checksum ^= uint16_t(bytes[at] | (bytes[at + 1] << 8));
  bytes[20] = uint8_t(checksum);
  bytes[21] = uint8_t(checksum >> 8);
  return bytes;
}

std::vector<uint8_t> Saved(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace

// Sizes that would overflow 32-bit arithmetic or ask for an image of many
// gigabytes are refused with a message that names them; nothing is kept.
TEST(Picture, SizesBeyondTheSharedBoundAreRefusedByName) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;  // empty: loads
  } cases[] = {
      {"emf frame -2..INT_MAX", EmfFramed(-2, 0, INT_MAX, 1058),
       platform::PictureTooLargeText(81164736, 40)},
      {"emf frame INT_MIN..1058", EmfFramed(0, INT_MIN, 1588, 1058),
       platform::PictureTooLargeText(60, 81164776)},
      {"emf frame 0..INT_MAX square", EmfFramed(0, 0, INT_MAX, INT_MAX),
       platform::PictureTooLargeText(81164736, 81164736)},
      {"emf frame vast and thin", EmfFramed(0, 0, 14091827, 1), platform::PictureTooLargeText(532604, 0)},
      {"emf frame 20000 px square", EmfFramed(0, 0, 529167, 529167), ""},
      {"wmf 600 x 400 inches", WmfOneUnitPerInch(600, 400), platform::PictureTooLargeText(57600, 38400)},
      {"wmf 60 x 40 pixels", Wmf(60, 40), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ModalScript script;
    CPicture picture;
    const BOOL loaded = picture.LoadFromMemory(c.bytes.data(), int(c.bytes.size()));
    if (c.message.empty()) {
      EXPECT_TRUE(loaded);
      EXPECT_TRUE(picture.m_pPicture);
      EXPECT_TRUE(script.Requests().empty());
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(picture.m_pPicture);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].text, c.message);
    EXPECT_EQ(script.Requests()[0].caption, "CPicture Error");
  }
}

// Qt's readers decode a cut BMP, GIF or JPEG into a partly blank picture
// without complaint; every cut is refused, silently (the caller reports an
// unreadable picture), and only the whole file loads.
TEST(Picture, CutRasterFilesAreRefused) {
  QImage photo(8, 6, QImage::Format_RGB32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) photo.setPixel(x, y, qRgb(x * 30, y * 40, 100));
  const uint8_t gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                         0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                         0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t wholeFrom;  // cuts at this length or longer hold every pixel
  } cases[] = {
      {"bmp", Bmp(8, 6, [](int x, int y) { return qRgb(x * 30, y * 40, 100); }), 198},
      // The image's data ends at its block terminator; only the trailer is after it.
      {"gif", std::vector<uint8_t>(gif, gif + sizeof gif), sizeof gif - 1},
      {"jpeg", Saved(photo, "jpeg"), 0},
      {"ico", Saved(photo, "ico"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t whole = c.wholeFrom ? c.wholeFrom : c.bytes.size();
    platform::ModalScript script;
    for (size_t n = 1; n <= c.bytes.size(); ++n) {
      CPicture picture;
      const BOOL loaded = picture.LoadFromMemory(c.bytes.data(), int(n));
      EXPECT_EQ(bool(loaded), n >= whole) << n << " of " << c.bytes.size() << " bytes";
      EXPECT_EQ(bool(picture.m_pPicture), n >= whole) << n;
    }
    EXPECT_TRUE(script.Requests().empty());
  }
  if (HasFailure()) return;
  // A cut file on disk leaves the picture as LoadFromFile promises.
  testsupport::TempDir dir;
  const auto bmp = Bmp(8, 6, [](int, int) { return qRgb(1, 2, 3); });
  ASSERT_TRUE(platform::WriteWholeFile(dir.Path("cut.bmp"), std::span(bmp).first(120)));
  CPicture picture;
  EXPECT_FALSE(picture.LoadFromFile(dir.Path("cut.bmp")));
  EXPECT_FALSE(picture.m_pPicture);
  EXPECT_EQ(picture.m_nWidth + picture.m_nHeight, 0);
}

// What is not a regular file is refused with the reason, under the
// wrapper's caption, and without reading from it.
TEST(Picture, DevicesAreNotReadAsPictures) {
  platform::ModalScript script;
  CPicture picture;
  EXPECT_FALSE(picture.LoadFromFile("/dev/zero"));
  EXPECT_FALSE(picture.m_pPicture);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].text, "/dev/zero: Not a regular file");
  EXPECT_EQ(script.Requests()[0].caption, "CPicture Error");
}

// Header fields the metafile libraries trust without a check: a description
// that lies outside the header record (read past the buffer) and a largest
// record of gigabytes (allocated before any record is read).
TEST(Picture, MetafileHeadersTheLibrariesWouldTrustAreRefused) {
  std::vector<uint8_t> description = Emf(60, 40);
  PatchI32(description, 60, 0);    // no characters,
  PatchI32(description, 64, 206);  // but an offset past the header record
  std::vector<uint8_t> longDescription = Emf(60, 40);
  PatchI32(longDescription, 60, 1000);
  PatchI32(longDescription, 64, 88);
  std::vector<uint8_t> record = Wmf(60, 40);
  PatchI32(record, 22 + 12, 0x7FFFFFFF);  // largest record, in words
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"emf description offset", description},
               {"emf description length", longDescription},
               {"wmf largest record", record}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ModalScript script;
    CPicture picture;
    EXPECT_FALSE(picture.LoadFromMemory(c.bytes.data(), int(c.bytes.size())));
    EXPECT_FALSE(picture.m_pPicture);
    EXPECT_TRUE(script.Requests().empty());
  }
}
