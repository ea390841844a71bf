#include "analyzer/controls/bitcheckbutton.h"

#include <gtest/gtest.h>

#include "tests/controls/controlsfixture.h"

using namespace controlstest;

namespace {

constexpr COLORREF kUnchecked = RGB(200, 0, 0);
constexpr COLORREF kChecked = RGB(0, 160, 0);
constexpr COLORREF kDisabled = RGB(0, 0, 200);
constexpr UINT kStrip = 145;
constexpr UINT kOddStrip = 146;  // 100 pixels wide: images of 33

class BitCheckButtonTest : public ::testing::Test {
 protected:
  BitCheckButtonTest() {
    bitmaps.Add(kStrip, Picture(96, 32, kUnchecked).Paint(32, 0, 32, 32, kChecked).Paint(64, 0, 32, 32, kDisabled));
    bitmaps.Add(kOddStrip, Picture(100, 32, kUnchecked).Paint(33, 0, 33, 32, kChecked).Paint(66, 0, 34, 32, kDisabled));
    EXPECT_TRUE(button.Create("Walk Path", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 50), &parent, 132));
    parent.lookOnCommand = [this] { return std::vector<double>{double(button.GetCheck())}; };
  }
  // What the button shows at (x, y) after painting what is pending.
  COLORREF Shown(int x, int y) {
    button.UpdateWindow();
    return PixelAt(button.Surface(), x, y);
  }

  Bitmaps bitmaps;
  Parent parent;
  CBitCheckButton button;
};

TEST_F(BitCheckButtonTest, ToggleModeTurnsTheStateBeforeReportingEveryClick) {
  button.SetBitmap(kStrip);
  button.SetToggle(true);
  Click(&button, 5, 5);
  Click(&button, 5, 5);
  button.SetCheck(2);
  Click(&button, 5, 5);
  // Each click is one BN_CLICKED from control 132, and the parent already
  // sees the state the click left: 1, then back to 0; state 2 stays.
  ASSERT_EQ(parent.reports.size(), 3u);
  const double seen[] = {1, 0, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(parent.reports[i].command);
    EXPECT_EQ(parent.reports[i].id, 132u);
    EXPECT_EQ(parent.reports[i].code, UINT{BN_CLICKED});
    EXPECT_EQ(parent.reports[i].seen.at(0), seen[i]);
  }
  EXPECT_EQ(button.GetCheck(), 2);

  // Without toggle mode the click is still reported and nothing changes.
  button.SetToggle(false);
  button.SetCheck(1);
  Click(&button, 5, 5);
  EXPECT_EQ(parent.reports.size(), 4u);
  EXPECT_EQ(button.GetCheck(), 1);
}

TEST_F(BitCheckButtonTest, ShowsTheImageOfItsStateAndTheThirdWhileDisabled) {
  button.SetBitmap(kStrip);
  EXPECT_EQ(button.GetImageSize(), CSize(32, 32));
  const struct {
    int state;
    bool enabled;
    COLORREF shown;
  } cases[] = {{0, true, kUnchecked}, {1, true, kChecked}, {2, true, kDisabled},
               {0, false, kDisabled}, {1, false, kDisabled}, {1, true, kChecked}};
  for (const auto& c : cases) {
    button.EnableWindow(c.enabled);
    button.SetCheck(c.state);
    EXPECT_EQ(Shown(0, 0), c.shown) << c.state << " " << c.enabled;
    EXPECT_EQ(Shown(31, 31), c.shown) << c.state << " " << c.enabled;
  }
}

TEST_F(BitCheckButtonTest, CheckMessagesKeepToTheThreeStates) {
  for (WPARAM state : {0, 1, 2}) {
    EXPECT_EQ(button.SendMessage(BM_SETCHECK, state), 0);
    EXPECT_EQ(button.SendMessage(BM_GETCHECK), LRESULT(state));
  }
  EXPECT_EQ(button.SendMessage(BM_SETCHECK, 3), 0);
  EXPECT_EQ(button.GetCheck(), 2);
}

TEST_F(BitCheckButtonTest, PaintsNothingWithoutAStrip) {
  const COLORREF before = Shown(5, 5);
  EXPECT_EQ(button.GetImageSize(), CSize(0, 0));
  button.SetCheck(0);
  EXPECT_EQ(Shown(5, 5), before);

  // A strip that cannot be found leaves the button as if it had none.
  // A new strip shows only when the caller repaints.
  button.SetBitmap(kStrip);
  EXPECT_EQ(Shown(5, 5), before);
  button.Invalidate(FALSE);
  EXPECT_EQ(Shown(5, 5), kUnchecked);
  EXPECT_FALSE(button.SetBitmap(999));
  EXPECT_EQ(button.GetImageSize(), CSize(0, 0));
  button.SetCheck(1);
  EXPECT_EQ(Shown(5, 5), kUnchecked);  // no new paint over the old picture
}

TEST_F(BitCheckButtonTest, AStripNotAMultipleOfThreeLosesItsRightmostColumns) {
  button.SetBitmap(kOddStrip);
  EXPECT_EQ(button.GetImageSize(), CSize(33, 32));
  button.SetCheck(2);
  EXPECT_EQ(Shown(0, 0), kDisabled);
  EXPECT_EQ(Shown(32, 0), kDisabled);
  // Only 33 columns are copied; the window beyond shows no more of the strip.
  EXPECT_NE(Shown(33, 0), kDisabled);
}

}  // namespace
