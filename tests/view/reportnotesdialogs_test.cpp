/*
 * Drives two note dialogs that page through parallel per-entry arrays. Each test fills the arrays
 * and the shown entry's strings, runs DoModal under a modal script whose callback types and clicks
 * inside the open dialog, then checks what the arrays hold after OK. The helpers find widgets by
 * an object name equal to the control id written as a decimal number. A single-line edit is tried
 * first, then a plain-text edit.
 */
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "analyzer/view/reportnotesdialogs.h"
#include "platform/modal.h"

namespace {

// The ASSERT returns only from this helper, so a missing button fails the test but the callback
// goes on.
void Click(QDialog& d, int id) {
  auto* button = d.findChild<QPushButton*>(QString::number(id));
  ASSERT_NE(button, nullptr) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Notes are read through the plain-text branch, so the embedded newline comes back unchanged.
QString Text(QDialog& d, int id) {
  if (auto* edit = d.findChild<QLineEdit*>(QString::number(id))) return edit->text();
  return d.findChild<QPlainTextEdit*>(QString::number(id))->toPlainText();
}

void Type(QDialog& d, int id, const QString& text) {
  if (auto* edit = d.findChild<QLineEdit*>(QString::number(id))) edit->setText(text);
  else d.findChild<QPlainTextEdit*>(QString::number(id))->setPlainText(text);
}

}  // namespace

// Three files: paging wraps both ways, typed notes survive paging away and
// back, and OK keeps the shown entry's notes.
TEST(ReportFileNotes, PagesAndKeepsNotes) {
  // The m_str fields mirror entry 0, the one shown when the dialog opens; each array needs
  // m_nCount items.
  CReportFileNotes dlg;
  dlg.m_arrFileName = {"a.ulj", "b.ulj", "c.ulj"};
  dlg.m_arrCreated = {"1", "2", "3"};
  dlg.m_arrCount = {"10", "20", "30"};
  dlg.m_arrNotes = {"", "", ""};
  dlg.m_nCount = 3;
  dlg.m_strFileName = "a.ulj";
  dlg.m_strCreated = "1";
  dlg.m_strCount = "10";
  platform::ModalScript script;
  // The callback's return value closes the dialog, and DoModal returns it.
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_FILE_NAME), "a.ulj");
    Type(d, CReportFileNotes::IDC_NOTES, "first\nline two");
    // With three entries, Prev from index 0 goes to index 2.
    Click(d, CReportFileNotes::IDC_PREV);  // wraps to the third
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_FILE_NAME), "c.ulj");
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_COUNT), "30");
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_NOTES), "");
    Type(d, CReportFileNotes::IDC_NOTES, "third");
    // A read-only field typed into is not taken back.
    Type(d, CReportFileNotes::IDC_CREATED, "changed");
    // Next from index 2 goes back to index 0, where the notes typed before paging away reappear.
    Click(d, CReportFileNotes::IDC_NEXT);  // wraps to the first
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_NOTES), "first\nline two");
    Click(d, CReportFileNotes::IDC_NEXT);
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_FILE_NAME), "b.ulj");
    Type(d, CReportFileNotes::IDC_NOTES, "second");
    return IDOK;
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_arrNotes, (std::vector<std::string>{"first\nline two", "second", "third"}));
  EXPECT_EQ(dlg.m_arrCreated, (std::vector<std::string>{"1", "2", "3"}));
  // Entry b.ulj is shown when OK is pressed, so the index stays 1.
  EXPECT_EQ(dlg.m_nIndex, 1);
}

TEST(ReportFileNotes, SingleEntryDoesNotPageButOkSaves) {
  CReportFileNotes dlg;
  dlg.m_arrFileName = {"a.ulj"};
  dlg.m_arrCreated = {"1"};
  dlg.m_arrCount = {"10"};
  dlg.m_arrNotes = {""};
  dlg.m_nCount = 1;
  dlg.m_strFileName = "a.ulj";
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    Type(d, CReportFileNotes::IDC_NOTES, "only");
    // With one entry, Next and Prev both land on index 0, so the typed notes stay in the box.
    Click(d, CReportFileNotes::IDC_NEXT);
    Click(d, CReportFileNotes::IDC_PREV);
    EXPECT_EQ(Text(d, CReportFileNotes::IDC_NOTES), "only");
    return IDOK;
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_arrNotes, std::vector<std::string>{"only"});
  EXPECT_EQ(dlg.m_nIndex, 0);
}

// Two stations: the five editable fields page with their entry, the
// read-only ones follow the entry, and the height label stays the same.
TEST(HtmlrptAnnotes, PagesEditableFieldsAndKeepsHeightLabel) {
  CHtmlrptAnnotes dlg;
  dlg.m_arrCount = {"Channel 1 of 2", "Channel 2 of 2"};
  dlg.m_arrFreq = {"450.1", "451.2"};
  dlg.m_arrName = {"North", "South"};
  dlg.m_arrTransPower = {"40", "43"};
  dlg.m_arrAntennaGain = {"", ""};
  dlg.m_arrDirection = {"", ""};
  dlg.m_arrAntennaHeight = {"", ""};
  dlg.m_arrNotes = {"", ""};
  dlg.m_nCount = 2;
  dlg.m_strCount = "Channel 1 of 2";
  dlg.m_strFreq = "450.1";
  dlg.m_strName = "North";
  dlg.m_strTransPower = "40";
  dlg.m_strHeightLabel = "Antenna Height (ft):";
  platform::ModalScript script;
  // The height label is read through the line-edit branch of Text.
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_HEIGHT_LABEL), "Antenna Height (ft):");
    Type(d, CHtmlrptAnnotes::IDC_ANTENNA_GAIN, "9");
    Type(d, CHtmlrptAnnotes::IDC_ANTENNA_HEIGHT, "30");
    Type(d, CHtmlrptAnnotes::IDC_DIRECTION, "270");
    Type(d, CHtmlrptAnnotes::IDC_NOTES, "roof");
    Click(d, CHtmlrptAnnotes::IDC_NEXT);
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_NAME), "South");
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_TRANS_POWER), "43");
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_ANTENNA_GAIN), "");
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_HEIGHT_LABEL), "Antenna Height (ft):");
    // Transmit power is editable here, so the typed 44 is kept for entry 1.
    Type(d, CHtmlrptAnnotes::IDC_TRANS_POWER, "44");
    // Next from the last of two entries goes back to North, whose frequency and typed direction
    // show again.
    Click(d, CHtmlrptAnnotes::IDC_NEXT);
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_FREQ), "450.1");
    EXPECT_EQ(Text(d, CHtmlrptAnnotes::IDC_DIRECTION), "270");
    return IDOK;
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_arrTransPower, (std::vector<std::string>{"40", "44"}));
  EXPECT_EQ(dlg.m_arrAntennaGain, (std::vector<std::string>{"9", ""}));
  EXPECT_EQ(dlg.m_arrAntennaHeight, (std::vector<std::string>{"30", ""}));
  EXPECT_EQ(dlg.m_arrDirection, (std::vector<std::string>{"270", ""}));
  EXPECT_EQ(dlg.m_arrNotes, (std::vector<std::string>{"roof", ""}));
  // The label is not stored per entry and comes back as it went in.
  EXPECT_EQ(dlg.m_strHeightLabel, "Antenna Height (ft):");
}
