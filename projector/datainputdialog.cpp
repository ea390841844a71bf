/*
 * Shows a two-field dialog for latitude and longitude in decimal degrees. SetSeconds fills the
 * string members. DoDataExchange(false) copies those strings into the line edits;
 * DoDataExchange(true) checks both fields and copies them back. GetSeconds turns the strings into
 * arc-seconds.
 */
#include "projector/datainputdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "projector/coordinatetext.h"
#include "projector/entryfield.h"

namespace projector {

CDataInputDialog::CDataInputDialog(QWidget* parent) : CDialog(parent) {
  setWindowTitle(QString());
  auto* grid = new QGridLayout(this);
  auto* prompt = new QLabel("Please input the latitude and logitude \n for this point (Decimal Degree)", this);
  prompt->setObjectName("1000");
  grid->addWidget(prompt, 0, 0, 1, 2);
  m_latitude = new QLineEdit(this);
  m_latitude->setObjectName(QString::number(IDC_LATITUDE));
  m_longitude = new QLineEdit(this);
  m_longitude->setObjectName(QString::number(IDC_LONGITUDE));
  grid->addWidget(new QLabel("Latitude", this), 1, 0);
  grid->addWidget(m_latitude, 1, 1);
  grid->addWidget(new QLabel("Longitude", this), 2, 0);
  grid->addWidget(m_longitude, 2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(buttons, 3, 0, 1, 2);
  SetTemplateSize(150, 113);
}

void CDataInputDialog::SetSeconds(double latitude, double longitude) {
  // With five decimals a round trip can drift: 1 arc-second gives "0.00028", which reads back as
  // 1.008.
  m_strLatitude = SecondsToDecimalText(latitude);
  m_strLongitude = SecondsToDecimalText(longitude);
}

std::optional<std::pair<double, double>> CDataInputDialog::GetSeconds() const {
  // Reads the strings, not the line edits, so it sees only what the last saving exchange stored.
  const std::optional<double> latitude = DecimalEntryToSeconds(m_strLatitude);
  const std::optional<double> longitude = DecimalEntryToSeconds(m_strLongitude);
  if (!latitude || !longitude) return std::nullopt;
  return std::make_pair(*latitude, *longitude);
}

bool CDataInputDialog::DoDataExchange(bool save) {
  if (!save) {
    m_latitude->setText(QString::fromStdString(m_strLatitude));
    m_longitude->setText(QString::fromStdString(m_strLongitude));
    return true;
  }
  // Both fields are checked before either one is stored, so a refusal leaves both strings as they
  // were.
  if (!CheckNumberField(m_latitude) || !CheckNumberField(m_longitude)) return false;
  m_strLatitude = m_latitude->text().toStdString();
  m_strLongitude = m_longitude->text().toStdString();
  return true;
}

}  // namespace projector
