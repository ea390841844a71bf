/*
 * Shows a six-field dialog for latitude and longitude as degrees, minutes and seconds. Fields
 * pairs each line edit with its string member in kIds order, so both exchange directions walk the
 * same pairs. SetSeconds and GetSeconds convert between the strings and arc-seconds, and each
 * position's sign is carried by its degree field.
 */
#include "projector/dialogdegminsec.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "projector/coordinatetext.h"
#include "projector/entryfield.h"

namespace projector {

namespace {
// In the order the fields are exchanged.
constexpr int kIds[6] = {DialogDegMinSec::IDC_LAT_DEGREE, DialogDegMinSec::IDC_LAT_MINUTE,
                         DialogDegMinSec::IDC_LAT_SECOND, DialogDegMinSec::IDC_LON_DEGREE,
                         DialogDegMinSec::IDC_LON_MINUTE, DialogDegMinSec::IDC_LON_SECOND};
}  // namespace

DialogDegMinSec::DialogDegMinSec(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Point Geoinformation");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Please input the latitude and longitude \n for this point", this), 0, 0, 1, 4);
  const char* columns[] = {"Degree", "Minute", "Second"};
  for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(columns[c], this), 1, c + 1);
  grid->addWidget(new QLabel("Latitude", this), 2, 0);
  grid->addWidget(new QLabel("Longitude", this), 3, 0);
  for (int i = 0; i < 6; ++i) {
    m_edits[i] = new QLineEdit(this);
    m_edits[i]->setObjectName(QString::number(kIds[i]));
    // i / 3 picks the row and i % 3 the column; for example, i = 4 lands in row 3, column 2, the
    // longitude minute field under "Minute".
    grid->addWidget(m_edits[i], 2 + i / 3, 1 + i % 3);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(buttons, 4, 0, 1, 4);
  SetTemplateSize(210, 105);
}

std::array<DialogDegMinSec::Field, 6> DialogDegMinSec::Fields() {
  // The order must match m_edits and kIds, or each edit would exchange with another field's
  // string.
  return {{{m_edits[0], &m_strLatDegree},
           {m_edits[1], &m_strLatMinute},
           {m_edits[2], &m_strLatSecond},
           {m_edits[3], &m_strLonDegree},
           {m_edits[4], &m_strLonMinute},
           {m_edits[5], &m_strLonSecond}}};
}

void DialogDegMinSec::SetSeconds(double latitude, double longitude) {
  // The degree text carries the sign ("-0" for -1800 s, with "30" and "0.00"), which is the form
  // DegMinSecEntryToSeconds reads back to -1800.
  const DegMinSecText lat = SecondsToDegMinSecText(latitude);
  const DegMinSecText lon = SecondsToDegMinSecText(longitude);
  m_strLatDegree = lat.degrees;
  m_strLatMinute = lat.minutes;
  m_strLatSecond = lat.seconds;
  m_strLonDegree = lon.degrees;
  m_strLonMinute = lon.minutes;
  m_strLonSecond = lon.seconds;
}

std::optional<std::pair<double, double>> DialogDegMinSec::GetSeconds() const {
  // Reads the strings, not the edits, so it reflects only the last saving exchange.
  const auto latitude = DegMinSecEntryToSeconds(m_strLatDegree, m_strLatMinute, m_strLatSecond);
  const auto longitude = DegMinSecEntryToSeconds(m_strLonDegree, m_strLonMinute, m_strLonSecond);
  if (!latitude || !longitude) return std::nullopt;
  return std::make_pair(*latitude, *longitude);
}

bool DialogDegMinSec::DoDataExchange(bool save) {
  const std::array<Field, 6> fields = Fields();
  if (!save) {
    for (const Field& f : fields) f.edit->setText(QString::fromStdString(*f.text));
    return true;
  }
  // All six fields are checked before any is stored, so one refused field leaves every string
  // unchanged.
  for (const Field& f : fields)
    if (!CheckNumberField(f.edit)) return false;
  for (const Field& f : fields) *f.text = f.edit->text().toStdString();
  return true;
}

}  // namespace projector
