#include "analyzer/records/channelplan.h"

#include "platform/binaryio.h"

bool ChannelPlan::SetConfig(std::span<const uint8_t> block) {
  if (block.size() < kConfigSize) return false;
  platform::BinaryReader in(block);
  m_nFirstChannel = in.U32LE();
  m_nLastChannel = in.U32LE();
  m_nSpacing = in.U16LE();
  m_nFlags = in.U16LE();
  return true;
}

int16_t ChannelPlan::ChannelNumber(uint32_t absolute) const {
  auto n = static_cast<int16_t>(absolute - m_nFirstChannel + 1);
  if (m_nFlags & 1) {
    // The receiver counts its 1024-channel ring from index 34 of the plan.
    n = static_cast<int16_t>(n > 34 ? n - 34 : n + 990);
  }
  return n < 0 ? int16_t{0} : n;
}

double ChannelPlan::ReceiverFrequency(uint32_t absolute) const {
  // The receiver computes the product in 32 bits; keep its wrap-around.
  const uint32_t product = absolute * static_cast<uint32_t>(m_nSpacing);
  return product / 256000.0;
}

bool ChannelPlan::SetLoggerBlock(std::span<const uint8_t> bytes) {
  if (bytes.size() < kLoggerBlockSize) return false;
  m_nLoggerChannel = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return SetLoggerPlan(bytes.subspan(2));
}

bool ChannelPlan::SetLoggerPlan(std::span<const uint8_t> bytes) {
  // Every position header of a logger log carries four plans: the size is
  // checked once, not at each field.
  if (bytes.size() < kLoggerPlanSize) return false;
  const auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  m_LoggerPlan.m_nLoggerFlags = bytes[0];
  m_LoggerPlan.m_nStartMHz = u16(1);
  m_LoggerPlan.m_nStartFraction = u16(3);
  m_LoggerPlan.m_nStep = u16(5);
  m_LoggerPlan.m_nLoggerFirst = u16(7);
  m_LoggerPlan.m_nLoggerLast = u16(9);
  m_LoggerPlan.m_nLoggerFlags2 = bytes[11];
  return true;
}

