/*
 * Tests the analyzer's shell against a scratch settings folder: font defaults, the folder each
 * kind of file dialog opens in, start-up with and without a command-line file, the recent-file
 * list and its menu, the help command and the about box. SettingsTest points Qt's user-scope INI
 * path at a temporary folder before each test and resets the global application afterwards, so
 * every check reads back what the program wrote through Ini(). ModalScript answers modal dialogs
 * and collects messages in place of a user. RecordingDoc notes what reaches the document's open
 * call in static members that each test must reset before relying on them.
 */
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "analyzer/controls/aboutdlg.h"
#include "analyzer/shell/tableview.h"
#include "platform/filedialog.h"
#include "platform/settings.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

// Settings go to a folder of the test's own.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Redirecting the user-scope INI path first means any IniFormat/UserScope QSettings opened
    // later lands in the temporary folder, not in the real user profile.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(m_dir.Path("")));
    AfxSetResourceHandle(larkmoor::Resources());
  }
  void TearDown() override {
    // Exiting and clearing the command line keep one test's start-up and arguments from reaching
    // the next test's InitInstance.
    theApp.ExitInstance();
    theApp.SetCommandLine({});
  }
  // Qt files user-scope INI settings under organisation/application below the redirected path, so
  // this is the file written once the registry key is "Ostrelle" and the application name is
  // "Larkmoor".
  std::string IniPath() const { return m_dir.Path("Ostrelle/Larkmoor.ini"); }
  QSettings Ini() const {
    // Opens the file by its path rather than by organisation name; each call builds a new object,
    // so it rereads what the program has written since.
    return QSettings(QString::fromStdString(IniPath()), QSettings::IniFormat);
  }
  testsupport::TempDir m_dir;
};

// A document whose open call records the path and answers as told.
class RecordingDoc : public CPlenvarDoc {
 public:
  bool OnOpenDocument(const std::string& path) override {
    // Both members are static, so they outlive the documents the template's factory creates and
    // destroys, and the test can read them after the open.
    opened.push_back(path);
    return accept;
  }
  static inline std::vector<std::string> opened;
  static inline bool accept = true;
};

}  // namespace

TEST_F(SettingsTest, FontSettingsTakeTheirDefaultsAndAreNeverWritten) {
  struct Case {
    std::vector<std::pair<const char*, QVariant>> stored;
    std::string name;
    int size;
    int family;
  };
  // The second case stores 290 (0x122) and expects 34 (0x22), its low byte, so the loader masks
  // the stored family value.
  const Case cases[] = {
      {{}, "Arial", 120, 34},
      {{{"FontFamily", 290}}, "Arial", 120, 34},  // only the low byte counts
      {{{"FontName", "Courier New"}, {"FontSize", 100}, {"FontFamily", 49}}, "Courier New", 100, 49},
  };
  for (const Case& c : cases) {
    // Removing the INI before each case keeps keys from the previous case out of this one.
    QFile::remove(QString::fromStdString(IniPath()));
    {
      // The inner scope destroys this QSettings, which writes its values to disk before the
      // program reads the file.
      QSettings ini = Ini();
      for (const auto& [key, value] : c.stored) ini.setValue(QString("Settings/") + key, value);
    }
    theApp.SetRegistryKey("Ostrelle");
    theApp.LoadFontSettings();
    EXPECT_EQ(theApp.m_strFontName, c.name);
    EXPECT_EQ(theApp.m_nFontSize, c.size);
    EXPECT_EQ(theApp.m_nFontFamily, c.family);
    QSettings ini = Ini();
    // The count of "Settings/" keys after loading must equal the count stored beforehand; a larger
    // count means the loader wrote its defaults back.
    EXPECT_EQ(ini.allKeys().filter("Settings/").size(), static_cast<qsizetype>(c.stored.size()))
        << "defaults were written back";
  }
}

// Each kind of file has its folder: a dialog opens where a file of its
// kind was last chosen, the folder is kept in the settings file, a full
// path the command proposes wins, and other kinds are not affected.
TEST_F(SettingsTest, FileDialogsOpenInTheFolderLastUsedForTheirKind) {
  theApp.SetRegistryKey("Ostrelle");
  const std::string surveys = m_dir.Path("surveys");
  const std::string maps = m_dir.Path("maps");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(surveys)));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(maps)));
  // The folder key comes from the filter's extensions: the checks below expect kSurvey's folder
  // under "Folders/lkq" and kMap's under "Folders/bmp dib", so the "All Files" pattern takes no
  // part.
  const char* const kSurvey = "Survey Files (*.lkq)|*.lkq|All Files (*.*)|*.*||";
  const char* const kMap = "Map Files (*.bmp;*.DIB)|*.bmp;*.DIB||";

  std::vector<std::string> openedIn;
  {
    // The four queued answers serve the four DoModal calls in order; each records the folder the
    // dialog was given and picks a path as the user's choice.
    platform::ModalScript script;
    const auto choose = [&](const std::string& path) {
      script.OnDialog([&openedIn, path](QDialog& d) {
        auto& files = dynamic_cast<CFileDialog&>(d);
        openedIn.push_back(files.m_strInitialFolder);
        files.m_strPathName = path;
        return IDOK;
      });
    };
    choose(surveys + "/north.lkq");
    choose(maps + "/site.bmp");
    choose(surveys + "/south.lkq");
    choose(maps + "/other.bmp");
    // Trace: the first survey dialog and the first map dialog have no folder yet (""); the second
    // survey dialog opens in surveys, where north.lkq was chosen.
    for (const char* filter : {kSurvey, kMap, kSurvey}) {
      CFileDialog dialog(true, "Open", filter);
      ASSERT_EQ(dialog.DoModal(), IDOK);
    }
    // A Save As with a full path already set must open with no stored folder (the last ""), even
    // though a maps folder exists for this kind.
    CFileDialog full(false, "Save As", kMap);
    full.m_strPathName = surveys + "/proposed.bmp";
    ASSERT_EQ(full.DoModal(), IDOK);
    EXPECT_EQ(openedIn, (std::vector<std::string>{"", "", surveys, ""}));
    EXPECT_EQ(Ini().value("Folders/lkq").toString().toStdString(), surveys);
    EXPECT_EQ(Ini().value("Folders/bmp dib").toString().toStdString(), maps);
  }

  // The real dialog shows that folder.
  QString shown;
  // A zero-delay timer fires only once the modal dialog's event loop runs; it reads the visible
  // QFileDialog's folder and rejects it, so DoModal returns IDCANCEL.
  QTimer::singleShot(0, [&shown] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog != nullptr && dialog->isVisible()) {
        shown = dialog->directory().absolutePath();
        dialog->reject();
      }
  });
  // No ModalScript is active here, so the real Qt dialog is shown.
  CFileDialog real(true, "Open", kMap);
  EXPECT_EQ(real.DoModal(), IDCANCEL);
  EXPECT_EQ(shown.toStdString(), maps);
}

TEST_F(SettingsTest, StartUpWithoutAFileShowsTheFrameAfterTheSplash) {
  theApp.SetCommandLine({});
  ASSERT_TRUE(theApp.InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd.data());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(theApp.AppName(), "Larkmoor");
  EXPECT_EQ(frame->windowTitle(), "Untitled - Larkmoor Analyzer");
  EXPECT_TRUE(frame->SplashActive());
  EXPECT_FALSE(frame->isVisible());
  // The splash is still up and the frame hidden; a 1 ms interval lets the frame appear well within
  // the 2000 ms wait.
  frame->SplashTimer().setInterval(1);
  EXPECT_TRUE(testsupport::WaitFor([&] { return frame->isVisible(); }, 2000));
  // Start-up alone must not write the font defaults into the settings file.
  EXPECT_FALSE(Ini().allKeys().contains("Settings/FontName"));
}

// "Recent File" stands greyed in the menu while the list is empty, however
// often the commands' states are refreshed.
TEST_F(SettingsTest, TheRecentFileEntryIsGreyedWhileTheListIsEmpty) {
  theApp.SetCommandLine({});
  ASSERT_TRUE(theApp.InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd.data());
  ASSERT_NE(frame, nullptr);
  QAction* recent = frame->Action(ID_FILE_MRU_FILE1);
  // OnIdleUpdate refreshes the command states; it runs before and after an entry is added, so the
  // item's state follows the list.
  frame->OnIdleUpdate();
  EXPECT_EQ(recent->text(), "Recent File");
  EXPECT_FALSE(recent->isEnabled());
  theApp.AddToRecentFileList(m_dir.Path("site.lkq"));
  frame->OnIdleUpdate();
  EXPECT_TRUE(recent->isEnabled());
}

TEST_F(SettingsTest, AFileOnTheCommandLineGoesToTheDocumentsOpenCall) {
  // The path reaches the document's open call; an opened file enters the
  // recent-file list.
  theApp.SetRegistryKey("Ostrelle");
  theApp.LoadStdProfileSettings(4);
  CSingleDocTemplate tpl(IDR_MAINFRAME, [] { return std::make_unique<RecordingDoc>(); },
                         [] { return new CMainFrame; }, RUNTIME_CLASS(CPlenvarView));
  CCommandLineInfo info;
  // The path holds a space and arrives as one argument, so it must reach the document whole.
  theApp.ParseCommandLine(info, {"/data/site 1.UMQ"});
  ASSERT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
  // The statics persist across tests, so they are reset before this open is checked.
  RecordingDoc::opened.clear();
  RecordingDoc::accept = true;
  ASSERT_NE(tpl.OpenDocumentFile(&info.m_strFileName), nullptr);
  EXPECT_EQ(RecordingDoc::opened, std::vector<std::string>{"/data/site 1.UMQ"});
  EXPECT_EQ(tpl.GetDocument()->GetPathName(), "/data/site 1.UMQ");
  EXPECT_EQ(theApp.RecentFileList()->Entries().front(), "/data/site 1.UMQ");
  EXPECT_EQ(Ini().value("Recent File List/File1").toString(), "/data/site 1.UMQ");

  // A refused file ends the start-up: no frame is left behind and the
  // file does not enter the list.
  tpl.CloseAll();
  // CloseAll leaves no main window, so the refused start-up below begins without a frame.
  ASSERT_EQ(theApp.m_pMainWnd, nullptr);
  // The template is registered with the application this time, because ProcessShellCommand opens
  // through the application's template.
  theApp.AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, [] { return std::make_unique<RecordingDoc>(); },
      [] { return new CMainFrame; }, RUNTIME_CLASS(CPlenvarView)));
  RecordingDoc::accept = false;
  CCommandLineInfo bad;
  theApp.ParseCommandLine(bad, {"/data/bad.UMQ"});
  // A false return from the document's open makes the whole shell command fail.
  EXPECT_FALSE(theApp.ProcessShellCommand(bad));
  EXPECT_EQ(RecordingDoc::opened.back(), "/data/bad.UMQ");
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_EQ(theApp.DocTemplate()->GetFrame(), nullptr);
  EXPECT_EQ(theApp.DocTemplate()->GetDocument(), nullptr);
  // Only the accepted file from the first half stays in the list.
  EXPECT_EQ(theApp.RecentFileList()->Entries().size(), 1u);
}

TEST(RecentFileList, KeepsFourNewestFirstAndSurvivesARestart) {
  testsupport::TempDir dir;
  // A plain TEST has no fixture, so it redirects the settings path to its own temporary folder.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.Path("")));
  platform::SettingsProfile profile;
  profile.SetKey("Ostrelle", "Larkmoor");

  platform::CRecentFileList list(ID_FILE_MRU_FILE1, 4);
  // A name in Latin-1 is kept by its bytes and shown with its accent.
  for (const char* p : {"/a", "/b", "/c", "/d", "/\xe9t\xe9", "/c"}) list.Add(p);
  // Trace: after /a to the Latin-1 name the capacity of 4 has pushed out /a; adding /c again moves
  // it to the front instead of duplicating it.
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/c", "/\xe9t\xe9", "/d", "/b"}));
  list.WriteList(profile);

  platform::CRecentFileList again(ID_FILE_MRU_FILE1, 4);
  // A new list reading the same profile plays the part of a restart.
  again.ReadList(profile);
  EXPECT_EQ(again.Entries(), list.Entries());

  // The menu: "Recent File" greyed while empty, else one item per file.
  QMenu menu;
  QAction* placeholder = menu.addAction("Recent File");
  QAction* exitItem = menu.addAction("E&xit");
  std::vector<QAction*> extra;
  platform::CRecentFileList empty(ID_FILE_MRU_FILE1, 4);
  empty.UpdateMenu(&menu, placeholder, "Recent File", extra);
  EXPECT_FALSE(placeholder->isEnabled());
  EXPECT_EQ(placeholder->text(), "Recent File");

  again.UpdateMenu(&menu, placeholder, "Recent File", extra);
  // The four entries replace the placeholder: four items plus Exit make five actions, each
  // labelled "&n path" and carrying ID_FILE_MRU_FILE1 + index as its data.
  ASSERT_EQ(menu.actions().size(), 5);
  EXPECT_EQ(menu.actions()[0]->text(), "&1 /c");
  EXPECT_EQ(menu.actions()[1]->text(), QString("&2 /\u00e9t\u00e9"));
  EXPECT_EQ(menu.actions()[3]->text(), "&4 /b");
  EXPECT_EQ(menu.actions()[3]->data().toUInt(), ID_FILE_MRU_FILE1 + 3);
  EXPECT_EQ(menu.actions()[4], exitItem);
  // Updating again does not pile up items.
  again.UpdateMenu(&menu, placeholder, "Recent File", extra);
  // A second update must replace the old items, not append four more.
  EXPECT_EQ(menu.actions().size(), 5);
}

TEST_F(FrameTest, HelpOpensTheProgramsHtmlFileInTheBrowser) {
  // The help file is named after the program and lies beside it.
  theApp.EnableHtmlHelp();
  const QString exe = QCoreApplication::applicationFilePath();
  // The help path is the executable's folder plus the program's name with ".html"; the test binary
  // is shell_tests.
  EXPECT_EQ(QString::fromStdString(theApp.m_pszHelpFilePath),
            exe.left(exe.lastIndexOf('/') + 1) + "shell_tests.html");

  testsupport::TempDir dir;
  const std::string help = dir.Path("larkmoor.html");
  QFile f(QString::fromStdString(help));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html></html>");
  f.close();
  // The computed path is saved and restored at the end so later tests see it unchanged.
  const std::string saved = theApp.m_pszHelpFilePath;

  const std::string url = QUrl::fromLocalFile(QString::fromStdString(help)).toString().toStdString();
  theApp.m_pszHelpFilePath = help;
  {
    testsupport::StandInOpener opener(0);
    platform::ModalScript script;
    Trigger(ID_HTML_HELP);
    // Also while the table is shown.
    m_frame->SwitchView(RUNTIME_CLASS(CTableView));
    Trigger(ID_HTML_HELP);
    EXPECT_TRUE(testsupport::WaitFor([&] { return opener.Opened().size() == 2; }));
    EXPECT_EQ(opener.Opened(), (std::vector<std::string>{url, url}));
    // A missing help file opens nothing.
    theApp.m_pszHelpFilePath = dir.Path("none.html");
    Trigger(ID_HTML_HELP);
    // The pause gives a late open time to show up; neither an open nor a message may follow a
    // missing file.
    QTest::qWait(200);
    EXPECT_EQ(opener.Opened().size(), 2u);
    EXPECT_TRUE(script.Messages().empty());
    theApp.m_pszHelpFilePath = help;
  }
  // Without a browser (the opener fails or is missing) the user learns
  // where the help is.
  for (const int exit : {4, -1}) {
    SCOPED_TRACE(exit);
    testsupport::StandInOpener opener(exit);
    platform::ModalScript script;
    Trigger(ID_HTML_HELP);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !script.Messages().empty(); }));
    // The message must name the help file's path so the user can open it by hand.
    EXPECT_NE(script.Messages()[0].find(help), std::string::npos) << script.Messages()[0];
  }
  theApp.m_pszHelpFilePath = saved;
}

TEST_F(FrameTest, AboutBoxShowsTheProgramsTexts) {
  QString title;
  QStringList texts;
  bool hasIcon = false;
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    title = d.windowTitle();
    for (QLabel* l : d.findChildren<QLabel*>()) {
      if (!l->text().isEmpty()) texts << l->text();
      if (!l->pixmap().isNull()) hasIcon = true;
    }
    return IDOK;
  });
  Trigger(ID_APP_ABOUT);
  EXPECT_EQ(title, "About Larkmoor Analyzer");
  EXPECT_TRUE(texts.contains("Larkmoor Analyzer Version 2.0.1"));
  // Exactly two labels carry text; the icon label has a pixmap and no text.
  EXPECT_EQ(texts.size(), 2);
  EXPECT_TRUE(hasIcon);
}

// Each program gives the about box its own texts; OK closes it.
TEST(AboutBox, OtherProgramsTextsAndOk) {
  // A module built in the test supplies another program's dialog template, so the about box must
  // take all its texts from the template it is given.
  platform::ResourceModule module(":/larkmoor");
  module.AddDialog(CAboutDlg::IDD, CAboutDlg::MakeTemplate({"About Tarvix Projector",
                                                            "Tarvix Projector Version 1.0.2",
                                                            "Copyright notice", "MS Shell Dlg", 16}));
  CAboutDlg dlg(nullptr, &module);
  EXPECT_EQ(dlg.windowTitle(), "About Tarvix Projector");
  QStringList texts;
  for (QLabel* l : dlg.findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Tarvix Projector Version 1.0.2"));
  QPushButton* ok = dlg.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  // The button sits at the right of the box, inside it.
  EXPECT_GT(ok->geometry().left(), dlg.width() / 2);
  EXPECT_LE(ok->geometry().right(), dlg.width());
  dlg.show();
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_FALSE(dlg.isVisible());
}

