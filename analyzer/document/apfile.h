// The site record of a channel, typed in by the user on the control panel
// and kept in the work space. Every field is free text as the user entered
// it; the antenna height is in the current display unit.
#pragma once

#include <string>

class CApFile {
 public:
  virtual ~CApFile() = default;
  std::string m_strDirection;      // antenna direction, degrees
  std::string m_strAntennaHeight;
  std::string m_strAntennaGain;    // antenna type or gain
  std::string m_strNotes;          // line breaks stored as "<br>"
  std::string m_strTransPower;     // transmit power, dBm
};
