#include "analyzer/records/tolvane.h"

#include <algorithm>

#include "analyzer/records/geodesy.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/sampleaveraging.h"

namespace {

// Bytes each sample message needs, kind byte included.
constexpr size_t kSampleCVLength = 7;
constexpr size_t kSampleSLength = 8;

constexpr size_t kLevelsOffset = 22;
constexpr size_t kLevelCount = 512;

uint16_t U16LE(std::span<const BYTE> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Big-endian header numbers; a header's bounds are checked once, with the
// message's kind.
int32_t I32BE(std::span<const BYTE> bytes, size_t offset) {
  return static_cast<int32_t>(uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 |
                              uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3]);
}

// The header's latitude (offset 9) or longitude (offset 13) in degrees.
double HeaderDegrees(std::span<const BYTE> message, size_t offset) { return I32BE(message, offset) / 3600000.0; }

// The lowest channel number whose frequency in the plan lies above 0 MHz
// (65536 when none does). A frequency never falls as the channel number
// grows, the step being unsigned and rounding monotonic, so the channels
// above 0 MHz are those from this one up.
uint32_t FirstChannelAboveZero(const ChannelPlan& plan) {
  uint32_t low = 0, high = uint32_t{UINT16_MAX} + 1;  // the answer lies in [low, high]
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (plan.Frequency(static_cast<int>(mid)) > 0) high = mid;
    else low = mid + 1;
  }
  return low;
}

}  // namespace

CTolvane::CTolvane() : m_Blocks(kReceivers) {}

// Every reading passes here: kept inline in its callers.
[[gnu::always_inline]] inline void CTolvane::AddSample(uint16_t channel, uint8_t magnitude, double freq) {
  CDssData sample;
  sample.m_nChannel = static_cast<int16_t>(channel);
  sample.m_nRssi = static_cast<int16_t>(-magnitude);
  sample.m_dFreq = freq;
  sample.m_nCount = 1;
  m_CurrentPoint.m_Samples.push_back(sample);
  ++m_nSampleCount;
}

struct CTolvane::HeldReadings {
  const HeldReading* held;
  size_t count;
  const std::array<ChannelPlan, kReceivers>& plans;
  size_t size() const { return count; }
  uint16_t Channel(size_t i) const { return held[i].channel; }
  int Level(size_t i) const { return -held[i].magnitude; }
  CDssData Sample(size_t i) const {
    return {static_cast<int16_t>(held[i].channel), static_cast<int16_t>(-held[i].magnitude),
            plans[held[i].receiver].Frequency(held[i].channel), 1};
  }
};

void CTolvane::Settle() {
  for (size_t i = 0; i < m_nHeld; ++i) {
    const HeldReading& held = m_Held[i];
    AddSample(held.channel, held.magnitude, m_Plans[held.receiver].Frequency(held.channel));
  }
  ForgetHeld();
}

int32_t CTolvane::OpenChannel(uint16_t channel, size_t first) {
  const auto open = static_cast<int32_t>(m_Open.size());
  m_ChannelOf[channel] = open;
  m_Open.push_back({static_cast<uint32_t>(first), 0, 0});
  return open;
}

void CTolvane::ForgetHeld() {
  for (const ChannelSoFar& open : m_Open) m_ChannelOf[m_Held[open.first].channel] = -1;
  m_Open.clear();
  m_nHeld = 0;
}

int CTolvane::ParseMessage(std::span<const BYTE> message) {
  m_nRecordLength = static_cast<uint16_t>(std::min<size_t>(message.size(), UINT16_MAX));
  return ParseMessage(message.data());
}

int CTolvane::ParseMessage(const BYTE* data) {
  if (!data || m_nRecordLength == 0) return 0;
  const int result = Parse(std::span<const BYTE>(data, m_nRecordLength));
  Settle();
  return result;
}

int CTolvane::Parse(std::span<const BYTE> message) {
  switch (message[0]) {
    case 'F':
      if (message.size() < kFastMessageSize) break;
      TakePosition(message);
      ReadFastBlocks(message);
      m_bFastData = TRUE;
      break;
    case 'S':
      if (message.size() < kConfigMessageSize) break;
      TakePosition(message);
      ReadConfigBlocks(message);
      break;
    case 'c':
      ReadSampleC(message);
      break;
    case 'v':
      ReadSampleV(message);
      break;
    case 'r':
      if (m_bFastData) ReadSampleR(message);
      break;
    case 's':
      ReadSampleS(message);
      break;
    default:
      break;
  }
  return 0;
}

bool CTolvane::FixOnTheGlobe(std::span<const BYTE> message) {
  return geodesy::OnTheGlobe(HeaderDegrees(message, 9), HeaderDegrees(message, 13));
}

bool CTolvane::PlansAtAFix(std::span<const BYTE> message) {
  return message.size() >= kConfigMessageSize && message[0] == 'S' && FixOnTheGlobe(message);
}

void CTolvane::TakePosition(std::span<const BYTE> message) {
  // A position off the globe is no fix: the header neither closes the open
  // point nor opens one, and the readings go on as if it had not come.
  if (!FixOnTheGlobe(message)) {
    ++m_nSkippedFixes;
    return;
  }
  OnNewPosition(DecodeHeader(message));
}

PointHeader CTolvane::DecodeHeader(std::span<const BYTE> message) {
  std::copy_n(message.begin(), kHeaderSize, m_Header.begin());
  const int32_t altitude = I32BE(message, 17);
  const auto speed = static_cast<uint16_t>(message[21] << 8 | message[22]);

  PointHeader h;
  h.m_dLat = HeaderDegrees(message, 9);
  h.m_dLon = HeaderDegrees(message, 13);
  h.m_nSecond = message[2];
  h.m_nMinute = message[3];
  h.m_nHour = message[4];
  h.m_nDay = message[5];
  h.m_nMonth = message[6];
  h.m_nYear = message[7];  // the year minus 2000, as the logger sends it
  const BYTE fix = message[8];
  h.m_nFixMode = (fix & 0x80) ? 2 : (fix & 0x40) ? 1 : 0;
  h.m_nAltitude = altitude / 100;
  // The point's speed in the unit of the track's speeds (hundredths of a
  // metre a second): the logger's speed field times 22356 / 1000000, in
  // whole numbers, the fraction dropped.
  h.m_nVelocity = static_cast<uint16_t>(uint32_t{speed} * 22356 / 1000000);
  m_dFixLat = h.m_dLat;
  m_dFixLon = h.m_dLon;
  return h;
}

void CTolvane::OnNewPosition(const PointHeader& fix) {
  if (m_bPointOpen) {
    // Second 0 counts as 60 so that a minute boundary keeps the point; a
    // longer gap means lost fixes, and the samples are dropped.
    const int second = fix.m_nSecond == 0 ? 60 : fix.m_nSecond;
    const auto elapsed = static_cast<uint8_t>(second - m_CurrentPoint.m_Header.m_nSecond);
    if (elapsed < 3) {
      if (!AverageHeldReadings()) AverageSamples();
      m_CurrentPoint.m_Header.m_nSamples = static_cast<uint16_t>(m_nSampleCount);
      m_Points.push_back(m_CurrentPoint);
    }
  }
  m_CurrentPoint.m_Header = fix;
  ForgetHeld();
  m_CurrentPoint.m_Samples.clear();
  m_nSampleCount = 0;
  m_bPointOpen = TRUE;
}

void CTolvane::ReadFastBlocks(std::span<const BYTE> message) {
  Settle();  // the readings held back take their frequencies from the plans as they stand
  for (int r = 0; r < kReceivers; ++r) {
    if (message[32 + static_cast<size_t>(r)] == 0) continue;
    const auto block = message.subspan(kFastBlockOffset + kFastBlockSize * static_cast<size_t>(r), kFastBlockSize);
    std::copy(block.begin(), block.end(), m_FastBlocks[static_cast<size_t>(r)].begin());
    ChannelPlan& plan = m_Plans[static_cast<size_t>(r)];
    plan.SetLoggerBlock(block.first(ChannelPlan::kLoggerBlockSize));

    // A channel outside its own plan means the rest of the message is not
    // trustworthy either.
    const uint16_t channel = U16LE(block, 0);
    if (channel > plan.m_LoggerPlan.m_nLoggerLast || channel < plan.m_LoggerPlan.m_nLoggerFirst) return;

    DATABLOCK data;
    data.m_nChannel = static_cast<int16_t>(channel);
    if (plan.HasExtraBytes()) {
      if (plan.ExtraToFirstPair()) {
        data.m_Extra[0] = block[14];
        data.m_Extra[2] = block[15];
      }
      if (plan.ExtraToSecondPair()) {
        data.m_Extra[1] = block[14];
        data.m_Extra[3] = block[15];
      }
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < kLevelCount; ++i) sum += block[kLevelsOffset + i];
    data.m_nLevel = static_cast<uint8_t>(sum / kLevelCount);
    m_Blocks[static_cast<size_t>(r)] = data;
    Hold(static_cast<size_t>(r), channel, data.m_nLevel);
  }
}

void CTolvane::ReadConfigBlocks(std::span<const BYTE> message) {
  Settle();
  for (size_t r = 0; r < kReceivers; ++r) {
    m_Plans[r].SetLoggerPlan(message.subspan(kFastBlockOffset + r * ChannelPlan::kLoggerPlanSize,
                                             ChannelPlan::kLoggerPlanSize));
  }
}

template <class HoldFn>
[[gnu::always_inline]] inline void CTolvane::TakeSample(std::span<const BYTE> message, bool twoExtras,
                                                        HoldFn&& hold, DATABLOCK* blocks) {
  if (message.size() < kSampleCVLength || message[1] >= kReceivers) return;
  const BYTE r = message[1];
  const auto channel = U16LE(message, 2);
  DATABLOCK data;
  data.m_nChannel = static_cast<int16_t>(channel);
  data.m_nLevel = message[4];
  data.m_Extra[0] = message[5];
  if (twoExtras) data.m_Extra[1] = message[6];
  blocks[r] = data;
  hold(r, channel, data.m_nLevel);
}

template <class HoldFn, class AboveZeroFn>
[[gnu::always_inline]] inline void CTolvane::TakeSampleR(std::span<const BYTE> message, HoldFn&& hold,
                                                         AboveZeroFn&& aboveZero) {
  if (message.size() < kSampleRLength || message[1] >= kReceivers) return;
  const BYTE r = message[1];
  const auto mode = static_cast<int16_t>(U16LE(message, 2));
  const PendingReading own{true, U16LE(message, 4), message[6]};
  PendingReading& pending = m_PendingR[r];
  // Readings of this kind alone are kept only with a frequency above 0 MHz;
  // the other kinds keep theirs whatever the plan gives.
  auto add = [&](const PendingReading& reading) {
    if (aboveZero(r, reading.m_nChannel)) hold(r, reading.m_nChannel, reading.m_nLevel);
  };
  if (mode == 1) {
    // The reading waits for the next one; the one it replaces counts.
    if (pending.m_bPending) add(pending);
    pending = own;
    return;
  }
  if (mode == 2) pending.m_bPending = false;
  add(own);
}

template <class HoldFn>
[[gnu::always_inline]] inline void CTolvane::TakeSampleS(std::span<const BYTE> message, HoldFn&& hold) {
  if (message.size() < kSampleSLength || message[1] >= kReceivers) return;
  const BYTE r = message[1];
  const auto mode = static_cast<int16_t>(U16LE(message, 2));
  const PendingReading own{true, U16LE(message, 4), message[6]};
  PendingReading& pending = m_PendingS[r];
  if (mode == 1) {
    pending = own;
    return;
  }
  if (mode == 2) pending.m_bPending = false;
  hold(r, own.m_nChannel, own.m_nLevel);
}

void CTolvane::ReadSampleC(std::span<const BYTE> message) {
  TakeSample(message, false, [this](size_t r, uint16_t c, uint8_t l) { Hold(r, c, l); }, m_Blocks.data());
}

void CTolvane::ReadSampleV(std::span<const BYTE> message) {
  TakeSample(message, true, [this](size_t r, uint16_t c, uint8_t l) { Hold(r, c, l); }, m_Blocks.data());
}

void CTolvane::ReadSampleR(std::span<const BYTE> message) {
  TakeSampleR(
      message, [this](size_t r, uint16_t c, uint8_t l) { Hold(r, c, l); },
      [this](size_t r, uint16_t c) { return m_Plans[r].Frequency(c) > 0; });
}

void CTolvane::ReadSampleS(std::span<const BYTE> message) {
  TakeSampleS(message, [this](size_t r, uint16_t c, uint8_t l) { Hold(r, c, l); });
}

void CTolvane::FollowCarriedState(std::span<const BYTE> head, size_t length) {
  if (head.empty()) return;
  if (head[0] == 'F' && length >= kFastMessageSize) m_bFastData = TRUE;
  if (head[0] == 'r' && m_bFastData) {
    TakeSampleR(head, [](size_t, uint16_t, uint8_t) {}, [](size_t, uint16_t) { return false; });
  }
}

void CTolvane::TakeCarriedStateOf(const CTolvane& other) {
  m_bFastData = other.m_bFastData;
  m_PendingR = other.m_PendingR;
}

int CTolvane::ParseInRun(std::span<const BYTE> message) {
  m_nRecordLength = static_cast<uint16_t>(std::min<size_t>(message.size(), UINT16_MAX));
  if (m_nRecordLength == 0) return 0;
  return Parse(message.first(m_nRecordLength));
}

CTolvane::FramedWalk CTolvane::ParseFramed(std::span<const BYTE> bytes, uint64_t startsBefore) {
  const BYTE* const begin = bytes.data();
  const size_t size = bytes.size();
  const size_t starts = static_cast<size_t>(std::min<uint64_t>(startsBefore, size));
  // A sample message holds at most one reading and takes at least
  // kSampleCVLength bytes and its length (the rest hold theirs through the
  // members): room for them all is made before each stretch of messages, so
  // the walk holds readings without asking.
  const auto makeRoom = [&](size_t held, size_t bytesLeft) {
    const size_t room = held + bytesLeft / (kSampleCVLength + 2) + 1;
    if (m_Held.size() < room) m_Held.resize(std::max(room, 2 * m_Held.size()));
    return m_Held.data();
  };
  HeldReading* held = makeRoom(m_nHeld, size);
  size_t nHeld = m_nHeld;
  if (m_ChannelOf.empty()) m_ChannelOf.assign(size_t{UINT16_MAX} + 1, -1);
  const int32_t* const channelOf = m_ChannelOf.data();
  ChannelSoFar* open = m_Open.data();
  const auto hold = [&](size_t r, uint16_t channel, uint8_t magnitude) {
    int32_t group = channelOf[channel];
    if (group < 0) [[unlikely]] {
      group = OpenChannel(channel, nHeld);
      open = m_Open.data();
    }
    AddToChannel(open[group], magnitude);
    held[nHeld++] = {channel, magnitude, static_cast<uint8_t>(r)};
  };
  // What the samples ask of the members, kept in locals; only a header or
  // plan message changes it.
  DATABLOCK* const blocks = m_Blocks.data();
  bool fast = m_bFastData;
  std::array<uint32_t, kReceivers> firstAboveZero;
  const auto planChanged = [&] {
    for (size_t r = 0; r < kReceivers; ++r) {
      const ChannelPlan::LoggerPlan& plan = m_Plans[r].m_LoggerPlan;
      const std::array<uint16_t, 4> key{plan.m_nStartMHz, plan.m_nStartFraction, plan.m_nStep, plan.m_nLoggerFirst};
      if (key != m_AboveZero[r].key || !m_AboveZero[r].known) {
        m_AboveZero[r] = {key, true, FirstChannelAboveZero(m_Plans[r])};
      }
      firstAboveZero[r] = m_AboveZero[r].first;
    }
  };
  planChanged();
  const auto aboveZero = [&](size_t r, uint16_t channel) { return channel >= firstAboveZero[r]; };
  uint16_t lastLength = m_nRecordLength;

  // Before `sure`, a message starts before `startsBefore` and lies whole
  // in the bytes whatever its length says: only the last few thousand
  // bytes ask more.
  constexpr size_t kLongest = size_t{kMaxMessageLength} + 2;
  const size_t sure = std::min(starts, size > kLongest ? size - kLongest : 0);
  size_t at = 0;
  FramedWalk walk{0, FrameStop::NeedMore, 0};
  while (true) {
    if (at >= sure) [[unlikely]] {
      if (at >= starts) {
        if (startsBefore <= size) walk.stop = FrameStop::Limit;
        break;
      }
      if (size - at < 2) break;
      const size_t length = begin[at] | begin[at + 1] << 8;
      if (length <= kMaxMessageLength && size - at - 2 < length) break;
    }
    const auto length = static_cast<uint16_t>(begin[at] | begin[at + 1] << 8);
    walk.length = length;
    if (length > kMaxMessageLength) {
      walk.stop = FrameStop::TooLong;
      break;
    }
    if (length == 0) {
      walk.stop = FrameStop::Empty;
      break;
    }
    const std::span<const BYTE> message(begin + at + 2, length);
    at += 2 + size_t{length};
    lastLength = length;
    switch (message[0]) {
      case 'c':
        TakeSample(message, false, hold, blocks);
        break;
      case 'v':
        TakeSample(message, true, hold, blocks);
        break;
      case 'r':
        if (fast) TakeSampleR(message, hold, aboveZero);
        break;
      case 's':
        TakeSampleS(message, hold);
        break;
      default:
        // Headers and plans, a few in a thousand: through the members.
        m_nHeld = nHeld;
        m_nRecordLength = length;
        Parse(message);
        nHeld = m_nHeld;
        held = makeRoom(nHeld, size - at);
        open = m_Open.data();
        fast = m_bFastData;
        planChanged();
        break;
    }
  }
  m_nHeld = nHeld;
  m_nRecordLength = lastLength;
  walk.used = at;
  return walk;
}

namespace {

// The logger checks every reading against the window, and weak averages
// stay: the logger's users filter them later.
int NoSkip(double, double) { return 0; }
bool KeepAll(const CDssData&) { return true; }

}  // namespace

bool CTolvane::AverageHeldReadings() {
  if (m_nHeld <= 1 || !m_CurrentPoint.m_Samples.empty()) return false;
  sampleaveraging::Walk walk(m_CurrentPoint.m_Header.m_dLat, m_CurrentPoint.m_Header.m_dLon, m_dFixLat, m_dFixLon);
  const HeldReadings readings{m_Held.data(), m_nHeld, m_Plans};
  // Standing still, a channel's readings one window apart are taken in
  // order: gathered, for every channel at once, on the first request.
  bool gathered = false;
  const auto gather = [&] {
    if (m_Levels.size() < m_Open.size()) m_Levels.resize(m_Open.size());
    for (size_t i = 0; i < m_nHeld; ++i)
      m_Levels[static_cast<size_t>(m_ChannelOf[m_Held[i].channel])].push_back(static_cast<int16_t>(readings.Level(i)));
    gathered = true;
  };
  std::vector<CDssData>& out = m_CurrentPoint.m_Samples;
  for (size_t c = 0; c < m_Open.size(); ++c) {
    const ChannelSoFar& open = m_Open[c];
    const sampleaveraging::ChannelTotal total{readings.Sample(open.first), open.readings, open.sum};
    sampleaveraging::AppendChannelAverage(
        total, walk, NoSkip, KeepAll,
        [&](int j) -> int64_t {
          if (j == 0) return readings.Level(open.first);
          if (!gathered) gather();
          return m_Levels[c][static_cast<size_t>(j)];
        },
        out);
  }
  if (gathered) {
    for (size_t c = 0; c < m_Open.size(); ++c) m_Levels[c].clear();  // keeps their room for the next point
  }
  m_nSampleCount = static_cast<int16_t>(out.size());
  m_CurrentPoint.m_Header.m_nSamples = static_cast<uint16_t>(out.size());
  ForgetHeld();
  return true;
}

void CTolvane::AverageSamples() {
  Settle();
  std::vector<CDssData>& samples = m_CurrentPoint.m_Samples;
  if (samples.size() <= 1) return;

  const double walked = GreatCircleDistance(m_CurrentPoint.m_Header.m_dLat, m_CurrentPoint.m_Header.m_dLon,
                                            m_dFixLat, m_dFixLon);
  m_Averager.Average(samples, walked, NoSkip, KeepAll);
  m_nSampleCount = static_cast<int16_t>(samples.size());
  m_CurrentPoint.m_Header.m_nSamples = static_cast<uint16_t>(samples.size());
}

double CTolvane::GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::GreatCircleDistance(lat1, lon1, lat2, lon2);
}
