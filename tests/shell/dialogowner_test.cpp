// Each dialog opens over the main window it belongs to, wholly on the
// screen, whether the code that opens it names its owner or not (the
// document's and the report's questions have no window of their own).
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "platform/commandids.h"
#include "tests/shell/shellfixture.h"

namespace {

using DialogOwnerTest = FrameTest;

TEST_F(DialogOwnerTest, EveryDialogOpensOverTheMainWindow) {
  const struct {
    const char* name;
    UINT command;
  } cases[] = {
      {"about", ID_APP_ABOUT},
      {"unit", ID_SELECT_METRIC},
  };
  // Away from the screen's middle, where a dialog without an owner goes.
  m_frame->setGeometry(420, 420, 360, 340);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  const QRect owner = m_frame->frameGeometry();
  const QRect screen = m_frame->screen()->availableGeometry();
  ASSERT_FALSE(owner.contains(screen.center()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ModalScript script;
    QRect shown;
    std::string title;
    script.OnDialog([&](QDialog& d) {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      shown = d.frameGeometry();
      title = d.windowTitle().toStdString();
      return IDCANCEL;
    });
    Trigger(c.command);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(owner.contains(shown.center())) << title << " at " << shown.x() << "," << shown.y();
    EXPECT_TRUE(screen.contains(shown)) << title << " at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  }
}

}  // namespace
