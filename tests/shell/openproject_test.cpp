// Starting a project anew and opening one by its path: a new project or a
// failed load no longer belongs to the work space opened before, and the
// open by path takes every kind of file the programs write.
#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analyzer/controls/dsdselectdialog.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

CDataFile Entry(const std::string& path, BOOL selected) {
  CDataFile file;
  file.m_strPath = path;
  file.m_strTitle = path.substr(path.find_last_of('/') + 1);
  file.m_bSelected = selected;
  return file;
}

class OpenProjectTest : public FrameTest {
 protected:
  // The project as File > Open leaves it: named after its work space.
  void OpenedFrom(const std::string& path) {
    ASSERT_TRUE(platform::SaveWholeFile(path, std::string_view("the user's work space")));
    m_doc->m_bStarted = 1;
    m_doc->SetPathName(path);
    m_doc->SetTitle("survey1.lkq");
    m_doc->m_strWorkSpacePath = path;
    m_doc->m_bWorkSpaceNamed = 1;
  }

  // Save as the user presses Ctrl+S: the dialog, if one comes, is
  // cancelled. True when a name was asked for.
  bool SaveAsks() {
    platform::ModalScript script;
    bool asked = false;
    script.OnDialog([&](QDialog&) {
      asked = true;
      return IDCANCEL;
    });
    Trigger(ID_FILE_SAVE);
    return asked;
  }

  testsupport::TempDir m_dir;
};

// New Project offers the project's files, and once it is confirmed the project
// has no work space: Save asks, and the work space opened before stays.
// A load that fails leaves its refused file listed, unticked.
TEST_F(OpenProjectTest, NewProjectAndAFailedLoadLeaveNoNameAndTheRefusedFileUnticked) {
  const std::string survey = m_dir.Path("survey1.lkq");
  OpenedFrom(survey);
  m_doc->m_DataFiles = {Entry(m_dir.Path("old.TVX"), FALSE), Entry(m_dir.Path("gone.TVX"), TRUE)};
  const std::string bogus = m_dir.Path("random.MRX");
  ASSERT_TRUE(platform::SaveWholeFile(bogus, std::string_view("no survey in here")));
  {
    platform::ModalScript script;
    size_t offered = 99;
    script.OnDialog([&](QDialog& d) {
      auto& dialog = dynamic_cast<CDSDSelectDialog&>(d);
      offered = dialog.m_files.size();
      dialog.m_files = {Entry(bogus, TRUE)};
      return IDOK;
    });
    script.Answer(IDOK).Answer(IDOK);
    ASSERT_TRUE(m_doc->OnNewDocument());
    Finish(m_doc->m_pLoadThread.get());
    EXPECT_EQ(offered, 2u);
    EXPECT_FALSE(script.Messages().empty());
  }
  EXPECT_EQ(m_doc->GetTitle(), "");
  EXPECT_EQ(m_doc->GetPathName(), "");
  ASSERT_EQ(m_doc->m_DataFiles.size(), 1u);
  EXPECT_EQ(m_doc->m_DataFiles[0].m_strPath, bogus);
  EXPECT_FALSE(m_doc->m_DataFiles[0].m_bSelected);
  EXPECT_TRUE(SaveAsks());
  std::vector<uint8_t> kept;
  ASSERT_TRUE(platform::ReadWholeFile(survey, kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's work space");

  // Whatever else replaces or empties the project leaves it without the
  // work space's name, so Save asks and the file stays as the user left it.
  const std::string map = testsupport::SourcePath("samples/larkmoor.mrj");
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a reload of the project's files that fails on one",
       [&] {
         m_doc->m_DataFiles = {Entry(m_dir.Path("gone.TVX"), TRUE), Entry(m_dir.Path("later.TVX"), TRUE)};
         platform::ModalScript script;
         script.Answer(IDOK);
         Finish(m_doc->StartLoadDataThread().get());
         ASSERT_EQ(m_doc->m_DataFiles.size(), 2u);
         EXPECT_FALSE(m_doc->m_DataFiles[0].m_bSelected);
         EXPECT_TRUE(m_doc->m_DataFiles[1].m_bSelected);
       }},
      {"a reload of receiver logs that reads none",
       [&] {
         m_doc->m_DataFiles = {Entry(m_dir.Path("gone.MRX"), TRUE), Entry(m_dir.Path("lost.MRX"), TRUE)};
         platform::ModalScript script;
         script.Answer(IDOK).Answer(IDOK);
         Finish(m_doc->StartLoadDataThread().get());
       }},
      {"a map load under All Files, which starts the project over",
       [&] {
         platform::ModalScript script;
         script.OnDialog([&](QDialog& d) {
           auto& dialog = dynamic_cast<CFileDialog&>(d);
           dialog.m_strPathName = map;
           dialog.m_nFilterIndex = 4;
           return IDOK;
         });
         Trigger(ID_LOAD_MAP);
       }},
      {"a projection map opened by path",
       [&] {
         platform::ModalScript script;
         script.Answer(IDYES);
         EXPECT_TRUE(m_doc->OnOpenDocument(map));
         if (m_doc->m_pLoadThread) Finish(m_doc->m_pLoadThread.get());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenedFrom(survey);
    c.act();
    EXPECT_EQ(m_doc->GetTitle(), "");
    EXPECT_TRUE(SaveAsks());
    ASSERT_TRUE(platform::ReadWholeFile(survey, kept));
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "the user's work space") << "the work space was replaced";
  }
}

// The command line, the recent-file list and the desktop hand a path to
// the open by path; it opens what the programs write by its magic.
TEST_F(OpenProjectTest, OpenByPathTakesWorkSpacesOfBothKindsAndProjectionMaps) {
  m_doc->m_bStarted = 1;
  m_doc->m_strWorkSpacePath = m_dir.Path("before.lkq");
  m_doc->m_bWorkSpaceNamed = 1;
  m_doc->m_bNoData = 0;
  m_doc->m_DataFiles = {Entry("/survey/a.TVX", TRUE)};
  const std::string lkq = m_dir.Path("site.lkq");
  {
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      dynamic_cast<CFileDialog&>(d).m_strPathName = lkq;
      return IDOK;
    });
    Trigger(ID_FILE_SAVE_AS);
  }
  // The older kind: the same body behind another head and no map part.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(lkq, bytes));
  ASSERT_EQ(platform::BinaryReader(bytes).I32LE(), 0x4C4B5120);
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
  bytes[4] = 0x20, bytes[5] = 0x51, bytes[6] = 0x4D, bytes[7] = 0x55;  // 'UMQ '
  const std::string umq = m_dir.Path("old.UMQ");
  ASSERT_TRUE(platform::WriteWholeFile(umq, bytes));
  const std::string junk = m_dir.Path("junk.lkq");
  ASSERT_TRUE(platform::SaveWholeFile(junk, std::string_view("neither work space nor map")));

  struct Case {
    std::string path;
    bool opens;
    const char* message;        // the refusal's text
    std::string workSpacePath;  // where Save then writes ("" asks)
  };
  const Case cases[] = {
      {lkq, true, nullptr, lkq},
      {umq, true, nullptr, ""},
      {testsupport::SourcePath("samples/larkmoor.mrj"), true, nullptr, ""},
      {junk, false, "File is not recognized as a UMQ file.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    m_doc->m_DataFiles.clear();
    platform::ModalScript script;
    EXPECT_EQ(m_doc->OnOpenDocument(c.path), c.opens);
    if (m_doc->m_pLoadThread) Finish(m_doc->m_pLoadThread.get());
    const std::vector<std::string> messages = script.Messages();
    if (c.message != nullptr) EXPECT_EQ(messages, std::vector<std::string>{c.message});
    else EXPECT_TRUE(messages.empty()) << messages.front();
    if (!c.opens) continue;
    if (c.path == umq || c.path == lkq) {
      ASSERT_EQ(m_doc->m_DataFiles.size(), 1u);
      EXPECT_EQ(m_doc->m_DataFiles[0].m_strPath, "/survey/a.TVX");
      EXPECT_EQ(m_doc->m_strWorkSpacePath, c.workSpacePath);
      EXPECT_EQ(m_doc->m_bWorkSpaceNamed != 0, !c.workSpacePath.empty());
    } else {
      EXPECT_TRUE(m_doc->m_bMapLoaded);
      EXPECT_EQ(m_doc->m_nMapWidth, 600);
    }
  }

  // Refused while the table shows, the file itself is fine: it keeps its
  // place in the recent-file list. A file that is no project does not.
  m_doc->m_bTableView = TRUE;
  {
    platform::ModalScript script;
    EXPECT_FALSE(m_doc->OnOpenDocument(lkq));
    EXPECT_EQ(script.Messages(), std::vector<std::string>{"Please Select Graph Window"});
  }
  EXPECT_TRUE(m_doc->OpenRefusedForNow());
  m_doc->m_bTableView = FALSE;
  // Nor is a map the user chose to keep rather than replace.
  {
    platform::ModalScript script;
    script.Answer(IDNO);
    EXPECT_FALSE(m_doc->OnOpenDocument(testsupport::SourcePath("samples/larkmoor.mrj")));
  }
  EXPECT_TRUE(m_doc->OpenRefusedForNow());
  {
    platform::ModalScript script;
    EXPECT_FALSE(m_doc->OnOpenDocument(junk));
  }
  EXPECT_FALSE(m_doc->OpenRefusedForNow());
}

}  // namespace
