/*
 * Drives the modal name dialog through platform::ModalScript, whose callback gets the shown
 * QDialog, checks and edits its controls, and returns the button that DoModal then reports. The
 * tests read m_strName only after DoModal returns: OK copies the edit's text back even when it is
 * empty, while Cancel leaves the value set beforehand even though the edit had been changed.
 */
#include "analyzer/document/newclusnamedialog.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// The edit is found by an object name equal to IDC_NAME written in decimal.
QLineEdit* NameEdit(QDialog& d) {
  return d.findChild<QLineEdit*>(QString::number(CNewClusNameDialog::IDC_NAME));
}

}  // namespace

TEST(NewClusNameDialog, ReturnsWhatWasTyped) {
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Input Name");
    QStringList prompts;
    for (QLabel* label : d.findChildren<QLabel*>()) prompts << label->text();
    EXPECT_EQ(prompts, (QStringList{"Please input the name for the", " for this group:"}));
    EXPECT_TRUE(NameEdit(d)->text().isEmpty());
    NameEdit(d)->setText("North site");
    return IDOK;
  });
  CNewClusNameDialog dlg;
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strName, "North site");
}

TEST(NewClusNameDialog, EmptyNameIsAccepted) {
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDOK; });
  CNewClusNameDialog dlg;
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strName, "");
}

TEST(NewClusNameDialog, CancelKeepsTheName) {
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(NameEdit(d)->text(), "BS #2");
    NameEdit(d)->setText("changed");
    return IDCANCEL;
  });
  CNewClusNameDialog dlg;
  dlg.m_strName = "BS #2";
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_strName, "BS #2");
}
