// Reading the survey log files of the measuring receiver (.MRX, .ZEQ) and of
// the data logger (.TVX) into the document's measurement points.
//
// Both files are a short header followed by length-prefixed records. A file
// is taken whole or not at all: nothing of a refused file reaches the
// document, and a record cut short by the end of the file ends the read
// there rather than being decoded from a partly filled buffer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/tolvane.h"
#include "platform/binaryio.h"
#include "platform/file.h"

namespace {

// Records are never longer than this; a longer length means the file is
// not a log at all.
constexpr uint16_t kMaxRecordLength = 4096;

constexpr const char* kNoReceiverInfo =
    "This file has no information about the receivers. Please collect the data with Fast mode first.";

// Why a file was refused, for the caller's one message about it.
BOOL Refuse(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return FALSE;
}

// A record longer than any the devices write: the file is not a log, or
// is damaged past reading.
BOOL RefuseRecordTooLong(std::string* reason, size_t length) {
  char text[120];
  std::snprintf(text, sizeof text, "This file has a record of %zu bytes; a record is at most %u bytes long.", length,
                static_cast<unsigned>(kMaxRecordLength));
  return Refuse(reason, text);
}

// A log read in large blocks, its records decoded where they lie in them:
// a log holds hundreds of thousands of short records, and a read from the
// file, or a copy, for each costs more than its decoding. A record cut by a
// block's end is moved to the front and read whole with the next block.
class LogBlocks {
 public:
  explicit LogBlocks(CFile* file) : m_file(file), m_buffer(new BYTE[kBufferSize]) {}

  // The next n bytes (a few), valid until the next call; null when the file
  // ends first.
  const BYTE* Take(size_t n) {
    while (m_end - m_pos < n) {
      if (!ReadMore()) return nullptr;
    }
    const BYTE* bytes = m_buffer.get() + m_pos;
    m_pos += n;
    return bytes;
  }
  // The bytes read and not yet used.
  std::span<const BYTE> Unread() const { return {m_buffer.get() + m_pos, m_end - m_pos}; }
  void Use(size_t n) { m_pos += n; }
  // Moves what is left to the front and reads after it; false at the file's
  // end.
  bool ReadMore() {
    const size_t left = m_end - m_pos;
    std::memmove(m_buffer.get(), m_buffer.get() + m_pos, left);
    m_pos = 0;
    m_end = left;
    const size_t got = m_file->Read(m_buffer.get() + m_end, kBufferSize - m_end);
    m_end += got;
    return got != 0;
  }

 private:
  // Large enough that the calls to read cost nothing beside the decoding,
  // small enough to stay in the cache while it is decoded.
  static constexpr size_t kBufferSize = size_t{1} << 18;
  static_assert(kBufferSize >= 2 * (kMaxRecordLength + 2));

  CFile* m_file;
  std::unique_ptr<BYTE[]> m_buffer;  // not cleared: only bytes read are looked at
  size_t m_pos = 0;
  size_t m_end = 0;
};

// Decodes the receiver log's records from `position` until `limit` is
// reached or the file ends, keeping `position` in step. False for a record
// longer than any log holds, its length left in `tooLong`.
bool DecodeReceiverRecords(LogBlocks& source, CReceiverLogDecoder& decoder, uint64_t& position, uint64_t limit,
                           size_t& tooLong) {
  while (position < limit) {
    const size_t used = decoder.DecodeRecords(
        source.Unread(), static_cast<size_t>(std::min<uint64_t>(limit - position, SIZE_MAX)), kMaxRecordLength);
    source.Use(used);
    position += used;
    if (position >= limit) break;
    const std::span<const BYTE> rest = source.Unread();
    if (rest.size() >= 2) {
      const size_t length = rest[0] | size_t{rest[1]} << 8;
      if (length > kMaxRecordLength) {
        tooLong = length;
        return false;
      }
    }
    // The next record lies only partly in the buffer.
    if (!source.ReadMore()) break;
  }
  return true;
}

// "7/14/2006, 9:05:33": only minute and second get a leading zero.
std::string FixDateText(int month, int day, int year, int hour, int minute, int second) {
  char text[80];
  std::snprintf(text, sizeof text, "%d/%d/%d, %d:%02d:%02d", month, day, year, hour, minute, second);
  return text;
}

// A file without receiver information: the project's results go, and the
// state flags with them. The results are dropped first, while the coverage
// flag still says whether there are coverage pictures to delete.
void RefuseLogFile(CPlenvarDoc& doc) {
  doc.ResetResults();
  doc.m_bDataLoaded = FALSE;
  doc.m_bClustering = FALSE;
  doc.m_bShowLegend = FALSE;
  doc.m_bProcessed = FALSE;
  doc.m_bCoverageComputed = FALSE;
  doc.m_bCoverageValid = FALSE;
}

void AppendPoints(CPlenvarDoc& doc, PointList& points) {
  doc.m_PointCountPerFile.push_back(static_cast<int32_t>(points.size()));
  doc.m_Points.Append(std::move(points));  // leaves points empty
}

}  // namespace

BOOL CPlenvarDoc::ReadReceiverLog(CFile* file, std::string* reason) {
  if (reason != nullptr) reason->clear();
  const uint64_t fileLength = file->GetLength();

  // A plain file starts with six zero bytes; a memory-card image carries the
  // size of its data instead, which may end well before the card does.
  LogBlocks source(file);
  const BYTE* head = source.Take(6);
  if (!head) return FALSE;
  platform::BinaryReader headReader(head, 6);
  const int32_t marker = headReader.I32LE();
  const uint16_t offset = headReader.U16LE();
  uint64_t position = 6;
  int64_t realSize = 0;
  int64_t limit = 0;
  bool cardLongerThanData = false;
  if (marker == 0 && offset == 0) {
    realSize = static_cast<int64_t>(fileLength);
    limit = realSize;
  } else {
    const BYTE* sectorBytes = source.Take(4);
    if (!sectorBytes) return FALSE;
    position = 10;
    const int32_t sectors = platform::BinaryReader(sectorBytes, 4).I32LE();
    // In 64 bits: the data of a card of 2 GiB or more overflows 32.
    realSize = int64_t{sectors} * 512 + offset;
    limit = int64_t{sectors} * 512;
    cardLongerThanData = static_cast<int64_t>(fileLength) > realSize + 3;
  }
  if (realSize == 0) return FALSE;

  CReceiverLogDecoder decoder;
  if (limit > 0) {
    size_t tooLong = 0;
    if (!DecodeReceiverRecords(source, decoder, position, static_cast<uint64_t>(limit), tooLong)) {
      return RefuseRecordTooLong(reason, tooLong);
    }
  }

  if (!decoder.m_bReceiverInfo) {
    RefuseLogFile(*this);
    return Refuse(reason, kNoReceiverInfo);
  }

  // A size the document cannot hold is not offered for repair: the copy
  // would be cut at the wrong place.
  using Size = decltype(m_nCfRealSize);
  const bool sizeFits = realSize >= std::numeric_limits<Size>::min() && realSize <= std::numeric_limits<Size>::max();
  m_nCfRealSize = sizeFits ? static_cast<Size>(realSize) : std::numeric_limits<Size>::max();
  if (cardLongerThanData && sizeFits) m_bCfCard = 1;
  m_nSkippedFixes = decoder.m_nSkippedFixes;
  AppendPoints(*this, decoder.m_Points);
  // The date of the last fix, whatever it holds; a file without any fix has
  // none (the first fix opens the first point).
  const CGpsMessage& gps = decoder.m_Gps;
  m_strSurveyDate = decoder.m_bPointOpen ? FixDateText(gps.m_nMonth, gps.m_nDay, gps.m_nYear, gps.m_nHour,
                                                       gps.m_nMinute, gps.m_nSecond)
                                         : std::string();
  return TRUE;
}

BOOL CPlenvarDoc::ReadLoggerLog(CFile* file, std::string* reason) {
  static_assert(CTolvane::kMaxMessageLength == kMaxRecordLength);
  if (reason != nullptr) reason->clear();
  const uint64_t fileLength = file->GetLength();
  CTolvane parser;

  // Each block is walked by the parser in one go.
  LogBlocks source(file);
  if (source.Take(6)) {
    uint64_t position = 6;
    while (true) {
      const CTolvane::FramedWalk walk =
          parser.ParseFramed(source.Unread(), position < fileLength ? fileLength - position : 0);
      source.Use(walk.used);
      position += walk.used;
      if (walk.stop == CTolvane::FrameStop::TooLong) return RefuseRecordTooLong(reason, walk.length);
      if (walk.stop == CTolvane::FrameStop::Empty) return FALSE;
      // A message cut by the end of the file is never parsed.
      if (walk.stop == CTolvane::FrameStop::Limit || !source.ReadMore()) break;
    }
  }

  if (!parser.m_bFastData) {
    RefuseLogFile(*this);
    UpdateAllViews();
    return Refuse(reason, kNoReceiverInfo);
  }

  using Size = decltype(m_nCfRealSize);
  m_nCfRealSize = static_cast<Size>(std::min<uint64_t>(fileLength, std::numeric_limits<Size>::max()));
  m_nSkippedFixes = parser.m_nSkippedFixes;
  AppendPoints(*this, parser.m_Points);
  const auto& h = parser.m_Header;
  m_strSurveyDate = FixDateText(h[6], h[5], h[7] + 2000, h[4], h[3], h[2]);
  return TRUE;
}
