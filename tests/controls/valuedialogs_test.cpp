/*
 * Checks the analyzer's small modal dialogs: range edits, HTML report options, unit choice, KML
 * description and map information. Each test presets the dialog's members, then installs a
 * ModalScript handler that runs against the live QDialog, reads or types into controls found by
 * their numeric ids, and returns the button result. After DoModal the test compares the members
 * and the caption the script recorded.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/controls/dialoghtmlrpt.h"
#include "analyzer/controls/dialogkmlfilename.h"
#include "analyzer/controls/dialograngepathdb.h"
#include "analyzer/controls/dialograngepathnpt.h"
#include "analyzer/controls/dialograngepathprob.h"
#include "analyzer/controls/geoinfodialog.h"
#include "analyzer/controls/unitdialog.h"

namespace {

// Controls are found by object name, the decimal form of their resource id. A missing one is
// recorded as a failure and null is returned.
template <class T>
T* Child(QDialog& d, int id) {
  T* w = d.findChild<T*>(QString::number(id));
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

// One text dialog: how to make it, its title, and its edits with the
// members they are bound to.
struct TextDialogCase {
  const char* name;
  std::function<std::unique_ptr<CDialog>()> make;
  const char* title;
  // Edit ids in the same order as the pointers members returns, so index i pairs an edit with the
  // member it fills.
  std::vector<int> ids;
  // Casts to the concrete dialog type, so it may only be given the dialog this case's make
  // produced.
  std::function<std::vector<std::string*>(CDialog&)> members;
};

std::vector<TextDialogCase> TextDialogs() {
  return {
      {"PathdB", [] { return std::make_unique<CDialogRangePathdB>(); }, "Set Up Plot Range",
       {1135, 1136, 1137},
       [](CDialog& d) {
         auto& r = static_cast<CDialogRangePathdB&>(d);
         return std::vector<std::string*>{&r.m_Max, &r.m_Min, &r.m_VarProb};
       }},
      {"PathNpt", [] { return std::make_unique<CDialogRangePathNpt>(); }, "Set Up Plot Range",
       {1130, 1131},
       [](CDialog& d) {
         auto& r = static_cast<CDialogRangePathNpt&>(d);
         return std::vector<std::string*>{&r.m_Max, &r.m_Min};
       }},
      {"PathProb", [] { return std::make_unique<CDialogRangePathProb>(); }, "Set Up Plot Range",
       {1132, 1133, 1134},
       [](CDialog& d) {
         auto& r = static_cast<CDialogRangePathProb&>(d);
         return std::vector<std::string*>{&r.m_Max, &r.m_Min, &r.m_VarRange};
       }},
  };
}

TEST(RangeDialogs, ShowThePresetTextsAndReturnWhatWasTypedExactly) {
  for (const TextDialogCase& c : TextDialogs()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDialog> dialog = c.make();
    std::vector<std::string*> members = c.members(*dialog);
    // Presets " 10", " 20", " 30" carry a leading space to show that the edits display the text
    // exactly, not a reformatted number.
    for (size_t i = 0; i < members.size(); ++i) *members[i] = " " + std::to_string(10 * (i + 1));
    platform::ModalScript script;
    std::vector<std::string> shown;
    script.OnDialog([&](QDialog& d) {
      for (size_t i = 0; i < c.ids.size(); ++i) {
        QLineEdit* edit = Child<QLineEdit>(d, c.ids[i]);
        shown.push_back(edit->text().toStdString());
        edit->clear();
        // Nothing is checked or converted: text that is no number comes back too.
        QTest::keyClicks(edit, i == 0 ? "-7.5e" : QString("abc %1").arg(i));
      }
      return IDOK;
    });
    ASSERT_EQ(dialog->DoModal(), IDOK);
    // Each range dialog shares the one caption, taken from the first request the script saw.
    EXPECT_EQ(script.Requests().at(0).caption, c.title);
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(shown[i], " " + std::to_string(10 * (i + 1)));
      EXPECT_EQ(*members[i], i == 0 ? "-7.5e" : "abc " + std::to_string(i));
    }
  }
}

TEST(RangeDialogs, CancelDiscardsWhatWasTyped) {
  for (const TextDialogCase& c : TextDialogs()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDialog> dialog = c.make();
    std::vector<std::string*> members = c.members(*dialog);
    *members[0] = "5";
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      // The edit is changed before Cancel; the member must still hold "5" afterwards.
      Child<QLineEdit>(d, c.ids[0])->setText("99");
      return IDCANCEL;
    });
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    EXPECT_EQ(*members[0], "5");
  }
}

TEST(HtmlReportOptions, WithoutCoverageTheCoverageBoxesAreGreyedAndKeepTheCallersValues) {
  for (BOOL available : {FALSE, TRUE}) {
    SCOPED_TRACE(available);
    CDialogHtmlRpt dialog;
    dialog.m_bShowFiles = TRUE;
    dialog.m_bShowBsInfo = TRUE;
    dialog.m_bShowPath = FALSE;
    dialog.m_bShowCoverage = TRUE;
    dialog.m_bShowOverlap = FALSE;
    dialog.m_bCoverageAvailable = available;
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      // Boxes 1102 and 1126 carry coverage and overlap: they start from the members' TRUE and
      // FALSE and are enabled only when coverage is available.
      EXPECT_EQ(Child<QCheckBox>(d, 1102)->isEnabled(), bool(available));
      EXPECT_EQ(Child<QCheckBox>(d, 1126)->isEnabled(), bool(available));
      EXPECT_TRUE(Child<QCheckBox>(d, 1102)->isChecked());
      EXPECT_FALSE(Child<QCheckBox>(d, 1126)->isChecked());
      // A click on a greyed box does nothing; the others toggle.
      for (int id : {1099, 1101, 1102, 1126}) Child<QCheckBox>(d, id)->click();
      return IDOK;
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(script.Requests().at(0).caption, "HTML Report Options");
    // Box 1099 flipped files from TRUE to FALSE and 1101 flipped path from FALSE to TRUE; the BS
    // info box was not clicked and stays TRUE.
    EXPECT_FALSE(dialog.m_bShowFiles);
    EXPECT_TRUE(dialog.m_bShowBsInfo);
    EXPECT_TRUE(dialog.m_bShowPath);
    // When unavailable the clicks did nothing, so coverage keeps TRUE and overlap FALSE; when
    // available each flips.
    EXPECT_EQ(dialog.m_bShowCoverage, available ? FALSE : TRUE);
    EXPECT_EQ(dialog.m_bShowOverlap, available ? TRUE : FALSE);
  }
}

TEST(UnitDialog, ShowsTheCurrentUnitAndFollowsTheComboAtOnce) {
  CUnitDialog dialog;
  dialog.m_nUnit = 1;
  platform::ModalScript script;
  int duringDialog = -1;
  script.OnDialog([&](QDialog& d) {
    auto* combo = Child<QComboBox>(d, 1079);
    // m_nUnit 1 selects item 1, "Meter"; item 0 is "Feet".
    EXPECT_EQ(combo->currentText(), "Meter");
    EXPECT_EQ(combo->itemText(0), "Feet");
    // No push button is named "2", the id of the Cancel button.
    EXPECT_EQ(d.findChild<QPushButton*>("2"), nullptr);  // OK only
    // Up moves the combo from item 1 to item 0. Reading the member inside the handler shows the
    // dialog writes it as the selection changes, before OK.
    QTest::keyClick(combo, Qt::Key_Up);
    duringDialog = dialog.m_nUnit;
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(script.Requests().at(0).caption, "Metric Selection");
  EXPECT_EQ(duringDialog, 0);
  EXPECT_EQ(dialog.m_nUnit, 0);

  // OK without touching the combo hands the preset back.
  script.OnDialog([](QDialog&) { return IDOK; });
  // The same dialog and script run again with a handler that touches nothing, so the unit chosen
  // before, 0, is what comes back.
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_nUnit, 0);
}

TEST(UnitDialog, EscapeCancelsAlthoughThereIsNoCancelButton) {
  CUnitDialog dialog;
  dialog.m_nUnit = 1;
  platform::ModalScript script;
  bool rejected = false;
  script.OnDialog([&](QDialog& d) {
    // Shown first so the key reaches a visible dialog and the loss of visibility can be observed.
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    rejected = d.result() == QDialog::Rejected && !d.isVisible();
    return IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(rejected);
  // Escape left the preset unit 1 in place.
  EXPECT_EQ(dialog.m_nUnit, 1);
}

TEST(KmlDescription, EnterStartsANewLineInsteadOfClosing) {
  CDialogKmlfileName dialog;
  platform::ModalScript script;
  bool stillOpen = false;
  script.OnDialog([&](QDialog& d) {
    d.show();
    auto* edit = Child<QPlainTextEdit>(d, 1123);
    edit->setFocus();
    QTest::keyClicks(edit, "Survey of");
    // Return inside the multi-line edit adds a line break and leaves the dialog open.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "the east wing");
    stillOpen = d.isVisible();
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(dialog.m_strDescription, "Survey of\nthe east wing");
  EXPECT_EQ(script.Requests().at(0).caption, "KML File Description");
}

TEST(MapInformation, ShowsTheCallersTextsReadOnly) {
  CGeoInfoDialog dialog;
  dialog.m_strNorth = "51.50000";
  dialog.m_strSouth = "51.40000";
  dialog.m_strEast = "-0.10000";
  dialog.m_strWest = "-0.20000";
  dialog.m_strLength = "11.1 km";
  dialog.m_strWidth = "6.9 km";
  platform::ModalScript script;
  std::vector<std::string> shown;
  script.OnDialog([&](QDialog& d) {
    // Ids in the order north, south, east, west, length, width, matching the expected texts below.
    for (int id : {1000, 1002, 1003, 1004, 1020, 1021}) {
      QLineEdit* edit = Child<QLineEdit>(d, id);
      EXPECT_TRUE(edit->isReadOnly());
      shown.push_back(edit->text().toStdString());
    }
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown, (std::vector<std::string>{"51.50000", "51.40000", "-0.10000", "-0.20000",
                                             "11.1 km", "6.9 km"}));
  EXPECT_EQ(script.Requests().at(0).caption, "Map Information");
}

}  // namespace
