// Entry of a reference point's latitude and longitude in degrees, minutes
// and seconds.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/modal.h"

class QLineEdit;

namespace projector {

class DialogDegMinSec : public CDialog {
 public:
  enum {
    IDD = 141,
    IDC_LAT_DEGREE = 1010,
    IDC_LAT_MINUTE = 1005,
    IDC_LAT_SECOND = 1006,
    IDC_LON_DEGREE = 1007,
    IDC_LON_MINUTE = 1008,
    IDC_LON_SECOND = 1009,
  };

  explicit DialogDegMinSec(QWidget* parent = nullptr);

  // Fills the six fields from a position in arc-seconds.
  void SetSeconds(double latitude, double longitude);
  // The entered position in arc-seconds; nothing unless all six are numbers.
  std::optional<std::pair<double, double>> GetSeconds() const;

  std::string m_strLatDegree;
  std::string m_strLatMinute;
  std::string m_strLatSecond;
  std::string m_strLonDegree;
  std::string m_strLonMinute;
  std::string m_strLonSecond;

 protected:
  // OK refuses a field that is not a number with a message and keeps the
  // dialog open on it.
  bool DoDataExchange(bool save) override;

 private:
  struct Field {
    QLineEdit* edit;
    std::string* text;
  };
  std::array<Field, 6> Fields();

  QLineEdit* m_edits[6];
};

}  // namespace projector
