/*
 * Keeps the chosen log files in m_files and mirrors them in a tree with check boxes. Add opens a
 * file dialog and refuses a path already listed, or one whose kind differs from a listed file;
 * otherwise it appends the new file ticked and rebuilds the tree. Tree clicks arrive through
 * OnNotify and update the m_bSelected flags, and Delete drops the ticked files. After these
 * changes the OK, Delete and Merge controls follow the number of ticked files. m_strPath reaches
 * the read-only path edit through DoDataExchange.
 */
#include "analyzer/controls/dsdselectdialog.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cctype>

#include "analyzer/controls/aptreectrl.h"
#include "platform/filedialog.h"

namespace {

// Dialog units to pixels at 1.5 x 1.625 pixels per unit.
QRect Dlu(int x, int y, int cx, int cy) {
  // Integer arithmetic truncates: the dialog's 213 x 186 units give 319 x 302 pixels.
  return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8);
}

std::string Upper(std::string text) {
  // Each byte goes through unsigned char, so bytes above 127 are valid input to toupper.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string FileName(const std::string& path) {
  // Only '/' counts as a separator; a path without one is returned whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Description and pattern alternate, separated by '|', and the list ends with "||". Within one
// entry, ';' joins several patterns.
constexpr const char* kFilter =
    "Data Log File (mrx.zeq.tvx)|*.mrx;*.zeq;*.tvx|MRX (*.MRX)|*.MRX|ZEQ (*.ZEQ)|*.ZEQ|TVX (*.TVX)|*.TVX||";

}  // namespace

CDSDSelectDialog::CDSDSelectDialog(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Select the Survey Data File ");
  // The layout is in dialog units of an 8-point sans-serif font.
  setFont(QFont("Liberation Sans", 8));
  setFixedSize(Dlu(0, 0, 213, 186).size());

  auto* prompt = new QLabel("Select the Data Log Files that you wish to \n base this project on", this);
  prompt->setGeometry(Dlu(27, 17, 158, 19));
  m_editPath = new QLineEdit(this);
  m_editPath->setObjectName(QString::number(IDC_PATH));
  m_editPath->setReadOnly(true);
  m_editPath->setGeometry(Dlu(20, 42, 167, 14));

  // Each button gets its control id as its object name, and its place in dialog units converted to
  // pixels.
  auto button = [this](const char* text, int id, QRect where) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::number(id));
    b->setGeometry(where);
    return b;
  };
  m_btnAdd = button("Select", IDC_ADD, Dlu(21, 63, 40, 14));
  m_btnShowSelected = button("Show Selected File", IDC_SHOW_SELECTED, Dlu(65, 63, 70, 14));
  m_checkMerge = new QCheckBox(" Merge Data", this);
  m_checkMerge->setObjectName(QString::number(IDC_MERGE));
  m_checkMerge->setGeometry(Dlu(140, 65, 55, 10));
  m_btnOk = button("OK", IDOK, Dlu(23, 165, 50, 14));
  m_btnOk->setDefault(true);
  m_btnDelete = button("Delete", IDC_DELETE, Dlu(81, 165, 50, 14));
  QPushButton* cancel = button("Cancel", IDCANCEL, Dlu(139, 165, 50, 14));

  connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnAddFile(); });
  connect(m_btnShowSelected, &QPushButton::clicked, this, [this] { OnShowSelectedFile(); });
  // clicked is emitted for user clicks, not for setChecked, so m_bMerge flips only when the user
  // toggles the box.
  connect(m_checkMerge, &QCheckBox::clicked, this, [this] { OnMergeData(); });
  connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnDeleteFiles(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The tree gets its parent, place and id from Create in PreInitDialog. That runs at once, so the
  // tree exists before any handler can reach it.
  m_tree = new CApTreeCtrl();
  PreInitDialog();
}

CDSDSelectDialog::~CDSDSelectDialog() = default;

void CDSDSelectDialog::PreInitDialog() {
  m_tree->Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                     TVS_DISABLEDRAGDROP | TVS_CHECKBOXES,
                 kTreeRect, this, IDC_FILE_TREE);
}

bool CDSDSelectDialog::DoDataExchange(bool save) {
  if (save) m_strPath = m_editPath->text().toStdString();
  else m_editPath->setText(QString::fromStdString(m_strPath));
  return true;
}

int CDSDSelectDialog::TickedCount() const {
  return static_cast<int>(std::count_if(m_files.begin(), m_files.end(),
                                        [](const CDataFile& f) { return f.m_bSelected != FALSE; }));
}

void CDSDSelectDialog::UpdateMergeButton() {
  const int ticked = TickedCount();
  // Merge needs two ticked files. Its check mirrors m_bMerge only while it is enabled; while
  // disabled, the box keeps whatever state it last showed.
  m_checkMerge->setEnabled(ticked >= 2);
  if (ticked >= 2) m_checkMerge->setChecked(m_bMerge != FALSE);
}

bool CDSDSelectDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // With an empty list everything starts disabled. With preset files, Show Selected File appears
  // and OK and Delete follow the ticked count.
  m_btnOk->setEnabled(false);
  m_btnDelete->setEnabled(false);
  m_checkMerge->setEnabled(false);
  m_btnShowSelected->setVisible(false);
  if (!m_files.empty()) {
    m_btnShowSelected->setVisible(true);
    m_btnShowSelected->setEnabled(true);
    // Once a list exists the button reads "Add"; OnDeleteFiles switches it back to "Select" when
    // the list empties.
    m_btnAdd->setText("Add");
    const int ticked = TickedCount();
    m_btnDelete->setEnabled(ticked >= 1);
    m_btnOk->setEnabled(ticked >= 1);
    if (ticked > 1) UpdateMergeButton();
  }
  return true;
}

void CDSDSelectDialog::RebuildTree() {
  m_tree->DeleteAllItems();
  // The root's data is -1 (all bits set as a DWORD_PTR), which OnTreeStateClick reads back as a
  // negative intptr_t. Each child's data is its file's index in m_files. An erase shifts these
  // indices, which is why Delete rebuilds the tree.
  HTREEITEM root = m_tree->InsertItem("Selected Files", TVI_ROOT, TVI_FIRST);
  m_tree->SetItemData(root, static_cast<DWORD_PTR>(-1));
  for (size_t j = 0; j < m_files.size(); ++j) {
    // m_strPath is overwritten for each file, so afterwards it holds the last file's path.
    m_strPath = m_files[j].m_strPath;
    HTREEITEM item = m_tree->InsertItem(m_strPath, root);
    m_tree->SetItemData(item, static_cast<DWORD_PTR>(j));
    m_tree->SetCheck(item, m_files[j].m_bSelected);
  }
  m_tree->ExpandAll();
  m_tree->SelectItem(root);
  update();
}

void CDSDSelectDialog::OnAddFile() {
  CFileDialog dialog(true, "Open a Data Log File", kFilter, nullptr);
  if (dialog.DoModal() == IDOK) {
    m_strPath = dialog.GetPathName();
    const std::string name = FileName(m_strPath);
    const std::string upper = Upper(m_strPath);
    // The kind is the first of ".MRX" or ".ZEQ" found anywhere in the uppercased path; anything
    // else counts as ".TVX". For example, "/logs/a.zeq" gives ".ZEQ".
    const char* kind = upper.find(".MRX") != std::string::npos   ? ".MRX"
                       : upper.find(".ZEQ") != std::string::npos ? ".ZEQ"
                                                                 : ".TVX";
    bool duplicate = false;
    bool otherKind = false;
    // Paths are compared exactly, case included. The kind test looks for the new file's extension
    // text in each other listed path, so a single listed file of another kind is enough to refuse
    // the new one.
    for (const CDataFile& f : m_files) {
      if (f.m_strPath == m_strPath) duplicate = true;
      else if (Upper(f.m_strPath).find(kind) == std::string::npos) otherKind = true;
    }
    // A duplicate is reported in preference to a kind mismatch when both apply.
    if (duplicate) {
      MessageBox(this, "This file has been selected!", "Invalid File", MB_OK | MB_ICONERROR);
    } else if (otherKind) {
      MessageBox(this, "The type of this file is not the same as those selected files.",
                 "Invalid File", MB_OK | MB_ICONERROR);
    } else {
      CDataFile file;
      file.m_strTitle = name;
      file.m_strPath = m_strPath;
      file.m_bSelected = TRUE;
      m_files.push_back(file);
      m_btnDelete->setEnabled(true);
      m_btnOk->setEnabled(true);
      // Merge is revisited only when more than one file is ticked.
      if (TickedCount() > 1) UpdateMergeButton();
      m_btnAdd->setText("Add");
      RebuildTree();
    }
  }
  // This runs whether the file was added, refused or cancelled. It pushes m_strPath into the edit:
  // the new file's path, the refused path, or the unchanged value.
  UpdateData(false);
}

void CDSDSelectDialog::OnTreeStateClick(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  const auto data = static_cast<intptr_t>(m_tree->GetItemData(item));
  // A root click copies the root's new state to each child and to the file that child's index
  // names; indices outside m_files are skipped. A child click changes only its own file.
  if (data < 0) {
    const BOOL check = m_tree->GetCheck(item);
    for (HTREEITEM child = m_tree->GetChildItem(item); child != nullptr;
         child = m_tree->GetNextSiblingItem(child)) {
      m_tree->SetCheck(child, check);
      const auto j = static_cast<intptr_t>(m_tree->GetItemData(child));
      if (j >= 0 && static_cast<size_t>(j) < m_files.size()) m_files[j].m_bSelected = check;
    }
  } else if (static_cast<size_t>(data) < m_files.size()) {
    m_files[data].m_bSelected = m_tree->GetCheck(item);
  }
  // The controls are refreshed after a root click and after a child click alike.
  UpdateMergeButton();
  const bool any = TickedCount() >= 1;
  m_btnDelete->setEnabled(any);
  m_btnOk->setEnabled(any);
}

BOOL CDSDSelectDialog::OnNotify(WPARAM id, NMHDR* header, LRESULT* result) {
  (void)result;
  // Only state clicks from the file tree are handled; any other notification returns FALSE.
  if (id != IDC_FILE_TREE || header == nullptr || header->code != kTreeStateClick) return FALSE;
  OnTreeStateClick(reinterpret_cast<TreeClickNotify*>(header)->item);
  return TRUE;
}

void CDSDSelectDialog::OnDeleteFiles() {
  if (m_files.empty()) return;
  // Only ticked files are removed. With nothing ticked, nothing is removed and the tree is simply
  // rebuilt.
  std::erase_if(m_files, [](const CDataFile& f) { return f.m_bSelected != FALSE; });
  if (m_files.empty()) {
    // When the list is empty the tree is cleared, root included, and the controls return to their
    // first-open state with "Select".
    m_tree->DeleteAllItems();
    m_btnDelete->setEnabled(false);
    m_btnOk->setEnabled(false);
    m_checkMerge->setEnabled(false);
    m_btnAdd->setText("Select");
  } else {
    RebuildTree();
    m_btnAdd->setText("Add");
  }
}

void CDSDSelectDialog::OnShowSelectedFile() {
  RebuildTree();
  // The button works once. Later adds and deletes rebuild the tree by themselves.
  m_btnShowSelected->setEnabled(false);
}

// A plain toggle that ignores the box's checked state: zero becomes TRUE and any nonzero value
// becomes FALSE.
void CDSDSelectDialog::OnMergeData() { m_bMerge = m_bMerge ? FALSE : TRUE; }
