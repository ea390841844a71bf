/*
 * A modal dialog that takes two points typed as Y and X text, measures the distance between them
 * and shows it beside read-only caption edits. Edit builds each line edit and files it into
 * m_edits at the slot its id holds in kEditIds. DoDataExchange pairs slot i with the i-th member
 * string, so the two orders must match. OnCalculation reads the edits into the members, parses and
 * measures, then writes the distance back through the same exchange.
 */
#include "analyzer/controls/rulerdlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analyzer/controls/dialogform.h"
#include "analyzer/records/geodesy.h"

namespace {

// Edit ids in the order m_edits holds them.
constexpr int kEditIds[11] = {
    CRulerDlg::IDC_FIRST_Y,          CRulerDlg::IDC_SECOND_Y,    CRulerDlg::IDC_FIRST_X,
    CRulerDlg::IDC_SECOND_X,         CRulerDlg::IDC_DISTANCE,    CRulerDlg::IDC_DISTANCE_CAPTION,
    CRulerDlg::IDC_Y_CAPTION_1,      CRulerDlg::IDC_Y_CAPTION_2, CRulerDlg::IDC_X_CAPTION_1,
    CRulerDlg::IDC_X_CAPTION_2,      0};

// snprintf cuts the text at 63 characters plus the terminator, far more than the single number
// each format here produces.
std::string Fixed(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// "%g"-style reading: leading number, 0 when there is none.
float ParseFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

}  // namespace

CRulerDlg::CRulerDlg(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "Ruler", nullptr);

  auto* input = new QGroupBox("Input", this);
  auto* grid = new QGridLayout(input);
  grid->addWidget(Edit(IDC_Y_CAPTION_1, true), 0, 1);
  grid->addWidget(Edit(IDC_X_CAPTION_1, true), 0, 2);
  grid->addWidget(new QLabel("First Point", input), 1, 0);
  grid->addWidget(Edit(IDC_FIRST_Y, false), 1, 1);
  grid->addWidget(Edit(IDC_FIRST_X, false), 1, 2);
  grid->addWidget(Edit(IDC_Y_CAPTION_2, true), 2, 1);
  grid->addWidget(Edit(IDC_X_CAPTION_2, true), 2, 2);
  grid->addWidget(new QLabel("Second Point", input), 3, 0);
  grid->addWidget(Edit(IDC_SECOND_Y, false), 3, 1);
  grid->addWidget(Edit(IDC_SECOND_X, false), 3, 2);
  layout->addWidget(input);

  auto* output = new QGroupBox("Output", this);
  auto* outGrid = new QGridLayout(output);
  outGrid->addWidget(Edit(IDC_DISTANCE_CAPTION, true), 0, 0);
  outGrid->addWidget(Edit(IDC_DISTANCE, false), 0, 1);
  layout->addWidget(output);

  auto* calculation = new QPushButton("Calculation", this);
  calculation->setObjectName(QString::number(IDC_CALCULATION));
  // The button is not made the dialog's default when it gains focus, so Enter does not run the
  // calculation through it.
  calculation->setAutoDefault(false);
  connect(calculation, &QPushButton::clicked, this, [this] { OnCalculation(); });
  layout->addWidget(calculation);
  dialogform::AddButtons(this, layout);
}

QLineEdit* CRulerDlg::Edit(int id, bool readOnly) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  edit->setReadOnly(readOnly);
  // Slots follow kEditIds, not creation order; an id missing from the table leaves m_edits
  // unchanged.
  for (size_t i = 0; i < m_edits.size(); ++i)
    if (kEditIds[i] == id) m_edits[i] = edit;
  return edit;
}

bool CRulerDlg::DoDataExchange(bool save) {
  std::string* const values[10] = {&m_strFirstY,  &m_strSecondY,         &m_strFirstX,
                                   &m_strSecondX, &m_strDistance,        &m_strDistanceCaption,
                                   &m_strYCaption, &m_strYCaption,       &m_strXCaption,
                                   &m_strXCaption};
  for (size_t i = 0; i < 10; ++i) {
    QLineEdit* edit = m_edits[i];
    if (edit == nullptr) continue;
    // The caption edits show one member twice; only the first is read back.
    if (save) {
      if (i == 7 || i == 9) continue;
      *values[i] = dialogform::S(edit->text());
    } else {
      edit->setText(dialogform::Q(*values[i]));
    }
  }
  return true;
}

void CRulerDlg::OnCalculation() {
  // Pulls the edits' text into the members first, so the coordinates parsed are the ones on
  // screen.
  UpdateData(true);
  // Each coordinate passes through float: a northing of 4500123.45 is read as 4500123.5, since
  // floats near that size are spaced 0.5 apart.
  m_fValues = {ParseFloat(m_strFirstY), ParseFloat(m_strSecondY), ParseFloat(m_strFirstX),
               ParseFloat(m_strSecondX)};
  const double y1 = m_fValues[0], y2 = m_fValues[1], x1 = m_fValues[2], x2 = m_fValues[3];
  if (m_bProjected) {
    // Straight-line distance in the coordinates' own unit: (0, 0) to (3, 4) gives 5, shown as
    // "5.000".
    m_dDistance = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    m_strDistance = Fixed("%5.3f", m_dDistance);
  } else {
    // Y is passed as latitude and X as longitude, first point then second.
    m_dDistance = geodesy::GreatCircleDistance(y1, x1, y2, x2);
    m_strDistance = Fixed("%4.6f", m_dDistance);
  }
  UpdateData(false);
}
