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
  if (bytes.size() < kLoggerPlanSize) return false;
  platform::BinaryReader in(bytes);
  m_LoggerPlan.m_nLoggerFlags = in.U8();
  m_LoggerPlan.m_nStartMHz = in.U16LE();
  m_LoggerPlan.m_nStartFraction = in.U16LE();
  m_LoggerPlan.m_nStep = in.U16LE();
  m_LoggerPlan.m_nLoggerFirst = in.U16LE();
  m_LoggerPlan.m_nLoggerLast = in.U16LE();
  m_LoggerPlan.m_nLoggerFlags2 = in.U8();
  return true;
}

