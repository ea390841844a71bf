// Every file the projector writes keeps the old file when the write fails,
// leaves no temporary file behind, and tells the user which file and why.
#include <QApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projectorfixture.h"

namespace {

class SaveFailureTest : public projtest::ProjectorTest {
 protected:
  // A projected map and a drawn view, so that every writer has something
  // to write.
  void SetUpWriters() {
    const projtest::MapArea area;
    LoadMap(area, projtest::SixLandmarks(area));
    m_doc->m_bProjectionValid = TRUE;
    m_doc->m_dMatrix.m[1] = 1000;
    m_doc->m_dMatrix.m[4] = -1000;
    m_view->grab();  // the view as drawn, for Save As Bitmap
  }
};

TEST_F(SaveFailureTest, AFailedSaveKeepsTheOldFileAndSaysWhy) {
  SetUpWriters();

  const struct {
    const char* name;
    UINT command;
    int filter;
  } writers[] = {
      {"space.pws", ID_FILE_SAVE_AS, 1},
      {"plain.mrj", projector::ID_OUTPUT_GEOMAP, projector::kPlainOutput},
      {"packed.ulj", projector::ID_OUTPUT_GEOMAP, projector::kPackedOutput},
      {"view.bmp", projector::ID_SAVE_AS_BITMAP, 1},
  };
  const std::vector<BYTE> old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string path = m_dir.Path(w.name);
    ASSERT_TRUE(platform::WriteWholeFile(path, old));
    platform::SetSaveFailureHookForTests(
        [&](const std::string& target, uint64_t written) { return target == path && written > 0 ? ENOSPC : 0; });
    platform::ModalScript script;
    projtest::AnswerFile(script, path, w.filter);
    script.Answer(IDYES);  // replace the old file
    m_frame->ExecuteCommand(w.command);
    platform::SetSaveFailureHookForTests({});

    std::vector<BYTE> after;
    ASSERT_TRUE(platform::ReadWholeFile(path, after));
    EXPECT_EQ(after, old);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path("")))
      files += entry.path().filename().string().find(w.name) != std::string::npos;
    EXPECT_EQ(files, 1u) << "a temporary file was left";
    const std::vector<std::string> messages = script.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], CFileDialog::ReplaceQuestion(path));
    EXPECT_NE(messages[1].find(path), std::string::npos) << messages[1];
    EXPECT_NE(messages[1].find("No space left on device"), std::string::npos) << messages[1];
  }
}

// A typed name is cut at its file name's first dot and takes the command's
// extension; the replace question names the file that is then written.
TEST_F(SaveFailureTest, WritersNameTheirFilesByTheCommandsExtension) {
  SetUpWriters();
  std::filesystem::create_directories(m_dir.Path("MY.MAPS"));
  ASSERT_TRUE(platform::WriteWholeFile(m_dir.Path("CITY.pws"), std::vector<BYTE>{'o', 'l', 'd'}));
  const struct {
    const char* typed;
    UINT command;
    int filter;
    const char* written;
  } cases[] = {
      {"MY.MAPS/CITY.JPG", projector::ID_OUTPUT_GEOMAP, projector::kPlainOutput, "MY.MAPS/CITY.mrj"},
      {"town2.ulj", projector::ID_OUTPUT_GEOMAP, projector::kPlainOutput, "town2.mrj"},
      {"packed.mrj", projector::ID_OUTPUT_GEOMAP, projector::kPackedOutput, "packed.ulj"},
      {"CITY.JPG", ID_FILE_SAVE_AS, 1, "CITY.pws"},
      {"view.png", projector::ID_SAVE_AS_BITMAP, 1, "view.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string written = m_dir.Path(c.written);
    const bool existed = std::filesystem::exists(written);
    platform::ModalScript script;
    projtest::AnswerFile(script, m_dir.Path(c.typed), c.filter);
    if (existed) script.Answer(IDYES);
    m_frame->ExecuteCommand(c.command);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path(c.typed)));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(written, bytes));
    EXPECT_GT(bytes.size(), 3u);
    const std::vector<std::string> messages = script.Messages();
    EXPECT_EQ(messages, existed ? std::vector<std::string>{CFileDialog::ReplaceQuestion(written)}
                                : std::vector<std::string>{});
  }
}

}  // namespace
