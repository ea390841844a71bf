// Start-up of the program and the document's file commands.
#include <QBuffer>
#include <QComboBox>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include "projector/choicedialog.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projectorfixture.h"

using namespace projtest;
using platform::BinaryWriter;
using projector::CTessmarkDoc;

namespace {

// Returns whatever ReadWholeFile put in the vector; callers judge the content by its size or
// compare it.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  platform::ReadWholeFile(path, bytes);
  return bytes;
}

// Encodes in memory, so the test knows the exact bytes the document must later hold in
// m_PictureBytes.
std::vector<uint8_t> Encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return std::vector<uint8_t>(data.begin(), data.end());
}

// A 1 x 1 GIF (Qt reads GIF but does not write it).
const std::vector<uint8_t> kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                   0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                   0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                   0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// A placeable metafile with a bounding box of width x height units at
// unitsPerInch, holding one rectangle.
std::vector<uint8_t> Wmf(int width, int height, int unitsPerInch = 96) {
  BinaryWriter w;
  const uint16_t header[] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(width), uint16_t(height),
                             uint16_t(unitsPerInch), 0, 0};
  // The checksum is the XOR of the ten header words written just before it.
  uint16_t checksum = 0;
  for (uint16_t word : header) {
    w.U16LE(word);
    checksum ^= word;
  }
  w.U16LE(checksum);
  BinaryWriter records;
  auto record = [&](uint16_t function, std::initializer_list<uint16_t> params) {
    // A record's size counts 16-bit words: two for this size field, one for the function, and one
    // per parameter. A record with four parameters is therefore 7 words long.
    records.U32LE(uint32_t(3 + params.size()));
    records.U16LE(function);
    for (uint16_t p : params) records.U16LE(p);
  };
  record(0x020B, {0, 0});
  record(0x020C, {uint16_t(height), uint16_t(width)});
  record(0x02FC, {0, 0x00FF, 0x0000, 0});
  record(0x012D, {0});
  record(0x041B, {uint16_t(height / 2), uint16_t(width / 2), 0, 0});
  record(0x0000, {});
  w.U16LE(1);
  w.U16LE(9);
  w.U16LE(0x0300);
  // The total size in words: the 9 words of this header plus the record bytes halved.
  w.U32LE(uint32_t(9 + records.Size() / 2));
  w.U16LE(1);
  w.U32LE(7);
  w.U16LE(0);
  w.Bytes(records.Bytes().data(), records.Size());
  return w.Take();
}

// An enhanced metafile of width x height pixels at 96 pixels per inch
// holding one rectangle; frame, when given, replaces its stated size in
// 0.01 mm.
std::vector<uint8_t> Emf(int width, int height, int frame = 0) {
  // The records are built first, so that the header can state the total size 88 + records.Size().
  BinaryWriter records;
  for (uint32_t v : {39u, 24u, 1u, 0u, 0x0000FFu, 0u, 37u, 12u, 1u, 43u, 24u}) records.U32LE(v);
  for (int32_t v : {2, 2, width / 2, height / 2}) records.I32LE(v);
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) records.U32LE(v);
  BinaryWriter w;
  w.U32LE(1);
  w.U32LE(88);
  // The bounds are inclusive, so 80 pixels run from 0 to 79.
  for (int32_t v : {0, 0, width - 1, height - 1}) w.I32LE(v);
  // Frame in 0.01 mm at 96 pixels per inch.
  for (int32_t v : {0, 0, frame ? frame : width * 2540 / 96, frame ? frame : height * 2540 / 96})
    w.I32LE(v);
  w.U32LE(0x464D4520);  // " EMF"
  w.U32LE(0x00010000);
  w.U32LE(uint32_t(88 + records.Size()));
  w.U32LE(5);  // records
  w.U16LE(2);  // handles
  w.U16LE(0);
  w.U32LE(0);
  w.U32LE(0);
  w.U32LE(0);
  for (int32_t v : {1024, 768, 320, 240}) w.I32LE(v);  // device pixels and millimetres
  w.Bytes(records.Bytes().data(), records.Size());
  return w.Take();
}

// ---------------------------------------------------------------------------

class StartUpTest : public ProjectorTest {
 protected:
  // The recent-file entry is written before the program starts, so start-up has to read it from
  // this ini. The script exists during InitInstance, so it records any question start-up would
  // ask.
  void BeforeStart() override {
    QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
    ini.setValue("Recent File List/File1", "/maps/old.mrj");
    ini.sync();
    m_startScript = std::make_unique<platform::ModalScript>();
  }
  std::unique_ptr<platform::ModalScript> m_startScript;
};

TEST_F(StartUpTest, ShowsTheFrameWithSplashToolbarAndPanesAndAsksNothing) {
  // The start-up File > New asks nothing and loads nothing.
  EXPECT_TRUE(m_startScript->Requests().empty());
  // Released once checked, before the test makes scripts of its own.
  m_startScript.reset();
  EXPECT_TRUE(m_frame->isVisible());
  EXPECT_FALSE(m_doc->m_bMapLoaded);
  EXPECT_TRUE(m_doc->m_bStarted);
  EXPECT_NE(m_frame->windowTitle().indexOf("Tarvix Projector"), -1);

  // The recent-file list comes from the settings under the program's key.
  ASSERT_NE(m_app->RecentFileList(), nullptr);
  EXPECT_EQ(m_app->RecentFileList()->Entries(), std::vector<std::string>{"/maps/old.mrj"});

  int buttons = 0;
  for (QAction* a : m_frame->ToolBar()->actions()) {
    if (a->isSeparator()) continue;
    ++buttons;
    // Each action's data holds its command id, which is printed when a button lacks an icon or a
    // tooltip.
    EXPECT_FALSE(a->icon().isNull()) << a->data().toUInt();
    EXPECT_FALSE(a->toolTip().isEmpty()) << a->data().toUInt();
  }
  EXPECT_EQ(buttons, 22);
  for (int i = 0; i < projector::CMainFrame::kPaneCount; ++i) {
    ASSERT_NE(m_frame->Pane(i), nullptr);
    EXPECT_TRUE(m_frame->Pane(i)->text().isEmpty()) << i;
  }
  EXPECT_EQ(m_frame->Pane(0)->width(), 150);

  // The splash goes by itself after three seconds while the program runs.
  EXPECT_TRUE(m_frame->m_splash.m_bShown);
  EXPECT_EQ(m_frame->SplashTimer().interval(), 3000);
  // Waits up to 5000 ms, more than the 3000 ms timer, before judging whether the splash has gone.
  EXPECT_TRUE(testsupport::WaitFor([&] { return !m_frame->m_splash.m_bShown; }, 5000));
  EXPECT_FALSE(m_frame->m_splash.m_hWnd->isVisible());
}

TEST_F(StartUpTest, TheProgramsOwnCommandsAddNothingToTheRecentFiles) {
  m_startScript.reset();
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  LoadMap(area, marks);
  platform::ModalScript script;
  PlacePoints(area, marks, script);
  // The name is typed without an extension, so the output is written as out.mrj, the file opened
  // next.
  AnswerFile(script, m_dir.Path("out"), projector::kPlainOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);
  AnswerFile(script, m_dir.Path("out.mrj"), 2);
  m_frame->ExecuteCommand(ID_FILE_OPEN);
  EXPECT_EQ(m_doc->m_strWorkSpacePath, m_dir.Path("out.mrj"));
  // Opening a written file is checked both in memory and in the ini: the only entry is still the
  // one written before start-up.
  EXPECT_EQ(m_app->RecentFileList()->Entries(), std::vector<std::string>{"/maps/old.mrj"});
  QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
  EXPECT_EQ(ini.value("Recent File List/File1").toString(), "/maps/old.mrj");
  EXPECT_FALSE(ini.contains("Recent File List/File2"));
}

class CommandLineTest : public ProjectorTest {
 protected:
  void BeforeStart() override {
    m_file = m_dir.Path("given.bmp");
    DrawMap(MapArea{}, {}).save(QString::fromStdString(m_file), "BMP");
    m_commandLine = {m_file};
  }
  std::string m_file;
};

TEST_F(CommandLineTest, AFileGivenAtStartLoadsNothingAndNewStillAsks) {
  EXPECT_FALSE(m_doc->m_bMapLoaded);
  // The given file goes to the front of the recent list even though it is not loaded.
  EXPECT_EQ(m_app->RecentFileList()->Entries().front(), m_file);
  // Start-up is over: the first New chooses a map.
  platform::ModalScript script;
  AnswerFile(script, m_file, 2);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  EXPECT_TRUE(m_doc->m_bMapLoaded);
  // The only request is the file dialog: with no map loaded, New asks no replace question.
  EXPECT_EQ(script.Requests().size(), 1u);
}

// "Recent File" stands greyed in the menu while the list is empty, however
// often the commands' states are refreshed.
using RecentFileTest = ProjectorTest;
TEST_F(RecentFileTest, TheEntryIsGreyedWhileTheListIsEmpty) {
  ASSERT_TRUE(m_app->RecentFileList()->Entries().empty());
  QAction* recent = m_frame->Action(ID_FILE_MRU_FILE1);
  // The menu states are refreshed as the idle update would do, both before and after the list gets
  // an entry.
  m_frame->OnIdleUpdate();
  EXPECT_EQ(recent->text(), "Recent File");
  EXPECT_FALSE(recent->isEnabled());
  m_app->AddToRecentFileList(m_dir.Path("given.bmp"));
  m_frame->OnIdleUpdate();
  EXPECT_TRUE(recent->isEnabled());
}

// ---------------------------------------------------------------------------

class NewMapTest : public ProjectorTest {};

// Filter 1 takes the kind from the name, as DetectPictureKind does. That is why scan.jpg holding
// BMP bytes is loaded as JPG, and CITY.JPEG as picture files.
TEST_F(NewMapTest, TheFilterIndexDecidesHowAPictureIsLoaded) {
  const QImage picture = DrawMap(MapArea{120, 90}, {});
  const std::vector<uint8_t> bmp = Encoded(picture, "BMP");
  const std::vector<uint8_t> jpeg = Encoded(picture, "JPEG");
  const std::vector<uint8_t> ico = Encoded(picture.scaled(32, 32), "ICO");
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int filter;
    int32_t kind;  // 0: refused as not supported
    int width, height;
  } cases[] = {
      {"map.bmp", bmp, 2, projector::kKindBmp, 120, 90},
      {"CITY.JPEG", jpeg, 1, projector::kKindPictureFiles, 120, 90},
      {"photo.jpg", jpeg, 7, projector::kKindJpg, 120, 90},
      {"scan.jpg", bmp, 1, projector::kKindJpg, 120, 90},
      {"map.dib", bmp, 3, projector::kKindDib, 120, 90},
      {"mark.ico", ico, 6, projector::kKindIco, 32, 32},
      {"dot.gif", kGif, 5, projector::kKindGif, 1, 1},
      {"chart.wmf", Wmf(96, 48), 8, projector::kKindWmf, 96, 48},
      {"chart.emf", Emf(80, 60), 4, projector::kKindEmf, 80, 60},
      // The filter, not the extension, decides.
      {"map2.bmp", bmp, 7, projector::kKindJpg, 120, 90},
      // "All Files" names no kind of map.
      {"map3.bmp", bmp, 11, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path(c.name);
    ASSERT_TRUE(platform::WriteWholeFile(path, c.bytes));
    const std::string before = m_doc->m_strMapPath;
    platform::ModalScript script;
    // From the second case on, a map is loaded, so New first asks whether to use another map.
    if (m_doc->m_bMapLoaded) script.Answer(IDYES);
    AnswerFile(script, path, c.filter);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    if (c.kind == 0) {
      EXPECT_EQ(script.Messages().back(), "The file is not supported.");
      // A refused file leaves the previously loaded map path in place.
      EXPECT_EQ(m_doc->m_strMapPath, before);
      continue;
    }
    // Every prepared answer was used, so New asked exactly the questions expected.
    EXPECT_EQ(script.Unanswered(), 0);
    EXPECT_TRUE(m_doc->m_bMapLoaded);
    EXPECT_EQ(m_doc->m_nPictureKind, c.kind);
    EXPECT_EQ(m_doc->m_strMapPath, path);
    EXPECT_EQ(m_doc->GetTitle(), path);
    EXPECT_EQ(m_doc->m_nWidth, c.width);
    EXPECT_EQ(m_doc->m_nHeight, c.height);
    // The document keeps the file's bytes exactly as read, not a re-encoding.
    EXPECT_EQ(m_doc->m_PictureBytes, c.bytes);
    EXPECT_NE(m_doc->m_Picture.m_pPicture, nullptr);
  }
}

TEST_F(NewMapTest, AMapIsOnlyReplacedByAPictureThatLoaded) {
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  const std::string map = LoadMap(area, marks);
  {
    platform::ModalScript script;
    PlacePoints(area, marks, script);
  }
  ASSERT_TRUE(m_doc->m_bProjectionValid);
  // Snapshots of the projected state, so each failing case below can be shown to change none of
  // it.
  const auto points = m_doc->m_Points;
  const auto matrix = m_doc->m_dMatrix;
  const auto bytes = m_doc->m_PictureBytes;
  // PlacePoints switched the set-points tool on; this switches it off again.
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);

  const std::string garbage = m_dir.Path("garbage.bmp");
  // 500 copies of one byte, which the picture loader cannot decode.
  platform::WriteWholeFile(garbage, std::vector<uint8_t>(500, 0x5A));
  const std::string empty = m_dir.Path("empty.emf");
  platform::WriteWholeFile(empty, Emf(80, 60, 5));  // 0.05 mm: far below one pixel

  const struct {
    const char* what;
    std::function<void(platform::ModalScript&)> answer;
    std::string message;  // the last message shown ("" for none)
  } cases[] = {
      {"No to another map", [](platform::ModalScript& s) { s.Answer(IDNO); }, ""},
      {"cancelled dialog",
       [](platform::ModalScript& s) { s.Answer(IDYES).OnDialog([](QDialog&) { return IDCANCEL; }); }, ""},
      {"undecodable file",
       [&](platform::ModalScript& s) { AnswerFile(s.Answer(IDYES), garbage, 2); },
       projector::kUnreadablePictureText},
      {"missing file",
       [&](platform::ModalScript& s) { AnswerFile(s.Answer(IDYES), m_dir.Path("gone.bmp"), 2); },
       m_dir.Path("gone.bmp") + ": No such file or directory"},
      {"picture of 0 x 0 pixels",
       [&](platform::ModalScript& s) { AnswerFile(s.Answer(IDYES), empty, 4); },
       projector::kEmptyPictureText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ModalScript script;
    // Each case scripts its own answers, starting with its answer to the replace question.
    c.answer(script);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    const auto requests = script.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].text, "Do you want to use another map?");
    EXPECT_EQ(requests[0].caption, "New Map");
    if (!c.message.empty()) {
      // rfind with position 0 tests that the last message starts with the expected text, since a
      // reason may follow it.
      EXPECT_EQ(script.Messages().back().rfind(c.message, 0), 0u) << script.Messages().back();
    } else {
      // With no failure message, the replace question is the only message shown.
      EXPECT_EQ(script.Messages().size(), 1u);
    }
    EXPECT_EQ(m_doc->m_strMapPath, map);
    EXPECT_TRUE(m_doc->m_bProjectionValid);
    EXPECT_EQ(m_doc->m_dMatrix, matrix);
    EXPECT_EQ(m_doc->m_Points.size(), points.size());
    EXPECT_EQ(m_doc->m_PictureBytes, bytes);
    EXPECT_EQ(m_doc->m_nWidth, area.width);
    EXPECT_EQ(m_doc->m_Picture.m_nWidth, area.width);
  }

  // A good picture replaces all of it.
  platform::ModalScript script;
  const std::string other = m_dir.Path("other.wmf");
  platform::WriteWholeFile(other, Wmf(96, 48));
  AnswerFile(script.Answer(IDYES), other, 8);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  EXPECT_EQ(m_doc->m_strMapPath, other);
  // A picture that did load drops the old points and the projection.
  EXPECT_TRUE(m_doc->m_Points.empty());
  EXPECT_FALSE(m_doc->m_bProjectionValid);
  EXPECT_EQ(m_doc->m_nWidth, 96);
}

// ---------------------------------------------------------------------------

class DocumentCommandTest : public ProjectorTest {};

TEST_F(DocumentCommandTest, ProjectionFilesOpenWithTheirMatrixAndBadOnesChangeNothing) {
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  LoadMap(area, marks);
  platform::ModalScript script;
  PlacePoints(area, marks, script);
  const auto matrix = m_doc->m_dMatrix;
  // The packed writer adds its extension, so this writes geo.ulj.
  AnswerFile(script, m_dir.Path("geo"), projector::kPackedOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);

  // Another map first, so that the file has something to replace.
  platform::WriteWholeFile(m_dir.Path("small.wmf"), Wmf(96, 48));
  // The WMF replaces the projected map, so the later open has a projection to restore.
  AnswerFile(script.Answer(IDYES), m_dir.Path("small.wmf"), 8);
  m_frame->ExecuteCommand(ID_FILE_NEW);
  ASSERT_FALSE(m_doc->m_bProjectionValid);

  // A damaged file is reported and changes nothing.
  std::vector<uint8_t> packed = Bytes(m_dir.Path("geo.ulj"));
  // The file has more than 2000 bytes, so keeping the first 1500 cuts it short.
  ASSERT_GT(packed.size(), 2000u);
  platform::WriteWholeFile(m_dir.Path("cut.ulj"), std::span(packed).first(1500));
  AnswerFile(script, m_dir.Path("cut.ulj"), 3);
  m_frame->ExecuteCommand(ID_FILE_OPEN);
  EXPECT_EQ(script.Messages().back(), projector::kDamagedFileText);
  EXPECT_EQ(m_doc->m_nWidth, 96);
  EXPECT_EQ(m_doc->m_strMapPath, m_dir.Path("small.wmf"));

  AnswerFile(script, m_dir.Path("geo.ulj"), 4);
  m_frame->ExecuteCommand(ID_FILE_OPEN);
  // The same good file opened with filter 4 is refused, so the filter chosen matters and not only
  // the content.
  EXPECT_EQ(script.Messages().back(), "Invalid File. Maybe for another application.");

  AnswerFile(script, m_dir.Path("geo.ulj"), 3);
  m_frame->ExecuteCommand(ID_FILE_OPEN);
  EXPECT_TRUE(m_doc->m_bMapLoaded);
  EXPECT_TRUE(m_doc->m_bProjectionValid);
  EXPECT_EQ(m_doc->m_dMatrix, matrix);
  EXPECT_EQ(m_doc->m_nWidth, area.width);
  EXPECT_EQ(m_doc->m_nHeight, area.height);
  // The projection file brings back the matrix and the picture, but no reference points.
  EXPECT_TRUE(m_doc->m_Points.empty());
  EXPECT_EQ(m_doc->GetTitle(), m_dir.Path("geo.ulj"));
  // The opened map shows the picture that was written.
  EXPECT_TRUE(Locate(*m_view, marks[2].colour));
}

TEST_F(DocumentCommandTest, UnitChoiceAndTheCommandsLeftForWorkSpaces) {
  platform::ModalScript script;
  int shown = -1;
  script.OnDialog([&](QDialog& d) {
    auto& dialog = dynamic_cast<projector::CChoiceDialog&>(d);
    // The selection the dialog was opened with is recorded, then index 1 is chosen.
    shown = dialog.m_nSelection;
    d.findChild<QComboBox*>()->setCurrentIndex(1);
    return IDOK;
  });
  m_frame->ExecuteCommand(projector::ID_SELECT_UNIT);
  EXPECT_EQ(shown, 0);  // feet to begin with
  EXPECT_EQ(m_doc->m_dUnitFactor, 1.0);
  script.OnDialog([&](QDialog& d) {
    shown = dynamic_cast<projector::CChoiceDialog&>(d).m_nSelection;
    d.findChild<QComboBox*>()->setCurrentIndex(0);
    return IDOK;
  });
  m_frame->ExecuteCommand(projector::ID_SELECT_UNIT);
  EXPECT_EQ(shown, 1);
  // Index 0 gives 0.3048, the metres in a foot, and index 1 gives 1.0.
  EXPECT_EQ(m_doc->m_dUnitFactor, 0.3048);

  // The work-space commands are always offered; without a map they do
  // nothing.
  for (UINT id : {UINT(ID_FILE_SAVE), UINT(ID_FILE_SAVE_AS)}) {
    CCmdUI ui(id);
    // RouteUpdate fills in the command's enabled state as the menus would see it.
    m_frame->RouteUpdate(ui);
    EXPECT_TRUE(ui.m_bEnabled) << id;
    m_frame->ExecuteCommand(id);
  }
  // Both prepared unit answers were consumed, and the two save commands opened no dialog that went
  // unanswered.
  EXPECT_EQ(script.Unanswered(), 0);
}

TEST(PictureKind, FromTheLastThreeLettersOfThePath) {
  const std::pair<const char*, int32_t> cases[] = {
      {"/maps/CITY.JPEG", projector::kKindPictureFiles}, {"MAP.TIFF", projector::kKindTiff},
      {"a.tif", projector::kKindTif},  {"x.Bmp", projector::kKindBmp}, {"y.dib", projector::kKindDib},
      {"z.emf", projector::kKindEmf},  {"g.GIF", projector::kKindGif}, {"i.ico", projector::kKindIco},
      {"j.jpg", projector::kKindJpg},  {"w.wmf", projector::kKindWmf}, {"ab", projector::kKindPictureFiles}};
  // The letters are compared without regard to case. "CITY.JPEG" ends in "PEG", which names no
  // kind, and so gives picture files, as does "ab", which is shorter than three letters.
  // "MAP.TIFF" ends in "IFF" and gives the TIFF kind, which differs from the kind "a.tif" gives.
  for (const auto& [path, kind] : cases) EXPECT_EQ(CTessmarkDoc::DetectPictureKind(path), kind) << path;
}

}  // namespace
