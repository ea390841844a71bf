// larkmoor-simulate: writes the log files of a simulated survey, and its
// street map when the scenario asks for one.
//
//   larkmoor-simulate SCENARIO [-o FOLDER] [--truth FILE]
//
// --truth writes every logged fix of each file with its readings as text,
// for looking at what the analysis should find.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/simulator/streetmap.h"
#include "tools/simulator/survey.h"

namespace {

// Exit status 2 marks a bad command line; each failure after the arguments are parsed returns 1.
int Usage() {
  std::fprintf(stderr, "usage: larkmoor-simulate SCENARIO [-o FOLDER] [--truth FILE]\n");
  return 2;
}

// Writes every transmitter first, then each log that was simulated. A log left out of the survey
// has an empty file name and is skipped.
void WriteTruth(const simulator::Survey& survey, std::ostream& out) {
  const simulator::Scenario& s = survey.scenario;
  out << "# transmitter name east north frequency power slope shadowing\n";
  for (const simulator::Transmitter& t : s.transmitters)
    out << "transmitter " << t.name << ' ' << t.east << ' ' << t.north << ' ' << t.frequencyMHz << ' '
        << t.power << ' ' << t.slope << ' ' << t.shadowing << '\n';
  for (const simulator::LogFile* log : {&survey.receiverLog, &survey.loggerLog}) {
    if (log->fileName.empty()) continue;
    out << "file " << log->fileName << '\n';
    out << "# fix time east north lat lon mode; then reading transmitter channel level frequency\n";
    for (const simulator::LoggedFix& f : log->fixes) {
      // Fixed precision keeps the lines comparable: milliseconds for time, centimetres for
      // position, nine decimals for latitude and longitude. A longer line would be cut at 159
      // characters.
      char line[160];
      std::snprintf(line, sizeof line, "fix %.3f %.2f %.2f %.9f %.9f %d\n", f.fix.time, f.fix.east,
                    f.fix.north, f.fix.lat, f.fix.lon, f.fix.fixMode);
      out << line;
      for (const simulator::Reading& r : f.readings)
        out << "reading " << r.transmitter << ' ' << r.channel << ' ' << r.level << ' ' << r.frequency << '\n';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenarioPath, folder = ".", truthPath;
  for (int i = 1; i < argc; ++i) {
    // An option takes its value only when another argument follows. A trailing "-o", an unknown
    // option or a second scenario path leads to the usage message.
    if (!std::strcmp(argv[i], "-o") && i + 1 < argc) folder = argv[++i];
    else if (!std::strcmp(argv[i], "--truth") && i + 1 < argc) truthPath = argv[++i];
    else if (argv[i][0] == '-' || !scenarioPath.empty()) return Usage();
    else scenarioPath = argv[i];
  }
  if (scenarioPath.empty()) return Usage();

  std::string error;
  const auto scenario = simulator::LoadScenario(scenarioPath, error);
  if (!scenario) {
    std::fprintf(stderr, "%s: %s\n", scenarioPath.c_str(), error.c_str());
    return 1;
  }
  // The logs are written before the map, so a map failure leaves them already on disk.
  const simulator::Survey survey = simulator::Simulate(*scenario);
  if (!simulator::WriteSurvey(survey, folder, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (scenario->map.used && !simulator::WriteStreetMap(*scenario, folder, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const simulator::LogFile* log : {&survey.receiverLog, &survey.loggerLog}) {
    if (log->fileName.empty()) continue;
    size_t readings = 0;
    // The reading count is the sum over every logged fix of that file.
    for (const simulator::LoggedFix& f : log->fixes) readings += f.readings.size();
    std::printf("%s: %zu bytes, %zu fixes, %zu readings\n", log->fileName.c_str(), log->bytes.size(),
                log->fixes.size(), readings);
  }
  if (scenario->map.used) std::printf("%s.mrj: street map\n", scenario->name.c_str());
  if (!truthPath.empty()) {
    std::ofstream out(truthPath);
    WriteTruth(survey, out);
    // The stream state is checked after writing, so a file that could not be opened is also
    // reported.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", truthPath.c_str());
      return 1;
    }
  }
  return 0;
}
