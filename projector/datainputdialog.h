// Entry of a reference point's latitude and longitude in decimal degrees.
#pragma once

#include <optional>
#include <string>

#include "platform/modal.h"

class QLineEdit;

namespace projector {

class CDataInputDialog : public CDialog {
 public:
  enum { IDD = 133, IDC_LATITUDE = 1001, IDC_LONGITUDE = 1002 };

  explicit CDataInputDialog(QWidget* parent = nullptr);

  // Fills both fields from a position in arc-seconds.
  void SetSeconds(double latitude, double longitude);
  // The entered position in arc-seconds; nothing unless both are numbers.
  std::optional<std::pair<double, double>> GetSeconds() const;

  std::string m_strLongitude;
  std::string m_strLatitude;

 protected:
  // OK refuses a field that is not a number with a message and keeps the
  // dialog open on it.
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_latitude;
  QLineEdit* m_longitude;
};

}  // namespace projector
