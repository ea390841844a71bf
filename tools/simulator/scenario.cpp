/*
 * Turns scenario text into a Scenario, one line at a time: a Parser remembers the current
 * bracketed section and, for receivers and loggers, its number, and routes each key = value line
 * to that section's handler, which validates the value and its range. Once all lines are read,
 * Check tests the rules that span sections: path length against duration, fix count, map size, and
 * each transmitter's frequency against its receiver or logger plan. The first failing line or rule
 * ends parsing with an error message, and no partial scenario is returned.
 */
#include "tools/simulator/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace simulator {

namespace {

// Spaces, tabs and carriage returns are stripped, so lines with Windows line endings parse alike;
// a string of only these becomes empty.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The whole string must be consumed, so "1.5m" and the empty string are refused, and a value that
// is not finite is refused too.
bool ToDouble(const std::string& s, double& out) {
  std::istringstream in(s);
  in >> out;
  return !in.fail() && in.eof() && std::isfinite(out);
}

// A value outside long long sets failbit and is refused; lo and hi are inclusive.
bool ToInt(const std::string& s, long long& out, long long lo, long long hi) {
  std::istringstream in(s);
  in >> out;
  return !in.fail() && in.eof() && out >= lo && out <= hi;
}

// Only these exact lowercase words are accepted.
bool ToBool(const std::string& s, bool& out) {
  if (s == "yes" || s == "true" || s == "1") {
    out = true;
    return true;
  }
  if (s == "no" || s == "false" || s == "0") {
    out = false;
    return true;
  }
  return false;
}

// Splits at the first comma, so "3, -4" gives 3 and -4, while "1,2,3" fails because "2,3" is not
// one number.
bool ToPair(const std::string& s, double& a, double& b) {
  const size_t comma = s.find(',');
  return comma != std::string::npos && ToDouble(Trim(s.substr(0, comma)), a) &&
         ToDouble(Trim(s.substr(comma + 1)), b);
}

// The trailing %c picks up any character after the seconds, which makes n 7 and refuses the line;
// "2021-03-04 05:06:07" fills all six fields.
bool ToDateTime(const std::string& s, DateTime& t) {
  char tail = 0;
  const int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day,
                            &t.hour, &t.minute, &t.second, &tail);
  return n == 6 && t.year >= 2000 && t.year <= 2255 && t.month >= 1 && t.month <= 12 &&
         t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
         t.minute < 60 && t.second >= 0 && t.second < 60;
}

// Lines before the first header belong to Top.
enum class Section { Top, Path, Receiver, Logger, Map, Transmitter };

// s collects the scenario; index is the receiver or logger number from the last such header.
struct Parser {
  Scenario s;
  Section section = Section::Top;
  int index = 0;

  // Keys that return directly give their own verdict; the others fall through to the final return
  // true. An unknown key is refused.
  bool Top(const std::string& key, const std::string& v) {
    long long n = 0;
    if (key == "name") s.name = v;
    else if (key == "seed") {
      if (!ToInt(v, n, 0, INT64_MAX)) return false;
      s.seed = static_cast<uint64_t>(n);
    } else if (key == "origin") return ToPair(v, s.originLat, s.originLon) &&
                                       std::fabs(s.originLat) < 89 && std::fabs(s.originLon) <= 180;
    else if (key == "start") return ToDateTime(v, s.start);
    else if (key == "fix_interval") return ToDouble(v, s.fixInterval) && s.fixInterval > 0;
    else if (key == "duration") return ToDouble(v, s.duration) && s.duration >= 0;
    else if (key == "speed") return ToDouble(v, s.speed) && s.speed >= 0;
    else if (key == "height") return ToDouble(v, s.height);
    else if (key == "no_fix") return ToDouble(v, s.noFix) && s.noFix >= 0 && s.noFix <= 1;
    else if (key == "fix_2d") return ToDouble(v, s.fix2d) && s.fix2d >= 0 && s.fix2d <= 1;
    else if (key == "dropout") return ToDouble(v, s.dropout) && s.dropout >= 0 && s.dropout < 1;
    else if (key == "sweeps") {
      if (!ToInt(v, n, 0, 1000)) return false;
      s.sweeps = static_cast<int>(n);
    } else if (key == "logger_rounds") {
      if (!ToInt(v, n, 0, 1000)) return false;
      s.loggerRounds = static_cast<int>(n);
    } else if (key == "fast_every") {
      if (!ToInt(v, n, 1, 1000000)) return false;
      s.fastEvery = static_cast<int>(n);
    } else if (key == "floor") {
      if (!ToInt(v, n, -255, 0)) return false;
      s.floor = static_cast<int>(n);
    } else if (key == "receiver_extension") {
      if (v != "MRX" && v != "ZEQ") return false;
      s.receiverExtension = v;
    } else if (key == "card_size") {
      if (!ToInt(v, n, 0, INT64_MAX)) return false;
      s.cardSize = static_cast<uint64_t>(n);
    } else if (key == "receiver_log") return ToBool(v, s.receiverLog);
    else if (key == "logger_log") return ToBool(v, s.loggerLog);
    else if (key == "fading") return ToBool(v, s.fading);
    else return false;
    return true;
  }

  // A known key with an unparsable or out-of-range value fails its condition and drops to the
  // final else, which refuses it.
  bool Receiver(const std::string& key, const std::string& v) {
    ReceiverPlan& p = s.receivers[index];
    long long n = 0;
    if (key == "first" && ToInt(v, n, 0, UINT32_MAX)) p.first = static_cast<uint32_t>(n);
    else if (key == "last" && ToInt(v, n, 0, UINT32_MAX)) p.last = static_cast<uint32_t>(n);
    else if (key == "spacing" && ToInt(v, n, 1, UINT16_MAX)) p.spacing = static_cast<uint16_t>(n);
    else if (key == "rotated") return ToBool(v, p.rotated);
    else return false;
    return true;
  }

  bool Logger(const std::string& key, const std::string& v) {
    LoggerPlan& p = s.loggers[index];
    long long n = 0;
    // The step is kept below 65535.5 once multiplied by 10000, so 6.5535 is accepted and 6.55355
    // is not.
    if (key == "start") return ToDouble(v, p.startMHz) && p.startMHz >= 0 && p.startMHz < 65536;
    if (key == "step") return ToDouble(v, p.stepMHz) && p.stepMHz > 0 && p.stepMHz * 10000 < 65535.5;
    if (key == "first" && ToInt(v, n, 0, UINT16_MAX)) p.first = static_cast<uint16_t>(n);
    else if (key == "last" && ToInt(v, n, 0, UINT16_MAX)) p.last = static_cast<uint16_t>(n);
    else return false;
    return true;
  }

  // Check divides the map extent by scale to count pixels, so the lower bound on scale limits how
  // many there can be.
  bool Map(const std::string& key, const std::string& v) {
    MapPlan& m = s.map;
    if (key == "scale") return ToDouble(v, m.scale) && m.scale >= 0.1;
    if (key == "margin") return ToDouble(v, m.margin) && m.margin >= 0;
    if (key == "street") return ToDouble(v, m.street) && m.street > 0;
    return false;
  }

  // Keys apply to the transmitter most recently added by a header; a negative receiver or logger
  // number leaves it out of that part of Check.
  bool Tx(const std::string& key, const std::string& v) {
    Transmitter& t = s.transmitters.back();
    long long n = 0;
    if (key == "position") return ToPair(v, t.east, t.north);
    if (key == "frequency") return ToDouble(v, t.frequencyMHz) && t.frequencyMHz > 0;
    if (key == "power") return ToDouble(v, t.power);
    if (key == "slope") return ToDouble(v, t.slope);
    if (key == "shadowing") return ToDouble(v, t.shadowing) && t.shadowing >= 0;
    if (key == "correlation") return ToDouble(v, t.correlation) && t.correlation > 0;
    if (key == "receiver" && ToInt(v, n, -1, 1)) t.receiver = static_cast<int>(n);
    else if (key == "logger" && ToInt(v, n, -1, 3)) t.logger = static_cast<int>(n);
    else return false;
    return true;
  }

  // "[receiver 1]" and the like.
  bool Header(const std::string& line) {
    // Line has already checked the opening and closing brackets, so the line holds at least two
    // characters; "[]" yields an empty word and is refused.
    const std::string inner = Trim(line.substr(1, line.size() - 2));
    const size_t space = inner.find(' ');
    const std::string word = inner.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : Trim(inner.substr(space + 1));
    long long n = 0;
    if (word == "path" && arg.empty()) section = Section::Path;
    else if (word == "receiver" && ToInt(arg, n, 0, 1)) {
      section = Section::Receiver;
      index = static_cast<int>(n);
      s.receivers[index].used = true;
    } else if (word == "logger" && ToInt(arg, n, 0, 3)) {
      section = Section::Logger;
      index = static_cast<int>(n);
      s.loggers[index].used = true;
    } else if (word == "map" && arg.empty()) {
      section = Section::Map;
      s.map.used = true;
    } else if (word == "transmitter") {
      section = Section::Transmitter;
      s.transmitters.emplace_back();
      s.transmitters.back().name = arg.empty() ? "TX" + std::to_string(s.transmitters.size()) : arg;
    } else {
      return false;
    }
    return true;
  }

  bool Line(const std::string& raw) {
    // Everything from the first '#' is dropped, even inside a value.
    const std::string line = Trim(raw.substr(0, raw.find('#')));
    if (line.empty()) return true;
    if (line.front() == '[') return line.back() == ']' && Header(line);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    switch (section) {
      case Section::Top: return Top(key, value);
      // Each point line appends one waypoint, in file order.
      case Section::Path: {
        Waypoint w;
        if (key != "point" || !ToPair(value, w.east, w.north)) return false;
        s.path.push_back(w);
        return true;
      }
      case Section::Receiver: return Receiver(key, value);
      case Section::Logger: return Logger(key, value);
      case Section::Map: return Map(key, value);
      case Section::Transmitter: return Tx(key, value);
    }
    return false;
  }

  // What can only be checked once everything is read.
  std::string Check() const {
    if (s.path.empty()) return "the path has no point";
    double length = 0;
    for (size_t i = 1; i < s.path.size(); ++i)
      length += std::hypot(s.path[i].east - s.path[i - 1].east, s.path[i].north - s.path[i - 1].north);
    // A walk with no duration takes its time from path length and speed, so one with zero length
    // or zero speed has no end.
    if (s.duration <= 0 && (length <= 0 || s.speed <= 0))
      return "a walk that does not move needs a duration";
    // With a duration the fix count is duration / fixInterval; otherwise it is length / (speed ×
    // fixInterval), so 1500 m at 1.5 m/s with 1 s fixes gives 1000.
    if (s.duration > 0 && s.duration / s.fixInterval > 10000000) return "too many fixes";
    if (s.duration <= 0 && length / (s.speed * s.fixInterval) > 10000000) return "too many fixes";
    if (s.map.used) {
      const Extent area = MapExtent(s);
      const double pixels = (area.east - area.west) / s.map.scale * ((area.north - area.south) / s.map.scale);
      // For example 2000 m by 1500 m at scale 0.5 is 4000 × 3000 = 12 million pixels and passes;
      // written with ! so that a NaN product is refused as well.
      if (!(pixels <= 25e6)) return "the map would have more than 25 million pixels";
    }
    std::set<double> channels[2];
    for (const Transmitter& t : s.transmitters) {
      if (t.receiver >= 0) {
        const ReceiverPlan& p = s.receivers[t.receiver];
        if (!p.used) return t.name + ": receiver " + std::to_string(t.receiver) + " has no plan";
        // Channel number in units of spacing / 256000 MHz: 100 MHz at spacing 25600 gives 1000,
        // which must lie in first..last and, times the spacing, fit in 32 bits.
        const double a = std::round(t.frequencyMHz * 256000.0 / p.spacing);
        if (a < p.first || a > p.last || a * p.spacing > UINT32_MAX)
          return t.name + ": frequency outside the plan of receiver " + std::to_string(t.receiver);
        // Transmitters on one channel share its slot.
        channels[t.receiver].insert(a);
        // Only distinct channel numbers count, so more than 10 transmitters can share a receiver
        // if they share channels.
        if (channels[t.receiver].size() > 10) return "a receiver radio scans at most 10 channels";
      }
      if (t.logger >= 0) {
        const LoggerPlan& p = s.loggers[t.logger];
        if (!p.used) return t.name + ": logger " + std::to_string(t.logger) + " has no plan";
        // With start 400, step 0.0125 and first 0, a transmitter at 400.025 MHz lands on channel
        // 2; one below start can round under first and is refused.
        const double ch = p.first + std::round((t.frequencyMHz - p.startMHz) / p.stepMHz);
        if (ch < p.first || ch > p.last)
          return t.name + ": frequency outside the plan of logger " + std::to_string(t.logger);
      }
    }
    return {};
  }
};

}  // namespace

// Bounding box of all waypoints, grown by the map margin on each side; an empty path gives a
// default-constructed Extent with no margin added.
Extent MapExtent(const Scenario& s) {
  Extent e;
  if (s.path.empty()) return e;
  e = {s.path[0].east, s.path[0].east, s.path[0].north, s.path[0].north};
  for (const Waypoint& w : s.path) {
    e.west = std::min(e.west, w.east);
    e.east = std::max(e.east, w.east);
    e.south = std::min(e.south, w.north);
    e.north = std::max(e.north, w.north);
  }
  e.west -= s.map.margin;
  e.east += s.map.margin;
  e.south -= s.map.margin;
  e.north += s.map.margin;
  return e;
}

// Lines are numbered from 1 and parsing stops at the first one refused, quoting it trimmed; Check
// runs only after every line is accepted.
std::optional<Scenario> ParseScenario(const std::string& text, std::string& error) {
  Parser parser;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!parser.Line(line)) {
      error = "line " + std::to_string(number) + ": cannot use \"" + Trim(line) + "\"";
      return std::nullopt;
    }
  }
  error = parser.Check();
  if (!error.empty()) return std::nullopt;
  return parser.s;
}

// Reads the whole file into memory and parses it as text.
std::optional<Scenario> LoadScenario(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return ParseScenario(text.str(), error);
}

}  // namespace simulator
