// The simulated survey the load and coverage benchmarks share: a walk of
// 50,100 fixes back and forth over a 1 km square, its streets 100 m apart,
// passed again and again, past twenty transmitters (ten per radio): one
// sample per channel and fix, a million in all, read by the receiver log
// reader as the project's one file.
#pragma once

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "tools/simulator/survey.h"

namespace benchsurvey {

inline std::string Scenario() {
  std::string text = R"(
seed = 17
origin = 54.45, -2.05
start = 2006-07-14 09:00:00
speed = 2
duration = 50099
sweeps = 2
logger_log = no
[path]
)";
  for (int lap = 0; lap < 6; ++lap)
    for (int street = 0; street <= 10; ++street) {
      const int north = street * 100;
      const bool east = street % 2 == 0;
      text += "point = " + std::to_string(east ? 0 : 1000) + ", " + std::to_string(north) + "\n";
      text += "point = " + std::to_string(east ? 1000 : 0) + ", " + std::to_string(north) + "\n";
    }
  text += R"(
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[receiver 1]
first = 480000
last = 496000
spacing = 1280
)";
  for (int t = 0; t < 20; ++t) {
    text += "[transmitter T" + std::to_string(t) + "]\n";
    text += "position = " + std::to_string(100 + (t % 5) * 200) + ", " + std::to_string(100 + (t / 5) * 250) +
            "\n";
    text += "frequency = " + std::to_string(2412 + 3 * t) + "\npower = -5\nslope = -25\n";
    text += "receiver = " + std::to_string(t % 2) + "\n";
  }
  return text;
}

// The survey's receiver log written into dir; returns its path and size.
inline std::string WriteLog(const QTemporaryDir& dir, size_t* size = nullptr) {
  std::string error;
  const auto scenario = simulator::ParseScenario(Scenario(), error);
  if (!scenario) {
    std::fprintf(stderr, "scenario: %s\n", error.c_str());
    std::abort();
  }
  const simulator::Survey survey = simulator::Simulate(*scenario);
  const std::string path = dir.filePath("project.MRX").toStdString();
  if (size) *size = survey.receiverLog.bytes.size();
  platform::WriteWholeFile(path, survey.receiverLog.bytes);
  return path;
}

// A receiver log's points in a new document as its one file, not yet sorted
// into channels.
inline std::unique_ptr<CPlenvarDoc> ReadLog(const std::string& path) {
  auto doc = std::make_unique<CPlenvarDoc>();
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary) || !doc->ReadReceiverLog(&file)) {
    std::fprintf(stderr, "the simulated log does not read\n");
    std::abort();
  }
  CDataFile entry;
  entry.m_strTitle = "project.MRX";
  entry.m_bSelected = TRUE;
  doc->m_DataFiles.push_back(entry);
  return doc;
}

// The survey's points in a new document, not yet sorted into channels.
inline std::unique_ptr<CPlenvarDoc> ReadProject() {
  QTemporaryDir dir;
  return ReadLog(WriteLog(dir));
}

}  // namespace benchsurvey
