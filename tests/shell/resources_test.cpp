/*
 * Tests that resources looked up by numeric id give back strings, images, icons, menus,
 * accelerators, dialogs and toolbars, and that an unknown id gives an empty or null result. The
 * splash tests build a splash from the same resources and check two things: each Show centres it
 * over its parent's current frame, and destroying a splash that was never shown also destroys its
 * window.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "analyzer/controls/splashwnd.h"
#include "analyzer/resources/resource.h"
#include "analyzer/resources/resources.h"

TEST(Resources, LookUpByNumericId) {
  HINSTANCE res = larkmoor::Resources();
  struct Row {
    UINT id;
    const char* text;
  };
  const Row strings[] = {
      {57344, "Larkmoor"},
      {57345, "Ready"},
      {61446, "Mouse Position"},
      {128, "Larkmoor Analyzer\n\nLarkmoor Analyzer\n\n\nLarkmoor .Document\nLarkmoor Document"},
      {32801, "Html help to use larkmoor analyzer"},
      {57601, "Open an existing document\nOpen"},
  };
  for (const Row& r : strings) EXPECT_EQ(res->String(r.id), r.text) << r.id;
  // An id with no entry yields an empty string rather than failing, just as Bitmap and Icon return
  // null images and Menu returns nullptr below.
  EXPECT_EQ(res->String(4242), "");

  const QImage splash = res->Bitmap(IDB_SPLASH);
  EXPECT_EQ(splash.size(), QSize(217, 189));
  EXPECT_EQ(splash.format(), QImage::Format_RGB32);
  EXPECT_TRUE(res->Bitmap(4242).isNull());
  EXPECT_FALSE(res->Icon(IDR_MAINFRAME).isNull());
  EXPECT_TRUE(res->Icon(4242).isNull());

  ASSERT_NE(res->Menu(IDR_MAINFRAME), nullptr);
  ASSERT_NE(res->Accelerators(IDR_MAINFRAME), nullptr);
  ASSERT_NE(res->Dialog(100), nullptr);
  EXPECT_EQ(res->Dialog(100)->caption, "About Larkmoor Analyzer");
  EXPECT_EQ(res->Menu(999), nullptr);
  const platform::ToolBarResource* bar = res->ToolBar(IDR_MAINFRAME);
  ASSERT_NE(bar, nullptr);
  int buttons = 0;
  // Ids of zero are skipped and not counted; every other id must have its own button image, and
  // exactly 20 such buttons are expected.
  for (UINT id : bar->buttons) {
    if (id == 0) continue;
    ++buttons;
    EXPECT_FALSE(res->ToolBarButton(IDR_MAINFRAME, id).isNull()) << id;
  }
  EXPECT_EQ(buttons, 20);
}

TEST(Splash, CentresOverTheParentEachTimeItShows) {
  QWidget parent;
  parent.setGeometry(100, 80, 800, 600);
  SPLASH splash;
  splash.Create(&parent, larkmoor::Resources(), IDB_SPLASH);
  EXPECT_FALSE(splash.m_bShown);
  EXPECT_FALSE(splash.m_hWnd->isVisible());
  EXPECT_EQ(splash.m_hWnd->contentsRect().size(), QSize(217, 189));

  // The offset uses integer halves, so for a frame 800 wide the left edge sits 400 - 108 = 292
  // pixels in.
  auto expected = [&] {
    const QRect p = parent.frameGeometry();
    return QPoint(p.left() + (p.width() / 2 - 217 / 2), p.top() + (p.height() / 2 - 189 / 2));
  };
  splash.Show();
  EXPECT_TRUE(splash.m_bShown);
  EXPECT_TRUE(splash.m_hWnd->isVisible());
  EXPECT_EQ(splash.m_hWnd->pos(), expected());

  splash.Hide();
  EXPECT_FALSE(splash.m_bShown);
  EXPECT_FALSE(splash.m_hWnd->isVisible());
  // The parent moves and resizes while the splash is hidden, so the second Show must work out the
  // position again rather than reuse the first one.
  parent.setGeometry(300, 20, 640, 480);
  splash.Show();
  EXPECT_EQ(splash.m_hWnd->pos(), expected());
}

TEST(Splash, DestroyingANeverShownSplashDestroysItsWindow) {
  QWidget parent;
  QPointer<QLabel> window;
  {
    SPLASH splash;
    splash.Create(&parent, larkmoor::Resources(), IDB_SPLASH);
    window = splash.m_hWnd.data();
    ASSERT_NE(window, nullptr);
  }
  // QPointer clears itself when the label is deleted, so null here proves the splash's destructor
  // removed a window that was never shown.
  EXPECT_EQ(window, nullptr);
}
