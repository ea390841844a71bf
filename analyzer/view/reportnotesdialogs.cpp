/*
 * Builds the two paging note dialogs from Qt widgets and moves text between their widgets, their
 * shown-entry strings and their per-entry arrays. Each constructor lays out read-only fields,
 * editable fields and a notes box, then a button row whose Prev and Next call Page. Page first
 * stores the shown entry's editable text into the arrays with SaveShown. It then moves the index
 * with wrap-around, copies that entry from the arrays into the strings, and pushes them into the
 * widgets with DoDataExchange(false). OnOK stores the shown entry once more, so the arrays hold
 * every edit when the caller reads them.
 */
#include "analyzer/view/reportnotesdialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Q and S convert between std::string and QString through Qt's UTF-8 conversions, one in each
// direction.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The id becomes the widget's object name as a decimal string, so 1103 gives "1103" and each field
// carries its enum id.
QLineEdit* Edit(QWidget* parent, int id, bool readOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setReadOnly(readOnly);
  // Read-only fields show as plain text but keep their tab stop.
  if (readOnly) edit->setFrame(false);
  return edit;
}

QPlainTextEdit* NotesEdit(QWidget* parent, int id) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QString::number(id));
  // Tab moves focus out of the notes box instead of typing a tab character, so the box does not
  // trap the keyboard.
  edit->setTabChangesFocus(true);
  return edit;
}

// OK, Prev, Next, Cancel in one row.
void AddPagingButtons(QDialog* dialog, QVBoxLayout* layout, int prevId, int nextId,
                      const std::function<void(int)>& page) {
  // The row is created without a parent and handed to layout at the end, where addLayout takes it
  // over.
  auto* row = new QHBoxLayout;
  auto add = [&](const char* text, int id) {
    auto* button = new QPushButton(QString::fromUtf8(text), dialog);
    button->setObjectName(QString::number(id));
    // With auto-default off, a focused Prev or Next does not become the Enter key's target, so
    // Enter goes to OK, the default button.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
  };
  QPushButton* ok = add("OK", 1);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
  // Each lambda keeps its own copy of page, because the reference parameter dies when this
  // function returns; -1 pages back and +1 pages forward.
  QObject::connect(add("Prev", prevId), &QPushButton::clicked, dialog, [page] { page(-1); });
  QObject::connect(add("Next", nextId), &QPushButton::clicked, dialog, [page] { page(+1); });
  QObject::connect(add("Cancel", 2), &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
  layout->addLayout(row);
}

// Wraps to a non-negative result, although C++ % keeps the sign of its left side. Index 0, step
// -1, count 3 gives (-1 % 3 + 3) % 3 = 2, the last entry; index 2, step +1 gives 0. count must not
// be zero, and Page only calls this with at least 2.
int Wrapped(int index, int step, int count) { return ((index + step) % count + count) % count; }

// An index outside the array yields an empty string, so arrays shorter than m_nCount show blank
// fields rather than failing.
std::string At(const std::vector<std::string>& array, int index) {
  return index >= 0 && index < static_cast<int>(array.size()) ? array[static_cast<size_t>(index)]
                                                              : std::string();
}

// Negative indexes are ignored. An index past the end grows the array with empty strings: index 4
// in a 2-entry array makes it 5 long, with entries 2 and 3 empty.
void Put(std::vector<std::string>& array, int index, const std::string& text) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= array.size()) array.resize(static_cast<size_t>(index) + 1);
  array[static_cast<size_t>(index)] = text;
}

}  // namespace

// ---- Input file notes ----

CReportFileNotes::CReportFileNotes(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Input File Notes");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please input the notes for this file:", this));
  m_editFileName = Edit(this, IDC_FILE_NAME, true);
  m_editCreated = Edit(this, IDC_CREATED, true);
  m_editCount = Edit(this, IDC_COUNT, true);
  layout->addWidget(m_editFileName);
  layout->addWidget(m_editCreated);
  layout->addWidget(m_editCount);
  layout->addWidget(new QLabel("Notes:", this));
  m_editNotes = NotesEdit(this, IDC_NOTES);
  layout->addWidget(m_editNotes);
  AddPagingButtons(this, layout, IDC_PREV, IDC_NEXT, [this](int step) { Page(step); });
}

bool CReportFileNotes::DoDataExchange(bool save) {
  // save true copies the widgets into the strings; false copies the strings into the widgets.
  // Either way it reports success.
  if (save) {
    m_strFileName = S(m_editFileName->text());
    m_strCreated = S(m_editCreated->text());
    m_strCount = S(m_editCount->text());
    m_strNotes = S(m_editNotes->toPlainText());
  } else {
    m_editFileName->setText(Q(m_strFileName));
    m_editCreated->setText(Q(m_strCreated));
    m_editCount->setText(Q(m_strCount));
    m_editNotes->setPlainText(Q(m_strNotes));
  }
  return true;
}

bool CReportFileNotes::OnInitDialog() {
  CDialog::OnInitDialog();
  // Starting at 0 matches the caller, which loads entry 0 into the strings before running the
  // dialog.
  m_nIndex = 0;
  return true;
}

// Only the notes are stored, because the other fields are read-only and already match their
// arrays.
void CReportFileNotes::SaveShown() { Put(m_arrNotes, m_nIndex, S(m_editNotes->toPlainText())); }

void CReportFileNotes::OnOK() {
  // The range check skips storing when there are no entries (m_nCount 0), so OK on an empty dialog
  // leaves the arrays untouched.
  if (m_nIndex >= 0 && m_nIndex < m_nCount) SaveShown();
  CDialog::OnOK();
}

void CReportFileNotes::Page(int step) {
  // With fewer than two entries there is nothing to page to, and the shown edits stay in the
  // widgets until OK stores them.
  if (m_nCount < 2) return;
  // Storing before moving the index is what keeps edits; in the other order the text would land in
  // the next entry's slot.
  SaveShown();
  m_nIndex = Wrapped(m_nIndex, step, m_nCount);
  m_strFileName = At(m_arrFileName, m_nIndex);
  m_strCreated = At(m_arrCreated, m_nIndex);
  m_strCount = At(m_arrCount, m_nIndex);
  m_strNotes = At(m_arrNotes, m_nIndex);
  DoDataExchange(false);
  update();
}

// ---- Antenna information and notes ----

CHtmlrptAnnotes::CHtmlrptAnnotes(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Antenna Information and Notes");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please input the information for this channel:", this));
  m_editCount = Edit(this, IDC_COUNT, true);
  layout->addWidget(m_editCount);
  auto* grid = new QGridLayout;
  int row = 0;
  // Each call puts a label and its field side by side and moves to the next grid row; the label
  // may be any widget.
  auto addRow = [&](QWidget* label, QLineEdit* edit) {
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  };
  m_editFreq = Edit(this, IDC_FREQ, true);
  addRow(new QLabel("Freq:", this), m_editFreq);
  m_editName = Edit(this, IDC_NAME, true);
  addRow(new QLabel("Name:", this), m_editName);
  m_editTransPower = Edit(this, IDC_TRANS_POWER, false);
  addRow(new QLabel("Transmit Power (dBm) : ", this), m_editTransPower);
  m_editAntennaGain = Edit(this, IDC_ANTENNA_GAIN, false);
  addRow(new QLabel("Antenna Gain: ", this), m_editAntennaGain);
  // The height's label is itself a read-only field: the caller words it
  // after the height's unit.
  m_editHeightLabel = Edit(this, IDC_HEIGHT_LABEL, true);
  m_editAntennaHeight = Edit(this, IDC_ANTENNA_HEIGHT, false);
  addRow(m_editHeightLabel, m_editAntennaHeight);
  m_editDirection = Edit(this, IDC_DIRECTION, false);
  addRow(new QLabel("Direction (Deg):", this), m_editDirection);
  layout->addLayout(grid);
  layout->addWidget(new QLabel("Notes:", this));
  m_editNotes = NotesEdit(this, IDC_NOTES);
  layout->addWidget(m_editNotes);
  AddPagingButtons(this, layout, IDC_PREV, IDC_NEXT, [this](int step) { Page(step); });
}

bool CHtmlrptAnnotes::DoDataExchange(bool save) {
  // Field pairs a string member with its line edit, so one loop handles every line field in both
  // directions. The reference binds to the member itself, so assignments reach the dialog's
  // strings.
  struct Field {
    std::string& text;
    QLineEdit* edit;
  };
  const Field fields[] = {
      {m_strCount, m_editCount},         {m_strFreq, m_editFreq},
      {m_strName, m_editName},           {m_strTransPower, m_editTransPower},
      {m_strAntennaGain, m_editAntennaGain}, {m_strDirection, m_editDirection},
      {m_strHeightLabel, m_editHeightLabel}, {m_strAntennaHeight, m_editAntennaHeight},
  };
  for (const Field& f : fields) {
    if (save) f.text = S(f.edit->text());
    else f.edit->setText(Q(f.text));
  }
  // The notes box is a QPlainTextEdit, so it is handled apart from the line fields.
  if (save) m_strNotes = S(m_editNotes->toPlainText());
  else m_editNotes->setPlainText(Q(m_strNotes));
  return true;
}

bool CHtmlrptAnnotes::OnInitDialog() {
  CDialog::OnInitDialog();
  m_nIndex = 0;
  return true;
}

// Stores the four editable line fields and the notes. Count, frequency and name are read-only and
// always come from their arrays.
void CHtmlrptAnnotes::SaveShown() {
  Put(m_arrTransPower, m_nIndex, S(m_editTransPower->text()));
  Put(m_arrAntennaGain, m_nIndex, S(m_editAntennaGain->text()));
  Put(m_arrDirection, m_nIndex, S(m_editDirection->text()));
  Put(m_arrAntennaHeight, m_nIndex, S(m_editAntennaHeight->text()));
  Put(m_arrNotes, m_nIndex, S(m_editNotes->toPlainText()));
}

void CHtmlrptAnnotes::OnOK() {
  if (m_nIndex >= 0 && m_nIndex < m_nCount) SaveShown();
  CDialog::OnOK();
}

void CHtmlrptAnnotes::Page(int step) {
  // Same guard and order as the file-notes dialog: store the shown entry, then move.
  if (m_nCount < 2) return;
  SaveShown();
  m_nIndex = Wrapped(m_nIndex, step, m_nCount);
  m_strCount = At(m_arrCount, m_nIndex);
  m_strFreq = At(m_arrFreq, m_nIndex);
  m_strName = At(m_arrName, m_nIndex);
  m_strTransPower = At(m_arrTransPower, m_nIndex);
  m_strAntennaGain = At(m_arrAntennaGain, m_nIndex);
  m_strDirection = At(m_arrDirection, m_nIndex);
  m_strAntennaHeight = At(m_arrAntennaHeight, m_nIndex);
  m_strNotes = At(m_arrNotes, m_nIndex);
  // The height label stays as it was: DoDataExchange(false) puts it back.
  DoDataExchange(false);
  update();
}
