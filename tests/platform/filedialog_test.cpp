#include "platform/filedialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/savefile.h"

namespace {

TEST(FileDialog, NamingRulesAndProposals) {
  struct Named {
    const char* chosen;
    const char* final;
  };
  const std::vector<std::string> report = {".html", ".htm"};
  for (const Named n : {Named{"/d/r", "/d/r.html"}, Named{"/d/r.htm", "/d/r.htm"}, Named{"/d/R.HTML", "/d/R.HTML"},
                        Named{"/d/r.txt", "/d/r.txt.html"}, Named{"/d.htm/r", "/d.htm/r.html"},
                        Named{"/d/.html", "/d/.html.html"}})
    EXPECT_EQ(CFileDialog::WithExtension(n.chosen, report), n.final) << n.chosen;

  // The programs' own files: the file name is cut at its first dot, never a
  // folder's, unless the dot starts the name.
  struct Own {
    const char* chosen;
    const char* extension;
    const char* final;
  };
  for (const Own o : {Own{"C:/Survey.2006/Site", ".lkq", "C:/Survey.2006/Site.lkq"},
                      Own{"/d/Site.txt", ".lkq", "/d/Site.lkq"}, Own{"/d/Site.old.txt", ".lkq", "/d/Site.lkq"},
                      Own{"/home/u/MY.MAPS/CITY.JPG", ".mrj", "/home/u/MY.MAPS/CITY.mrj"},
                      Own{"CITY.JPG", ".pws", "CITY.pws"}, Own{"/d/plot.png", ".bmp", "/d/plot.bmp"},
                      Own{"/d/town2.ulj", ".mrj", "/d/town2.mrj"}, Own{"/d/site.lkq", ".lkq", "/d/site.lkq"},
                      Own{"/a.b/c.d/plain", ".pws", "/a.b/c.d/plain.pws"},
                      Own{"/d/.hidden", ".lkq", "/d/.hidden.lkq"}, Own{"/d/.site.old", ".bmp", "/d/.site.old.bmp"},
                      Own{"/d/a..b", ".mrj", "/d/a.mrj"}})
    EXPECT_EQ(CFileDialog::WithOwnExtension(o.chosen, o.extension), o.final) << o.chosen;

  struct Proposed {
    const char* title;
    const char* name;
  };
  for (const Proposed p : {Proposed{"Site.2006.lkq", "Site.lkq"}, Proposed{"Site", "Site.lkq"},
                           Proposed{"", "Untitled.lkq"}, Proposed{".lkq", "lkq.lkq"},
                           Proposed{"...", "Untitled.lkq"}})
    EXPECT_EQ(platform::ProposedFileName(p.title, ".lkq"), p.name) << p.title;
}

// Filters and the kind of file whose folder the dialog keeps: a filter
// given only by its description filters on the wildcards it shows.
TEST(FileDialog, FiltersAndTheKindOfFile) {
  struct Case {
    const char* filter;
    std::vector<std::vector<std::string>> patterns;  // per filter
    const char* kind;
  };
  const Case cases[] = {
      {"BMP - Bitmap picture (*.bmp)|", {{"*.bmp"}}, "bmp"},
      {"BMP File (*.bmp)|*.bmp|All files (*.*)|*.*||", {{"*.bmp"}, {"*.*"}}, "bmp"},
      {"Pictures (*.bmp; *.dib)|", {{"*.bmp", "*.dib"}}, "bmp dib"},
      {"Larkmoor Work Spave Files (lkq)|*.lkq|All Files (*.*)|*.*||", {{"*.lkq"}, {"*.*"}}, "lkq"},
      {"Nothing to show (lkq)|", {}, "all"},
      {"MRJ (*.mrj)|*.mrj|ULJ (*.ulj)|*.ulj|", {{"*.mrj"}, {"*.ulj"}}, "mrj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const CFileDialog dialog(false, "", c.filter);
    std::vector<std::vector<std::string>> patterns;
    for (const CFileDialog::Filter& f : dialog.Filters()) patterns.push_back(f.patterns);
    EXPECT_EQ(patterns, c.patterns);
    EXPECT_EQ(dialog.m_strKind, c.kind);
  }
}

// The question comes after the naming rule and names the file that will
// be written; No shows the dialog again, Yes takes the name. Open dialogs
// never ask.
TEST(FileDialog, AsksAboutTheFinalNameBeforeReplacingIt) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  ASSERT_TRUE(platform::SaveWholeFile(folder + "/t.txt", std::string_view("old")));
  auto choose = [](std::string path) {
    return [path](QDialog& d) {
      dynamic_cast<CFileDialog&>(d).m_strPathName = path;
      return IDOK;
    };
  };

  CFileDialog save(false, "Save As", "Text Files (*.txt)|*.txt||");
  save.SetExtensions({".txt"});
  platform::ModalScript script;
  script.OnDialog(choose(folder + "/t")).Answer(IDNO).OnDialog(choose(folder + "/u")).OnDialog(choose(folder + "/t"));
  script.Answer(IDYES);
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), folder + "/u.txt");
  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].text, folder + "/t.txt already exists.\nDo you want to replace it?");
  EXPECT_EQ(requests[1].caption, "Save As");
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), folder + "/t.txt");

  CFileDialog open(true, "Open", "Text Files (*.txt)|*.txt||");
  script.OnDialog(choose(folder + "/t.txt"));
  ASSERT_EQ(open.DoModal(), IDOK);
  EXPECT_EQ(script.Requests().size(), 6u);
  EXPECT_EQ(script.Unanswered(), 0);

  // A name its folder cannot take is told at once, and the dialog comes
  // again: nothing further is asked or written under it.
  const std::string tooLong = folder + "/" + std::string(252, 'n') + ".txt";
  script.OnDialog(choose(folder + "/" + std::string(252, 'n'))).Answer(IDOK).OnDialog(choose(folder + "/v"));
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), folder + "/v.txt");
  const auto told = script.Requests();
  ASSERT_EQ(told.size(), 9u);
  EXPECT_EQ(told[7].text, tooLong + " could not be written: File name too long.");
  EXPECT_EQ(script.Unanswered(), 0);
}

// File names are bytes: a name made under a Latin-1 locale is shown with
// its accent and reaches the system with its own byte again, whether it
// comes from the dialog, typed as shown, or from the command line.
TEST(FileNames, ShownAsTextAndTakenBackAsTheirBytes) {
  const struct {
    const char* bytes;
    const char* shown;  // UTF-8
  } texts[] = {
      {"bad\xff.lkq", "bad\xc3\xbf.lkq"},
      {"K\xc3\xb6ln.lkq", "K\xc3\xb6ln.lkq"},               // UTF-8 stays as it is
      {"a\xc0\x80z", "a\xc3\x80\xc2\x80z"},                   // an overlong form is no UTF-8
      {"s\xed\xa0\x80", "s\xc3\xad\xc2\xa0\xc2\x80"},         // nor a surrogate
      {"cut\xe2\x82", "cut\xc3\xa2\xc2\x82"},                 // nor a sequence cut short
      {"\xf0\x9f\x97\xba map", "\xf0\x9f\x97\xba map"},       // four bytes
  };
  for (const auto& t : texts) EXPECT_EQ(platform::ReadableText(t.bytes).toStdString(), t.shown) << t.shown;

  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string latin1 = folder + "/bad\xff.lkq";
  ASSERT_TRUE(platform::SaveWholeFile(latin1, std::string_view("bytes")));
  const QString shown = dir.path() + "/bad\u00ff.lkq";
  EXPECT_EQ(platform::PathFromText(shown), latin1);
  // As the toolkit decodes the name, the byte lost.
  EXPECT_EQ(platform::PathFromText(dir.path() + "/bad\ufffd.lkq"), latin1);
  // A new name is made in UTF-8; an existing UTF-8 name is itself.
  EXPECT_EQ(platform::PathFromText(dir.path() + "/n\u00e9w.lkq"), folder + "/n\xc3\xa9w.lkq");
}

// The toolkit's own dialog, given the name typed as it is shown, answers
// with the file's own bytes.
TEST(FileNames, TheFileDialogGivesTheBytesOfTheNameTyped) {
  QTemporaryDir dir;
  const std::string latin1 = dir.path().toStdString() + "/bad\xff.lkq";
  ASSERT_TRUE(platform::SaveWholeFile(latin1, std::string_view("bytes")));
  const QString shown = dir.path() + "/bad\u00ff.lkq";
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
        d->selectFile(shown);
        static_cast<QDialog*>(d)->accept();
      }
  });
  CFileDialog open(true, "Open a LKQ file", "LKQ (*.lkq)|*.lkq||");
  ASSERT_EQ(open.DoModal(), IDOK);
  EXPECT_EQ(open.GetPathName(), latin1);
}

// The program's arguments as the system gave them: this test runs its own
// program again with a Latin-1 name after the toolkit's options, and the
// copy reports what it was given.
TEST(FileNames, CommandLineArgumentsKeepTheirBytes) {
  const std::string name = "/data/bad\xff.lkq";
  if (const char* child = std::getenv("LARKMOOR_REPORT_ARGUMENTS")) {
    CWinApp app("arguments");
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    const std::vector<std::string> given = platform::CommandLineArguments();
    std::FILE* out = std::fopen(child, "wb");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "%s\n%s", info.m_strFileName.c_str(), given.empty() ? "" : given.back().c_str());
    std::fclose(out);
    return;
  }
  QTemporaryDir dir;
  const std::string report = dir.path().toStdString() + "/arguments";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("LARKMOOR_REPORT_ARGUMENTS", report.c_str(), 1);
    // The copy's own test report is not this one's.
    if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
    std::string filter = "--gtest_filter=FileNames.CommandLineArgumentsKeepTheirBytes";
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), platformOption, offscreen, filter.data(),
                    const_cast<char*>(name.c_str()), nullptr};
    ::execv("/proc/self/exe", argv);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<uint8_t> told;
  ASSERT_TRUE(platform::ReadWholeFile(report, told));
  EXPECT_EQ(std::string(told.begin(), told.end()), name + "\n" + name);
}

}  // namespace
