// The survey's value records: a channel sample at a position (CData), a
// measurement point's header and its channel samples as the log readers
// decode them and work spaces store them.
//
// Positions: until the project is put on a projection map the first value of
// a pair is the latitude and the second the longitude, in decimal degrees;
// afterwards the first is y in metres up from the map's bottom edge and the
// second x in metres from its left edge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/binaryio.h"

class CData {
 public:
  virtual ~CData() = default;
  double m_dLat = 0;   // latitude, or y in map metres
  double m_dLon = 0;   // longitude, or x in map metres
  double m_dValue = 0; // level in dBm
  int32_t m_nCount = 0;
  double m_dStat = 0;  // reliability (0..1) or confidence half-width in dB
};

// The header of a measurement point. Work spaces store it as its 69 raw
// bytes, so Read and Write keep exactly that layout (little-endian, packed).
struct PointHeader {
  static constexpr size_t kSize = 69;

  double m_dLat = 0;
  double m_dLon = 0;
  uint8_t m_nMonth = 0;
  uint8_t m_nDay = 0;
  uint16_t m_nYear = 0;  // full year from receiver logs, year - 2000 from logger logs
  uint8_t m_nHour = 0;
  uint8_t m_nMinute = 0;
  uint8_t m_nSecond = 0;
  uint32_t m_dwReceiverWord = 0;
  int32_t m_nAltitude = 0;
  uint16_t m_nVelocity = 0;
  uint16_t m_nReceiverWord1 = 0;
  uint16_t m_nReceiverWord2 = 0;
  uint8_t m_nFixMode = 0;  // 0 none, 1 2D, 2 3D
  uint16_t m_nSamples = 0;
  std::array<uint8_t, 28> m_Reserved{};
  uint8_t m_nReserved = 0;

  void Write(platform::BinaryWriter& out) const;
  // Reads 69 bytes; false (header unchanged) when fewer are left.
  bool Read(platform::BinaryReader& in);
  friend bool operator==(const PointHeader&, const PointHeader&) = default;
};

// One channel sample: 14 packed bytes, in memory as in work spaces. A survey
// holds millions of samples, and padding would make each a good part
// larger. The frequency lies unaligned: read it by value, never bind a
// reference or pointer to it.
#pragma pack(push, 1)
struct CDssData {
  static constexpr size_t kSize = 14;

  int16_t m_nChannel = 0;
  int16_t m_nRssi = 0;  // dBm
  double m_dFreq = 0;   // MHz
  uint16_t m_nCount = 0;

  void Write(platform::BinaryWriter& out) const;
  bool Read(platform::BinaryReader& in);
  friend bool operator==(const CDssData&, const CDssData&) = default;
};

#pragma pack(pop)
static_assert(sizeof(CDssData) == CDssData::kSize);

class CDataPoint {
 public:
  CDataPoint() = default;
  CDataPoint(const CDataPoint&) = default;
  CDataPoint(CDataPoint&&) noexcept = default;
  CDataPoint& operator=(const CDataPoint&) = default;
  CDataPoint& operator=(CDataPoint&&) noexcept = default;
  virtual ~CDataPoint() = default;
  PointHeader m_Header;
  std::vector<CDssData> m_Samples;
};
