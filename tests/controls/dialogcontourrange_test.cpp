/*
 * Tests CDialogContourrange: its line edits 1124 and 1125 show m_Max and m_Min, and on OK their
 * texts come back exactly as typed, with no number check.
 */
#include "analyzer/controls/dialogcontourrange.h"

#include <QLineEdit>

#include <gtest/gtest.h>

TEST(DialogContourrange, HandsTheTypedTextsBackUnchecked) {
  CDialogContourrange dlg;
  EXPECT_EQ(dlg.windowTitle(), "Set Up Plot Range");
  dlg.m_Max = "-30";
  dlg.m_Min = "-118";
  platform::ModalScript script;
  std::string shownMax;
  script.OnDialog([&](QDialog& d) {
    auto* max = d.findChild<QLineEdit*>("1124");
    auto* min = d.findChild<QLineEdit*>("1125");
    shownMax = max->text().toStdString();
    max->setText("-40 dBm");
    min->setText("abc");
    return IDOK;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(shownMax, "-30");
  EXPECT_EQ(dlg.m_Max, "-40 dBm");
  EXPECT_EQ(dlg.m_Min, "abc");
}

TEST(DialogContourrange, CancelKeepsTheMembers) {
  CDialogContourrange dlg;
  dlg.m_Max = "-30";
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    d.findChild<QLineEdit*>("1124")->setText("-10");
    // On Cancel the edit is dropped, and m_Max keeps -30.
    return IDCANCEL;
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_Max, "-30");
}
