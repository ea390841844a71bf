#include "analyzer/records/receiverlogdecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "analyzer/records/geodesy.h"
#include "analyzer/records/sampleaveraging.h"
#include "platform/binaryio.h"

namespace {

enum RecordKind : BYTE {
  kGps = 0,
  kConfig = 1,
  kSweep0 = 2,
  kSweep1 = 3,
  kReceiverInfo = 5,
  kSlotTable = 6,
  kTriplets = 7,
  kQuadruplets = 9,
};

// Bytes a record of each kind needs, kind byte included.
constexpr size_t kGpsLength = 1 + CGpsMessage::kSize;
constexpr size_t kConfigLength = 26;
constexpr size_t kReceiverInfoLength = 9;
constexpr size_t kSlotTableLength = 81;
constexpr size_t kQuadrupletsLength = 17;
// Where the GPS message holds its position.
constexpr size_t kLatOffset = 15;
constexpr size_t kLonOffset = 19;
constexpr int64_t kMasPerDegree = 3600000;

// The receiver ignores readings of slots it has no frequency for.
constexpr double kMinFrequency = 0.01;
// Averaged levels below this are noise, not coverage.
constexpr int kWeakestLevel = -120;

// The receiver passes over the readings it knows to lie inside the window
// after each one it takes, and drops averages below its noise floor.
int ReceiverSkip(double window, double spacing) {
  if (spacing < 0.000001) return 512;
  const double s = std::floor(window / spacing) - 1;
  return s >= 512 ? 512 : (s > 0 ? static_cast<int>(s) : 0);
}
bool AboveNoise(const CDssData& average) { return average.m_nRssi >= kWeakestLevel; }
static_assert(kSweep0 == 2 && kSweep1 == 3, "SweepKey reads the two sweep kinds alike");
static_assert(CReceiverLogDecoder::kReceivers == 2, "a sweep's kind tells one of two receivers");

}  // namespace

CReceiverLogDecoder::CReceiverLogDecoder() = default;

// Every reading passes here: kept inline in its callers.
[[gnu::always_inline]] inline void CReceiverLogDecoder::AddSample(int16_t channel, int8_t level, double freq) {
  if (!(freq > kMinFrequency)) return;
  CDssData sample;
  sample.m_nChannel = channel;
  sample.m_nRssi = level;
  sample.m_dFreq = freq;
  sample.m_nCount = 1;
  m_CurrentPoint.m_Samples.push_back(sample);
  ++m_nSampleCount;
}

int CReceiverLogDecoder::DecodeRecord(std::span<const BYTE> record) {
  m_nRecordLength = static_cast<uint16_t>(std::min<size_t>(record.size(), UINT16_MAX));
  return DecodeRecord(record.data());
}

int CReceiverLogDecoder::DecodeRecord(const BYTE* data) {
  if (!data || m_nRecordLength == 0) return 0;
  const int result = Decode(std::span<const BYTE>(data, m_nRecordLength));
  Settle();
  return result;
}

int CReceiverLogDecoder::Decode(std::span<const BYTE> record) {
  if (ChangesTables(record)) ++m_nTableRecords;
  if (ReadsLevels(record)) ++m_nLevelReaders;
  switch (record[0]) {
    case kGps:
      DecodeGps(record);
      break;
    case kConfig:
      DecodeConfig(record);
      break;
    case kSweep0:
    case kSweep1:
      DecodeSweep(record, record[0] - kSweep0);
      break;
    case kReceiverInfo:
      if (record.size() < kReceiverInfoLength) break;
      Settle();  // the sweeps held back were read under the slots as they stand
      m_bReceiverInfo = 1;
      for (int r = 0; r < kReceivers; ++r) {
        platform::BinaryReader in(record.subspan(1 + 4 * static_cast<size_t>(r), 4));
        const uint32_t absolute = in.U32LE();
        for (int slot = 0; slot < 16; ++slot) AssignSlot(r, slot, absolute);
      }
      return 3;
    case kSlotTable:
      if (record.size() < kSlotTableLength) break;
      Settle();
      for (int r = 0; r < kReceivers; ++r) {
        platform::BinaryReader in(record.subspan(1 + 40 * static_cast<size_t>(r), 40));
        for (int slot = 0; slot < 10; ++slot) AssignSlot(r, slot, in.U32LE());
      }
      return 3;
    case kTriplets:
      Settle();  // their samples come after the sweeps', and they write m_Level
      DecodeTriplets(record);
      break;
    case kQuadruplets:
      Settle();  // they read m_Level and rewrite the slots
      DecodeQuadruplets(record);
      break;
    default:  // kind 4 and unknown kinds do not touch the points
      break;
  }
  return 0;
}

bool CReceiverLogDecoder::OpensPoint(std::span<const BYTE> record) {
  return record.size() >= kGpsLength && record[0] == kGps && OnTheGlobe(record);
}

bool CReceiverLogDecoder::ChangesTables(std::span<const BYTE> record) {
  return !record.empty() && (record[0] == kConfig || record[0] == kReceiverInfo || record[0] == kSlotTable);
}

bool CReceiverLogDecoder::ReadsLevels(std::span<const BYTE> record) {
  return !record.empty() && record[0] == kQuadruplets;
}

bool CReceiverLogDecoder::OnTheGlobe(std::span<const BYTE> record) {
  // In milliarcseconds: the degrees of the message lie within the globe's
  // bounds exactly when these do.
  const auto mas = [&](size_t offset) {
    return static_cast<int32_t>(uint32_t{record[offset]} << 24 | uint32_t{record[offset + 1]} << 16 |
                                uint32_t{record[offset + 2]} << 8 | record[offset + 3]);
  };
  const int64_t lat = mas(1 + kLatOffset), lon = mas(1 + kLonOffset);
  return lat >= -kMasPerDegree * 90 && lat <= kMasPerDegree * 90 && lon >= -kMasPerDegree * 180 &&
         lon <= kMasPerDegree * 180;
}

void CReceiverLogDecoder::TakeTablesOf(const CReceiverLogDecoder& other) {
  m_Plans = other.m_Plans;
  std::memcpy(m_Absolute, other.m_Absolute, sizeof m_Absolute);
  std::memcpy(m_Channel, other.m_Channel, sizeof m_Channel);
  std::memcpy(m_Freq, other.m_Freq, sizeof m_Freq);
  m_bReceiverInfo = other.m_bReceiverInfo;
}

void CReceiverLogDecoder::DecodeGps(std::span<const BYTE> record) {
  if (record.size() < kGpsLength) return;
  // A position off the globe is no fix: the record neither closes the open
  // point nor opens one, and the readings go on as if it had not come.
  // Told from the position alone, so that the last fix stays as it was.
  if (!OnTheGlobe(record)) {
    ++m_nSkippedFixes;
    return;
  }
  m_Gps.Parse(record.subspan(1, CGpsMessage::kSize));
  m_dFixLat = m_Gps.m_dLat;
  m_dFixLon = m_Gps.m_dLon;

  if (m_bPointOpen) {
    // A fix more than two seconds after the point's own means the receiver
    // lost track in between; the samples cannot be placed and are dropped.
    // Second 0 counts as 60 so that a minute boundary keeps the point.
    const int second = m_Gps.m_nSecond == 0 ? 60 : m_Gps.m_nSecond;
    const auto elapsed = static_cast<uint8_t>(second - m_CurrentPoint.m_Header.m_nSecond);
    if (elapsed < 3) {
      if (!AverageRows()) AverageSamples();
      m_CurrentPoint.m_Header.m_nSamples = static_cast<uint16_t>(m_nSampleCount);
      m_Points.push_back(m_CurrentPoint);
    }
  }
  ForgetRows();

  PointHeader& h = m_CurrentPoint.m_Header;
  h.m_dLat = m_dFixLat;
  h.m_dLon = m_dFixLon;
  h.m_nMonth = static_cast<uint8_t>(m_Gps.m_nMonth);
  h.m_nDay = static_cast<uint8_t>(m_Gps.m_nDay);
  h.m_nYear = static_cast<uint16_t>(m_Gps.m_nYear);
  h.m_nHour = static_cast<uint8_t>(m_Gps.m_nHour);
  h.m_nMinute = static_cast<uint8_t>(m_Gps.m_nMinute);
  h.m_nSecond = static_cast<uint8_t>(m_Gps.m_nSecond);
  h.m_dwReceiverWord = static_cast<uint32_t>(m_Gps.m_nTailWord) & 0xFF;
  h.m_nAltitude = static_cast<int32_t>(m_Gps.m_dHeight);
  h.m_nVelocity = m_Gps.m_nSpeed;
  h.m_nReceiverWord1 = m_Gps.m_nWord1;
  h.m_nReceiverWord2 = m_Gps.m_nWord2;
  h.m_nFixMode = CGpsMessage::FixModeFromByte(m_Gps.m_nFixStatus);
  m_CurrentPoint.m_Samples.clear();
  m_nSampleCount = 0;
  m_bPointOpen = TRUE;
}

void CReceiverLogDecoder::DecodeConfig(std::span<const BYTE> record) {
  if (record.size() < kConfigLength) return;
  m_Plans[0].SetConfig(record.subspan(2, ChannelPlan::kConfigSize));
  m_Plans[1].SetConfig(record.subspan(14, ChannelPlan::kConfigSize));
}

void CReceiverLogDecoder::DecodeSweep(std::span<const BYTE> record, int r) {
  // One level per slot from byte 1; the last byte of the record is not a level.
  if (record.size() < 2) return;
  const size_t width = std::min<size_t>(record.size() - 2, kSlots);
  if (width == 0) return;
  // Held back as read; a receiver's sweeps of another width than those
  // before in the point are rare enough to take the samples' road.
  SweepRows& rows = m_Rows[static_cast<size_t>(r)];
  if (rows.width != width) {
    if (rows.rows != 0) Settle();
    rows.width = width;
  }
  const size_t at = rows.rows * width;
  if (at + width > rows.levels.size()) rows.levels.resize(std::max<size_t>(2 * rows.levels.size(), 1024));
  CopyLevels(rows.levels.data() + at, record.data() + 1, width);
  ++rows.rows;
  if (m_nHeldRows == m_RowReceivers.size()) m_RowReceivers.resize(std::max<size_t>(2 * m_RowReceivers.size(), 256));
  m_RowReceivers[m_nHeldRows++] = static_cast<uint8_t>(r);
}

size_t CReceiverLogDecoder::DecodeRecords(std::span<const BYTE> bytes, size_t budget, size_t maxLength) {
  // The held sweeps' write positions live in locals between records: every
  // level stored through a byte pointer could otherwise alias the members,
  // which would be read again after each one.
  struct Held {
    int8_t* next;
    int8_t* end;
    size_t width;
    size_t rows;
  };
  Held held[kReceivers];
  uint8_t* order = nullptr;
  uint8_t* orderEnd = nullptr;
  const auto load = [&] {
    for (size_t r = 0; r < kReceivers; ++r) {
      SweepRows& rows = m_Rows[r];
      int8_t* const levels = rows.levels.data();
      held[r] = {levels + rows.rows * rows.width, levels + rows.levels.size(), rows.width, rows.rows};
    }
    order = m_RowReceivers.data() + m_nHeldRows;
    orderEnd = m_RowReceivers.data() + m_RowReceivers.size();
  };
  const auto store = [&] {
    for (size_t r = 0; r < kReceivers; ++r) m_Rows[r].rows = held[r].rows;
    m_nHeldRows = static_cast<size_t>(order - m_RowReceivers.data());
  };

  const BYTE* const data = bytes.data();
  const size_t size = bytes.size();
  size_t at = 0;
  size_t lastLength = 0;
  load();
  while (at < budget && size - at >= 2) {
    const size_t length = data[at] | size_t{data[at + 1]} << 8;
    if (length > maxLength || length > size - at - 2) break;
    const BYTE* const record = data + at + 2;
    at += 2 + length;
    if (length == 0) continue;
    lastLength = length;
    // A sweep like those before it in the point, as DecodeInRun holds it.
    const BYTE kind = record[0];
    if ((kind == kSweep0 || kind == kSweep1) && length >= 3) {
      const size_t width = std::min<size_t>(length - 2, kSlots);
      // The rows each receiver's held sweeps still have room for (none
      // where its sweeps in the point are of another width), and where the
      // next goes: in locals while the run lasts.
      const auto roomOf = [&](const Held& h) {
        return h.width == width ? static_cast<size_t>(h.end - h.next) / width : size_t{0};
      };
      const size_t room0 = roomOf(held[0]), room1 = roomOf(held[1]);
      size_t left0 = room0, left1 = room1;
      int8_t* next0 = held[0].next;
      int8_t* next1 = held[1].next;
      const auto hold = [&](const BYTE* sweep) {
        if (order == orderEnd) return false;
        if (sweep[0] == kSweep0) {
          if (left0 == 0) return false;
          --left0;
          CopyLevels(next0, sweep + 1, width);
          next0 += width;
        } else {
          if (left1 == 0) return false;
          --left1;
          CopyLevels(next1, sweep + 1, width);
          next1 += width;
        }
        *order++ = static_cast<uint8_t>(sweep[0] - kSweep0);
        return true;
      };
      const bool held0 = hold(record);
      if (held0) {
        // The sweeps of the same length that follow lie one length apart:
        // found without waiting for each length to be read.
        const size_t step = 2 + length;
        const uint32_t same = SweepKeyOf(length);
        const size_t runEnd = std::min(budget, size >= step ? size - step + 1 : 0);
        while (at < runEnd && SweepKey(data + at) == same && hold(data + at + 2)) at += step;
      }
      held[0].next = next0;
      held[0].rows += room0 - left0;
      held[1].next = next1;
      held[1].rows += room1 - left1;
      if (held0) continue;
    }
    store();
    DecodeInRun(std::span<const BYTE>(record, length));
    load();
  }
  store();
  if (lastLength != 0) m_nRecordLength = static_cast<uint16_t>(std::min<size_t>(lastLength, UINT16_MAX));
  return at;
}

size_t CReceiverLogDecoder::StepOverSweeps(const BYTE* data, size_t at, size_t end, size_t startsBefore) {
  if (end < at || end - at < 2) return at;
  const size_t length = data[at] | size_t{data[at + 1]} << 8;
  if (length < 3 || end - at < 2 + length || SweepKey(data + at) != SweepKeyOf(length)) return at;
  const size_t step = 2 + length;
  const uint32_t same = SweepKeyOf(length);
  const size_t last = std::min(startsBefore, end >= step ? end - step + 1 : 0);
  while (at < last && SweepKey(data + at) == same) at += step;
  return at;
}

void CReceiverLogDecoder::Settle() {
  if (m_nHeldRows == 0) return;
  std::array<size_t, kReceivers> next{};
  for (size_t k = 0; k < m_nHeldRows; ++k) {
    const size_t r = m_RowReceivers[k];
    const SweepRows& rows = m_Rows[r];
    const int8_t* row = rows.levels.data() + next[r]++ * rows.width;
    for (size_t i = 0; i < rows.width; ++i) AddSample(m_Channel[r][i], row[i], m_Freq[r][i]);
  }
  ForgetRows();
}

void CReceiverLogDecoder::ForgetRows() {
  for (size_t r = 0; r < kReceivers; ++r) {
    SweepRows& rows = m_Rows[r];
    if (rows.rows == 0) continue;
    std::memcpy(m_Level[r], rows.levels.data() + (rows.rows - 1) * rows.width, rows.width);
    rows.rows = 0;
  }
  m_nHeldRows = 0;
}

void CReceiverLogDecoder::LayOutRows() {
  RowLayout& layout = m_RowLayout;
  const size_t firstReceiver = m_RowReceivers[0];
  std::array<size_t, kReceivers> width{};
  for (size_t r = 0; r < kReceivers; ++r) width[r] = m_Rows[r].rows != 0 ? m_Rows[r].width : 0;
  // The same sweeps under the same tables, bit for bit: the same channels.
  const auto same = [&] {
    if (!layout.made || layout.firstReceiver != firstReceiver) return false;
    for (size_t r = 0; r < kReceivers; ++r) {
      if (layout.width[r] != width[r]) return false;
      for (size_t i = 0; i < width[r]; ++i) {
        if (layout.channel[r][i] != m_Channel[r][i] ||
            std::bit_cast<uint64_t>(layout.freq[r][i]) != std::bit_cast<uint64_t>(m_Freq[r][i])) {
          return false;
        }
      }
    }
    return true;
  };
  if (same()) return;
  layout.made = true;
  layout.usable = false;
  layout.firstReceiver = firstReceiver;
  layout.width = width;
  for (size_t r = 0; r < kReceivers; ++r) {
    std::memcpy(layout.channel[r], m_Channel[r], width[r] * sizeof(int16_t));
    std::memcpy(layout.freq[r], m_Freq[r], width[r] * sizeof(double));
  }
  // Every sweep of a receiver covers the same slots, so the slots appear
  // first in slot order, the receiver whose sweep came first before the
  // other. A channel's readings are then the columns of its slots, row by
  // row, as long as all its slots belong to one receiver.
  size_t channels = 0;
  for (size_t pass = 0; pass < kReceivers; ++pass) {
    const size_t r = pass == 0 ? firstReceiver : 1 - firstReceiver;
    for (size_t i = 0; i < width[r]; ++i) {
      const double freq = m_Freq[r][i];
      if (!(freq > kMinFrequency)) continue;
      const int16_t number = m_Channel[r][i];
      size_t c = 0;
      while (c < channels && m_RowChannels[c].number != number) ++c;
      RowChannel& channel = m_RowChannels[c];
      if (c == channels) {
        ++channels;
        channel.number = number;
        channel.freq = freq;
        // Worked out once for the channel, as WithinWindow works it.
        channel.window = sampleaveraging::FadingWindow(freq);
        channel.receiver = r;
        channel.slotCount = 0;
      } else if (channel.receiver != r) {
        return;
      }
      channel.slot[channel.slotCount++] = static_cast<uint8_t>(i);
    }
  }
  layout.channels = channels;
  layout.usable = true;
}

bool CReceiverLogDecoder::AverageRows() {
  if (m_nHeldRows == 0 || !m_CurrentPoint.m_Samples.empty()) return false;
  LayOutRows();
  if (!m_RowLayout.usable) return false;
  const size_t channels = m_RowLayout.channels;
  uint64_t readings = 0;
  for (size_t c = 0; c < channels; ++c) {
    RowChannel& channel = m_RowChannels[c];
    channel.readings = channel.slotCount * static_cast<uint32_t>(m_Rows[channel.receiver].rows);
    readings += channel.readings;
  }
  // A point of one reading keeps it unaveraged.
  if (readings <= 1) return false;

  std::vector<CDssData>& samples = m_CurrentPoint.m_Samples;
  sampleaveraging::Walk walk(m_CurrentPoint.m_Header.m_dLat, m_CurrentPoint.m_Header.m_dLon, m_dFixLat, m_dFixLon);
  for (size_t c = 0; c < channels; ++c) {
    const RowChannel& channel = m_RowChannels[c];
    const SweepRows& rows = m_Rows[channel.receiver];
    const double window = channel.window;
    const bool within = walk.Within(static_cast<int>(channel.readings) * window);
    // The sum only counts for readings spread wider than the window; a
    // receiver standing still takes each channel's first reading alone.
    int64_t sum = 0;
    if (!within) {
      for (uint32_t k = 0; k < channel.slotCount; ++k) {
        const int8_t* level = rows.levels.data() + channel.slot[k];
        for (size_t n = 0; n < rows.rows; ++n, level += rows.width) sum += *level;
      }
    }
    const auto levelAt = [&](int j) -> int64_t {
      if (channel.slotCount == 1) return rows.levels[static_cast<size_t>(j) * rows.width + channel.slot[0]];
      const auto reading = static_cast<uint32_t>(j);
      return rows.levels[reading / channel.slotCount * rows.width + channel.slot[reading % channel.slotCount]];
    };
    const sampleaveraging::ChannelMean mean =
        sampleaveraging::MeanOfReadings(channel.readings, sum, window, within, walk, ReceiverSkip, levelAt);
    if (mean.level < kWeakestLevel) continue;
    // Field by field: nothing here reads the sample back whole.
    CDssData& average = samples.emplace_back();
    average.m_nChannel = channel.number;
    average.m_nRssi = mean.level;
    average.m_dFreq = channel.freq;
    average.m_nCount = mean.count;
  }
  m_nSampleCount = static_cast<int16_t>(samples.size());
  m_CurrentPoint.m_Header.m_nSamples = static_cast<uint16_t>(samples.size());
  return true;
}

void CReceiverLogDecoder::AssignSlot(int r, int slot, uint32_t absolute) {
  m_Absolute[r][slot] = absolute;
  m_Channel[r][slot] = m_Plans[r].ChannelNumber(absolute);
  m_Freq[r][slot] = m_Plans[r].ReceiverFrequency(absolute);
}

void CReceiverLogDecoder::DecodeTriplets(std::span<const BYTE> record) {
  for (size_t j = 0; j < 5 && 4 + 3 * j <= record.size(); ++j) {
    const BYTE r = record[1 + 3 * j];
    const BYTE slot = record[2 + 3 * j];
    const auto level = static_cast<int8_t>(record[3 + 3 * j]);
    if (r >= kReceivers || slot >= kSlots) continue;
    m_Level[r][slot] = level;
    AddSample(m_Channel[r][slot], level, m_Freq[r][slot]);
  }
}

void CReceiverLogDecoder::DecodeQuadruplets(std::span<const BYTE> record) {
  if (record.size() < kQuadrupletsLength) return;
  for (auto& row : m_Channel) std::fill(std::begin(row), std::end(row), int16_t{0});
  for (size_t i = 0; i < 4; ++i) {
    const BYTE r = record[1 + 4 * i];
    if (r >= kReceivers) continue;
    const auto n = static_cast<uint16_t>(record[3 + 4 * i] * 256 + record[2 + 4 * i] + 1);
    const auto level = static_cast<int8_t>(record[4 + 4 * i]);
    m_Channel[r][i] = static_cast<int16_t>(n);
    m_Level[r][i] = level;
    const ChannelPlan& plan = m_Plans[r];
    const uint32_t product = (n + plan.m_nFirstChannel - 1) * static_cast<uint32_t>(plan.m_nSpacing);
    const double freq = product / 256000.0;
    // Slot 4 keeps the strongest entry. The levels are not cleared with the
    // channels, so the first entry of a record competes with earlier records.
    if (n <= static_cast<uint16_t>(m_Channel[r][4]) || level >= m_Level[r][4]) {
      m_Channel[r][4] = static_cast<int16_t>(n);
      m_Level[r][4] = level;
    }
    AddSample(static_cast<int16_t>(n), level, freq);
  }
}

void CReceiverLogDecoder::AverageSamples() {
  Settle();
  std::vector<CDssData>& samples = m_CurrentPoint.m_Samples;
  if (samples.size() <= 1) return;

  const double walked = GreatCircleDistance(m_CurrentPoint.m_Header.m_dLat, m_CurrentPoint.m_Header.m_dLon,
                                            m_dFixLat, m_dFixLon);
  m_Averager.Average(samples, walked, ReceiverSkip, AboveNoise);
  m_nSampleCount = static_cast<int16_t>(samples.size());
  m_CurrentPoint.m_Header.m_nSamples = static_cast<uint16_t>(samples.size());
}

double CReceiverLogDecoder::GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::GreatCircleDistance(lat1, lon1, lat2, lon2);
}
