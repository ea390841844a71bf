// How one receiver numbers its channels and turns a channel into MHz.
//
// Two kinds of plan share this record: the measuring receiver's (first and
// last absolute channel index, spacing, flags) and the data logger's 12-byte
// plan block (start frequency, step, first and last channel number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ChannelPlan {
 public:
  static constexpr size_t kConfigSize = 12;
  static constexpr size_t kLoggerPlanSize = 12;
  static constexpr size_t kLoggerBlockSize = 14;  // channel word + plan block

  // The logger's plan block, little-endian on the wire.
  struct LoggerPlan {
    uint8_t m_nLoggerFlags = 0;     // bit 6: samples carry two extra bytes
    uint16_t m_nStartMHz = 0;       // integer MHz of the first channel
    uint16_t m_nStartFraction = 0;  // 1/10000 MHz
    uint16_t m_nStep = 0;           // 1/10000 MHz
    uint16_t m_nLoggerFirst = 0;
    uint16_t m_nLoggerLast = 0;
    uint8_t m_nLoggerFlags2 = 0;    // bits 6 and 7: where the extra bytes go
  };

  // Everything starts at zero so that a sample that arrives before any plan
  // comes out at 0 MHz, which the decoders drop, rather than at a made-up
  // frequency.
  ChannelPlan() = default;

  // Receiver configuration block: uint32 first, uint32 last, uint16 spacing,
  // uint16 flags. A block shorter than 12 bytes is refused (false) and the
  // plan keeps its values.
  bool SetConfig(std::span<const uint8_t> block);
  // The receiver's channel number of an absolute channel index.
  int16_t ChannelNumber(uint32_t absolute) const;
  // Receiver frequency in MHz of an absolute channel index.
  double ReceiverFrequency(uint32_t absolute) const;

  // A channel word followed by a plan block (14 bytes).
  bool SetLoggerBlock(std::span<const uint8_t> bytes);
  // A plan block alone (12 bytes).
  bool SetLoggerPlan(std::span<const uint8_t> bytes);
  // Logger frequency in MHz of a channel number; a channel below the first
  // gives a frequency below the start. Every sample of a log asks, so the
  // plan's start and step in MHz are kept from one call to the next.
  double Frequency(int channel) const {
    const LoggerPlan& p = m_LoggerPlan;
    if (p.m_nStartMHz != m_MHz.startMHz || p.m_nStartFraction != m_MHz.startFraction || p.m_nStep != m_MHz.step)
      m_MHz = InMHz(p);
    return (channel - static_cast<int>(p.m_nLoggerFirst)) * m_MHz.stepMHz + m_MHz.firstMHz;
  }
  bool HasExtraBytes() const { return (m_LoggerPlan.m_nLoggerFlags & 0x40) != 0; }
  bool ExtraToFirstPair() const { return (m_LoggerPlan.m_nLoggerFlags2 & 0x40) != 0; }
  bool ExtraToSecondPair() const { return (m_LoggerPlan.m_nLoggerFlags2 & 0x80) != 0; }

  uint32_t m_nFirstChannel = 0;
  uint32_t m_nLastChannel = 0;
  uint16_t m_nSpacing = 0;  // 1/256 kHz
  uint16_t m_nFlags = 0;    // bit 0: numbering rotated by 34 in a ring of 1024
  uint16_t m_nLoggerChannel = 0;
  LoggerPlan m_LoggerPlan;

 private:
  // The logger plan's start and step in MHz, with the plan numbers they
  // come from.
  struct PlanInMHz {
    uint16_t startMHz = 0, startFraction = 0, step = 0;
    double stepMHz = 0, firstMHz = 0;
  };
  static PlanInMHz InMHz(const LoggerPlan& p) {
    return {p.m_nStartMHz, p.m_nStartFraction, p.m_nStep, p.m_nStep / 10000.0,
            p.m_nStartMHz + p.m_nStartFraction / 10000.0};
  }
  mutable PlanInMHz m_MHz;
};
