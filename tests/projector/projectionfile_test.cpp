/*
 * Tests the plain and packed projection map formats: the encoders' exact header bytes, round trips
 * through WriteProjectionFile and OpenProjectionMap, cutting the picture to an output range,
 * refused or failed writes that leave no file, the readers' checks on type, matrix and length, and
 * output naming with the GeoTiff matrix. Pictures come from Qt's image writers fed a Ramp whose
 * colours encode each pixel's position, so decoded pixels can be checked against where they came
 * from. Map decodes such bytes into a CPicture once and builds a ProjectionJob pointing at it.
 * Tests that can raise a message open a platform::ModalScript first and then check its recorded
 * requests in order.
 */
#include "projector/projectionfile.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "analyzer/records/picture.h"
#include "platform/binaryio.h"
#include "platform/modal.h"
#include "analyzer/records/uljfileheader.h"
#include "tests/support/testsupport.h"

using namespace projector;

namespace {

// A picture file written by Qt's own image writers.
std::vector<BYTE> PictureFile(const QImage& image, const char* format) {
  // A failed save is recorded as a test failure, but whatever was written, possibly nothing, is
  // still returned.
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return {data.begin(), data.end()};
}

// Column x has red x % 256 and green x / 256; row y has blue y.
QImage Ramp(int width, int height) {
  // For example, pixel (300, 5) is red 44, green 1, blue 5; blue wraps at 256 like red.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, x / 256, y % 256));
  return image;
}

// Six distinct values, all exact in binary (halves, quarters, eighths), so round trips can be
// compared with EXPECT_EQ and a swapped or dropped slot shows.
TransformationMatrix SomeMatrix() {
  TransformationMatrix m;
  m.m[0] = 12.5;
  m.m[1] = 30000.25;
  m.m[3] = -392000.5;
  m.m[4] = -40000.75;
  m.m[5] = 3.5;
  m.m[7] = 2080000.125;
  return m;
}

// Lowercase, two digits per byte; the buffer holds two digits and the terminating NUL.
std::string Hex(std::span<const BYTE> bytes) {
  std::string text;
  char buffer[4];
  for (BYTE b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    text += buffer;
  }
  return text;
}

std::vector<BYTE> ReadFile(const std::string& path) {
  std::vector<BYTE> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
  return bytes;
}

// Only the entries directly in the folder, by name, so a test can see that no staging or partial
// file was left beside the output.
std::vector<std::string> FilesIn(const testsupport::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
    names.push_back(entry.path().filename().string());
  return names;
}

// Decodes through the same CPicture loader that Map uses, so pixels are compared as the program
// itself would decode them.
QImage Decoded(std::span<const BYTE> bytes) {
  CPicture picture;
  EXPECT_TRUE(picture.LoadFromMemory(bytes.data(), int(bytes.size())));
  return picture.ToImage();
}

// Job stores a pointer to this Map's picture, so the Map must outlive every job it builds; size
// comes from the decoded image, not the file.
struct Map {
  std::vector<BYTE> file;
  CPicture picture;
  explicit Map(std::vector<BYTE> bytes) : file(std::move(bytes)) {
    EXPECT_TRUE(picture.LoadFromMemory(file.data(), int(file.size())));
  }
  ProjectionJob Job(int32_t kind) const {
    ProjectionJob job;
    job.outputKind = kind;
    job.projectionValid = true;
    job.width = picture.ToImage().width();
    job.height = picture.ToImage().height();
    job.matrix = SomeMatrix();
    job.picture = &picture;
    job.pictureBytes = file;
    return job;
  }
};

}  // namespace

TEST(ProjectionFile, HeaderBytes) {
  TransformationMatrix m;
  m.m[0] = 1.0;
  m.m[3] = 3.5;
  m.m[5] = -2.0;
  const std::vector<BYTE> payload = PictureFile(Ramp(2, 2), "BMP");
  const std::vector<BYTE> packed = EncodePackedMap(m, payload);
  const std::string zero8 = "0000000000000000";
  // Header of 145 bytes: four zero bytes, the magic, a 16-bit 1, a 16-bit 0, the type byte 12,
  // then m[0] to m[15] as little-endian doubles (1.0, 3.5 and -2.0 in slots 0, 3 and 5), then four
  // zero bytes.
  const std::string expectedHeader =
      "00000000" "204a4c55" "0100" "0000" "00" +
      ("000000000000f03f" + zero8 + zero8 + "0000000000000c40" + zero8 + "00000000000000c0") +
      [&] { std::string z; for (int i = 0; i < 10; ++i) z += zero8; return z; }() + "00000000";
  ASSERT_GE(packed.size(), kPackedPrefixSize);
  EXPECT_EQ(Hex(std::span(packed).first(UljFileHeader::kSize)), expectedHeader);
  // After the header come P, the length after the prefix; N, the payload length; and 256 counts
  // that must add up to N.
  platform::BinaryReader tail(std::span<const BYTE>(packed).subspan(UljFileHeader::kSize));
  EXPECT_EQ(size_t(tail.I32LE()), packed.size() - kPackedPrefixSize);  // P
  EXPECT_EQ(size_t(tail.I32LE()), payload.size());                     // N
  uint64_t counted = 0;
  for (int i = 0; i < 256; ++i) counted += tail.U32LE();
  EXPECT_EQ(counted, payload.size());

  ProjectionMap plain;
  plain.width = 640;
  plain.height = 480;
  plain.matrix = m;
  plain.picture = {0xAB, 0xCD};
  const std::vector<BYTE> file = EncodePlainMap(plain);
  ASSERT_EQ(file.size(), kPlainHeaderSize + 2);
  // Plain layout: magic, width 640 and height 480 as little-endian int32, then the 16 doubles; at
  // byte 140 the picture length (2) precedes the picture bytes.
  EXPECT_EQ(Hex(std::span(file).first(20)), "204a524d" "80020000" "e0010000" "000000000000f03f");
  EXPECT_EQ(Hex(std::span(file).subspan(140)), "02000000abcd");
}

// For plain output the BMP bytes are kept as they were; for packed only the decoded pixels are
// compared, and the returned count equals the picture's size.
TEST(ProjectionFile, WrittenFilesReadBackWithMatrixSizeAndPixels) {
  const QImage source = Ramp(40, 30);
  const Map map(PictureFile(source, "BMP"));
  for (int32_t kind : {kPlainOutput, kPackedOutput}) {
    SCOPED_TRACE(kind);
    testsupport::TempDir dir;
    platform::ModalScript script;
    const std::string path = dir.Path(kind == kPlainOutput ? "CITY.mrj" : "CITY.ulj");
    const std::optional<int32_t> written = WriteProjectionFile(path, map.Job(kind));
    ASSERT_TRUE(written);
    EXPECT_TRUE(script.Requests().empty());
    // Staged in memory: nothing but the output lands in the folder.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{kind == kPlainOutput ? "CITY.mrj" : "CITY.ulj"});

    const std::vector<BYTE> bytes = ReadFile(path);
    const std::optional<OpenedProjection> opened = OpenProjectionMap(bytes, kind == kPackedOutput);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->projectionValid);
    EXPECT_EQ(opened->map.matrix, SomeMatrix());
    EXPECT_EQ(opened->map.width, 40);
    EXPECT_EQ(opened->map.height, 30);
    EXPECT_EQ(*written, int32_t(opened->map.picture.size()));
    EXPECT_EQ(Decoded(opened->map.picture), source);
    if (kind == kPlainOutput) {
      EXPECT_EQ(opened->map.picture, map.file);
    }
  }
}

// A plain file keeps the JPEG bytes, while a packed file holds a BMP (it opens with "BM") of the
// same pixels.
TEST(ProjectionFile, PackedOutputOfAJpegMapHoldsABitmap) {
  const Map map(PictureFile(Ramp(24, 16), "JPEG"));
  testsupport::TempDir dir;
  platform::ModalScript script;
  ASSERT_TRUE(WriteProjectionFile(dir.Path("a.mrj"), map.Job(kPlainOutput)));
  ASSERT_TRUE(WriteProjectionFile(dir.Path("a.ulj"), map.Job(kPackedOutput)));

  ProjectionMap plain, packed;
  ASSERT_EQ(DecodePlainMap(ReadFile(dir.Path("a.mrj")), plain), MapReadStatus::Ok);
  EXPECT_EQ(plain.picture, map.file);  // the JPEG file unchanged
  ASSERT_EQ(DecodePackedMap(ReadFile(dir.Path("a.ulj")), packed), MapReadStatus::Ok);
  EXPECT_EQ(packed.picture[0], 'B');
  EXPECT_EQ(packed.picture[1], 'M');
  EXPECT_EQ(packed.width, 24);
  EXPECT_EQ(packed.height, 16);
  EXPECT_EQ(Decoded(packed.picture), map.picture.ToImage());
}

TEST(ProjectionFile, OutputRangeCutsThePictureAndShiftsTheMatrix) {
  const Map map(PictureFile(Ramp(1000, 20), "BMP"));
  ProjectionJob job = map.Job(kPlainOutput);
  job.rangeMode = true;
  // Left 0.25 and right 0.35 of width minus one: 0.25 x 999 = 249.75 shifts m[3], and trunc(0.1 x
  // 999) = 99 columns remain; top 0 leaves m[7] alone.
  job.range = {0.25, 0.35, 0.0, 1.0};
  testsupport::TempDir dir;
  platform::ModalScript script;
  ASSERT_TRUE(WriteProjectionFile(dir.Path("r1.mrj"), job));
  ASSERT_TRUE(WriteProjectionFile(dir.Path("r2.mrj"), job));
  const std::vector<BYTE> first = ReadFile(dir.Path("r1.mrj"));
  EXPECT_EQ(first, ReadFile(dir.Path("r2.mrj")));  // the same range twice, the same file

  ProjectionMap cut;
  ASSERT_EQ(DecodePlainMap(first, cut), MapReadStatus::Ok);
  EXPECT_EQ(cut.width, 99);   // trunc(0.1 x 999)
  EXPECT_EQ(cut.height, 19);  // trunc(1 x 19)
  EXPECT_DOUBLE_EQ(cut.matrix.m[3], SomeMatrix().m[3] - 249.75);
  EXPECT_DOUBLE_EQ(cut.matrix.m[7], SomeMatrix().m[7]);
  EXPECT_EQ(cut.matrix.m[0], SomeMatrix().m[0]);
  const QImage pixels = Decoded(cut.picture);
  ASSERT_EQ(pixels.size(), QSize(99, 19));
  // The tolerance of one allows for 249.75 landing on column 249 or 250.
  EXPECT_NEAR(qRed(pixels.pixel(0, 0)), 250, 1);  // source column 250 ...
  EXPECT_NEAR(qRed(pixels.pixel(98, 0)), 349 - 256, 1);  // ... to 349 (red wraps at 256)
  EXPECT_EQ(qGreen(pixels.pixel(98, 0)), 1);

  // A range reaching beyond the picture is clamped to it.
  job.range = {-0.5, 0.5, -1.0, 2.0};
  ASSERT_TRUE(WriteProjectionFile(dir.Path("wide.mrj"), job));
  ProjectionMap clamped;
  ASSERT_EQ(DecodePlainMap(ReadFile(dir.Path("wide.mrj")), clamped), MapReadStatus::Ok);
  EXPECT_EQ(clamped.width, 499);
  EXPECT_EQ(clamped.height, 19);
  EXPECT_DOUBLE_EQ(clamped.matrix.m[3], SomeMatrix().m[3]);
  EXPECT_EQ(script.Requests().size(), 0u);

  // Less than a pixel wide: refused, nothing written.
  job.range = {0.25, 0.2505, 0.0, 1.0};
  EXPECT_FALSE(WriteProjectionFile(dir.Path("thin.mrj"), job));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("thin.mrj")));
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].text, kRangeTooSmallText);
}

TEST(ProjectionFile, RefusedOrFailedOutputLeavesNoFile) {
  const Map map(PictureFile(Ramp(200, 200), "BMP"));
  testsupport::TempDir dir;
  platform::ModalScript script;

  ProjectionJob invalid = map.Job(kPlainOutput);
  invalid.projectionValid = false;
  EXPECT_FALSE(WriteProjectionFile(dir.Path("x.mrj"), invalid));
  EXPECT_FALSE(WriteProjectionFile(dir.Path("missing/x.mrj"), map.Job(kPlainOutput)));

  // A file size limit stops the write part way.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool written = WriteProjectionFile(dir.Path("short.ulj"), map.Job(kPackedOutput)).has_value();
  // Limit and handler are restored before anything is asserted, so no later step of the run is
  // capped.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);

  // Neither the refused jobs nor the cut-short write may leave anything behind.
  EXPECT_TRUE(FilesIn(dir).empty());
  const std::vector<platform::ModalRequest> asked = script.Requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, "Invalid projection. Need more points.");
  EXPECT_EQ(asked[0].caption, "Invalid Projection");
  EXPECT_EQ(asked[0].type, unsigned(MB_OKCANCEL | MB_ICONINFORMATION));
  // Each says which file and the system's reason.
  EXPECT_EQ(asked[1].text.rfind("The file can not be opened.\n" + dir.Path("missing/x.mrj"), 0), 0u) << asked[1].text;
  EXPECT_EQ(asked[1].caption, "Invalid File");
  EXPECT_EQ(asked[1].type, unsigned(MB_OKCANCEL | MB_ICONSTOP));
  EXPECT_EQ(asked[2].text.rfind(std::string(kIncompleteWriteText) + "\n" + dir.Path("short.ulj"), 0), 0u)
      << asked[2].text;
  // The system's reason for the size limit is appended to the message.
  EXPECT_NE(asked[2].text.find("File too large"), std::string::npos);
}

TEST(ProjectionFile, ReadersCheckTypeMatrixAndLength) {
  const std::vector<BYTE> bmp = PictureFile(Ramp(4, 3), "BMP");
  ProjectionMap source;
  source.width = 4;
  source.height = 3;
  source.matrix = SomeMatrix();
  source.picture = bmp;
  const std::vector<BYTE> plain = EncodePlainMap(source);
  const std::vector<BYTE> packed = EncodePackedMap(source.matrix, bmp);
  ProjectionMap map;

  // The magic is not examined: a file of either kind with another one
  // reads as the chosen kind; the packed type may be 0 or 1.
  std::vector<BYTE> otherMagic = plain;
  otherMagic[0] = 'X';
  EXPECT_EQ(DecodePlainMap(otherMagic, map), MapReadStatus::Ok);
  EXPECT_EQ(map.picture, bmp);
  otherMagic = packed;
  otherMagic[5] = 'X';
  EXPECT_EQ(DecodePackedMap(otherMagic, map), MapReadStatus::Ok);
  EXPECT_EQ(map.picture, bmp);
  std::vector<BYTE> typeOne = packed;
  typeOne[12] = 1;
  EXPECT_EQ(DecodePackedMap(typeOne, map), MapReadStatus::Ok);
  EXPECT_EQ(map.picture, bmp);

  platform::ModalScript script;
  // A type of 2 is refused with a message, unlike 0 and 1.
  std::vector<BYTE> typeTwo = packed;
  typeTwo[12] = 2;
  EXPECT_FALSE(OpenProjectionMap(typeTwo, true));

  // A singular matrix: the picture is kept, the projection is not.
  ProjectionMap singular = source;
  // With m[0], m[1], m[4], m[5] as 2, 4, 1, 2, the two rows are proportional: 2 x 2 - 4 x 1 = 0.
  singular.matrix.m[0] = 2;
  singular.matrix.m[1] = 4;
  singular.matrix.m[4] = 1;
  singular.matrix.m[5] = 2;
  for (bool isPacked : {false, true}) {
    const std::vector<BYTE> file =
        isPacked ? EncodePackedMap(singular.matrix, bmp) : EncodePlainMap(singular);
    const std::optional<OpenedProjection> opened = OpenProjectionMap(file, isPacked);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->projectionValid);
    EXPECT_EQ(opened->map.picture, bmp);
  }
  // A cut file is refused as damaged.
  EXPECT_FALSE(OpenProjectionMap(std::span(packed).first(packed.size() - 1), true));

  const std::vector<platform::ModalRequest> asked = script.Requests();
  // One request for the type, and the rest from the singular matrices and the cut file, in that
  // order.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].text, "Unsupported ULJ Filetype. May be for a different product.");
  EXPECT_EQ(asked[0].caption, "Invalid File");
  EXPECT_EQ(asked[1].text,
            "The geo-information in the projection file is not right. Please do the projection again.");
  EXPECT_EQ(asked[1].caption, "Invalid Projection");
  EXPECT_EQ(asked[2].caption, "Invalid File");
  EXPECT_EQ(asked[3].text, kDamagedFileText);

  // Every shorter prefix is damaged, never read past its end.
  for (size_t n = 0; n < plain.size(); ++n)
    EXPECT_EQ(DecodePlainMap(std::span(plain).first(n), map), MapReadStatus::Damaged) << n;
  for (size_t n = 0; n < packed.size(); ++n)
    EXPECT_EQ(DecodePackedMap(std::span(packed).first(n), map), MapReadStatus::Damaged) << n;

  // A payload length that the code cannot hold is refused before anything
  // is allocated for it.
  std::vector<BYTE> huge = packed;
  // Bytes 149 to 152 are N, the second int32 after the 145-byte header; this sets it to
  // 0x7FFFFFFF, the largest int32.
  huge[149] = huge[150] = huge[151] = 0xFF;
  huge[152] = 0x7F;
  EXPECT_EQ(DecodePackedMap(huge, map), MapReadStatus::Damaged);
}

TEST(ProjectionFile, OutputNamesAndGeoTiffMatrix) {
  struct Case {
    const char* chosen;
    int32_t kind;
    const char* path;
  };
  // The chosen kind names the file (the naming rule itself is the file
  // dialog's).
  const Case cases[] = {
      {"/home/u/MY.MAPS/CITY.JPG", kPlainOutput, "/home/u/MY.MAPS/CITY.mrj"},
      {"/home/u/maps/city", kPackedOutput, "/home/u/maps/city.ulj"},
      {"town2.ulj", kPlainOutput, "town2.mrj"},
  };
  // An existing extension is replaced and a missing one appended, whichever kind it was.
  for (const Case& c : cases) EXPECT_EQ(ProjectionOutputPath(c.chosen, c.kind), c.path) << c.chosen;

  // The page's corners land on the picture's corners.
  const CDataGeo origin(47.5, 8.25), size(0.2, 0.4);
  // The first coordinate grows upward: origin 47.5 plus 0.2 is the top edge (row 0), and 8.25 plus
  // 0.4 is the right edge (column 800).
  const TransformationMatrix m = GeoTiffMatrix(800, 600, origin, size);
  EXPECT_NEAR(m.Column(47.7, 8.25), 0, 1e-9);
  EXPECT_NEAR(m.Row(47.7, 8.25), 0, 1e-9);
  EXPECT_NEAR(m.Column(47.5, 8.65), 800, 1e-9);
  EXPECT_NEAR(m.Row(47.5, 8.65), 600, 1e-9);
  EXPECT_TRUE(m.IsValid());
}
