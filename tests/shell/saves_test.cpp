// Every file the analyzer writes, failed on purpose through the save
// helper's hook: the old files stay byte for byte, no temporary file is
// left, nothing half-written is opened, and the user is told which file
// could not be written and why.

#include <QDialog>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analyzer/view/reportwriter.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/thread.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Every file under folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().lexically_relative(folder).string();
    std::vector<uint8_t> bytes;
    if (e.is_directory()) out[name] = "<dir>";
    else if (platform::ReadWholeFile(e.path().string(), bytes)) out[name] = std::string(bytes.begin(), bytes.end());
  }
  return out;
}

std::function<int(QDialog&)> Choose(std::string path) {
  return [path](QDialog& d) {
    if (auto* files = dynamic_cast<CFileDialog*>(&d)) files->m_strPathName = path;
    return IDOK;
  };
}

class SavesTest : public FrameTest {
 protected:
  void SetUp() override {
    m_doc = std::make_unique<CPlenvarDoc>();
    m_doc->SetTitle("Site.lkq");
    m_doc->m_bNoData = 0;
    m_doc->m_bDataLoaded = TRUE;
    m_doc->m_bProcessed = TRUE;
    m_doc->m_WorldExtent = CDataGeo(0.01, 0.02);
    m_doc->m_WorldOrigin = CDataGeo(51.0, -1.0);
    m_doc->m_ApList.resize(1);
    m_doc->m_ApList[0].m_dFreq = 450.0;
    FrameTest::SetUp();
    HookView();
    delete m_doc->m_pGraphBitmap;
    m_doc->m_pGraphBitmap = new QImage(40, 30, QImage::Format_RGB32);
    m_doc->m_pGraphBitmap->fill(Qt::red);
  }

  // The map view is made anew after the table view was shown.
  void HookView() {
    m_frame->m_pMainView->m_strReportSourceDir = testsupport::SourcePath("analyzer/resources");
    m_frame->m_pMainView->m_openReport = [this](const std::string& path) {
      m_opened.push_back(path);
      return true;
    };
  }

  testsupport::TempDir m_dir;
  std::vector<std::string> m_opened;
};

// One row per writer and per member of a many-file output. Every target
// the command would write holds an old file first, so each save is also a
// replacement the user agreed to.
TEST_F(SavesTest, AFailedSaveKeepsEveryOldFileAndSaysWhy) {
  struct Case {
    const char* what;
    std::vector<std::string> old;  // files in the folder beforehand
    std::string failing;           // the member that fails
    bool onReplace;                // at the replacement rather than the writing
    std::function<void(platform::ModalScript&)> run;
  };
  auto simple = [this](UINT command, std::string name) {
    return [this, command, name](platform::ModalScript& script) {
      script.OnDialog(Choose(m_dir.Path(name))).Answer(IDYES);
      m_frame->ExecuteCommand(command);
    };
  };
  auto kml = [this](platform::ModalScript& script) {
    script.OnDialog(Choose(m_dir.Path("site.kml"))).Answer(IDYES);
    script.OnDialog([](QDialog&) { return IDOK; }).Answer(IDYES);  // the proposed picture
    script.OnDialog([](QDialog&) { return IDOK; });                // the description
    m_frame->ExecuteCommand(ID_CREATE_KML);
  };
  auto report = [this](platform::ModalScript& script) {
    script.OnDialog(Choose(m_dir.Path("report.html"))).Answer(IDYES);
    script.OnDialog([](QDialog&) { return IDOK; });  // the options
    script.Answer(IDYES).Answer(IDYES);              // selected files and stations only
    m_frame->ExecuteCommand(ID_CREATE_HTML_REPORT);
    ASSERT_TRUE(m_frame->m_pMainView->m_pReportThread->Join(60000));
  };
  auto table = [this](platform::ModalScript& script) {
    m_frame->OnWindowTable();
    script.OnDialog([](QDialog&) { return IDOK; });  // the options
    script.OnDialog(Choose(m_dir.Path("table.txt"))).Answer(IDYES);
    m_frame->ExecuteCommand(ID_SAVE_TABLE);
  };
  const std::vector<std::string> reportFiles = {"report.html", "report/report.css", "report/Logo.bmp",
                                                "report/bmp2.bmp", "report/bmp3.bmp"};
  const std::vector<Case> cases = {
      {"graph picture", {"graph.bmp"}, "graph.bmp", false, simple(ID_SAVE_GRAPH_IMAGE, "graph.bmp")},
      {"graph picture replaced", {"graph.bmp"}, "graph.bmp", true, simple(ID_SAVE_GRAPH_IMAGE, "graph.bmp")},
      {"work space", {"site.lkq"}, "site.lkq", false, simple(ID_FILE_SAVE_AS, "site.lkq")},
      {"work space replaced", {"site.lkq"}, "site.lkq", true, simple(ID_FILE_SAVE_AS, "site.lkq")},
      {"overlay picture", {"site.kml", "site.bmp"}, "site.bmp", false, kml},
      {"overlay itself", {"site.kml", "site.bmp"}, "site.kml", true, kml},
      {"report picture", reportFiles, "bmp2.bmp", true, report},
      {"report logo", reportFiles, "Logo.bmp", false, report},
      {"report itself", reportFiles, "report.html", true, report},
      {"table", {"table.txt"}, "table.txt", false, table},
      {"table replaced", {"table.txt"}, "table.txt", true, table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dir.Path("report"));
    for (const std::string& name : c.old) {
      fs::create_directories(fs::path(m_dir.Path(name)).parent_path());
      ASSERT_TRUE(platform::SaveWholeFile(m_dir.Path(name), "old " + name));
    }
    const auto before = Tree(m_dir.Path(""));
    m_opened.clear();

    platform::SetSaveFailureHookForTests([&](const std::string& target, uint64_t written) {
      if (fs::path(target).filename() != c.failing) return 0;
      return (c.onReplace ? written > 0 : written == 0) ? ENOSPC : 0;
    });
    {
      platform::ModalScript script;
      c.run(script);
      platform::SetSaveFailureHookForTests({});
      const std::vector<std::string> messages = script.Messages();
      ASSERT_FALSE(messages.empty());
      EXPECT_NE(messages.back().find(c.failing + " could not be written: No space left on device."),
                std::string::npos)
          << messages.back();
      EXPECT_NE(messages.back().find("The old file is unchanged."), std::string::npos);
    }
    EXPECT_EQ(Tree(m_dir.Path("")), before);
    EXPECT_TRUE(m_opened.empty());
    if (m_doc->m_bTableView) {
      m_frame->OnWindowGraph();
      HookView();
    }
  }
}

}  // namespace

namespace {

// Every file the analyzer names in a save dialog takes the command's
// extension in place of whatever the typed file name carried; a folder's
// dot is kept. The replace question names the file that is then written.
// The overlay's picture and the report's folder follow the cut name.
TEST_F(SavesTest, OwnFilesTakeTheCommandsExtension) {
  fs::create_directories(m_dir.Path("Survey.2006"));
  ASSERT_TRUE(platform::SaveWholeFile(m_dir.Path("plot.bmp"), std::string_view("old")));
  const auto typed = [this](const char* name) { return Choose(m_dir.Path(name)); };
  const auto ok = [](QDialog&) { return IDOK; };
  struct Case {
    UINT command;
    const char* typed;
    std::vector<const char*> written;
    std::function<void(platform::ModalScript&)> rest;  // the command's other questions
  };
  const Case cases[] = {
      {ID_FILE_SAVE_AS, "Site.old.txt", {"Site.lkq"}, {}},
      {ID_FILE_SAVE_AS, "Survey.2006/Site", {"Survey.2006/Site.lkq"}, {}},
      {ID_SAVE_GRAPH_IMAGE, "plot.png", {"plot.bmp"}, {}},
      {ID_SAVE_TABLE, "CITY.JPG", {"CITY.txt"}, {}},
      // The picture's dialog gets a typed name of its own, cut the same way.
      {ID_CREATE_KML, "CITY.JPG", {"CITY.kml", "CITY.bmp"},
       [&](platform::ModalScript& s) { s.OnDialog(typed("CITY.PNG")).OnDialog(ok); }},
      {ID_CREATE_HTML_REPORT, "CITY.JPG", {"CITY.html", "CITY/Logo.bmp", "CITY/bmp2.bmp"},
       [&](platform::ModalScript& s) { s.OnDialog(ok).Answer(IDYES).Answer(IDYES); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string first = m_dir.Path(c.written[0]);
    const bool existed = fs::exists(first);
    platform::ModalScript script;
    if (c.command == ID_SAVE_TABLE) {
      m_frame->OnWindowTable();
      script.OnDialog(ok);  // the options
    }
    script.OnDialog(typed(c.typed));
    if (existed) script.Answer(IDYES);
    if (c.rest) c.rest(script);
    m_frame->ExecuteCommand(c.command);
    if (c.command == ID_CREATE_HTML_REPORT) {
      ASSERT_TRUE(m_frame->m_pMainView->m_pReportThread->Join(60000));
    }
    EXPECT_FALSE(fs::exists(m_dir.Path(c.typed)));
    for (const char* name : c.written) EXPECT_GT(fs::file_size(m_dir.Path(name)), 3u) << name;
    const std::vector<std::string> messages = script.Messages();
    const bool asked = !messages.empty() && messages[0] == CFileDialog::ReplaceQuestion(first);
    EXPECT_EQ(asked, existed);
    EXPECT_EQ(script.Unanswered(), 0);
    if (m_doc->m_bTableView) {
      m_frame->OnWindowGraph();
      HookView();
    }
  }
  EXPECT_EQ(m_opened, std::vector<std::string>{m_dir.Path("CITY.html")});
}

// An untitled project proposes real names, never a hidden file (the work
// space dialog proposes none at all); a report named ".htm" is a whole
// name, not an extension, and its folder is that name.
TEST_F(SavesTest, UntitledProjectProposesRealNames) {
  m_doc->SetTitle("");
  struct Case {
    UINT command;
    const char* proposed;
  };
  for (const Case c : {Case{ID_FILE_SAVE_AS, ""}, Case{ID_CREATE_KML, "Untitled.kml"},
                       Case{ID_CREATE_HTML_REPORT, "Untitled.html"}, Case{ID_SAVE_TABLE, "Untitled.txt"}}) {
    SCOPED_TRACE(c.proposed);
    if (c.command == ID_SAVE_TABLE) m_frame->OnWindowTable();
    platform::ModalScript script;
    if (c.command == ID_SAVE_TABLE) script.OnDialog([](QDialog&) { return IDOK; });  // the options
    std::string proposed = "(no dialog)";
    script.OnDialog([&](QDialog& d) {
      proposed = dynamic_cast<CFileDialog&>(d).m_strPathName;
      return IDCANCEL;
    });
    m_frame->ExecuteCommand(c.command);
    EXPECT_EQ(proposed, c.proposed);
  }
  m_frame->OnWindowGraph();
  HookView();

  platform::ModalScript script;
  script.OnDialog(Choose(m_dir.Path(".htm")));
  script.OnDialog([](QDialog&) { return IDOK; });
  script.Answer(IDYES).Answer(IDYES);
  m_frame->ExecuteCommand(ID_CREATE_HTML_REPORT);
  ASSERT_TRUE(m_frame->m_pMainView->m_pReportThread->Join(60000));
  EXPECT_EQ(m_opened, std::vector<std::string>{m_dir.Path(".htm.html")});
  EXPECT_TRUE(fs::is_regular_file(m_dir.Path(".htm.html")));
  EXPECT_TRUE(fs::is_regular_file(m_dir.Path(".htm/bmp2.bmp")));
  EXPECT_TRUE(fs::is_regular_file(m_dir.Path(".htm/Logo.bmp")));
}

}  // namespace
