#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "autorun/autorunapp.h"
#include "autorun/autorundlg.h"
#include "autorun/autorunresources.h"
#include "autorun/resource.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"
#include "tests/support/textfit.h"

namespace {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  std::vector<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

void WriteFile(const std::string& path, const QByteArray& bytes, bool executable = false) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

std::string ReadText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

QPushButton* Button(QDialog& d, UINT id) {
  return d.findChild<QPushButton*>(QString::number(id));
}

// Autorun as if it lay in a folder of its own: its help page there tells
// the start menu where the setup programs are.
class AutorunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxSetResourceHandle(autorun::Resources());
    m_savedHelp = theApp.m_pszHelpFilePath;
    theApp.m_pszHelpFilePath = m_dir.Path("autorun.html");
  }
  void TearDown() override { theApp.m_pszHelpFilePath = m_savedHelp; }

  // Runs a start menu through the modal facility and hands it to fn.
  void RunMenu(const std::function<void(CAutorunDlg&)>& fn,
               CAutorunDlg::Starter starter = nullptr) {
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      auto& dlg = dynamic_cast<CAutorunDlg&>(d);
      dlg.show();
      fn(dlg);
      return IDCANCEL;
    });
    CAutorunDlg dlg;
    if (starter) dlg.SetStarter(std::move(starter));
    dlg.DoModal();
  }

  std::string Folder() const { return m_dir.Path(""); }

  testsupport::TempDir m_dir;
  std::string m_savedHelp;
};

TEST_F(AutorunTest, MenuShowsBothButtonsOnTheDiscPicture) {
  RunMenu([](CAutorunDlg& d) {
    EXPECT_EQ(d.windowTitle(), "Tarvix Larkmoor Installation");
    QPushButton* projector = Button(d, IDC_INSTALL_PROJECTOR);
    QPushButton* analyzer = Button(d, IDC_INSTALL_ANALYZER);
    ASSERT_NE(projector, nullptr);
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(projector->text(), "Install Tarvix Projector (PC)");
    EXPECT_EQ(analyzer->text(), "Install Larkmoor Analyzer (PC)");
    EXPECT_TRUE(projector->isFlat());
    EXPECT_FALSE(analyzer->isFlat());
    // 12 points at 96 pixels per inch, in the face as it was always spelled.
    for (QPushButton* b : {projector, analyzer}) {
      EXPECT_EQ(b->font().pixelSize(), 16) << b->text().toStdString();
      EXPECT_EQ(b->font().family(), "Time New Roman");
      // The caption fits its button.
      EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 8);
      EXPECT_TRUE(d.rect().contains(b->geometry()));
    }
    EXPECT_FALSE(d.OnQueryDragIcon().isNull());
    EXPECT_FALSE(d.windowIcon().isNull());
    // Every text of the menu fits its box.
    EXPECT_EQ(testsupport::Describe(testsupport::TextsThatDoNotFit(d)), "");
    // Wholly on the screen and clear of its middle, where the desktop puts
    // the windows of the setup programs it starts (a message box of some
    // 480 x 200 pixels).
    const QRect screen = d.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(d.frameGeometry()));
    EXPECT_FALSE(d.frameGeometry().intersects(QRect(screen.center() - QPoint(240, 100), QSize(480, 200))));

    // Green all round, the disc picture at 10,10 with its own pixels, and
    // the buttons clear of it.
    const QImage shot = d.grab().toImage();
    shot.save("autorun-menu.png");
    const QImage picture = autorun::Resources()->Bitmap(IDB_DISC);
    ASSERT_EQ(picture.size(), QSize(182, 157));
    const QRgb green = qRgb(100, 200, 100);
    EXPECT_EQ(shot.pixel(5, 5), green);
    EXPECT_EQ(shot.pixel(shot.width() - 3, shot.height() - 3), green);
    EXPECT_EQ(shot.pixel(192, 10), green);
    EXPECT_EQ(shot.pixel(10, 167), green);
    for (QPoint p : {QPoint(0, 0), QPoint(181, 156), QPoint(91, 62), QPoint(40, 130)})
      EXPECT_EQ(shot.pixel(p + QPoint(10, 10)), picture.pixel(p)) << p.x() << "," << p.y();
    EXPECT_GT(projector->x(), 192);
  });
}

// Each press starts a new setup program from its folder beside autorun;
// the menu stays open.
TEST_F(AutorunTest, ButtonsStartTheirSetupPrograms) {
  std::vector<std::string> started;
  RunMenu(
      [&](CAutorunDlg& d) {
        QTest::mouseClick(Button(d, IDC_INSTALL_PROJECTOR), Qt::LeftButton);
        QTest::mouseClick(Button(d, IDC_INSTALL_ANALYZER), Qt::LeftButton);
        QTest::mouseClick(Button(d, IDC_INSTALL_PROJECTOR), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
      },
      [&](const std::string& path) {
        started.push_back(path);
        return true;
      });
  const std::string projector = Folder() + "/Tarvix Projector/setup";
  const std::string analyzer = Folder() + "/Larkmoor Analyzer/setup";
  EXPECT_EQ(started, (std::vector<std::string>{projector, analyzer, projector}));
}

TEST_F(AutorunTest, SetupThatCannotStartIsReported) {
  platform::ModalScript script;
  bool visibleAfter = false;
  script.OnDialog([&](QDialog& d) {
    d.show();
    QTest::mouseClick(Button(d, IDC_INSTALL_ANALYZER), Qt::LeftButton);
    visibleAfter = d.isVisible();
    return IDCANCEL;
  });
  script.Answer(IDOK);
  CAutorunDlg dlg;
  dlg.SetStarter([](const std::string&) { return false; });
  dlg.DoModal();

  const std::vector<platform::ModalRequest> requests = script.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].kind, platform::ModalRequest::Kind::Message);
  EXPECT_EQ(requests[1].text, "Setup Program Could Not Be Loaded.");
  EXPECT_EQ(requests[1].caption, "Autorun");
  EXPECT_EQ(requests[1].type, MB_OK);
  EXPECT_TRUE(visibleAfter);
}

// The real start: a setup program runs on its own, a setup script that
// lost its execute bit (a disc copied through a FAT stick) runs through its
// interpreter, and a file that is no program, or a missing one, is
// reported without anything handed to the desktop.
TEST_F(AutorunTest, RealStartRunsProgramsAndScriptsWithoutTheirExecuteBit) {
  const std::string marker = m_dir.Path("ran");
  const std::string copied = m_dir.Path("copied");
  WriteFile(m_dir.Path("Larkmoor Analyzer/setup"),
            QByteArray("#!/bin/sh\necho started > '") + marker.c_str() + "'\n", true);
  WriteFile(m_dir.Path("Tarvix Projector/setup"),
            QByteArray("#! /bin/sh -e\necho \"$0\" > '") + copied.c_str() + "'\n", false);
  ASSERT_FALSE(QFileInfo(QString::fromStdString(m_dir.Path("Tarvix Projector/setup"))).isExecutable());

  UrlCatcher catcher;
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    d.show();
    QTest::mouseClick(Button(d, IDC_INSTALL_ANALYZER), Qt::LeftButton);
    QTest::mouseClick(Button(d, IDC_INSTALL_PROJECTOR), Qt::LeftButton);
    return IDCANCEL;
  });
  CAutorunDlg dlg;
  dlg.DoModal();

  EXPECT_TRUE(script.Messages().empty());
  ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(QString::fromStdString(marker)); }, 10000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(QString::fromStdString(copied)); }, 10000));
  // The script sees its own path as $0, so it finds the files beside it.
  const std::string expected = m_dir.Path("Tarvix Projector/setup") + "\n";
  testsupport::WaitFor([&] { return ReadText(copied) == expected; }, 10000);
  EXPECT_EQ(ReadText(copied), expected);

  const struct {
    const char* name;
    QByteArray content;
  } refused[] = {
      {"text", "not a program"},
      {"relative interpreter", "#!sh\necho\n"},
      {"missing interpreter", "#!/nonexistent/shell\necho\n"},
      {"empty", ""},
  };
  for (const auto& c : refused) {
    WriteFile(m_dir.Path("Tarvix Projector/setup"), c.content, false);
    EXPECT_FALSE(CAutorunDlg::StartFile(m_dir.Path("Tarvix Projector/setup"))) << c.name;
  }
  // Gone from the disc.
  QFile::remove(QString::fromStdString(m_dir.Path("Tarvix Projector/setup")));
  EXPECT_FALSE(CAutorunDlg::StartFile(m_dir.Path("Tarvix Projector/setup")));
  EXPECT_FALSE(CAutorunDlg::StartFile(m_dir.Path("Tarvix Projector")));
  EXPECT_TRUE(catcher.urls.empty());
}

TEST_F(AutorunTest, SystemMenuEndsWithTheAboutItem) {
  QString aboutTitle;
  QStringList aboutTexts;
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    auto& dlg = dynamic_cast<CAutorunDlg&>(d);
    dlg.show();
    QMenu* menu = dlg.GetSystemMenu();
    EXPECT_NE(menu, nullptr);
    if (menu == nullptr) return IDCANCEL;
    const QList<QAction*> items = menu->actions();
    EXPECT_GE(items.size(), 3);
    EXPECT_EQ(items.back()->text(), "&About Autorun...");
    EXPECT_EQ(items.back()->data().toUInt(), IDM_ABOUTBOX);
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());

    // A right click and Alt+Space open it.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dlg, &click);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    QTest::keyClick(&dlg, Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    items.back()->trigger();
    // Any id of the about item's sixteen opens the box.
    dlg.OnSysCommand(IDM_ABOUTBOX + 15, 0);
    EXPECT_TRUE(dlg.isVisible());
    return IDCANCEL;
  });
  for (int i = 0; i < 2; ++i)
    script.OnDialog([&](QDialog& about) {
      aboutTitle = about.windowTitle();
      about.grab().toImage().save("autorun-about.png");
      for (QLabel* l : about.findChildren<QLabel*>())
        if (!l->text().isEmpty()) aboutTexts << l->text();
      return IDOK;
    });
  CAutorunDlg dlg;
  dlg.DoModal();

  EXPECT_EQ(script.Requests().size(), 3u);
  EXPECT_EQ(script.Unanswered(), 0);
  EXPECT_EQ(aboutTitle, "About Autorun");
  EXPECT_TRUE(aboutTexts.contains("Autorun Version 1.0"));
}

TEST_F(AutorunTest, HelpKeyOpensTheHelpPageBesideAutorun) {
  WriteFile(theApp.m_pszHelpFilePath, "<html></html>");
  testsupport::StandInOpener opener(0);
  RunMenu([](CAutorunDlg& d) { QTest::keyClick(&d, Qt::Key_F1); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return !opener.Opened().empty(); }));
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{
                                 QUrl::fromLocalFile(QString::fromStdString(theApp.m_pszHelpFilePath)).toString().toStdString()});
}

// Closing the menu in any way ends the program; it runs as the main window
// while it is open.
TEST_F(AutorunTest, ClosingTheMenuEndsTheProgram) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> close;
  };
  const Case cases[] = {
      {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close box", [](QDialog& d) { d.close(); }},
      {"OK", [](QDialog& d) { d.accept(); }},
      {"system menu Close",
       [](QDialog& d) { dynamic_cast<CAutorunDlg&>(d).OnSysCommand(SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    bool wasMain = false;
    bool closed = false;
    // A real modal run: the close comes from inside its event loop.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* d = dynamic_cast<CAutorunDlg*>(modal);
      if (d == nullptr) return;
      wasMain = theApp.m_pMainWnd == d;
      c.close(*d);
      closed = !d->isVisible();
    });
    // Should the close miss, this one ends the run so that the test fails
    // instead of hanging; it goes with the case.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    rescue.start(5000);
    EXPECT_FALSE(theApp.InitInstance()) << c.name;
    EXPECT_TRUE(wasMain) << c.name;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_TRUE(theApp.m_pMainWnd.isNull()) << c.name;
  }
}

}  // namespace

#include "autorun_test.moc"
