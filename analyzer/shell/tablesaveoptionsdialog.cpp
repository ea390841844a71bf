/*
 * Builds the save-options dialog in code and moves its state through DoDataExchange. The public
 * fields hold the values before the dialog opens and after it is accepted. GetDelimiter turns the
 * chosen radio button into the character that the export writes. Every control has its resource id
 * as its object name. F1 and the title bar's help button both open the program's help file.
 */
#include "analyzer/shell/tablesaveoptionsdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "platform/app.h"

namespace {

// Sets the widget's object name to its control id as decimal text, so 1092 becomes "1092". The OK
// and Cancel buttons below are named the same way.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace

CTableSaveOptionsDialog::CTableSaveOptionsDialog(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Save Table Options");
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  SetTemplateSize(206, 129);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("File Save Options", this));
  m_checkHeadings = Named(new QCheckBox("Include Column Headings", this), IDC_HEADINGS);
  m_checkQuotes = Named(new QCheckBox("Enclose Strings in Quotes", this), IDC_QUOTES);
  layout->addWidget(m_checkHeadings);
  layout->addWidget(m_checkQuotes);
  layout->addWidget(Named(new QLabel("Delimiter:", this), IDC_DELIMITER_LABEL));

  auto* grid = new QGridLayout;
  auto* group = new QButtonGroup(this);
  const char* texts[4] = {"Tab", "Comma", "Space", "Other:"};
  // The button-group id i equals the radio's index, which is also the m_nDelimiter value it stands
  // for (0 Tab to 3 Other). Its control id is IDC_TAB + i.
  for (int i = 0; i < 4; ++i) {
    m_radios[i] = Named(new QRadioButton(texts[i], this), IDC_TAB + i);
    group->addButton(m_radios[i], i);
    grid->addWidget(m_radios[i], i, 0);
  }
  m_editOther = Named(new QLineEdit(this), IDC_OTHER_TEXT);
  grid->addWidget(m_editOther, 3, 1);
  layout->addLayout(grid);
  // A click enables the Other text only for id 3.
  QObject::connect(group, &QButtonGroup::idClicked, this, [this](int id) { OnDelimiterClicked(id); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(IDOK));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(IDCANCEL));
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  layout->addWidget(buttons);
}

bool CTableSaveOptionsDialog::DoDataExchange(bool save) {
  if (save) {
    m_bQuotes = m_checkQuotes->isChecked() ? 1 : 0;
    m_bHeadings = m_checkHeadings->isChecked() ? 1 : 0;
    m_strOther = m_editOther->text().toStdString();
    // With no radio checked the delimiter stays -1, which GetDelimiter turns into a space.
    m_nDelimiter = -1;
    for (int i = 0; i < 4; ++i)
      if (m_radios[i]->isChecked()) m_nDelimiter = i;
  } else {
    m_checkQuotes->setChecked(m_bQuotes != 0);
    m_checkHeadings->setChecked(m_bHeadings != 0);
    m_editOther->setText(QString::fromStdString(m_strOther));
    // A stored delimiter outside 0 to 3 leaves every radio unchecked.
    for (int i = 0; i < 4; ++i) m_radios[i]->setChecked(i == m_nDelimiter);
  }
  return true;
}

bool CTableSaveOptionsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The Other text can be edited from the start only when Other is the stored choice.
  m_editOther->setEnabled(m_nDelimiter == 3);
  return true;
}

void CTableSaveOptionsDialog::OnDelimiterClicked(int id) { m_editOther->setEnabled(id == 3); }

char CTableSaveOptionsDialog::GetDelimiter() const {
  switch (m_nDelimiter) {
    case 0: return '\t';
    case 1: return ',';
    case 2: return ' ';
    // Only the first character counts: an Other text of ";x" gives ';', and an empty one gives a
    // space.
    case 3: return m_strOther.empty() ? ' ' : m_strOther[0];
    default: return ' ';
  }
}

BOOL CTableSaveOptionsDialog::OnHelpInfo() {
  // Without an application object nothing opens, but the request still counts as handled.
  if (CWinApp* app = AfxGetApp()) CWinApp::OpenHtmlHelp(app->m_pszHelpFilePath);
  return TRUE;
}

void CTableSaveOptionsDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelpInfo();
    return;
  }
  CDialog::keyPressEvent(event);
}

bool CTableSaveOptionsDialog::event(QEvent* event) {
  // The title bar's help button asks for help on the dialog as a whole.
  if (event->type() == QEvent::EnterWhatsThisMode) {
    QWhatsThis::leaveWhatsThisMode();
    OnHelpInfo();
    return true;
  }
  return CDialog::event(event);
}
