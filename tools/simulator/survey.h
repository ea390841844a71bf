// The simulated survey: a walk along the scenario's path with GPS fixes,
// the levels the radios report on the way, and the log files that hold
// them, written byte by byte in the receiver's and the logger's layouts.
//
// Besides the bytes, a survey keeps its truth: every logged fix (position,
// time, fix mode) and every reading that follows it in the file, in file
// order, so a test can work out what a reader must give back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/simulator/geo.h"
#include "tools/simulator/random.h"
#include "tools/simulator/scenario.h"

namespace simulator {

struct Fix {
  double time = 0;   // seconds since the start
  double east = 0;   // metres from the origin
  double north = 0;
  int32_t latMas = 0;  // as written
  int32_t lonMas = 0;
  double lat = 0;      // degrees as read back from the milliarcseconds
  double lon = 0;
  DateTime when;       // the whole second of the fix
  uint32_t nanos = 0;  // and its fraction
  uint8_t fixMode = 2; // 0 none, 1 2D, 2 3D
  uint16_t speedCms = 0;  // centimetres per second
  uint16_t headingDeci = 0;  // tenths of a degree clockwise from north
  int32_t heightCm = 0;
};

// One level a radio reported, as a decoder meets it in the file.
struct Reading {
  int transmitter = 0;  // index into the scenario's transmitters; the first
                        // of those the radio hears on the channel
  uint16_t channel = 0; // the radio's channel number
  int level = 0;        // dBm
  double frequency = 0; // MHz, as the radio's channel plan gives it
};

// A logged fix and the readings that come after it, up to the next fix.
struct LoggedFix {
  Fix fix;
  std::vector<Reading> readings;
  uint64_t end = 0;  // file offset just past the record or message of the fix
};

struct LogFile {
  std::string fileName;
  std::vector<uint8_t> bytes;
  std::vector<LoggedFix> fixes;
  // Bytes from the start of the file that hold the log; less than the file
  // for a memory-card image.
  uint64_t dataSize = 0;
  bool memoryCard = false;
  // The file must reach this far before a reader knows the radios: past the
  // receiver information record, or past the first fast-mode message.
  uint64_t setupEnd = 0;
};

// Mean levels of the transmitters: path loss with the scenario's slope and
// spatially correlated log-normal shadowing. Fading is added per reading.
class RadioField {
 public:
  // The field keeps a reference to the scenario.
  explicit RadioField(const Scenario& scenario);
  // Local mean level of transmitter tx at a point, dBm.
  double MeanLevel(size_t tx, double east, double north) const;
  // The shadowing part of it, dB.
  double Shadowing(size_t tx, double east, double north) const;
  // What a radio measures on a channel these transmitters share, dBm: each
  // arrives with its own shadowing and, given a generator, its own Rayleigh
  // fade, and the radio sees the sum of their powers in milliwatts.
  double ChannelLevel(std::span<const size_t> transmitters, double east, double north, Random* fading) const;

 private:
  struct Wave {
    double kx, ky, phase;
  };
  const Scenario& m_scenario;
  std::vector<std::vector<Wave>> m_waves;
};

struct Survey {
  Scenario scenario;
  std::vector<Fix> walk;  // every fix of the walk, logged or not
  LogFile receiverLog;    // empty when the scenario writes none
  LogFile loggerLog;
};

Survey Simulate(const Scenario& scenario);

// Channel numbers and frequencies as the two radios' plans define them.
int16_t ReceiverChannelNumber(const ReceiverPlan& plan, uint32_t absolute);
double ReceiverFrequency(const ReceiverPlan& plan, uint32_t absolute);
uint32_t ReceiverAbsoluteChannel(const ReceiverPlan& plan, double frequencyMHz);
double LoggerFrequency(const LoggerPlan& plan, int channel);
uint16_t LoggerChannel(const LoggerPlan& plan, double frequencyMHz);

// Writes the survey's log files into folder.
bool WriteSurvey(const Survey& survey, const std::string& folder, std::string& error);

}  // namespace simulator
