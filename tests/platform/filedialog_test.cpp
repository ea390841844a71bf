#include "platform/filedialog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
}

}  // namespace
