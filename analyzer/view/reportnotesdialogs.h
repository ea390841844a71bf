// The report writer's paging dialogs: notes on each survey file, and the
// antenna data and notes of each selected base station. Each holds all
// entries at once, shows one, and pages with Prev and Next (wrapping
// around); edits of the shown entry are kept when it pages away and on OK.
//
// The caller sizes and fills the arrays, sets m_nCount, puts the first
// entry's texts into the strings and runs the dialog; after IDOK it reads
// the arrays back.
#pragma once

#include <string>
#include <vector>

#include "platform/modal.h"

class QLineEdit;
class QPlainTextEdit;

class CReportFileNotes : public CDialog {
 public:
  enum {
    IDD = 232,
    IDC_FILE_NAME = 1103,
    IDC_CREATED = 1104,
    IDC_COUNT = 1105,
    IDC_NOTES = 1106,
    IDC_PREV = 1107,
    IDC_NEXT = 1108,
  };

  explicit CReportFileNotes(QWidget* parent = nullptr);

  void OnPrev() { Page(-1); }
  void OnNext() { Page(+1); }

  std::string m_strFileName;
  std::string m_strCreated;
  std::string m_strCount;
  std::string m_strNotes;
  std::vector<std::string> m_arrFileName;
  std::vector<std::string> m_arrCreated;
  std::vector<std::string> m_arrCount;
  std::vector<std::string> m_arrNotes;
  QLineEdit* m_editFileName = nullptr;
  QLineEdit* m_editCreated = nullptr;
  QLineEdit* m_editCount = nullptr;
  QPlainTextEdit* m_editNotes = nullptr;
  int m_nCount = 0;
  int m_nIndex = 0;

 protected:
  bool DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void SaveShown();
  void Page(int step);
};

class CHtmlrptAnnotes : public CDialog {
 public:
  enum {
    IDD = 233,
    IDC_COUNT = 1109,
    IDC_FREQ = 1110,
    IDC_TRANS_POWER = 1111,
    IDC_ANTENNA_GAIN = 1112,
    IDC_HEIGHT_LABEL = 1113,
    IDC_ANTENNA_HEIGHT = 1114,
    IDC_DIRECTION = 1115,
    IDC_NOTES = 1116,
    IDC_PREV = 1117,
    IDC_NEXT = 1118,
    IDC_NAME = 1122,
  };

  explicit CHtmlrptAnnotes(QWidget* parent = nullptr);

  void OnPrev() { Page(-1); }
  void OnNext() { Page(+1); }

  std::string m_strCount;
  std::string m_strFreq;
  std::string m_strName;
  std::string m_strTransPower;
  std::string m_strAntennaGain;
  std::string m_strDirection;
  std::string m_strHeightLabel;  // the same for every entry
  std::string m_strAntennaHeight;
  std::string m_strNotes;
  QLineEdit* m_editCount = nullptr;
  QLineEdit* m_editFreq = nullptr;
  QLineEdit* m_editName = nullptr;
  QLineEdit* m_editTransPower = nullptr;
  QLineEdit* m_editAntennaGain = nullptr;
  QLineEdit* m_editDirection = nullptr;
  QLineEdit* m_editAntennaHeight = nullptr;
  QPlainTextEdit* m_editNotes = nullptr;
  std::vector<std::string> m_arrCount;
  std::vector<std::string> m_arrFreq;
  std::vector<std::string> m_arrName;
  std::vector<std::string> m_arrTransPower;
  std::vector<std::string> m_arrAntennaGain;
  std::vector<std::string> m_arrDirection;
  std::vector<std::string> m_arrAntennaHeight;
  std::vector<std::string> m_arrNotes;
  int m_nCount = 0;
  int m_nIndex = 0;

 protected:
  bool DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void SaveShown();
  void Page(int step);

  QLineEdit* m_editHeightLabel = nullptr;
};
