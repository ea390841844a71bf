// The simulated survey the load and coverage benchmarks share: a walk of
// 50,100 fixes back and forth over a 1 km square, its streets 100 m apart,
// passed again and again, past twenty transmitters (ten per radio): one
// sample per channel and fix, a million in all, read by the receiver log
// reader as the project's one file.
#pragma once

#include <sys/resource.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "tools/simulator/survey.h"

namespace benchsurvey {

// The receivers' channel plans and twenty transmitters (ten per radio)
// placed on a 5 x 4 grid over a square of side metres.
// With logger set, the data logger's two radios scan the same
// transmitters, one channel each.
inline std::string RadiosAndTransmitters(double side, bool logger = false) {
  std::string text = R"(
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[receiver 1]
first = 480000
last = 496000
spacing = 1280
)";
  if (logger)
    text += R"(
[logger 0]
start = 2412
step = 3
first = 1
last = 20
[logger 1]
start = 2412
step = 3
first = 1
last = 20
)";
  for (int t = 0; t < 20; ++t) {
    const double east = side * (0.1 + 0.2 * (t % 5)), north = side * (0.1 + 0.25 * (t / 5));
    text += "[transmitter T" + std::to_string(t) + "]\n";
    text += "position = " + std::to_string(east) + ", " + std::to_string(north) + "\n";
    text += "frequency = " + std::to_string(2412 + 3 * t) + "\npower = -5\nslope = -25\n";
    text += "receiver = " + std::to_string(t % 2) + "\n";
    if (logger) text += "logger = " + std::to_string(t % 2) + "\n";
  }
  return text;
}

inline std::string Header(int fixes) {
  return R"(
seed = 17
origin = 54.45, -2.05
start = 2006-07-14 09:00:00
speed = 2
duration = )" + std::to_string(fixes - 1) + R"(
sweeps = 2
logger_log = no
[path]
)";
}

// Streets 100 m apart over a square of side metres, walked east and west
// in turn, laps times over.
inline std::string Streets(double side, int laps) {
  std::string text;
  const int streets = static_cast<int>(side / 100);
  for (int lap = 0; lap < laps; ++lap)
    for (int street = 0; street <= streets; ++street) {
      const int north = street * 100;
      const bool east = street % 2 == 0;
      text += "point = " + std::to_string(east ? 0.0 : side) + ", " + std::to_string(north) + "\n";
      text += "point = " + std::to_string(east ? side : 0.0) + ", " + std::to_string(north) + "\n";
    }
  return text;
}

inline std::string Scenario() {
  return Header(50100) + Streets(1000, 6) + RadiosAndTransmitters(1000);
}

// A survey whose area grows with its samples: fixes fixes at 2 m a fix,
// once over streets 100 m apart on a square just large enough for them.
// At 50,100 fixes (a million channel samples) the square is 3.2 km wide;
// four times the fixes make it twice as wide.
inline std::string AreaScenario(int fixes) {
  const double side = 100 * std::ceil(std::sqrt(2.0 * fixes * 100) / 100);
  return Header(fixes) + Streets(side, 1) + RadiosAndTransmitters(side);
}

// The same area survey heard everywhere: the twenty channels span the whole
// area (nothing is dropped), one sample per channel and fix in the receiver
// log or, with logger set, in the data logger's log instead.
inline std::string WholeAreaScenario(int fixes, bool logger) {
  const double side = 100 * std::ceil(std::sqrt(2.0 * fixes * 100) / 100);
  std::string header = Header(fixes);
  header.insert(header.find("[path]"), logger ? "receiver_log = no\nlogger_log = yes\nlogger_rounds = 1\n"
                                              : std::string());
  return header + Streets(side, 1) + RadiosAndTransmitters(side, logger);
}

// The survey's receiver log (or, for a scenario that writes only the data
// logger's, that log) written into dir; returns its path and size.
inline std::string WriteLog(const QTemporaryDir& dir, size_t* size = nullptr,
                            const std::string& text = Scenario()) {
  std::string error;
  const auto scenario = simulator::ParseScenario(text, error);
  if (!scenario) {
    std::fprintf(stderr, "scenario: %s\n", error.c_str());
    std::abort();
  }
  const simulator::Survey survey = simulator::Simulate(*scenario);
  const bool logger = !scenario->receiverLog;
  const std::string path = dir.filePath(logger ? "project.TVX" : "project.MRX").toStdString();
  const std::vector<uint8_t>& bytes = logger ? survey.loggerLog.bytes : survey.receiverLog.bytes;
  if (size) *size = bytes.size();
  platform::WriteWholeFile(path, bytes);
  return path;
}

// A log's points in a new document as its one file, not yet sorted into
// channels; the reader is chosen by the name as the load thread chooses it.
inline std::unique_ptr<CPlenvarDoc> ReadLog(const std::string& path) {
  auto doc = std::make_unique<CPlenvarDoc>();
  const bool logger = path.size() >= 4 && path.compare(path.size() - 4, 4, ".TVX") == 0;
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary) ||
      !(logger ? doc->ReadLoggerLog(&file) : doc->ReadReceiverLog(&file))) {
    std::fprintf(stderr, "the simulated log does not read\n");
    std::abort();
  }
  CDataFile entry;
  entry.m_strTitle = logger ? "project.TVX" : "project.MRX";
  entry.m_bSelected = TRUE;
  doc->m_DataFiles.push_back(entry);
  return doc;
}

// A receiver that reports only the channels it hears: every reading below
// dbm leaves its point, so that channels are heard near their transmitters
// only and the track passes where they are not.
inline void DropReadingsBelow(CPlenvarDoc& doc, int dbm) {
  PointList kept;
  for (const PointRef& point : doc.m_Points) {
    CDataPoint p = point;
    std::erase_if(p.m_Samples, [&](const CDssData& s) { return s.m_nRssi < dbm; });
    p.m_Header.m_nSamples = static_cast<uint16_t>(p.m_Samples.size());
    kept.push_back(p);
  }
  doc.m_Points = kept;
}

// The process's peak resident memory so far, in KiB.
inline long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The process's peak memory before a whole load of the log (read, sort
// into channels, every channel's local means) and after each of its steps,
// in KiB. Meant for a fresh process, so that no earlier peak hides the
// load's.
struct LoadPeaks {
  long idle = 0, read = 0, sorted = 0, means = 0;
};
inline LoadPeaks LoadAndMeasure(const std::string& path) {
  LoadPeaks peaks;
  peaks.idle = PeakKiB();
  std::unique_ptr<CPlenvarDoc> doc = ReadLog(path);
  peaks.read = PeakKiB();
  doc->SortData();
  peaks.sorted = PeakKiB();
  for (size_t ap = 0; ap < doc->m_ApList.size(); ++ap) doc->AverageLocalMeans(static_cast<int>(ap));
  peaks.means = PeakKiB();
  return peaks;
}

// The numbers this program prints when started again with option and path:
// a fresh process, so that no peak of this one hides those it measures.
// Fewer than count when it could not run or printed fewer.
inline std::vector<long> NumbersOfFreshRun(const std::string& option, const std::string& path, size_t count) {
  // Appended piece by piece: GCC 12 takes a literal + string chain for an
  // overlapping copy in optimised builds and warns.
  std::string command = "'";
  command += QCoreApplication::applicationFilePath().toStdString();
  command += "' ";
  command += option;
  command += " '";
  command += path;
  command += "'";
  std::vector<long> numbers;
  if (std::FILE* child = ::popen(command.c_str(), "r")) {
    long number = 0;
    while (numbers.size() < count && std::fscanf(child, "%ld", &number) == 1) numbers.push_back(number);
    ::pclose(child);
  }
  return numbers;
}

// The survey's points in a new document, not yet sorted into channels.
inline std::unique_ptr<CPlenvarDoc> ReadProject() {
  QTemporaryDir dir;
  return ReadLog(WriteLog(dir));
}

}  // namespace benchsurvey
