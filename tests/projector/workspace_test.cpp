// Projection work spaces: the file layout, Save and Save As, File > Open of
// work spaces, and files cut short or foreign, which must be refused with
// a message and leave the open map as it was.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "platform/binaryio.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projector/workspacefile.h"
#include "projectorfixture.h"
#include "tiffsamples.h"

using namespace projtest;
using namespace tifftest;
using projector::DecodeWorkSpace;
using projector::EncodeWorkSpace;
using projector::WorkSpace;
using projector::WorkSpaceStatus;

namespace {

WorkSpace PictureSpace() {
  WorkSpace s;
  s.valid = 1;
  s.kind = 2;
  s.width = 3;
  s.height = 4;
  s.matrix.m[0] = 1.5;
  s.matrix.m[7] = -2;
  s.picture = {'B', 'M'};
  s.points = {projector::CDataGeo(188820, 48600, 0.25, 0.75)};
  return s;
}

WorkSpace TiffSpace() {
  WorkSpace s;
  s.valid = 0;
  s.kind = 9;
  s.width = 800;
  s.height = 600;
  s.geoTiff = 1;
  s.page = 2;
  s.origin = {52.45, 13.3};
  s.size = {0.1, 0.2};
  s.visibleOrigin = {52.4, 13.3};
  s.visibleSize = {0.2, 0.2};
  s.winLeft = 0.1;
  s.winRight = 0.9;
  s.winBottom = 0.2;
  s.winTop = 0.7;
  s.pages = 3;
  s.mapPath = "/maps/a.tif";
  s.points = {projector::CDataGeo(1, 2, 3, 4), projector::CDataGeo(5, 6, 7, 8)};
  return s;
}

double DoubleAt(const std::vector<uint8_t>& bytes, size_t offset) {
  platform::BinaryReader in(bytes);
  in.Seek(offset);
  return in.F64LE();
}

int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
  platform::BinaryReader in(bytes);
  in.Seek(offset);
  return in.I32LE();
}

TEST(WorkSpaceFile, FieldsLieWhereTheFormatPutsThem) {
  const std::vector<uint8_t> picture = EncodeWorkSpace(PictureSpace());
  ASSERT_EQ(picture.size(), 20u + 128 + 4 + 2 + 4 + 32);
  EXPECT_EQ(std::vector<uint8_t>(picture.begin(), picture.begin() + 20),
            (std::vector<uint8_t>{0x20, 0x53, 0x57, 0x50, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(DoubleAt(picture, 20), 1.5);
  EXPECT_EQ(DoubleAt(picture, 20 + 7 * 8), -2);
  EXPECT_EQ(IntAt(picture, 148), 2);
  EXPECT_EQ(picture[152], 'B');
  EXPECT_EQ(IntAt(picture, 154), 1);
  EXPECT_EQ(DoubleAt(picture, 158), 188820);
  EXPECT_EQ(DoubleAt(picture, 182), 0.75);

  const std::vector<uint8_t> tiff = EncodeWorkSpace(TiffSpace());
  ASSERT_EQ(tiff.size(), 148u + 1 + 4 + 64 + 32 + 4 + 4 + 12 + 4 + 64);
  EXPECT_EQ(tiff[148], 1);
  EXPECT_EQ(IntAt(tiff, 149), 2);
  const double extent[] = {52.45, 13.3, 0.1, 0.2, 52.4, 13.3, 0.2, 0.2, 0.1, 0.9, 0.2, 0.7};
  for (size_t i = 0; i < std::size(extent); ++i) EXPECT_EQ(DoubleAt(tiff, 153 + 8 * i), extent[i]) << i;
  EXPECT_EQ(IntAt(tiff, 249), 3);
  EXPECT_EQ(IntAt(tiff, 253), 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tiff[257])), "/maps/a.tif");
  EXPECT_EQ(IntAt(tiff, 269), 2);
  EXPECT_EQ(DoubleAt(tiff, 273 + 32 + 24), 8);

  for (const WorkSpace& space : {PictureSpace(), TiffSpace()}) {
    const std::vector<uint8_t> bytes = EncodeWorkSpace(space);
    WorkSpace back;
    ASSERT_EQ(DecodeWorkSpace(bytes, back), WorkSpaceStatus::Ok);
    EXPECT_EQ(EncodeWorkSpace(back), bytes);
    // Every shorter file is refused and leaves the target alone.
    for (size_t n = 0; n < bytes.size(); ++n) {
      WorkSpace untouched = PictureSpace();
      const WorkSpaceStatus status = DecodeWorkSpace(std::span(bytes).first(n), untouched);
      EXPECT_EQ(status, n < 4 ? WorkSpaceStatus::NotAWorkSpace : WorkSpaceStatus::Damaged) << n;
      EXPECT_EQ(EncodeWorkSpace(untouched), EncodeWorkSpace(PictureSpace())) << n;
    }
  }
}

TEST(WorkSpaceFile, CountsAndKindsFromTheFileAreChecked) {
  const std::vector<uint8_t> picture = EncodeWorkSpace(PictureSpace());
  const std::vector<uint8_t> tiff = EncodeWorkSpace(TiffSpace());
  const auto patched = [](std::vector<uint8_t> bytes, size_t offset, int32_t value) {
    platform::BinaryWriter w;
    w.I32LE(value);
    std::copy(w.Bytes().begin(), w.Bytes().end(), bytes.begin() + std::ptrdiff_t(offset));
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    WorkSpaceStatus status;
  } cases[] = {
      {"another magic", patched(picture, 0, 0x204A524D), WorkSpaceStatus::NotAWorkSpace},
      {"kind 0", patched(picture, 8, 0), WorkSpaceStatus::Damaged},
      {"kind 11", patched(picture, 8, 11), WorkSpaceStatus::Damaged},
      {"negative picture length", patched(picture, 148, -1), WorkSpaceStatus::Damaged},
      {"picture longer than the file", patched(picture, 148, 0x7FFFFFFF), WorkSpaceStatus::Damaged},
      {"negative point count", patched(picture, 154, -5), WorkSpaceStatus::Damaged},
      {"a billion points", patched(picture, 154, 1 << 30), WorkSpaceStatus::Damaged},
      {"negative page count", patched(tiff, 249, -1), WorkSpaceStatus::Damaged},
      {"path longer than the file", patched(tiff, 253, 5000), WorkSpaceStatus::Damaged},
      {"more pages than the file holds", patched(tiff, 249, 1 << 30), WorkSpaceStatus::Ok},
  };
  for (const auto& c : cases) {
    WorkSpace space;
    EXPECT_EQ(DecodeWorkSpace(c.bytes, space), c.status) << c.what;
  }
  // Trailing bytes do no harm; a path stops at its first zero byte.
  std::vector<uint8_t> longer = tiff;
  longer.insert(longer.end(), 10, 0xAB);
  longer[257 + 3] = 0;
  WorkSpace space;
  ASSERT_EQ(DecodeWorkSpace(longer, space), WorkSpaceStatus::Ok);
  EXPECT_EQ(space.mapPath, "/ma");
  EXPECT_EQ(space.points.size(), 2u);
}

// ---------------------------------------------------------------------------

class WorkSpaceTest : public ProjectorTest {
 protected:
  void Open(const std::string& path, platform::ModalScript& script, int filter = 1) {
    AnswerFile(script, path, filter);
    m_frame->ExecuteCommand(ID_FILE_OPEN);
    QApplication::processEvents();
  }
  // What must survive a refused file.
  struct Snapshot {
    std::string map, workSpace, title;
    int32_t kind, width, height;
    std::vector<std::array<double, 4>> points;
    size_t pages;
    projector::TransformationMatrix matrix;
    BOOL valid, named;
    std::vector<BYTE> bytes;
    bool operator==(const Snapshot&) const = default;
  };
  // Opens a 120 x 90 BMP as the map; its path.
  std::string OpenPictureMap(platform::ModalScript& script) {
    const std::string open = m_dir.Path("open.bmp");
    EXPECT_TRUE(DrawMap(MapArea{120, 90}, {}).save(QString::fromStdString(open), "BMP"));
    AnswerFile(script, open, 2);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    return open;
  }
  Snapshot Take() const {
    std::vector<std::array<double, 4>> points;
    for (const projector::CDataGeo& p : m_doc->m_Points) points.push_back({p.m_dGeo1, p.m_dGeo2, p.m_dX, p.m_dY});
    return {m_doc->m_strMapPath, m_doc->m_strWorkSpacePath, m_doc->GetTitle(), m_doc->m_nPictureKind,
            m_doc->m_nWidth,     m_doc->m_nHeight,          points,           m_doc->m_Pages.size(),
            m_doc->m_dMatrix,    m_doc->m_bProjectionValid, m_doc->m_bWorkSpaceNamed, m_doc->m_PictureBytes};
  }
};

TEST_F(WorkSpaceTest, APictureMapWithItsPointsSavesAndOpensAgain) {
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  LoadMap(area, marks);
  platform::ModalScript script;
  PlacePoints(area, marks, script);
  ASSERT_TRUE(m_doc->m_bProjectionValid);
  const Snapshot before = Take();

  // The first Save asks for the name; the file name is cut at its first
  // dot and gets the extension.
  const size_t asked = script.Requests().size();
  AnswerFile(script, m_dir.Path("CITY.OLD"), 1);
  m_frame->ExecuteCommand(ID_FILE_SAVE);
  ASSERT_EQ(script.Requests().size(), asked + 1);
  EXPECT_EQ(script.Requests().back().caption, "Save Work Space");
  EXPECT_EQ(m_doc->m_strWorkSpacePath, m_dir.Path("CITY.pws"));
  EXPECT_TRUE(m_doc->m_bWorkSpaceNamed);
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path("CITY.pws")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path("CITY.OLD")));
  // Later Saves write without asking.
  std::filesystem::remove(m_dir.Path("CITY.pws"));
  m_frame->ExecuteCommand(ID_FILE_SAVE);
  EXPECT_EQ(script.Requests().size(), asked + 1);
  ASSERT_TRUE(std::filesystem::exists(m_dir.Path("CITY.pws")));

  // Another map, then the work space again.
  const std::string other = m_dir.Path("other.bmp");
  ASSERT_TRUE(DrawMap(MapArea{300, 200}, {}).save(QString::fromStdString(other), "BMP"));
  AnswerFile(script.Answer(IDYES), other, 2);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  ASSERT_FALSE(m_doc->m_bProjectionValid);
  const size_t messages = script.Messages().size();
  Open(m_dir.Path("CITY.pws"), script);
  EXPECT_EQ(script.Messages().size(), messages);
  Snapshot after = Take();
  EXPECT_EQ(after.workSpace, m_dir.Path("CITY.pws"));
  EXPECT_EQ(after.title, m_dir.Path("CITY.pws"));
  EXPECT_FALSE(after.named);
  EXPECT_EQ(after.kind, projector::kKindBmp);
  after.workSpace = before.workSpace;
  after.title = before.title;
  after.map = before.map;  // a picture's path is not kept
  after.named = before.named;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(Locate(*m_view, marks[2].colour));

  // Having opened a file, Save asks for a name again.
  AnswerFile(script, m_dir.Path("second"), 1);
  m_frame->ExecuteCommand(ID_FILE_SAVE);
  EXPECT_EQ(script.Requests().back().caption, "Save Work Space");
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path("second.pws")));
  std::vector<uint8_t> first, second;
  platform::ReadWholeFile(m_dir.Path("CITY.pws"), first);
  platform::ReadWholeFile(m_dir.Path("second.pws"), second);
  EXPECT_EQ(first, second);
}

TEST_F(WorkSpaceTest, SavingWithoutProjectionCancelAndFailures) {
  const MapArea area;
  LoadMap(area, {});
  platform::ModalScript script;

  // Saved all the same, then the reminder.
  AnswerFile(script, m_dir.Path("plain"), 2);
  m_frame->ExecuteCommand(ID_FILE_SAVE_AS);
  ASSERT_TRUE(std::filesystem::exists(m_dir.Path("plain.pws")));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Requests().back().text, "Invalid projection. Need more points.");
  EXPECT_EQ(script.Requests().back().caption, "Invalid Projection");
  EXPECT_EQ(script.Requests().back().type, UINT(MB_OKCANCEL | MB_ICONINFORMATION));

  // Cancel in Save As writes nothing, not even to the name it has.
  std::filesystem::remove(m_dir.Path("plain.pws"));
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  m_frame->ExecuteCommand(ID_FILE_SAVE_AS);
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path("plain.pws")));
  EXPECT_EQ(script.Messages().size(), 1u);

  AnswerFile(script, m_dir.Path("no/such/folder/x"), 1);
  m_frame->ExecuteCommand(ID_FILE_SAVE_AS);
  // Which file, and the system's reason.
  EXPECT_EQ(script.Requests().back().text.rfind("Can not open this file.\n", 0), 0u);
  EXPECT_NE(script.Requests().back().text.find("x.pws could not be written: No such file or directory"),
            std::string::npos);
  EXPECT_EQ(script.Requests().back().caption, "Invalid File");
}

TEST_F(WorkSpaceTest, ATiffWorkSpaceKeepsPagesExtentAndWindowAndSurvivesAMovedFile) {
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  const std::string plain = m_dir.Path("plain.tif");
  WriteTiff(plain, {ImagePage(DrawMap(area, marks)), {40, 30, Layout::Gray, COMPRESSION_LZW, GrayPattern}});
  const std::string path = m_dir.Path("berlin.tif");
  testsupport::RunTool("gdal_translate",
                       {"-q", "-a_srs", "EPSG:4326", "-a_ullr", "13.30", "52.55", "13.50", "52.45", plain, path});
  platform::ModalScript script;
  AnswerFile(script, path, 9);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  ASSERT_TRUE(m_view->m_bGeoTiff);
  m_frame->ExecuteCommand(projector::ID_ZOOM_IN);
  Click(m_view, m_view->rect().center());
  // The window as the scroll bars leave it once the view is drawn.
  m_view->Invalidate();
  m_view->UpdateWindow();
  QApplication::processEvents();
  const double window[] = {m_view->m_dWinLeft, m_view->m_dWinRight, m_view->m_dWinBottom, m_view->m_dWinTop};
  ASSERT_LT(window[1] - window[0], 1.0);
  const Snapshot before = Take();
  const projector::CDataGeo origin = m_doc->m_Origin, size = m_doc->m_Size;
  AnswerFile(script, m_dir.Path("tiff.pws"), 1);
  m_frame->ExecuteCommand(ID_FILE_SAVE_AS);
  EXPECT_TRUE(script.Messages().empty()) << script.Messages().front();

  // A two-page plain TIFF for the work space to replace.
  AnswerFile(script.Answer(IDYES), plain, 9);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  ASSERT_EQ(m_doc->m_Pages.size(), 2u);
  ASSERT_FALSE(m_view->m_bGeoTiff);
  m_frame->ExecuteCommand(projector::ID_FIT_WINDOW);

  Open(m_dir.Path("tiff.pws"), script);
  EXPECT_EQ(script.Messages().size(), 1u);  // only "another map?"
  Snapshot after = Take();
  after.workSpace = before.workSpace;
  after.title = before.title;
  after.named = before.named;
  EXPECT_EQ(after, before);
  EXPECT_EQ(m_doc->m_nPictureKind, projector::kKindTif);
  EXPECT_EQ(m_doc->m_Pages.size(), 1u);
  EXPECT_TRUE(m_view->m_bGeoTiff);
  EXPECT_TRUE(m_doc->m_bProjectionValid);
  EXPECT_EQ(m_doc->m_Origin.m_dGeo1, origin.m_dGeo1);
  EXPECT_EQ(m_doc->m_Size.m_dGeo2, size.m_dGeo2);
  EXPECT_EQ(m_view->m_dWinLeft, window[0]);
  EXPECT_EQ(m_view->m_dWinRight, window[1]);
  EXPECT_EQ(m_view->m_dWinBottom, window[2]);
  EXPECT_EQ(m_view->m_dWinTop, window[3]);

  // The TIFF has moved: no pages, and libtiff says why; the work space
  // itself still opens.
  std::filesystem::rename(path, m_dir.Path("moved.tif"));
  Open(m_dir.Path("tiff.pws"), script);
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_NE(script.Messages()[1].find("berlin.tif"), std::string::npos) << script.Messages()[1];
  EXPECT_TRUE(m_doc->m_bMapLoaded);
  EXPECT_TRUE(m_doc->m_Pages.empty());
  EXPECT_EQ(m_doc->m_strMapPath, path);
  EXPECT_EQ(m_doc->m_nWidth, area.width);
  // Nothing to write without a page.
  AnswerFile(script, m_dir.Path("out"), projector::kPlainOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);
  EXPECT_EQ(script.Messages().back(), projector::kNoPictureText);
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path("out.mrj")));
}

TEST_F(WorkSpaceTest, FilesCutShortOrForeignChangeNothing) {
  // Small maps keep the files short: every prefix of both is opened.
  const std::string small = m_dir.Path("small.bmp");
  ASSERT_TRUE(DrawMap(MapArea{8, 6}, {}).save(QString::fromStdString(small), "BMP"));
  const std::string tif = m_dir.Path("small.tif");
  WriteTiff(tif, {Page{8, 6, Layout::Rgb, COMPRESSION_NONE, Pattern}});
  platform::ModalScript script;
  std::vector<std::vector<uint8_t>> files;
  for (const auto& [map, filter] : {std::pair(small, 2), std::pair(tif, 9)}) {
    AnswerFile(m_doc->m_bMapLoaded ? script.Answer(IDYES) : script, map, filter);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    m_doc->m_Points = {projector::CDataGeo(1, 2, 0.5, 0.5)};
    // A new name each time, so no replace question comes between.
    const std::string saved = m_dir.Path("cut" + std::to_string(files.size()) + ".pws");
    AnswerFile(script, saved, 1);
    m_frame->ExecuteCommand(ID_FILE_SAVE_AS);
    files.emplace_back();
    ASSERT_TRUE(platform::ReadWholeFile(saved, files.back()));
  }
  // The map open while the cut files are tried.
  const std::string open = m_dir.Path("open.bmp");
  ASSERT_TRUE(DrawMap(MapArea{120, 90}, {}).save(QString::fromStdString(open), "BMP"));
  AnswerFile(script.Answer(IDYES), open, 2);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  ASSERT_EQ(m_doc->m_strMapPath, open);
  const Snapshot before = Take();
  const size_t shown = script.Messages().size();

  const std::string path = m_dir.Path("try.pws");
  size_t tried = 0;
  for (const std::vector<uint8_t>& file : files) {
    for (size_t n = 0; n < file.size(); ++n) {
      ASSERT_TRUE(platform::WriteWholeFile(path, std::span(file).first(n)));
      Open(path, script);
      const std::vector<std::string> messages = script.Messages();
      ASSERT_EQ(messages.size(), shown + ++tried) << n;
      EXPECT_EQ(messages.back(), n < 4 ? projector::kNotAWorkSpaceText : projector::kDamagedWorkSpaceText) << n;
      ASSERT_EQ(Take(), before) << n;
    }
  }
  // A file that cannot be read at all.
  Open(m_dir.Path("missing.pws"), script);
  EXPECT_EQ(script.Messages().back(), std::string(projector::kCannotOpenText) + "\nNo such file or directory");
  EXPECT_EQ(Take(), before);
  // A work space whose picture cannot be decoded.
  WorkSpace broken = PictureSpace();
  broken.picture.assign(300, 0x11);
  ASSERT_TRUE(platform::WriteWholeFile(path, EncodeWorkSpace(broken)));
  Open(path, script);
  EXPECT_EQ(script.Messages().back(), projector::kUnreadablePictureText);
  EXPECT_EQ(Take(), before);
  // The whole files still open.
  ASSERT_TRUE(platform::WriteWholeFile(path, files[1]));
  Open(path, script);
  EXPECT_EQ(m_doc->m_nPictureKind, projector::kKindTif);
  EXPECT_EQ(m_doc->m_Pages.size(), 1u);
  EXPECT_EQ(m_doc->m_Points.size(), 1u);
}

// The stored size is the map's, whatever size its picture decodes to (a
// TIFF map's becomes its first page's); only a size no picture can have is
// refused, naming both, and the open map stays.
TEST_F(WorkSpaceTest, AStoredSizeIsTakenUnlessNoPictureCanHaveIt) {
  platform::ModalScript script;
  const std::string open = OpenPictureMap(script);
  ASSERT_EQ(m_doc->m_strMapPath, open);
  const Snapshot before = Take();

  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const std::string tif = m_dir.Path("page.tif");
  WriteTiff(tif, {Page{8, 6, Layout::Rgb, COMPRESSION_NONE, Pattern}});
  const auto picture = [&](int32_t width, int32_t height) {
    WorkSpace s = PictureSpace();
    s.picture = projector::BmpFileFromImage(image);
    s.width = width;
    s.height = height;
    return s;
  };
  const auto tiff = [&](int32_t width, int32_t height, const std::string& path) {
    WorkSpace s = TiffSpace();
    s.pages = 1;
    s.mapPath = path;
    s.width = width;
    s.height = height;
    return s;
  };
  const auto told = [](int32_t width, int32_t height, const char* own = " (the picture it holds is 8 x 6 pixels)") {
    return "The work space gives its picture as " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, a size no picture can have" + own + ".";
  };
  const struct Case {
    const char* name;
    WorkSpace space;
    std::string message;         // the refusal; empty when the work space opens
    int32_t width = 0, height = 0;  // the map's size once it opens
  } cases[] = {
      {"huge", picture(INT_MAX, INT_MAX), told(INT_MAX, INT_MAX)},
      {"far beyond the picture", picture(100000, 100000), told(100000, 100000)},
      {"zero width", picture(0, 6), told(0, 6)},
      {"negative height", picture(8, -6), told(8, -6)},
      {"tiff of no size", tiff(8, 0, tif), told(8, 0)},
      {"tiff moved, zero size", tiff(0, 600, m_dir.Path("moved.tif")), told(0, 600, "")},
      {"one pixel more", picture(9, 6), "", 9, 6},
      {"smaller", picture(8, 5), "", 8, 5},
      {"tiff of another size", tiff(800, 600, tif), "", 8, 6},
      {"tiff moved", tiff(800, 600, m_dir.Path("moved.tif")), "", 800, 600},
  };
  const std::string path = m_dir.Path("sized.pws");
  // The refusals first, each against the map opened above.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t shown = script.Messages().size();
    ASSERT_TRUE(platform::WriteWholeFile(path, EncodeWorkSpace(c.space)));
    Open(path, script);
    if (!c.message.empty()) {
      // (A moved TIFF file is told of first.)
      ASSERT_GT(script.Messages().size(), shown);
      EXPECT_EQ(script.Messages().back(), c.message);
      EXPECT_EQ(Take(), before);
      continue;
    }
    EXPECT_TRUE(m_doc->m_bMapLoaded);
    EXPECT_EQ(m_doc->m_strWorkSpacePath, path);
    EXPECT_EQ(m_doc->m_nWidth, c.width);
    EXPECT_EQ(m_doc->m_nHeight, c.height);
    if (projector::IsPictureKind(m_doc->m_nPictureKind)) {
      EXPECT_EQ(m_doc->m_Picture.m_nWidth, c.width);
      EXPECT_EQ(m_doc->m_Picture.m_nHeight, c.height);
    }
  }
}

// Nothing is opened that is not a regular file, neither the work space nor
// the TIFF file it names: a pipe would block until someone wrote to it.
TEST_F(WorkSpaceTest, PipesAreRefusedWithoutWaiting) {
  platform::ModalScript script;
  const std::string fifo = m_dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Open(fifo, script);
  EXPECT_EQ(script.Messages().back(), std::string(projector::kCannotOpenText) + "\nNot a regular file");
  EXPECT_FALSE(m_doc->m_bMapLoaded);

  // A TIFF work space whose file is a pipe loads as one whose file has
  // moved: no pages, its points and matrix, and a word on why.
  WorkSpace space = TiffSpace();
  space.mapPath = fifo;
  const std::string path = m_dir.Path("piped.pws");
  ASSERT_TRUE(platform::WriteWholeFile(path, EncodeWorkSpace(space)));
  const size_t shown = script.Messages().size();
  Open(path, script);
  ASSERT_EQ(script.Messages().size(), shown + 1);
  EXPECT_EQ(script.Messages().back(), fifo + ": Not a regular file");
  EXPECT_TRUE(m_doc->m_bMapLoaded);
  EXPECT_TRUE(m_doc->m_Pages.empty());
  EXPECT_EQ(m_doc->m_Points.size(), 2u);
}

// The projector never writes a file that a reader refuses: a size no
// picture can have stops both writers before a byte is written; any other
// is written as it stands and reads back.
TEST_F(WorkSpaceTest, WritersStoreOnlySizesAPictureCanHave) {
  platform::ModalScript script;
  OpenPictureMap(script);
  m_doc->m_dMatrix.m[1] = 100;
  m_doc->m_dMatrix.m[4] = -100;
  m_doc->m_bProjectionValid = TRUE;
  const std::string mrj = m_dir.Path("out.mrj"), pws = m_dir.Path("out.pws");
  m_doc->m_strWorkSpacePath = pws;

  m_doc->m_nWidth = INT_MAX;
  EXPECT_FALSE(m_doc->WriteProjectionFile(mrj));
  EXPECT_EQ(script.Messages().back(),
            "The projection file gives its picture as 2147483647 x 90 pixels, a size no picture can have (the "
            "picture it holds is 120 x 90 pixels).");
  EXPECT_FALSE(m_doc->WriteWorkSpace());
  EXPECT_EQ(script.Messages().back(),
            "The work space gives its picture as 2147483647 x 90 pixels, a size no picture can have (the picture "
            "it holds is 120 x 90 pixels).");
  EXPECT_FALSE(std::filesystem::exists(mrj));
  EXPECT_FALSE(std::filesystem::exists(pws));

  // A size a pixel off the picture's is written, and both files open again
  // with it.
  m_doc->m_nWidth = 121;
  ASSERT_TRUE(m_doc->WriteProjectionFile(mrj));
  ASSERT_TRUE(m_doc->WriteWorkSpace());
  m_doc->m_nWidth = 0;
  EXPECT_TRUE(m_doc->LoadProjectionFile(mrj, false));
  EXPECT_EQ(m_doc->m_nWidth, 121);
  m_doc->m_nWidth = 0;
  EXPECT_TRUE(m_doc->ReadWorkSpace(pws));
  EXPECT_EQ(m_doc->m_nWidth, 121);
  EXPECT_EQ(m_doc->m_Picture.m_nWidth, 121);
}

}  // namespace
