// "Select the Survey Data File ": the data log files of a new project.
// Files of one kind only (receiver .MRX or .ZEQ, or logger .TVX) are
// listed in a tree with a check box each; only ticked files are loaded.
// " Merge Data" chooses whether channels of different files with the same
// frequency are merged.
#pragma once

#include <string>
#include <vector>

#include "analyzer/records/data.h"
#include "platform/modal.h"
#include "platform/wnd.h"

class CApTreeCtrl;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

class CDSDSelectDialog : public CDialog, public platform::NotifyTarget {
 public:
  enum {
    IDD = 193,
    IDC_ADD = 1080,
    IDC_PATH = 1081,
    IDC_DELETE = 1087,
    IDC_SHOW_SELECTED = 1088,
    IDC_MERGE = 1090,
    IDC_FILE_TREE = 167,
  };
  // Where the tree lies, in client pixels.
  static constexpr CRect kTreeRect{30, 130, 280, 250};

  explicit CDSDSelectDialog(QWidget* parent = nullptr);
  ~CDSDSelectDialog() override;

  std::vector<CDataFile> m_files;
  BOOL m_bMerge = TRUE;
  std::string m_strPath;

  CApTreeCtrl& Tree() { return *m_tree; }

  // Button and tree handlers.
  void OnAddFile();
  void OnTreeStateClick(QTreeWidgetItem* item);
  void OnDeleteFiles();
  void OnShowSelectedFile();
  void OnMergeData();

 protected:
  bool DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  BOOL OnNotify(WPARAM id, NMHDR* header, LRESULT* result) override;

 private:
  void PreInitDialog();
  // Tree, with the root "Selected Files" and one ticked or unticked item
  // per file; leaves m_strPath at the last file's path.
  void RebuildTree();
  int TickedCount() const;
  // Merge enabled (and checked from m_bMerge) only with two or more ticked
  // files; Delete and OK only with at least one.
  void UpdateMergeButton();

  CApTreeCtrl* m_tree = nullptr;  // a child widget of the dialog
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnAdd = nullptr;
  QPushButton* m_btnDelete = nullptr;
  QPushButton* m_btnShowSelected = nullptr;
  QCheckBox* m_checkMerge = nullptr;
  QLineEdit* m_editPath = nullptr;
};
