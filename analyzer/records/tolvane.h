// Turns the messages of one data-logger log, in file order, into measurement
// points, the same way the receiver decoder does: a message with a position
// header ('F' or 'S') closes the open point and opens the next, the sample
// messages ('c', 'v', 'r', 's') add channel samples. Up to four receivers,
// each with its own channel plan.
//
// Header numbers are big-endian (angles in milliarcseconds); channel numbers,
// modes and plan blocks little-endian. The reader sets m_nRecordLength (kind
// byte included) before each ParseMessage; nothing beyond it is read, and a
// message too short for its kind is ignored.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analyzer/records/channelplan.h"
#include "analyzer/records/data.h"
#include "analyzer/records/sampleaveraging.h"
#include "platform/wintypes.h"

class CTolvane {
 public:
  static constexpr int kReceivers = 4;
  static constexpr size_t kHeaderSize = 38;
  static constexpr size_t kFastBlockOffset = 36;
  static constexpr size_t kFastBlockSize = 708;
  static constexpr size_t kFastMessageSize = kFastBlockOffset + kReceivers * kFastBlockSize;
  static constexpr size_t kConfigMessageSize = kFastBlockOffset + kReceivers * ChannelPlan::kLoggerPlanSize;
  static constexpr size_t kSampleRLength = 7;  // an 'r' message, kind byte included

  // One receiver's last sample.
  struct DATABLOCK {
    int16_t m_nChannel = 0;
    uint8_t m_nLevel = 0;  // magnitude; the level is its negative in dBm
    uint8_t m_Extra[4] = {0, 0, 0, 0};
    uint8_t m_nSpare = 0;
  };

  // A reading of an 'r' or 's' message held back until the next message of
  // the same receiver tells whether it counts.
  struct PendingReading {
    bool m_bPending = false;
    uint16_t m_nChannel = 0;
    uint8_t m_nLevel = 0;
  };

  CTolvane();
  virtual ~CTolvane() = default;

  // Parses one message of m_nRecordLength bytes; returns 0.
  int ParseMessage(const BYTE* message);
  // The same with the length taken from the span.
  int ParseMessage(std::span<const BYTE> message);

  // Parses one message of a run of messages, as ParseMessage does, except
  // that the open point's readings may stay in a compact form of the
  // parser's own until the point closes: m_CurrentPoint's samples and
  // m_nSampleCount show them only after Settle(). The file reader's way: a
  // log holds millions of readings, and building a sample for each costs
  // more than the rest of the parsing.
  int ParseInRun(std::span<const BYTE> message);
  // Turns the readings held back into the open point's samples.
  void Settle();

  // Why a walk through framed messages stopped.
  enum class FrameStop {
    NeedMore,  // the next message, or its length, runs past the bytes given
    Limit,     // the next message would start at or past `startsBefore`
    TooLong,   // the next message's length exceeds kMaxMessageLength
    Empty,     // the next message has length 0
  };
  struct FramedWalk {
    size_t used;      // bytes of the whole messages parsed
    FrameStop stop;
    uint16_t length;  // the length of the message that stopped the walk
  };
  static constexpr uint16_t kMaxMessageLength = 4096;
  // Parses, as ParseInRun does, each message of a run of length-prefixed
  // messages (uint16 little-endian length, then the message) that lies
  // whole in `bytes` and starts before `startsBefore`, and says where and
  // why it stopped. The file reader's way: one walk per block of the file
  // costs a fraction of a call per message.
  FramedWalk ParseFramed(std::span<const BYTE> bytes, uint64_t startsBefore);

  // What a parser set to start at a plan message in the middle of a log
  // needs of the messages before: whether a fast message came, and the
  // pending 'r' readings. The plans it need not know, a plan message
  // setting them all.
  //
  // Whether the message is a plan message with a fix on the globe: it
  // closes the open point, opens the next and sets every receiver's plan.
  static bool PlansAtAFix(std::span<const BYTE> message);
  // Whether the message may change that state, and the change itself,
  // from the message's length and its first bytes (a dozen will do).
  static bool ChangesCarriedState(std::span<const BYTE> message) {
    if (message.empty()) return false;
    if (message[0] == 'F') return message.size() >= kFastMessageSize;
    // An 'r' reading of mode 1 or 2.
    if (message[0] != 'r' || message.size() < kSampleRLength || message[1] >= kReceivers) return false;
    const auto mode = static_cast<int16_t>(message[2] | message[3] << 8);
    return mode == 1 || mode == 2;
  }
  void FollowCarriedState(std::span<const BYTE> head, size_t length);
  void TakeCarriedStateOf(const CTolvane& other);

  // Closes the open point and opens one at the header's fix, unless the
  // fix lies off the globe (counted in m_nSkippedFixes).
  void TakePosition(std::span<const BYTE> message);
  // The header of an 'F' or 'S' message as a point header; also keeps the
  // header bytes in m_Header and the position as the last fix.
  PointHeader DecodeHeader(std::span<const BYTE> message);
  // Closes the open point (kept when the new fix is at most two seconds
  // later) and opens one at the new fix.
  void OnNewPosition(const PointHeader& fix);
  void ReadFastBlocks(std::span<const BYTE> message);
  void ReadConfigBlocks(std::span<const BYTE> message);
  void ReadSampleC(std::span<const BYTE> message);
  void ReadSampleV(std::span<const BYTE> message);
  void ReadSampleR(std::span<const BYTE> message);
  void ReadSampleS(std::span<const BYTE> message);
  // Appends a one-reading sample.
  void AddSample(uint16_t channel, uint8_t magnitude, double freq);
  void AverageSamples();
  static double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);

  std::vector<DATABLOCK> m_Blocks;
  BOOL m_bPointOpen = FALSE;
  int16_t m_nSampleCount = 0;
  BOOL m_bFastData = FALSE;  // an 'F' message was parsed
  double m_dFixLat = 0;
  double m_dFixLon = 0;
  PointList m_Points;
  CDataPoint m_CurrentPoint;
  std::array<std::array<BYTE, kFastBlockSize>, kReceivers> m_FastBlocks{};
  std::array<ChannelPlan, kReceivers> m_Plans;
  std::array<BYTE, kHeaderSize> m_Header{};
  uint16_t m_nRecordLength = 0;
  // Pending readings belong to this parser, so nothing of one file can land
  // in a point of the next.
  std::array<PendingReading, kReceivers> m_PendingR;
  std::array<PendingReading, kReceivers> m_PendingS;
  // Headers whose position lies off the globe, left out as no fix.
  int m_nSkippedFixes = 0;
  sampleaveraging::ChannelAverager m_Averager;

 private:
  // A reading held back in the open point; its frequency comes from the
  // receiver's plan, which does not change while readings are held.
  struct HeldReading {
    uint16_t channel;
    uint8_t magnitude;
    uint8_t receiver;
  };
  // The held-back readings as averaging reads them.
  struct HeldReadings;

  int Parse(std::span<const BYTE> message);
  // Whether a header's position lies on the globe.
  static bool FixOnTheGlobe(std::span<const BYTE> message);
  // Every reading passes here.
  void Hold(size_t receiver, uint16_t channel, uint8_t magnitude) {
    if (m_nHeld == m_Held.size()) m_Held.resize(std::max<size_t>(2 * m_Held.size(), 256));
    if (m_ChannelOf.empty()) m_ChannelOf.assign(size_t{UINT16_MAX} + 1, -1);
    int32_t open = m_ChannelOf[channel];
    if (open < 0) open = OpenChannel(channel, m_nHeld);
    AddToChannel(m_Open.data()[open], magnitude);
    m_Held[m_nHeld++] = {channel, magnitude, static_cast<uint8_t>(receiver)};
  }
  // The open point's readings grouped by channel as they are held, so that
  // closing the point need not walk them again.
  struct ChannelSoFar {
    uint32_t first;  // index of the channel's first held reading
    uint32_t readings;
    int64_t sum;  // of the levels in dBm
  };
  static void AddToChannel(ChannelSoFar& channel, uint8_t magnitude) {
    ++channel.readings;
    channel.sum -= magnitude;
  }
  // Starts the group of a channel first met at held reading `first`;
  // returns its index in m_Open.
  int32_t OpenChannel(uint16_t channel, size_t first);
  // Lets go of the held readings and their groups.
  void ForgetHeld();
  // The sample messages, each handing its readings to `hold(receiver,
  // channel, magnitude)`: Hold, or the walk's own copy of it.
  template <class HoldFn>
  void TakeSample(std::span<const BYTE> message, bool twoExtras, HoldFn&& hold, DATABLOCK* blocks);
  // `aboveZero(receiver, channel)`: whether the channel's frequency lies
  // above 0 MHz.
  template <class HoldFn, class AboveZeroFn>
  void TakeSampleR(std::span<const BYTE> message, HoldFn&& hold, AboveZeroFn&& aboveZero);
  template <class HoldFn>
  void TakeSampleS(std::span<const BYTE> message, HoldFn&& hold);
  // Averages the open point from its held-back readings alone; false
  // (nothing changed) when some of its readings are samples already or it
  // has fewer than two.
  bool AverageHeldReadings();

  std::vector<HeldReading> m_Held;
  size_t m_nHeld = 0;
  std::vector<int32_t> m_ChannelOf;  // by channel number: its group in m_Open, or -1; made on the first reading
  std::vector<ChannelSoFar> m_Open;  // in order of first appearance
  std::vector<std::vector<int16_t>> m_Levels;  // per group, its levels in order, gathered when a group needs them
  // Per receiver, the first channel above 0 MHz in its plan, with the plan
  // numbers it was found from: plans are sent with every header, and
  // mostly the same.
  struct FirstAboveZero {
    std::array<uint16_t, 4> key{};
    bool known = false;
    uint32_t first = 0;
  };
  std::array<FirstAboveZero, kReceivers> m_AboveZero;
};
