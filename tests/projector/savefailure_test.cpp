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

class SaveFailureTest : public projtest::ProjectorTest {};

TEST_F(SaveFailureTest, AFailedSaveKeepsTheOldFileAndSaysWhy) {
  const projtest::MapArea area;
  LoadMap(area, projtest::SixLandmarks(area));
  m_doc->m_bProjectionValid = TRUE;
  m_doc->m_dMatrix.m[1] = 1000;
  m_doc->m_dMatrix.m[4] = -1000;
  m_view->grab();  // the view as drawn, for Save As Bitmap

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

}  // namespace
