// "Map Information": the loaded map's edges in degrees and the size of its
// area, shown in read-only edits as the map view formatted them.
#pragma once

#include <string>

#include "platform/modal.h"

class QLineEdit;

class CGeoInfoDialog : public CDialog {
 public:
  enum {
    IDD = 133,
    IDC_NORTH = 1000,
    IDC_SOUTH = 1002,
    IDC_EAST = 1003,
    IDC_WEST = 1004,
    IDC_LENGTH = 1020,
    IDC_WIDTH = 1021,
  };

  explicit CGeoInfoDialog(QWidget* parent = nullptr);

  std::string m_strNorth;
  std::string m_strSouth;
  std::string m_strEast;
  std::string m_strWest;
  std::string m_strWidth;
  std::string m_strLength;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_editNorth = nullptr;
  QLineEdit* m_editSouth = nullptr;
  QLineEdit* m_editEast = nullptr;
  QLineEdit* m_editWest = nullptr;
  QLineEdit* m_editWidth = nullptr;
  QLineEdit* m_editLength = nullptr;
};
