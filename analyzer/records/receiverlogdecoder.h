// Turns the records of one receiver data log, in file order, into
// measurement points: a GPS record opens a point at its fix, the signal
// records that follow add channel samples, and the next GPS record closes the
// point, averaging its samples per channel over the distance walked.
//
// The reader sets m_nRecordLength (kind byte included) before each
// DecodeRecord; the decoder never reads beyond it. A record too short for its
// kind is ignored.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "analyzer/records/channelplan.h"
#include "analyzer/records/data.h"
#include "analyzer/records/gpsmessage.h"
#include "analyzer/records/sampleaveraging.h"
#include "platform/wintypes.h"

class CReceiverLogDecoder {
 public:
  static constexpr int kReceivers = 2;
  static constexpr int kSlots = 32;

  CReceiverLogDecoder();
  virtual ~CReceiverLogDecoder() = default;

  // Decodes one record of m_nRecordLength bytes. Returns 3 after a receiver
  // information or slot table record (kinds 5 and 6) and 0 otherwise.
  int DecodeRecord(const BYTE* record);
  // The same with the length taken from the span.
  int DecodeRecord(std::span<const BYTE> record);

  // Decodes one record of a run of records, as DecodeRecord does, except
  // that the open point's sweeps may stay in a compact form of the
  // decoder's own until the point closes: m_CurrentPoint's samples,
  // m_nSampleCount and m_Level show them only after Settle(). The file
  // reader's way: a log holds millions of readings, and building a sample
  // for each costs more than the rest of the decoding.
  int DecodeInRun(std::span<const BYTE> record) {
    m_nRecordLength = static_cast<uint16_t>(std::min<size_t>(record.size(), UINT16_MAX));
    // A sweep like those before it in the point, by far the commonest
    // record, is held here without a call.
    const BYTE kind = m_nRecordLength >= 3 ? record[0] : 0;
    if (kind == 2 || kind == 3) {
      SweepRows& rows = m_Rows[kind - 2u];
      const size_t width = std::min<size_t>(m_nRecordLength - 2u, kSlots);
      const size_t at = rows.rows * width;
      if (rows.width == width && at + width <= rows.levels.size() && m_nHeldRows < m_RowReceivers.size()) {
        CopyLevels(rows.levels.data() + at, record.data() + 1, width);
        ++rows.rows;
        m_RowReceivers[m_nHeldRows++] = static_cast<uint8_t>(kind - 2u);
        return 0;
      }
    }
    if (m_nRecordLength == 0) return 0;
    return Decode(record.first(m_nRecordLength));
  }
  // Decodes, as DecodeInRun one by one, the records of a run of
  // length-prefixed records (a little-endian uint16 length, then the
  // record) from the front of `bytes`, skipping empty ones. Stops before a
  // record that starts `budget` bytes or more from the front, one longer
  // than `maxLength` and one that `bytes` holds only part of (prefix
  // included). Returns the bytes used: the reader's walk over a file read
  // in blocks, the decoder's state kept at hand between its sweeps.
  size_t DecodeRecords(std::span<const BYTE> bytes, size_t budget, size_t maxLength);
  // Turns the sweeps held back into the open point's samples.
  void Settle();
  // Where the run of length-prefixed sweeps of one length that starts at
  // `at` ends: past each that lies whole before `end` and starts before
  // `startsBefore`. Their places follow from the first one's length, so
  // that the walk need not wait for each length to be read.
  static size_t StepOverSweeps(const BYTE* data, size_t at, size_t end, size_t startsBefore);

  // Replaces the open point's samples by one per channel, averaged over the
  // distance from the point's fix to the last fix.
  void AverageSamples();
  // Metres between two positions in degrees (haversine).
  static double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);

  // Whether the record is a GPS record with a fix on the globe: one that
  // closes the open point and opens the next.
  static bool OpensPoint(std::span<const BYTE> record);
  // Whether the record changes the channel plans or the slot tables.
  static bool ChangesTables(std::span<const BYTE> record);
  // Whether decoding the record reads the slot levels earlier records left.
  static bool ReadsLevels(std::span<const BYTE> record);
  // The channel plans and slot tables of another decoder, and whether it
  // met the receiver information: what a decoder set to start at a fix in
  // the middle of a log needs of the records before.
  void TakeTablesOf(const CReceiverLogDecoder& other);

  int16_t m_nSampleCount = 0;
  CGpsMessage m_Gps;
  double m_dFixLat = 0;
  double m_dFixLon = 0;
  BYTE m_bReceiverInfo = 0;  // a receiver information record was seen
  PointList m_Points;
  CDataPoint m_CurrentPoint;
  BOOL m_bPointOpen = FALSE;
  std::array<ChannelPlan, kReceivers> m_Plans;
  int8_t m_Level[kReceivers][kSlots] = {};
  int16_t m_Channel[kReceivers][kSlots] = {};
  double m_Freq[kReceivers][kSlots] = {};  // 0 until the slot is assigned
  uint32_t m_Absolute[kReceivers][kSlots] = {};
  uint16_t m_nRecordLength = 0;
  // GPS records whose position lies off the globe, left out as no fix.
  int m_nSkippedFixes = 0;
  // Records decoded that change the tables (ChangesTables), and that read
  // the levels earlier records left (ReadsLevels): whether a decoder that
  // started at a fix with tables told to it read what one decoder reading
  // the whole log would.
  int m_nTableRecords = 0;
  int m_nLevelReaders = 0;

 private:
  // A length-prefixed record's length and kind from its first three bytes
  // (of the four there are at least), with the two sweep kinds alike:
  // sweeps of one length have one key.
  static uint32_t SweepKey(const BYTE* at) {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t word;
      std::memcpy(&word, at, sizeof word);
      return word & 0xFEFFFFu;
    } else {
      return (at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16) & 0xFEFFFFu;
    }
  }
  static uint32_t SweepKeyOf(size_t length) { return static_cast<uint32_t>(length) | 2u << 16; }
  // Whether a GPS record's position lies on the globe.
  static bool OnTheGlobe(std::span<const BYTE> record);
  void DecodeGps(std::span<const BYTE> record);
  void DecodeConfig(std::span<const BYTE> record);
  void DecodeSweep(std::span<const BYTE> record, int receiver);
  void AssignSlot(int receiver, int slot, uint32_t absolute);
  void DecodeTriplets(std::span<const BYTE> record);
  void DecodeQuadruplets(std::span<const BYTE> record);
  void AddSample(int16_t channel, int8_t level, double freq);
  int Decode(std::span<const BYTE> record);
  // n (1 to 32) levels of a sweep: a few fixed-size moves rather than a
  // call for the short sweeps most receivers write.
  static void CopyLevels(int8_t* to, const BYTE* from, size_t n) {
    if (n >= 4 && n <= 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) to[i] = static_cast<int8_t>(from[i]);
    } else {
      std::memcpy(to, from, n);
    }
  }
  // Averages the open point from its held-back sweeps alone; false (nothing
  // changed) when the point is not of that common shape.
  bool AverageRows();
  // Drops the held-back sweeps, leaving m_Level as they would have left it.
  void ForgetRows();

  sampleaveraging::ChannelAverager m_Averager;

  // A receiver's sweeps held back in the open point: all of one width,
  // row after row, as read.
  struct SweepRows {
    std::vector<int8_t> levels;
    size_t rows = 0;
    size_t width = 0;
  };
  std::array<SweepRows, kReceivers> m_Rows;
  // A channel of the held-back sweeps: its slots, all of one receiver.
  struct RowChannel {
    int16_t number = 0;
    double freq = 0;
    double window = 0;  // its fading window
    uint32_t readings = 0;
    size_t receiver = 0;
    uint32_t slotCount = 0;
    std::array<uint8_t, kSlots> slot{};
  };
  // How the held-back sweeps' slots make up channels: the same from one
  // point to the next while the tables and the sweeps' widths stay, and
  // worked out again only when they change.
  struct RowLayout {
    bool made = false;
    bool usable = false;  // no channel has slots of both receivers
    size_t firstReceiver = 0;
    std::array<size_t, kReceivers> width{};  // 0: the receiver has no sweep in the point
    int16_t channel[kReceivers][kSlots] = {};  // the tables it was made from, in the slots swept
    double freq[kReceivers][kSlots] = {};
    size_t channels = 0;  // in m_RowChannels
  };
  // Sets m_RowLayout to the open point's sweeps, working it out again only
  // when they or the tables differ from those it was made for.
  void LayOutRows();
  RowLayout m_RowLayout;
  std::array<RowChannel, kReceivers * kSlots> m_RowChannels;
  std::vector<uint8_t> m_RowReceivers;  // the receiver of each held-back sweep, in arrival order
  size_t m_nHeldRows = 0;
};
