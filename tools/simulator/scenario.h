// What a simulated survey looks like: the path walked or driven, the GPS
// fixes along it, the transmitters heard and the channel plans of the
// receiver and of the logger.
//
// Positions are east/north metres from an origin; the survey files carry
// them as latitude and longitude (see geo.h).
//
// Scenario text, one "key = value" per line, '#' starts a comment:
//
//   name = sample            file names: sample.MRX, sample.TVX
//   seed = 42
//   origin = 51.5, -1.25     latitude, longitude of east/north (0, 0)
//   start = 2006-07-14 09:00:00
//   fix_interval = 1         seconds between GPS fixes
//   duration = 0             seconds of the walk; 0: until the path's end
//   speed = 8                metres per second along the path
//   height = 45              metres
//   no_fix = 0.02            share of fixes without a position fix
//   fix_2d = 0.05            share of 2D fixes (the rest are 3D)
//   dropout = 0.01           share of fixes that are never logged
//   sweeps = 4               receiver sweeps between two fixes
//   logger_rounds = 2        logger samples per transmitter between fixes
//   fast_every = 10          every n-th logger fix is a fast-mode message
//   floor = -127             lowest level a receiver reports, dBm
//   fading = yes             Rayleigh fading on every reading; no: the
//                            readings are the local means, rounded
//   receiver_extension = MRX  or ZEQ
//   card_size = 0            > 0: the receiver log is a memory-card image
//                            of this many bytes, longer than its data
//   receiver_log = yes       write the receiver log
//   logger_log = yes         write the logger log
//
//   [path]
//   point = 0, 0             waypoints, east, north in metres
//   point = 400, 0
//
//   [receiver 0]             receiver log radio 0 or 1
//   first = 480000           absolute index of channel 1
//   last = 484000
//   spacing = 1280           1/256 kHz
//   rotated = no             numbering rotated by 34 in a ring of 1024
//
//   [logger 0]               logger radio 0 to 3
//   start = 2412             MHz of the first channel
//   step = 5                 MHz between channels
//   first = 1
//   last = 13
//
//   [map]                    also draw the area as a street map (NAME.mrj)
//   scale = 3                metres per pixel
//   margin = 150             metres of land around the path and transmitters
//   street = 15              width of a street, metres
//
//   [transmitter BS1]
//   position = 120, 340      east, north in metres
//   frequency = 2412         MHz
//   power = -20              dBm at 1 m
//   slope = -32              dB per decade of distance
//   shadowing = 6            log-normal deviation, dB
//   correlation = 50         metres over which shadowing stays alike
//   receiver = 0             radio of the receiver log that scans it (-1: none)
//   logger = 0               radio of the logger that scans it (-1: none)
//
// Transmitters that one radio scans on one channel are heard together: the
// radio reports the sum of their powers, each with its own shadowing and
// fading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

struct DateTime {
  int year = 2006;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct Waypoint {
  double east = 0;
  double north = 0;
};

struct ReceiverPlan {
  bool used = false;
  uint32_t first = 0;
  uint32_t last = 0;
  uint16_t spacing = 0;  // 1/256 kHz
  bool rotated = false;
};

struct LoggerPlan {
  bool used = false;
  double startMHz = 0;
  double stepMHz = 0;
  uint16_t first = 0;
  uint16_t last = 0;
};

struct MapPlan {
  bool used = false;
  double scale = 3;     // metres per pixel
  double margin = 150;  // metres
  double street = 15;   // metres
};

struct Transmitter {
  std::string name;
  double east = 0;
  double north = 0;
  double frequencyMHz = 0;
  double power = -20;      // dBm at 1 m
  double slope = -30;      // dB per decade
  double shadowing = 6;    // dB
  double correlation = 50; // metres
  int receiver = -1;       // receiver log radio, -1 none
  int logger = -1;         // logger radio, -1 none
};

struct Scenario {
  std::string name = "survey";
  uint64_t seed = 1;
  double originLat = 0;
  double originLon = 0;
  DateTime start;
  double fixInterval = 1;
  double duration = 0;
  double speed = 1.4;
  double height = 50;
  double noFix = 0;
  double fix2d = 0;
  double dropout = 0;
  int sweeps = 4;
  int loggerRounds = 2;
  int fastEvery = 10;
  int floor = -127;
  bool fading = true;
  std::string receiverExtension = "MRX";
  uint64_t cardSize = 0;
  bool receiverLog = true;
  bool loggerLog = true;
  std::vector<Waypoint> path;
  ReceiverPlan receivers[2];
  LoggerPlan loggers[4];
  MapPlan map;
  std::vector<Transmitter> transmitters;
};

// The area the street map shows: the path's box with the map's margin all
// round, in east/north metres.
struct Extent {
  double west = 0;
  double east = 0;
  double south = 0;
  double north = 0;
};
Extent MapExtent(const Scenario& scenario);

// Reads scenario text; on a fault returns nothing and says which line.
std::optional<Scenario> ParseScenario(const std::string& text, std::string& error);
std::optional<Scenario> LoadScenario(const std::string& path, std::string& error);

}  // namespace simulator
