#include "analyzer/controls/progressdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/thread.h"
#include "platform/wnd.h"

namespace {

QLabel* Text(CProgressDialog& dlg) { return dlg.findChild<QLabel*>("text"); }
QProgressBar* Bar(CProgressDialog& dlg) { return dlg.findChild<QProgressBar*>("progress"); }
QPushButton* CancelButton(CProgressDialog& dlg) { return dlg.findChild<QPushButton*>("cancel"); }

// What the window shows, read on the GUI thread.
struct Shown {
  bool visible = false;
  std::string text;
  int pos = -1;
};
Shown Snapshot(CProgressDialog& dlg) {
  return platform::CallOnGuiThread([&] {
    return Shown{dlg.isVisible(), Text(dlg)->text().toStdString(), Bar(dlg)->value()};
  });
}

bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QPoint Centre(const QWidget& w) { return w.mapToGlobal(QPoint(w.width() / 2, w.height() / 2)); }

}  // namespace

TEST(ProgressDialog, StartsHiddenWithItsThreeControls) {
  QWidget parent;
  CProgressDialog dlg(&parent);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(dlg.IsShown());
  EXPECT_FALSE(dlg.m_bCancel);
  EXPECT_EQ(dlg.m_pParent, &parent);
  EXPECT_TRUE(dlg.windowTitle().isEmpty());
  EXPECT_FALSE(dlg.isModal());
  ASSERT_NE(Text(dlg), nullptr);
  ASSERT_NE(Bar(dlg), nullptr);
  ASSERT_NE(CancelButton(dlg), nullptr);
  EXPECT_EQ(Text(dlg)->text(), "Static");
  EXPECT_EQ(CancelButton(dlg)->text(), "Cancel");
  EXPECT_EQ(Bar(dlg)->minimum(), 0);
  EXPECT_EQ(Bar(dlg)->maximum(), 100);
  EXPECT_EQ(Bar(dlg)->value(), 0);
  EXPECT_EQ(dlg.m_stcText.GetWindowText(), "Static");
  // Text above the bar above the button, all inside the window.
  EXPECT_LT(Text(dlg)->geometry().bottom(), Bar(dlg)->geometry().top());
  EXPECT_LT(Bar(dlg)->geometry().bottom(), CancelButton(dlg)->geometry().top());
  EXPECT_TRUE(dlg.rect().contains(CancelButton(dlg)->geometry()));
}

TEST(ProgressDialog, AWorkerDrivesTextBarAndVisibility) {
  QWidget parent;
  parent.setGeometry(50, 60, 640, 480);
  parent.show();
  CProgressDialog dlg(&parent);
  Shown middle, nearEnd;
  auto worker = AfxBeginThread([&]() -> UINT {
    // The sequence every long operation follows.
    dlg.m_ctlProgress.SetPos(0);
    dlg.m_bCancel = false;
    dlg.ShowWindow(SW_SHOW);
    dlg.m_stcText.SetWindowText("Loading Data...");
    for (int p = 0; p <= 40; p += 10) dlg.m_ctlProgress.SetPos(p);
    middle = Snapshot(dlg);
    dlg.m_stcText.SetWindowText("Sorting Data...");
    dlg.m_ctlProgress.SetPos(90);
    nearEnd = Snapshot(dlg);
    dlg.m_ctlProgress.SetPos(100);
    dlg.ShowWindow(SW_HIDE);
    return 0;
  });
  ASSERT_TRUE(worker->Join(10000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(middle.visible);
  EXPECT_EQ(middle.text, "Loading Data...");
  EXPECT_EQ(middle.pos, 40);
  EXPECT_TRUE(nearEnd.visible);
  EXPECT_EQ(nearEnd.text, "Sorting Data...");
  EXPECT_EQ(nearEnd.pos, 90);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(Bar(dlg)->value(), 100);
  EXPECT_EQ(dlg.m_ctlProgress.GetPos(), 100);
  EXPECT_EQ(dlg.m_stcText.GetWindowText(), "Sorting Data...");
  EXPECT_FALSE(dlg.m_bCancel);
}

TEST(ProgressDialog, CancelStopsAWorkerThatReadsTheFlagAndTheNextRunClearsIt) {
  QWidget parent;
  parent.setGeometry(0, 0, 400, 300);
  parent.show();
  CProgressDialog dlg(&parent);
  std::atomic<bool> started{false};
  auto run = [&] {
    return AfxBeginThread([&]() -> UINT {
      dlg.m_ctlProgress.SetPos(0);
      dlg.m_bCancel = false;
      dlg.ShowWindow(SW_SHOW);
      dlg.m_stcText.SetWindowText("Calculating Coverage...");
      started = true;
      // Stages until cancelled (bounded so that a fault cannot hang the test).
      for (UINT stage = 0; stage < 20000; ++stage) {
        if (dlg.m_bCancel) return stage;
        dlg.m_ctlProgress.SetPos(static_cast<int>(stage % 101));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return 0xFFFF;
    });
  };
  auto worker = run();
  ASSERT_TRUE(WaitFor([&] { return started && dlg.isVisible(); }));
  QTest::mouseClick(CancelButton(dlg), Qt::LeftButton);
  EXPECT_TRUE(dlg.m_bCancel);
  EXPECT_FALSE(dlg.isVisible());
  ASSERT_TRUE(worker->Join(10000));
  EXPECT_LT(worker->GetExitCode(), 0xFFFFu);
  QCoreApplication::processEvents();
  // The flag stays until the next run, which shows the window again.
  EXPECT_TRUE(dlg.m_bCancel);

  started = false;
  worker = run();
  ASSERT_TRUE(WaitFor([&] { return started && dlg.isVisible(); }));
  EXPECT_FALSE(dlg.m_bCancel);
  // Escape cancels the same way; the dialog survives for later runs.
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.m_bCancel);
  EXPECT_FALSE(dlg.isVisible());
  ASSERT_TRUE(worker->Join(10000));
  EXPECT_LT(worker->GetExitCode(), 0xFFFFu);
}

TEST(ProgressDialog, CancelOnlyHidesForAWorkerThatIgnoresIt) {
  QWidget parent;
  CProgressDialog dlg(&parent);
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(dlg.isVisible());
  QTest::mouseClick(CancelButton(dlg), Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  // The work goes on and keeps setting the bar while hidden.
  auto worker = AfxBeginThread([&]() -> UINT {
    for (int p = 0; p <= 100; p += 25) dlg.m_ctlProgress.SetPos(p);
    dlg.ShowWindow(SW_HIDE);
    return 0;
  });
  ASSERT_TRUE(worker->Join(5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(Bar(dlg)->value(), 100);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(ProgressDialog, CentresOverTheParentWhereverItIs) {
  // Moves that keep the dialog on the screen (offscreen: 800 x 600).
  QWidget parent;
  parent.setGeometry(100, 80, 500, 400);
  parent.show();
  CProgressDialog dlg(&parent);
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(dlg.isVisible());
  const auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; };
  EXPECT_TRUE(near(Centre(dlg), Centre(parent))) << Centre(dlg).x() << "," << Centre(dlg).y();

  // A second show while visible changes nothing but the centring.
  parent.move(200, 150);
  dlg.m_stcText.SetWindowText("Fitting...");
  dlg.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(near(Centre(dlg), Centre(parent)));
  EXPECT_EQ(Text(dlg)->text(), "Fitting...");

  // Hiding centres too, so the next show starts over the parent.
  parent.move(20, 30);
  dlg.ShowWindow(SW_HIDE);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(near(Centre(dlg), Centre(parent)));
}

// Owned by the narrow control panel at the left of the main window, the
// dialog opens wholly inside that window, without a caption bar.
TEST(ProgressDialog, OpensInsideTheOwnersWindowWithoutACaptionBar) {
  QWidget window;
  window.setGeometry(60, 40, 700, 500);
  QWidget panel(&window);
  panel.setGeometry(0, 0, 237, 500);
  window.show();
  CProgressDialog dlg(&panel);
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(dlg.isVisible());
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  EXPECT_TRUE(inside.contains(dlg.frameGeometry()))
      << dlg.frameGeometry().x() << "," << dlg.frameGeometry().y() << " in " << inside.x() << "," << inside.y();
  // Vertically the panel leaves room: still centred over it.
  EXPECT_LE(std::abs(Centre(dlg).y() - Centre(panel).y()), 2);
  const Qt::WindowFlags flags = dlg.windowFlags();
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_FALSE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  // Task lists name it after the program.
  EXPECT_EQ(dlg.windowTitle().toStdString(), platform::ProgramTitle());
}

// No window manager frames it, so the window draws its own raised frame:
// a light outer line at the top and left, a dark one at the bottom and
// right, all round the controls.
TEST(ProgressDialog, DrawsItsOwnFrame) {
  QWidget parent;
  parent.setGeometry(50, 60, 640, 480);
  parent.show();
  CProgressDialog dlg(&parent);
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(dlg.isVisible());
  const QImage image = dlg.grab().toImage();
  ASSERT_EQ(image.size(), dlg.size());
  const int w = image.width(), h = image.height();
  const int face = qGray(image.pixel(8, 8));
  for (int x = 2; x < w - 2; ++x) {
    EXPECT_GT(qGray(image.pixel(x, 0)), face) << "top " << x;
    EXPECT_LT(qGray(image.pixel(x, h - 1)), face) << "bottom " << x;
  }
  for (int y = 2; y < h - 2; ++y) {
    EXPECT_GT(qGray(image.pixel(0, y)), face) << "left " << y;
    EXPECT_LT(qGray(image.pixel(w - 1, y)), face) << "right " << y;
  }
  const QRect inside = dlg.rect().adjusted(2, 2, -2, -2);
  for (const QWidget* control : {static_cast<QWidget*>(Text(dlg)), static_cast<QWidget*>(Bar(dlg)),
                                 static_cast<QWidget*>(CancelButton(dlg))})
    EXPECT_TRUE(inside.contains(control->geometry())) << control->objectName().toStdString();
}

// A narrow owner at a screen edge: the dialog stays centred where it can
// and is pushed wholly onto the screen where it cannot.
TEST(ProgressDialog, StaysWhollyOnTheScreenBesideANarrowOwner) {
  QWidget probe;
  const QRect screen = probe.screen()->availableGeometry();
  struct Case {
    const char* where;
    QRect owner;
  } cases[] = {
      {"left edge", QRect(screen.left(), screen.top() + 100, 237, 500)},
      {"right edge", QRect(screen.right() - 100, screen.top() + 100, 100, 300)},
      {"top edge", QRect(screen.left() + 300, screen.top(), 600, 20)},
      {"bottom right", QRect(screen.right() - 50, screen.bottom() - 30, 50, 30)},
  };
  for (const Case& c : cases) {
    QWidget parent;
    parent.setGeometry(c.owner);
    parent.show();
    CProgressDialog dlg(&parent);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(dlg.isVisible()) << c.where;
    const QRect r = dlg.frameGeometry();
    EXPECT_TRUE(screen.contains(r)) << c.where << ": " << r.x() << "," << r.y();
    // Along an axis where the owner leaves room, the centres still meet.
    const QPoint centre = Centre(dlg), owner = Centre(parent);
    if (c.owner.center().y() - r.height() / 2 >= screen.top() &&
        c.owner.center().y() + r.height() / 2 <= screen.bottom()) {
      EXPECT_LE(std::abs(centre.y() - owner.y()), 2) << c.where;
    }
  }
}
