/*
 * Tests how coordinate text is parsed and formatted, and the dialogs that use it. Positions travel
 * as signed seconds of arc, converted to and from decimal degree text or degree, minute and second
 * text. ModalScript answers each modal dialog through a callback that edits its fields and returns
 * the button. Each field is found by its control ID, used as the widget's object name.
 */
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>

#include "platform/modal.h"
#include "projector/coordinatetext.h"
#include "projector/datainputdialog.h"
#include "projector/dialogdegminsec.h"
#include "projector/dialoginputoptions.h"
#include "projector/dialogselimg.h"
#include "projector/dialogselunit.h"

using namespace projector;

// The number must fill the text apart from surrounding spaces; a comma decimal, a double sign,
// nan, inf and values beyond float range such as 1e50 are all refused. An accepted value has float
// precision, so "52.2297" comes back as double(52.2297f).
TEST(CoordinateText, ReadsNumbersAsTheEntryFieldsDo) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"52.2297", double(52.2297f)},  // a 32-bit float keeps about seven digits
      {" -13.5 ", -13.5},
      {"+7", 7},
      {"1e2", 100},
      {".5", 0.5},
      {"-0", -0.0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1,5", std::nullopt},
      {"+-1", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1e50", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> value = ParseEntryNumber(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
  }
  // Decimal degrees times 3600: 52.2297 becomes about 188026.9 seconds.
  EXPECT_EQ(*DecimalEntryToSeconds("52.2297"), double(52.2297f) * 3600);
  EXPECT_FALSE(DecimalEntryToSeconds("north"));
}

// The degrees' sign applies to the whole value: -33, 30, 0 gives -(118800 + 1800) = -120600
// seconds, which is -33.5 * 3600; and 10, 75, 0 gives 36000 + 4500 = 40500, which is 11.25 * 3600.
TEST(CoordinateText, DegreeMinuteSecondEntry) {
  struct Case {
    const char *deg, *min, *sec;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"-33", "30", "0", -33.5 * 3600},
      {"10", "75", "0", 11.25 * 3600},  // minutes of 60 or more stand as they are
      {"52", "13", "47.5", 52 * 3600 + 13 * 60 + 47.5},
      {"-0", "30", "15", -(30 * 60 + 15)},  // the sign of "-0" is kept
      {"0", "30", "15", 30 * 60 + 15},
      {"-12", "0", "59.95", -(12 * 3600 + 59.95)},
      {"10", "", "0", std::nullopt},
      {"10", "5", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deg << " " << c.min << " " << c.sec);
    const std::optional<double> seconds = DegMinSecEntryToSeconds(c.deg, c.min, c.sec);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-3);
    }
  }
}

// Decimal text has five places and seconds have two. 188026.92 s is 52 * 3600 + 13 * 60 + 46.92.
// Rounding carries upward: 36059.996 s is 10 deg 0 min 59.996 s, whose seconds round to 60.00 and
// become 10 deg 1 min 0.00 s.
TEST(CoordinateText, ShowsPositionsInBothForms) {
  struct Case {
    double seconds;
    const char* decimal;
    const char *deg, *min, *sec;
  };
  const Case cases[] = {
      {-120600, "-33.50000", "-33", "30", "0.00"},
      {188026.92, "52.22970", "52", "13", "46.92"},
      {-1800, "-0.50000", "-0", "30", "0.00"},        // between 0 and -1 degree
      {-0.001, "-0.00000", "0", "0", "0.00"},         // rounds to nothing: no sign
      {36060, "10.01667", "10", "1", "0.00"},         // a whole minute stays whole
      {36059.95, "10.01665", "10", "0", "59.95"},
      {36059.996, "10.01667", "10", "1", "0.00"},     // 59.996 s carries into the minute
      {-215999.996, "-60.00000", "-60", "0", "0.00"}, // ... and on into the degree
      {0, "0.00000", "0", "0", "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(SecondsToDecimalText(c.seconds), c.decimal);
    const DegMinSecText text = SecondsToDegMinSecText(c.seconds);
    EXPECT_EQ(text.degrees, c.deg);
    EXPECT_EQ(text.minutes, c.min);
    EXPECT_EQ(text.seconds, c.sec);
    // What is shown reads back as the same position to the hundredth.
    EXPECT_NEAR(*DegMinSecEntryToSeconds(text.degrees, text.minutes, text.seconds), c.seconds, 0.005);
  }
}

namespace {
// Looks the field up by its numeric ID as object name; a missing field fails the check and returns
// null.
QLineEdit* Edit(QDialog& d, int id) {
  QLineEdit* edit = d.findChild<QLineEdit*>(QString::number(id));
  EXPECT_NE(edit, nullptr) << id;
  return edit;
}
}  // namespace

// -1800 s shows as "-0", "30", "0.00", keeping the sign that a zero degree cannot carry. The
// longitude's seconds become 30, so 36060 + 30 = 36090.
TEST(EntryDialogs, ShowAndReadAPoint) {
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Point Geoinformation");
    EXPECT_EQ(Edit(d, DialogDegMinSec::IDC_LAT_DEGREE)->text(), "-0");
    EXPECT_EQ(Edit(d, DialogDegMinSec::IDC_LAT_MINUTE)->text(), "30");
    EXPECT_EQ(Edit(d, DialogDegMinSec::IDC_LAT_SECOND)->text(), "0.00");
    EXPECT_EQ(Edit(d, DialogDegMinSec::IDC_LON_DEGREE)->text(), "10");
    EXPECT_EQ(Edit(d, DialogDegMinSec::IDC_LON_MINUTE)->text(), "1");
    Edit(d, DialogDegMinSec::IDC_LON_SECOND)->setText("30");
    return IDOK;
  });
  DialogDegMinSec dms;
  dms.SetSeconds(-1800, 36060);
  ASSERT_EQ(dms.DoModal(), IDOK);
  ASSERT_TRUE(dms.GetSeconds());
  EXPECT_DOUBLE_EQ(dms.GetSeconds()->first, -1800);
  EXPECT_DOUBLE_EQ(dms.GetSeconds()->second, 36090);

  // This callback answers the next dialog, the decimal one, which shows -120600 s as "-33.50000".
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(Edit(d, CDataInputDialog::IDC_LATITUDE)->text(), "-33.50000");
    Edit(d, CDataInputDialog::IDC_LONGITUDE)->setText("151.25");
    return IDOK;
  });
  CDataInputDialog decimal;
  decimal.SetSeconds(-120600, 0);
  ASSERT_EQ(decimal.DoModal(), IDOK);
  EXPECT_EQ(decimal.m_strLongitude, "151.25");
  EXPECT_DOUBLE_EQ(decimal.GetSeconds()->second, 151.25 * 3600);
  // Neither accepted dialog raised a message.
  EXPECT_TRUE(script.Messages().empty());
}

TEST(EntryDialogs, RefuseTextThatIsNotANumber) {
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    Edit(d, DialogDegMinSec::IDC_LON_MINUTE)->setText("ten");
    return IDOK;
  });
  DialogDegMinSec dms;
  dms.SetSeconds(3600, 7200);
  EXPECT_EQ(dms.DoModal(), IDCANCEL);  // the dialog stays open on the field
  // 7200 s is exactly 2 degrees, so the minute field was "0" before the dialog and stays so.
  EXPECT_EQ(dms.m_strLonMinute, "0");   // nothing taken over
  EXPECT_EQ(script.Messages(), std::vector<std::string>{kNotANumberText});

  script.OnDialog([](QDialog& d) {
    Edit(d, CDataInputDialog::IDC_LATITUDE)->setText("");
    return IDOK;
  });
  CDataInputDialog decimal;
  decimal.m_strLatitude = "1";
  decimal.m_strLongitude = "2";
  EXPECT_EQ(decimal.DoModal(), IDCANCEL);
  EXPECT_EQ(decimal.m_strLatitude, "1");
  // Messages accumulate over the whole script: one refusal from each dialog.
  EXPECT_EQ(script.Messages().size(), 2u);
}

// Each choice dialog opens its combo box at m_nSelection and writes the chosen index back only on
// IDOK. The image list has "Image i" for each of the m_nCount pages, and the input options start
// at index 0, decimal degrees.
TEST(ChoiceDialogs, ListAndKeepTheChoice) {
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    auto* combo = d.findChild<QComboBox*>(QString::number(CDialogSelimg::IDC_COMBO));
    EXPECT_EQ(d.windowTitle(), "Select Image");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Image 0");
    EXPECT_EQ(combo->itemText(2), "Image 2");
    EXPECT_EQ(combo->currentIndex(), 2);
    combo->setCurrentIndex(1);
    return IDOK;
  });
  CDialogSelimg pages;
  pages.m_nCount = 3;
  pages.m_nSelection = 2;
  ASSERT_EQ(pages.DoModal(), IDOK);
  EXPECT_EQ(pages.m_nSelection, 1);

  script.OnDialog([](QDialog& d) {
    auto* combo = d.findChild<QComboBox*>(QString::number(CDialogSelunit::IDC_COMBO));
    EXPECT_EQ(combo->currentText(), "Meter");
    combo->setCurrentIndex(CDialogSelunit::kFeet);
    return IDOK;
  });
  CDialogSelunit unit;
  unit.m_nSelection = CDialogSelunit::kMeter;
  ASSERT_EQ(unit.DoModal(), IDOK);
  EXPECT_EQ(unit.m_nSelection, CDialogSelunit::kFeet);

  script.OnDialog([](QDialog& d) {
    auto* combo = d.findChild<QComboBox*>(QString::number(CDialogInputoptions::IDC_COMBO));
    EXPECT_EQ(combo->itemText(1), "Degree::Minute::Second");
    EXPECT_EQ(combo->currentIndex(), 0);
    return IDOK;
  });
  CDialogInputoptions options;
  ASSERT_EQ(options.DoModal(), IDOK);
  EXPECT_EQ(options.m_nSelection, CDialogInputoptions::kDecimalDegree);
}
