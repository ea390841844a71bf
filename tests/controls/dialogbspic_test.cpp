/*
 * Tests CDialogBspic, a modal picker of base-station pictures, by running DoModal under a
 * platform::ModalScript whose callback gets the live dialog, grabs it and clicks it. A picture
 * counts as chosen when its 33-pixel square has the dark frame at eight sample points and the
 * square at kSelectedAt shows the same inside. The fixture loads the program's resource module for
 * the test's lifetime so the dialog's icons can load, then restores the previous handle.
 */
#include "analyzer/controls/dialogbspic.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "analyzer/resources/resources.h"

namespace {

// Compared as an opaque QRgb, because every grab is converted to RGB32.
constexpr QRgb kFrame = 0xFF141414;  // RGB(20, 20, 20)

class BsPicDialogTest : public ::testing::Test {
 protected:
  BsPicDialogTest() : m_previous(AfxGetResourceHandle()) { AfxSetResourceHandle(larkmoor::Resources()); }
  ~BsPicDialogTest() override { AfxSetResourceHandle(m_previous); }

  static QImage Grab(QDialog& d) { return d.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Stops at the first sampled pixel that is not frame-coloured, so any square without the full
  // frame fails.
  static bool Framed(const QImage& image, CPoint at) {
    // The four corners and the middle of each side of the 33-pixel frame.
    for (QPoint p : {QPoint(0, 0), QPoint(32, 0), QPoint(0, 32), QPoint(32, 32), QPoint(16, 0),
                     QPoint(0, 16), QPoint(32, 16), QPoint(16, 32)})
      if (image.pixel(at.x + p.x(), at.y + p.y()) != kFrame) return false;
    return true;
  }
  // The inside of a picture square, to compare two places showing one icon.
  static QImage Inside(const QImage& image, CPoint at) { return image.copy(at.x + 1, at.y + 1, 31, 31); }

  HINSTANCE m_previous;
};

TEST_F(BsPicDialogTest, AnIndexOutOfRangeFallsBackToTheFirstPicture) {
  CDialogBspic dialog;
  // Both values are out of range; the dialog falls back to index 0 and id 185.
  dialog.m_nIndex = 7;
  dialog.m_nBitmapId = 999;
  platform::ModalScript script;
  QImage shown;
  script.OnDialog([&](QDialog& d) {
    shown = Grab(d);
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(script.Requests().at(0).caption, "BS Image Selection");
  EXPECT_EQ(dialog.m_nIndex, 0);
  EXPECT_EQ(dialog.m_nBitmapId, 185);
  EXPECT_TRUE(Framed(shown, CDialogBspic::PictureOrigin(0)));
  EXPECT_TRUE(Framed(shown, CDialogBspic::kSelectedAt));
  // Of the six pictures, only picture 0 is framed.
  for (int i = 1; i < 6; ++i) EXPECT_FALSE(Framed(shown, CDialogBspic::PictureOrigin(i))) << i;
  // The chosen picture is icon 185, drawn over white.
  const QImage chosen = Inside(shown, CDialogBspic::kSelectedAt);
  EXPECT_EQ(chosen, Inside(shown, CDialogBspic::PictureOrigin(0)));
  EXPECT_NE(chosen, Inside(shown, CDialogBspic::PictureOrigin(1)));
  bool drawn = false;
  for (int y = 0; y < chosen.height(); ++y)
    for (int x = 0; x < chosen.width(); ++x) drawn |= chosen.pixel(x, y) != 0xFFFFFFFF;
  EXPECT_TRUE(drawn);
}

TEST_F(BsPicDialogTest, AClickOnAPictureChoosesItAndAClickBetweenChangesNothing) {
  CDialogBspic dialog;
  dialog.m_nIndex = 1;
  dialog.m_nBitmapId = 257;
  platform::ModalScript script;
  QImage afterClick;
  int between[2] = {-1, -1};
  script.OnDialog([&](QDialog& d) {
    d.show();
    const CPoint four = CDialogBspic::PictureOrigin(4);
    // The square's far edge belongs to the next gap.
    QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(four.x + 32, four.y + 31));
    // Still 1: x + 32 lies past the square.
    between[0] = dialog.m_nIndex;
    // four.x is the square's own left column, so this click selects picture 4.
    QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(four.x, four.y + 31));
    afterClick = Grab(d);
    // Four pixels left of the square falls in the gap, and index 4 stays.
    QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(four.x - 4, four.y + 10));
    between[1] = dialog.m_nIndex;
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(between[0], 1);
  EXPECT_EQ(between[1], 4);
  EXPECT_EQ(dialog.m_nIndex, 4);
  // The bitmap id follows the chosen picture: 260 for index 4.
  EXPECT_EQ(dialog.m_nBitmapId, 260);
  EXPECT_TRUE(Framed(afterClick, CDialogBspic::PictureOrigin(4)));
  EXPECT_FALSE(Framed(afterClick, CDialogBspic::PictureOrigin(1)));
  EXPECT_EQ(Inside(afterClick, CDialogBspic::kSelectedAt),
            Inside(afterClick, CDialogBspic::PictureOrigin(4)));
}

}  // namespace
