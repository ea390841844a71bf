#include "tools/simulator/survey.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/binaryio.h"
#include "platform/savefile.h"
#include "tools/simulator/random.h"

namespace simulator {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kShadowWaves = 48;

// Independent streams, so that turning one log off leaves the other as it
// was and the field does not depend on how many readings were drawn.
enum Stream : uint64_t { kWalkStream = 1, kFieldStream = 2, kReceiverStream = 3, kLoggerStream = 4 };

uint64_t StreamSeed(uint64_t seed, Stream stream) {
  return seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(stream) * 0xD1B54A32D192ED03ull;
}

// ---------------------------------------------------------------- calendar

int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

DateTime AddSeconds(const DateTime& start, int64_t seconds) {
  int64_t total = DaysFromCivil(start.year, start.month, start.day) * 86400 + start.hour * 3600 +
                  start.minute * 60 + start.second + seconds;
  const int64_t days = total / 86400;
  total %= 86400;
  DateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(total / 3600);
  t.minute = static_cast<int>(total / 60 % 60);
  t.second = static_cast<int>(total % 60);
  return t;
}

// -------------------------------------------------------------------- walk

std::vector<Fix> Walk(const Scenario& s) {
  std::vector<double> along{0};
  for (size_t i = 1; i < s.path.size(); ++i)
    along.push_back(along.back() + std::hypot(s.path[i].east - s.path[i - 1].east,
                                              s.path[i].north - s.path[i - 1].north));
  const double length = along.back();
  const double duration = s.duration > 0 ? s.duration : length / s.speed;
  const auto count = static_cast<size_t>(std::floor(duration / s.fixInterval + 1e-9)) + 1;

  const LocalFrame frame(s.originLat, s.originLon);
  Random random(StreamSeed(s.seed, kWalkStream));
  std::vector<Fix> walk;
  walk.reserve(count);
  size_t segment = 0;
  for (size_t i = 0; i < count; ++i) {
    Fix f;
    f.time = static_cast<double>(i) * s.fixInterval;
    const double distance = std::min(s.speed * f.time, length);
    while (segment + 2 < s.path.size() && along[segment + 1] <= distance) ++segment;
    const Waypoint& a = s.path[segment];
    const Waypoint& b = s.path.size() > 1 ? s.path[segment + 1] : a;
    const double span = s.path.size() > 1 ? along[segment + 1] - along[segment] : 0;
    const double u = span > 0 ? (distance - along[segment]) / span : 0;
    f.east = a.east + u * (b.east - a.east);
    f.north = a.north + u * (b.north - a.north);

    double lat = 0, lon = 0;
    frame.ToGeo(f.east, f.north, lat, lon);
    f.latMas = ToMilliArcSeconds(lat);
    f.lonMas = ToMilliArcSeconds(lon);
    f.lat = FromMilliArcSeconds(f.latMas);
    f.lon = FromMilliArcSeconds(f.lonMas);

    const double whole = std::floor(f.time);
    f.when = AddSeconds(s.start, static_cast<int64_t>(whole));
    f.nanos = static_cast<uint32_t>(std::min(999999999.0, std::round((f.time - whole) * 1e9)));

    const double draw = random.Uniform();
    f.fixMode = draw < s.noFix ? 0 : draw < s.noFix + s.fix2d ? 1 : 2;
    const bool moving = s.speed > 0 && distance < length;
    f.speedCms = moving ? static_cast<uint16_t>(std::min(65535.0, std::round(s.speed * 100))) : 0;
    double heading = std::atan2(b.east - a.east, b.north - a.north) * 180 / kPi;
    if (heading < 0) heading += 360;
    f.headingDeci = static_cast<uint16_t>(std::lround(heading * 10) % 3600);
    f.heightCm = static_cast<int32_t>(std::lround(s.height * 100));
    walk.push_back(f);
  }
  return walk;
}

// Where the walker is at a share u (0..1) of the way from fix a to fix b.
void Between(const Fix& a, const Fix& b, double u, double& east, double& north) {
  east = a.east + u * (b.east - a.east);
  north = a.north + u * (b.north - a.north);
}

// The fixes a log keeps: each fix of the walk is lost with the scenario's
// dropout rate, except the first.
std::vector<size_t> LoggedFixes(const Scenario& s, const std::vector<Fix>& walk, Random& random) {
  std::vector<size_t> kept;
  for (size_t i = 0; i < walk.size(); ++i)
    if (random.Uniform() >= s.dropout || i == 0) kept.push_back(i);
  return kept;
}

// A reading as the radio reports it: whole dBm within its range.
int Reported(double level, int lowest, int highest) {
  return static_cast<int>(std::clamp(std::lround(level), static_cast<long>(lowest),
                                     static_cast<long>(highest)));
}

// The transmitters one radio hears on one channel of its plan, in the
// order of the scenario; key is the channel (absolute for the receiver).
struct HeardChannel {
  uint32_t key = 0;
  std::vector<size_t> transmitters;
};

template <typename RadioOf, typename KeyOf>
std::vector<HeardChannel> HeardChannels(const Scenario& s, int radio, RadioOf radioOf, KeyOf keyOf) {
  std::vector<HeardChannel> heard;
  for (size_t t = 0; t < s.transmitters.size(); ++t) {
    if (radioOf(s.transmitters[t]) != radio) continue;
    const uint32_t key = keyOf(s.transmitters[t]);
    auto same = std::find_if(heard.begin(), heard.end(), [&](const HeardChannel& c) { return c.key == key; });
    if (same == heard.end()) heard.push_back({key, {t}});
    else same->transmitters.push_back(t);
  }
  return heard;
}

void Record(platform::BinaryWriter& out, const std::vector<uint8_t>& record) {
  out.U16LE(static_cast<uint16_t>(record.size()));
  out.Bytes(record.data(), record.size());
}

// ---------------------------------------------------------- receiver log

// The 152-byte position message of the receiver's GPS engine.
std::vector<uint8_t> GpsMessage(const Fix& f, int satellites) {
  platform::BinaryWriter w;
  w.U32BE(0x47505331);  // message header
  w.U8(static_cast<uint8_t>(f.when.month));
  w.U8(static_cast<uint8_t>(f.when.day));
  w.U16BE(static_cast<uint16_t>(f.when.year));
  w.U8(static_cast<uint8_t>(f.when.hour));
  w.U8(static_cast<uint8_t>(f.when.minute));
  w.U8(static_cast<uint8_t>(f.when.second));
  w.U32BE(f.nanos);
  w.I32BE(f.latMas);
  w.I32BE(f.lonMas);
  w.I32BE(f.heightCm);
  w.I32BE(f.heightCm + 4700);  // height over the ellipsoid
  w.I32BE(f.latMas);           // unfiltered position
  w.I32BE(f.lonMas);
  w.I32BE(0);
  w.I32BE(0);
  w.U16BE(f.speedCms);
  w.U16BE(f.headingDeci);
  w.U16BE(static_cast<uint16_t>(satellites));
  w.U16BE(12);  // dilution of precision, tenths
  w.U8(static_cast<uint8_t>(satellites + 2));  // visible
  w.U8(static_cast<uint8_t>(satellites));      // tracked
  for (int c = 0; c < 12; ++c) {               // receiver channels
    const bool used = c < satellites;
    w.U8(used ? static_cast<uint8_t>(3 + 2 * c) : 0);  // satellite id
    w.U8(used ? 8 : 0);                                // tracking mode
    w.U8(used ? static_cast<uint8_t>(38 + c % 7) : 0); // signal strength
    w.U8(used ? 0xA0 : 0);                             // channel status
    w.U16BE(0);
  }
  w.U8(f.fixMode == 2 ? 0xE0 : f.fixMode == 1 ? 0xC0 : 0x00);
  w.U8(0x20);   // receiver status
  w.U16BE(0);
  w.U16BE(0);
  w.I32BE(-125000 + static_cast<int32_t>(f.time));  // clock bias
  w.U16BE(7200);
  w.U8(0x80 | 6);
  w.U8(1);
  w.U8(0);
  w.U8(0);
  w.Bytes("LKSIM1", 6);
  uint8_t check = 0;
  for (uint8_t b : w.Bytes()) check ^= b;
  w.U8(check);
  return w.Take();
}

std::vector<uint8_t> ConfigBlock(const ReceiverPlan& p) {
  platform::BinaryWriter w;
  w.U32LE(p.first);
  w.U32LE(p.last);
  w.U16LE(p.spacing);
  w.U16LE(p.rotated ? 1 : 0);
  return w.Take();
}

LogFile ReceiverLog(const Scenario& s, const std::vector<Fix>& walk, const RadioField& field) {
  Random random(StreamSeed(s.seed, kReceiverStream));
  Random* fading = s.fading ? &random : nullptr;
  LogFile log;
  log.fileName = s.name + "." + s.receiverExtension;

  // Up to ten channels per radio, one slot each.
  std::vector<HeardChannel> slots[2];
  uint32_t absolute[2][10] = {};
  for (int r = 0; r < 2; ++r) {
    slots[r] = HeardChannels(
        s, r, [](const Transmitter& t) { return t.receiver; },
        [&](const Transmitter& t) { return ReceiverAbsoluteChannel(s.receivers[r], t.frequencyMHz); });
    for (size_t e = 0; e < slots[r].size() && e < 10; ++e) absolute[r][e] = slots[r][e].key;
  }

  platform::BinaryWriter body;
  std::vector<uint8_t> rec{1, static_cast<uint8_t>((s.receivers[0].used ? 1 : 0) | (s.receivers[1].used ? 2 : 0))};
  for (const ReceiverPlan& p : s.receivers) {
    const auto block = ConfigBlock(p);
    rec.insert(rec.end(), block.begin(), block.end());
  }
  Record(body, rec);

  // The receiver information names each radio's first channel; the slot
  // table then spreads the radio over its transmitters. Unused slots hold
  // absolute channel 0, which has no frequency and yields no samples.
  platform::BinaryWriter info;
  info.U8(5);
  info.U32LE(absolute[0][0]);
  info.U32LE(absolute[1][0]);
  Record(body, info.Bytes());
  const uint64_t header = s.cardSize == 0 ? 6 : 10;
  log.setupEnd = header + body.Size();
  platform::BinaryWriter table;
  table.U8(6);
  for (int r = 0; r < 2; ++r)
    for (int e = 0; e < 10; ++e) table.U32LE(absolute[r][e]);
  Record(body, table.Bytes());

  const int lowest = std::max(s.floor, -128);
  const std::vector<size_t> kept = LoggedFixes(s, walk, random);
  for (size_t k = 0; k < kept.size(); ++k) {
    const size_t i = kept[k];
    LoggedFix logged;
    logged.fix = walk[i];
    if (k % 30 == 0) {  // status: battery, temperature, memory use
      Record(body, {4, 0x0C, 0x2E, 0x19, static_cast<uint8_t>(k / 30), 0, 0, 0});
    }
    std::vector<uint8_t> gps{0};
    const auto message = GpsMessage(walk[i], logged.fix.fixMode == 0 ? 2 : 7);
    gps.insert(gps.end(), message.begin(), message.end());
    Record(body, gps);
    logged.end = header + body.Size();

    // Sweeps until the next fix of the walk, logged or not; the walk ends
    // with its last fix.
    if (i + 1 < walk.size()) {
      const size_t next = k + 1 < kept.size() ? kept[k + 1] : i + 1;
      for (size_t j = i; j < next; ++j) {
        for (int sweep = 0; sweep < s.sweeps; ++sweep) {
          double east = 0, north = 0;
          Between(walk[j], walk[j + 1], (sweep + 0.5) / s.sweeps, east, north);
          for (int r = 0; r < 2; ++r) {
            if (slots[r].empty()) continue;
            std::vector<uint8_t> levels{static_cast<uint8_t>(2 + r)};
            for (size_t e = 0; e < slots[r].size(); ++e) {
              const std::vector<size_t>& heard = slots[r][e].transmitters;
              const int level = Reported(field.ChannelLevel(heard, east, north, fading), lowest, 0);
              levels.push_back(static_cast<uint8_t>(static_cast<int8_t>(level)));
              logged.readings.push_back(
                  {static_cast<int>(heard.front()),
                   static_cast<uint16_t>(ReceiverChannelNumber(s.receivers[r], absolute[r][e])), level,
                   ReceiverFrequency(s.receivers[r], absolute[r][e])});
            }
            levels.push_back(0x55);  // sweep terminator
            Record(body, levels);
          }
        }
      }
    }
    log.fixes.push_back(std::move(logged));
  }

  platform::BinaryWriter file;
  if (s.cardSize == 0) {
    file.Zeros(6);
    file.Bytes(body.Bytes().data(), body.Size());
    log.dataSize = file.Size();
  } else {
    // A memory card is written in whole sectors; the card's writer fills the
    // last one with zeros, which read as empty records. Behind the data the
    // card holds erased flash.
    // The filler must end exactly at the sector boundary, or the last empty
    // record would take its length from the erased flash behind it: an odd
    // gap starts with a one-byte record of a kind that means nothing.
    const uint64_t end = 10 + body.Size();
    uint64_t sectors = (end + 511) / 512;
    if (sectors * 512 - end == 1) ++sectors;
    const uint64_t gap = sectors * 512 - end;
    file.I32LE(0x4C4B4346);
    file.U16LE(0);
    file.I32LE(static_cast<int32_t>(sectors));
    file.Bytes(body.Bytes().data(), body.Size());
    if (gap % 2 == 1) Record(file, {200});
    file.Zeros(gap - (gap % 2 == 1 ? 3 : 0));
    log.dataSize = sectors * 512;
    if (s.cardSize > file.Size()) {
      std::vector<uint8_t> erased(s.cardSize - file.Size(), 0xFF);
      file.Bytes(erased.data(), erased.size());
    }
    log.memoryCard = true;
  }
  log.bytes = file.Take();
  return log;
}

// ------------------------------------------------------------ logger log

struct LoggerPlanBlock {
  uint16_t startMHz = 0;
  uint16_t fraction = 0;
  uint16_t step = 0;
};

LoggerPlanBlock Encode(const LoggerPlan& p) {
  LoggerPlanBlock b;
  auto tenThousandths = static_cast<uint32_t>(std::llround(p.startMHz * 10000));
  b.startMHz = static_cast<uint16_t>(tenThousandths / 10000);
  b.fraction = static_cast<uint16_t>(tenThousandths % 10000);
  b.step = static_cast<uint16_t>(std::llround(p.stepMHz * 10000));
  return b;
}

void PlanBlock(platform::BinaryWriter& w, const LoggerPlan& p) {
  const LoggerPlanBlock b = Encode(p);
  w.U8(0);  // no extra bytes with the samples
  w.U16LE(b.startMHz);
  w.U16LE(b.fraction);
  w.U16LE(b.step);
  w.U16LE(p.first);
  w.U16LE(p.last);
  w.U8(0);
}

void LoggerHeader(platform::BinaryWriter& w, char kind, const Fix& f, const bool present[4]) {
  w.U8(static_cast<uint8_t>(kind));
  w.U8(0);
  w.U8(static_cast<uint8_t>(f.when.second));
  w.U8(static_cast<uint8_t>(f.when.minute));
  w.U8(static_cast<uint8_t>(f.when.hour));
  w.U8(static_cast<uint8_t>(f.when.day));
  w.U8(static_cast<uint8_t>(f.when.month));
  w.U8(static_cast<uint8_t>(f.when.year - 2000));
  w.U8(f.fixMode == 2 ? 0x80 : f.fixMode == 1 ? 0x40 : 0x00);
  w.I32BE(f.latMas);
  w.I32BE(f.lonMas);
  w.I32BE(f.heightCm);
  w.U16BE(f.speedCms);
  w.Zeros(9);
  for (int r = 0; r < 4; ++r) w.U8(present[r] ? 1 : 0);
}

LogFile LoggerLog(const Scenario& s, const std::vector<Fix>& walk, const RadioField& field) {
  Random random(StreamSeed(s.seed, kLoggerStream));
  LogFile log;
  log.fileName = s.name + ".TVX";

  Random* fading = s.fading ? &random : nullptr;

  std::vector<HeardChannel> radio[4];
  // Single-sample messages go round the channels in the order of their
  // first transmitter, whatever radio scans them.
  std::vector<std::pair<int, const HeardChannel*>> rounds;
  for (int r = 0; r < 4; ++r)
    radio[r] = HeardChannels(
        s, r, [](const Transmitter& t) { return t.logger; },
        [&](const Transmitter& t) { return LoggerChannel(s.loggers[r], t.frequencyMHz); });
  for (int r = 0; r < 4; ++r)
    for (const HeardChannel& c : radio[r]) rounds.push_back({r, &c});
  std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) {
    return a.second->transmitters.front() < b.second->transmitters.front();
  });
  bool present[4];
  for (int r = 0; r < 4; ++r) present[r] = !radio[r].empty();
  auto channelOf = [](const HeardChannel& c) { return static_cast<uint16_t>(c.key); };
  auto frequencyOf = [&](int r, const HeardChannel& c) { return LoggerFrequency(s.loggers[r], channelOf(c)); };
  const int lowest = std::max(s.floor, -255);

  platform::BinaryWriter file;
  file.Bytes("LGR\x01\x00\x00", 6);
  const std::vector<size_t> kept = LoggedFixes(s, walk, random);
  static constexpr char kSampleKinds[] = {'c', 'v', 'r', 's'};
  size_t messages = 0;
  for (size_t k = 0; k < kept.size(); ++k) {
    const size_t i = kept[k];
    const Fix& f = walk[i];
    LoggedFix logged;
    logged.fix = f;

    platform::BinaryWriter m;
    if (k % static_cast<size_t>(s.fastEvery) == 0) {
      // Fast mode: each present radio dwells on its first transmitter and
      // reports 512 level magnitudes, which the tool reduces to their mean.
      LoggerHeader(m, 'F', f, present);
      for (int r = 0; r < 4; ++r) {
        if (!present[r]) {
          m.Zeros(708);
          continue;
        }
        const HeardChannel& c = radio[r].front();
        m.U16LE(channelOf(c));
        PlanBlock(m, s.loggers[r]);
        m.Zeros(2 + 6);
        uint32_t sum = 0;
        for (int n = 0; n < 512; ++n) {
          const int level = Reported(field.ChannelLevel(c.transmitters, f.east, f.north, fading), lowest, 0);
          m.U8(static_cast<uint8_t>(-level));
          sum += static_cast<uint32_t>(-level);
        }
        m.Zeros(174);
        logged.readings.push_back({static_cast<int>(c.transmitters.front()), channelOf(c),
                                   -static_cast<int>(sum / 512), frequencyOf(r, c)});
      }
    } else {
      LoggerHeader(m, 'S', f, present);
      for (const LoggerPlan& p : s.loggers) {
        if (p.used) PlanBlock(m, p);
        else m.Zeros(12);
      }
    }
    Record(file, m.Bytes());
    logged.end = file.Size();
    if (k == 0) log.setupEnd = file.Size();

    if (i + 1 < walk.size()) {
      const size_t next = k + 1 < kept.size() ? kept[k + 1] : i + 1;
      for (size_t j = i; j < next; ++j) {
        for (int round = 0; round < s.loggerRounds; ++round) {
          double east = 0, north = 0;
          Between(walk[j], walk[j + 1], (round + 0.5) / s.loggerRounds, east, north);
          for (const auto& [r, heard] : rounds) {
            const int level = Reported(field.ChannelLevel(heard->transmitters, east, north, fading), lowest, 0);
            const auto magnitude = static_cast<uint8_t>(-level);
            const uint16_t channel = channelOf(*heard);
            // Every kind of single-sample message in turn; the two kinds
            // with a mode word use mode 0, which reports the reading at once.
            const char kind = kSampleKinds[messages++ % 4];
            std::vector<uint8_t> msg{static_cast<uint8_t>(kind), static_cast<uint8_t>(r)};
            if (kind == 'r' || kind == 's') msg.insert(msg.end(), {0, 0});
            msg.push_back(static_cast<uint8_t>(channel & 0xFF));
            msg.push_back(static_cast<uint8_t>(channel >> 8));
            msg.push_back(magnitude);
            if (kind == 'c') msg.insert(msg.end(), {0x11, 0});
            if (kind == 'v') msg.insert(msg.end(), {0x11, 0x22});
            if (kind == 's') msg.push_back(0x11);
            Record(file, msg);
            // A reading of the 'r' kind without a frequency is dropped.
            if (kind != 'r' || frequencyOf(r, *heard) > 0)
              logged.readings.push_back(
                  {static_cast<int>(heard->transmitters.front()), channel, level, frequencyOf(r, *heard)});
          }
        }
      }
    }
    log.fixes.push_back(std::move(logged));
  }
  log.dataSize = file.Size();
  log.bytes = file.Take();
  return log;
}

}  // namespace

// ----------------------------------------------------------------- field

RadioField::RadioField(const Scenario& scenario) : m_scenario(scenario) {
  // Shadowing as a sum of plane waves with random directions and phases:
  // Gaussian with the wanted deviation, alike over about the correlation
  // distance, and the same wherever the walk passes a place twice.
  Random random(StreamSeed(scenario.seed, kFieldStream));
  for (const Transmitter& t : scenario.transmitters) {
    std::vector<Wave> waves;
    for (int n = 0; n < kShadowWaves; ++n) {
      const double angle = 2 * kPi * random.Uniform();
      const double k = 2 * kPi / t.correlation * (0.25 + random.Uniform());
      waves.push_back({k * std::cos(angle), k * std::sin(angle), 2 * kPi * random.Uniform()});
    }
    m_waves.push_back(std::move(waves));
  }
}

double RadioField::Shadowing(size_t tx, double east, double north) const {
  double sum = 0;
  for (const Wave& w : m_waves[tx]) sum += std::cos(w.kx * east + w.ky * north + w.phase);
  return m_scenario.transmitters[tx].shadowing * std::sqrt(2.0 / kShadowWaves) * sum;
}

double RadioField::MeanLevel(size_t tx, double east, double north) const {
  const Transmitter& t = m_scenario.transmitters[tx];
  const double distance = std::max(1.0, std::hypot(east - t.east, north - t.north));
  return t.power + t.slope * std::log10(distance) + Shadowing(tx, east, north);
}

double RadioField::ChannelLevel(std::span<const size_t> transmitters, double east, double north,
                                Random* fading) const {
  auto level = [&](size_t tx) {
    const double mean = MeanLevel(tx, east, north);
    return fading ? mean + 10.0 * std::log10(std::max(fading->Exponential(), 1e-12)) : mean;
  };
  // A lone transmitter's level is kept as it is, with no round trip through
  // milliwatts, so that its readings stay what they have always been.
  if (transmitters.size() == 1) return level(transmitters.front());
  double milliwatts = 0;
  for (size_t tx : transmitters) milliwatts += std::pow(10.0, level(tx) / 10.0);
  return 10.0 * std::log10(milliwatts);
}

// -------------------------------------------------------------- plans

int16_t ReceiverChannelNumber(const ReceiverPlan& plan, uint32_t absolute) {
  auto n = static_cast<int16_t>(static_cast<int64_t>(absolute) - plan.first + 1);
  if (plan.rotated) n = static_cast<int16_t>(n > 34 ? n - 34 : n + 990);
  return n < 0 ? 0 : n;
}

double ReceiverFrequency(const ReceiverPlan& plan, uint32_t absolute) {
  return static_cast<uint32_t>(absolute * static_cast<uint32_t>(plan.spacing)) / 256000.0;
}

uint32_t ReceiverAbsoluteChannel(const ReceiverPlan& plan, double frequencyMHz) {
  return static_cast<uint32_t>(std::llround(frequencyMHz * 256000.0 / plan.spacing));
}

double LoggerFrequency(const LoggerPlan& plan, int channel) {
  const LoggerPlanBlock b = Encode(plan);
  return (channel - plan.first) * (b.step / 10000.0) + (b.startMHz + b.fraction / 10000.0);
}

uint16_t LoggerChannel(const LoggerPlan& plan, double frequencyMHz) {
  return static_cast<uint16_t>(plan.first + std::llround((frequencyMHz - plan.startMHz) / plan.stepMHz));
}

// -------------------------------------------------------------- survey

Survey Simulate(const Scenario& scenario) {
  Survey survey;
  survey.scenario = scenario;
  survey.walk = Walk(scenario);
  const RadioField field(survey.scenario);
  if (scenario.receiverLog) survey.receiverLog = ReceiverLog(survey.scenario, survey.walk, field);
  if (scenario.loggerLog) survey.loggerLog = LoggerLog(survey.scenario, survey.walk, field);
  return survey;
}

bool WriteSurvey(const Survey& survey, const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const LogFile* log : {&survey.receiverLog, &survey.loggerLog}) {
    if (log->fileName.empty()) continue;
    const std::string path = (std::filesystem::path(folder) / log->fileName).string();
    std::string reason;
    if (!platform::SaveWholeFile(path, log->bytes, &reason)) {
      error = platform::SaveFailureText(path, reason);
      return false;
    }
  }
  return true;
}

}  // namespace simulator
