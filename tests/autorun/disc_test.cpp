// The installation disc and the installation itself, as built by the
// project: the disc folder made by its script, each product's setup, the
// start menu pressing its buttons for real, and `cmake --install`.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autorun/autorunapp.h"
#include "autorun/autorundlg.h"
#include "autorun/autorunresources.h"
#include "autorun/resource.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"

namespace {

struct Product {
  const char* folder;
  const char* program;
  const char* desktopId;
  std::vector<const char*> files;  // beside the program
  const char* execTail;            // what follows the program's path in Exec
};

const Product kProducts[] = {
    {"Larkmoor Analyzer", "larkmoor", "larkmoor-analyzer", {"larkmoor.html", "Logo.bmp", "report.css"}, " %f"},
    {"Tarvix Projector", "tarvix", "tarvix-projector", {"tarvix.html"}, ""},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

Outcome RunProgram(const std::string& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(Q(program), args);
  Outcome r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
    ADD_FAILURE() << program << " did not run: " << p.errorString().toStdString();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// The environment of a user whose home is home, with no desktop to tell.
QProcessEnvironment UserEnvironment(const std::string& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", Q(home));
  for (const char* name : {"XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  return env;
}

std::string MakeDisc(const std::string& folder) {
  const Outcome r = RunProgram(LARKMOOR_CMAKE, {"-DDISC=" + Q(folder), "-DMANIFEST=" LARKMOOR_DISC_MANIFEST, "-P", LARKMOOR_MAKEDISC},
                           QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return folder;
}

std::string ReadText(const std::string& path) {
  QFile f(Q(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// The line of a desktop entry that starts with key=, without the key.
std::string EntryValue(const std::string& entry, const std::string& key) {
  for (const QString& line : Q(entry).split('\n'))
    if (line.startsWith(Q(key + "="))) return line.mid(static_cast<int>(key.size()) + 1).toStdString();
  return {};
}

// desktop-file-validate, where it is installed, finds nothing to say.
void ExpectValidEntry(const std::string& path) {
  const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
  if (validator.isEmpty()) return;
  const Outcome r = RunProgram(validator.toStdString(), {Q(path)}, QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "") << path;
}

// What one product's installation under prefix must hold: the program and
// its files in lib/<program>/, a link in bin/, the menu entry starting the
// program by its full path under execPrefix, and the icon.
void ExpectInstalled(const Product& p, const std::string& root, const std::string& execPrefix,
                     const std::string& disc) {
  SCOPED_TRACE(p.folder);
  const std::string lib = root + "/lib/" + p.program + "/";
  const QFileInfo program(Q(lib + p.program));
  ASSERT_TRUE(program.isFile()) << lib + p.program;
  EXPECT_TRUE(program.isExecutable());
  EXPECT_EQ(program.size(), QFileInfo(Q(disc + "/" + p.program)).size());
  for (const char* f : p.files) {
    EXPECT_TRUE(QFileInfo(Q(lib + f)).isFile()) << f;
    EXPECT_EQ(ReadText(lib + f), ReadText(disc + "/" + f)) << f;
  }
  const QFileInfo link(Q(root + "/bin/" + p.program));
  EXPECT_TRUE(link.isSymLink());
  EXPECT_EQ(link.canonicalFilePath(), program.canonicalFilePath());

  const std::string entryPath = root + "/share/applications/" + p.desktopId + ".desktop";
  const std::string entry = ReadText(entryPath);
  ASSERT_FALSE(entry.empty()) << entryPath;
  EXPECT_EQ(EntryValue(entry, "Name"), p.folder);
  EXPECT_EQ(EntryValue(entry, "Exec"), "\"" + execPrefix + "/lib/" + p.program + "/" + p.program + "\"" + p.execTail);
  EXPECT_EQ(EntryValue(entry, "Icon"), p.desktopId);
  EXPECT_FALSE(EntryValue(entry, "Categories").empty());
  ExpectValidEntry(entryPath);
  const std::string icon = root + "/share/icons/hicolor/scalable/apps/" + p.desktopId + ".svg";
  EXPECT_NE(ReadText(icon).find("<svg"), std::string::npos) << icon;
}

// Message tools that write the arguments they were given, one a line, to
// <tool>.args beside themselves, and show nothing.
std::string FakeMessageTools(const testsupport::TempDir& dir) {
  const std::string tools = dir.Path("message tools");
  EXPECT_TRUE(QDir().mkpath(Q(tools)));
  for (const char* tool : {"zenity", "kdialog", "xmessage", "notify-send"}) {
    QFile f(Q(tools + "/" + tool));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return tools;
}

// The tool that showed setup's window and the arguments it was given;
// empty when none did within a few seconds.
std::pair<std::string, QStringList> ShownMessage(const std::string& tools) {
  std::pair<std::string, QStringList> shown;
  testsupport::WaitFor(
      [&] {
        for (const char* tool : {"zenity", "kdialog", "xmessage", "notify-send"}) {
          QFile f(Q(tools + "/" + tool + ".args"));
          if (!f.open(QIODevice::ReadOnly)) continue;
          shown = {tool, QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)};
          return true;
        }
        return false;
      },
      10000);
  return shown;
}

class DiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxSetResourceHandle(autorun::Resources());
    m_savedHelp = theApp.m_pszHelpFilePath;
  }
  void TearDown() override { theApp.m_pszHelpFilePath = m_savedHelp; }
  std::string m_savedHelp;
};

// The disc as the build makes it: autorun at the root, and each product's
// folder with what its setup installs.
TEST_F(DiscTest, DiscHoldsAutorunAndEachProductWithItsSetup) {
  testsupport::TempDir dir;
  const std::string disc = MakeDisc(dir.Path("disc"));
  EXPECT_TRUE(QFileInfo(Q(disc + "/autorun")).isExecutable());
  EXPECT_TRUE(QFileInfo(Q(disc + "/autorun.html")).isFile());
  for (const Product& p : kProducts) {
    const std::string folder = disc + "/" + p.folder + "/";
    EXPECT_TRUE(QFileInfo(Q(folder + "setup")).isExecutable()) << p.folder;
    EXPECT_TRUE(QFileInfo(Q(folder + p.program)).isExecutable()) << p.folder;
    for (const char* f : p.files) EXPECT_TRUE(QFileInfo(Q(folder + f)).isFile()) << f;
  }
  // Made again over itself, the disc is the same.
  MakeDisc(disc);
  EXPECT_TRUE(QFileInfo(Q(disc + "/Tarvix Projector/setup")).isExecutable());
}

// The start menu on the disc, both buttons pressed through the real dialog:
// each starts its product's setup, which installs that product for the
// user whose home is a fresh folder and tells so in a window clear of the
// menu.
TEST_F(DiscTest, MenuButtonsInstallBothProductsForTheUser) {
  testsupport::TempDir dir;
  const std::string disc = MakeDisc(dir.Path("disc"));
  const std::string home = dir.Path("home of a user");
  ASSERT_TRUE(QDir().mkpath(Q(home)));
  const std::string tools = FakeMessageTools(dir);
  // Autorun as if started from the disc on a desktop; the setup programs
  // it starts take this process's environment.
  theApp.m_pszHelpFilePath = disc + "/autorun.html";
  const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
  QProcessEnvironment user = UserEnvironment(home);
  user.insert("DISPLAY", ":99");
  user.insert("PATH", Q(tools) + ":" + user.value("PATH"));
  const char* const changed[] = {"HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY", "PATH"};
  for (const char* name : changed) {
    if (user.contains(name)) qputenv(name, user.value(name).toLocal8Bit());
    else qunsetenv(name);
  }

  // One setup lost its execute bit, as on a disc copied through a FAT
  // stick: autorun still runs it.
  const QString bare = Q(disc + "/Tarvix Projector/setup");
  ASSERT_TRUE(QFile::setPermissions(bare, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther));
  ASSERT_FALSE(QFileInfo(bare).isExecutable());

  platform::ModalScript script;
  std::string place;
  QRect menu, screen;
  script.OnDialog([&](QDialog& d) {
    d.show();
    place = dynamic_cast<CAutorunDlg&>(d).SetupWindowPlace();
    menu = d.frameGeometry();
    screen = d.screen()->availableGeometry();
    for (UINT id : {IDC_INSTALL_PROJECTOR, IDC_INSTALL_ANALYZER})
      QTest::mouseClick(d.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
    return IDCANCEL;
  });
  CAutorunDlg dlg;
  dlg.DoModal();
  EXPECT_TRUE(script.Messages().empty());

  // The menu entry is the last file each setup writes; the menu cache
  // follows it where the desktop's tools are installed.
  const bool caches = !QStandardPaths::findExecutable("update-desktop-database").isEmpty();
  const QString apps = Q(home + "/.local/share/applications/");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return QFile::exists(apps + "larkmoor-analyzer.desktop") && QFile::exists(apps + "tarvix-projector.desktop") &&
               (!caches || QFile::exists(apps + "mimeinfo.cache"));
      },
      60000));
  const auto [tool, arguments] = ShownMessage(tools);
  QTest::qWait(500);
  for (const char* name : changed) {
    if (saved.contains(name)) qputenv(name, saved.value(name).toLocal8Bit());
    else qunsetenv(name);
  }
  for (const Product& p : kProducts)
    ExpectInstalled(p, home + "/.local", home + "/.local", disc + "/" + p.folder);

  // The menu named a place on the screen where a message box of some
  // 480 x 200 pixels leaves it uncovered, and setup's window went there.
  const QRegularExpressionMatch at = QRegularExpression("^\\+(\\d+)\\+(\\d+)$").match(Q(place));
  ASSERT_TRUE(at.hasMatch()) << place;
  const QRect window(at.captured(1).toInt(), at.captured(2).toInt(), 480, 200);
  EXPECT_TRUE(screen.contains(window.topLeft())) << place;
  EXPECT_FALSE(window.intersects(menu)) << place;
  EXPECT_EQ(tool, "xmessage");
  EXPECT_EQ(arguments.mid(0, 2), QStringList({"-geometry", Q(place)})) << arguments.join(' ').toStdString();
}

// The start menu of the build, where `./run.sh autorun` starts it: each
// button finds its product's setup beside the menu, and that setup
// installs the product as the disc's does.
TEST_F(DiscTest, BuildMenuFindsEachSetupBesideItAndItInstalls) {
  // The help path the program takes from its own path.
  theApp.m_pszHelpFilePath = QFileInfo(LARKMOOR_AUTORUN_PROGRAM).absolutePath().toStdString() + "/autorun.html";
  platform::ModalScript script;
  std::vector<std::string> started;
  script.OnDialog([&](QDialog& d) {
    dynamic_cast<CAutorunDlg&>(d).SetStarter([&](const std::string& path) {
      started.push_back(path);
      return QFileInfo(Q(path)).isExecutable();
    });
    d.show();
    for (UINT id : {IDC_INSTALL_ANALYZER, IDC_INSTALL_PROJECTOR})
      QTest::mouseClick(d.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
    return IDCANCEL;
  });
  CAutorunDlg dlg;
  dlg.DoModal();
  EXPECT_TRUE(script.Messages().empty()) << script.Messages().front();
  ASSERT_EQ(started.size(), 2u);

  testsupport::TempDir dir;
  for (size_t k = 0; k < 2; ++k) {
    const Product& p = kProducts[k];
    const QFileInfo setup(Q(started[k]));
    ASSERT_EQ(setup.dir().dirName(), p.folder);
    const std::string home = dir.Path(p.program);
    ASSERT_TRUE(QDir().mkpath(Q(home)));
    const Outcome r = RunProgram(started[k], {}, UserEnvironment(home));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectInstalled(p, home + "/.local", home + "/.local", setup.absolutePath().toStdString());
  }
}

// Run by hand: setup says where it put everything, a second run changes
// nothing, and a failure says what failed.
TEST_F(DiscTest, SetupReportsWhereAndRunsTwiceAndSaysWhatFailed) {
  testsupport::TempDir dir;
  const std::string disc = MakeDisc(dir.Path("disc"));
  const Product& p = kProducts[0];
  const std::string setup = disc + "/" + p.folder + "/setup";
  const std::string home = dir.Path("home");
  ASSERT_TRUE(QDir().mkpath(Q(home)));
  std::string first;
  for (int run = 0; run < 2; ++run) {
    const Outcome r = RunProgram(setup, {}, UserEnvironment(home));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& where :
         {home + "/.local/lib/larkmoor/larkmoor", home + "/.local/lib/larkmoor/Logo.bmp", home + "/.local/bin/larkmoor",
          home + "/.local/share/applications/larkmoor-analyzer.desktop",
          home + "/.local/share/icons/hicolor/scalable/apps/larkmoor-analyzer.svg"})
      EXPECT_NE(r.out.find(where), std::string::npos) << where << " not in\n" << r.out;
    if (run == 0) first = r.out;
    else EXPECT_EQ(r.out, first);
    ExpectInstalled(p, home + "/.local", home + "/.local", disc + "/" + p.folder);
  }
  // Nothing is left half-written.
  const QStringList leftovers = QDir(Q(home + "/.local/lib/larkmoor")).entryList(QDir::Files);
  EXPECT_EQ(leftovers.size(), 4) << leftovers.join(' ').toStdString();

  // XDG_DATA_HOME moves the menu entry and icon, not the program.
  QProcessEnvironment xdg = UserEnvironment(home);
  xdg.insert("XDG_DATA_HOME", Q(dir.Path("data")));
  ASSERT_EQ(RunProgram(setup, {}, xdg).exitCode, 0);
  EXPECT_TRUE(QFile::exists(Q(dir.Path("data/applications/larkmoor-analyzer.desktop"))));

  // Failures, each named.
  const std::string blocked = dir.Path("blocked");
  ASSERT_TRUE(QDir().mkpath(Q(blocked)));
  QFile file(Q(blocked + "/.local"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const std::string damaged = dir.Path("damaged");
  ASSERT_TRUE(QDir().mkpath(Q(damaged)));
  for (const QString& f : QDir(Q(disc + "/" + p.folder)).entryList(QDir::Files))
    if (f != "report.css") QFile::copy(Q(disc + "/" + p.folder + "/") + f, Q(damaged + "/") + f);
  QFile::setPermissions(Q(damaged + "/setup"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const struct {
    std::string setup, home, says;
  } failures[] = {
      {setup, blocked, "the folder " + blocked + "/.local/lib/larkmoor cannot be made"},
      {damaged + "/setup", home, "report.css is missing from " + damaged},
      {setup, "", "the home folder is not known"},
  };
  for (const auto& c : failures) {
    QProcessEnvironment env = UserEnvironment(c.home);
    if (c.home.empty()) env.remove("HOME");
    const Outcome r = RunProgram(c.setup, {}, env);
    EXPECT_EQ(r.exitCode, 1) << c.says;
    EXPECT_NE(r.err.find("Larkmoor Analyzer could not be installed: " + c.says), std::string::npos)
        << c.says << " not in\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// setup checks that the program can start here before it installs
// anything: a library the loader cannot find is named, with the Debian
// package the disc says provides it, and nothing is installed. With the
// library found, the same disc installs.
TEST_F(DiscTest, SetupNamesMissingLibrariesAndInstallsNothing) {
  testsupport::TempDir dir;
  const std::string disc = MakeDisc(dir.Path("disc"));
  const std::string folder = disc + "/Larkmoor Analyzer/";
  // The disc lists the packages of the libraries the program was built
  // with, where this machine's package manager knows them.
  const std::string listed = ReadText(folder + "larkmoor.libraries");
  if (!QStandardPaths::findExecutable("dpkg").isEmpty()) {
    EXPECT_NE(listed.find("libQt6Core.so.6 libqt6core6"), std::string::npos) << listed;
  }

  ASSERT_TRUE(QFile::remove(Q(folder + "larkmoor")));
  ASSERT_TRUE(QFile::copy(LARKMOOR_PROBE_PROGRAM, Q(folder + "larkmoor")));
  {
    QFile list(Q(folder + "larkmoor.libraries"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("libdiscprobe.so larkmoor-probe1\n");
  }
  const std::string home = dir.Path("home");
  ASSERT_TRUE(QDir().mkpath(Q(home)));
  QProcessEnvironment env = UserEnvironment(home);
  env.remove("LD_LIBRARY_PATH");
  Outcome r = RunProgram(folder + "setup", {}, env);
  EXPECT_EQ(r.exitCode, 1);
  for (const std::string& says :
       {std::string("Larkmoor Analyzer could not be installed: larkmoor cannot start on this machine"),
        std::string("\n    libdiscprobe.so\n"), std::string("sudo apt-get install larkmoor-probe1"),
        std::string("Nothing was installed.")})
    EXPECT_NE(r.err.find(says), std::string::npos) << says << " not in\n" << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(QFileInfo::exists(Q(home + "/.local")));

  // A library no list names is still named, without a package.
  ASSERT_TRUE(QFile::remove(Q(folder + "larkmoor.libraries")));
  r = RunProgram(folder + "setup", {}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("libdiscprobe.so"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("apt-get"), std::string::npos) << r.err;
  EXPECT_FALSE(QFileInfo::exists(Q(home + "/.local")));

  env.insert("LD_LIBRARY_PATH", LARKMOOR_PROBE_LIBDIR);
  r = RunProgram(folder + "setup", {}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(QFileInfo(Q(home + "/.local/lib/larkmoor/larkmoor")).isExecutable());
}

// Started from the desktop, setup's window opens where the start menu
// asked for it, through the one message tool that takes a place; without
// a usable place, in the usual tool where the desktop puts it.
TEST_F(DiscTest, SetupOpensItsWindowWhereTheMenuAsks) {
  testsupport::TempDir dir;
  const std::string disc = MakeDisc(dir.Path("disc"));
  const struct {
    const char* place;
    const char* tool;
    QStringList leading;  // the first arguments
  } cases[] = {
      {"+40+520", "xmessage", {"-geometry", "+40+520", "-title", "Larkmoor Analyzer Setup"}},
      {"", "zenity", {"--info"}},
      {"+1+2;touch x", "zenity", {"--info"}},
      {"center", "zenity", {"--info"}},
  };
  for (const auto& c : cases) {
    testsupport::TempDir run;
    const std::string tools = FakeMessageTools(run);
    const std::string home = run.Path("home");
    ASSERT_TRUE(QDir().mkpath(Q(home)));
    QProcessEnvironment env = UserEnvironment(home);
    env.insert("DISPLAY", ":99");
    env.insert("PATH", Q(tools) + ":" + env.value("PATH"));
    if (*c.place) env.insert("LARKMOOR_SETUP_PLACE", c.place);
    const Outcome r = RunProgram(disc + "/Larkmoor Analyzer/setup", {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto [tool, arguments] = ShownMessage(tools);
    EXPECT_EQ(tool, c.tool) << c.place;
    EXPECT_EQ(arguments.mid(0, c.leading.size()), c.leading) << c.place << ": " << arguments.join(' ').toStdString();
  }
}

// `cmake --install` under another prefix and a staging root.
TEST_F(DiscTest, InstallPutsEachProgramUnderThePrefix) {
  testsupport::TempDir dir;
  const std::string stage = dir.Path("stage");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DESTDIR", Q(stage));
  const Outcome r = RunProgram(LARKMOOR_CMAKE, {"--install", LARKMOOR_BINARY_DIR, "--prefix", "/opt/larkmoor"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The same files as the disc, made from the same build.
  const std::string disc = MakeDisc(dir.Path("disc"));
  const std::string root = stage + "/opt/larkmoor";
  for (const Product& p : kProducts) ExpectInstalled(p, root, "/opt/larkmoor", disc + "/" + p.folder);
  EXPECT_TRUE(QFileInfo(Q(root + "/lib/autorun/autorun")).isExecutable());
  EXPECT_TRUE(QFileInfo(Q(root + "/lib/autorun/autorun.html")).isFile());
  EXPECT_TRUE(QFileInfo(Q(root + "/bin/autorun")).isSymLink());
}

}  // namespace
