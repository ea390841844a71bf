// "Ruler": the two points the map view's ruler was drawn between and their
// distance. "Calculation" measures again from coordinates typed in.
#pragma once

#include <array>
#include <string>

#include "platform/modal.h"
#include "platform/wintypes.h"

class QLineEdit;

class CRulerDlg : public CDialog {
 public:
  enum {
    IDD = 137,
    IDC_DISTANCE = 1022,
    IDC_FIRST_Y = 1023,
    IDC_SECOND_Y = 1024,
    IDC_FIRST_X = 1025,
    IDC_SECOND_X = 1026,
    IDC_CALCULATION = 1042,
    IDC_DISTANCE_CAPTION = 1066,
    IDC_Y_CAPTION_1 = 1082,
    IDC_Y_CAPTION_2 = 1083,
    IDC_X_CAPTION_1 = 1084,
    IDC_X_CAPTION_2 = 1085,
  };

  explicit CRulerDlg(QWidget* parent = nullptr);

  BOOL m_bProjected = 0;  // map metres; else degrees
  std::string m_strFirstY;
  std::string m_strSecondY;
  std::string m_strFirstX;
  std::string m_strSecondX;
  std::string m_strDistance;
  // first y, second y, first x, second x as the last "Calculation" read them
  std::array<float, 4> m_fValues{};
  double m_dDistance = 0;
  std::string m_strDistanceCaption;
  std::string m_strXCaption;
  std::string m_strYCaption;

  // Reads the four coordinates, measures and shows the distance: straight
  // in the typed unit on a projected map, metres along the sphere in
  // degrees.
  void OnCalculation();

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* Edit(int id, bool readOnly);
  std::array<QLineEdit*, 11> m_edits{};
};
