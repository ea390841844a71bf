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
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/tolvane.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/modal.h"

namespace {

// Records are never longer than this; a longer length means the file is
// not a log at all.
constexpr uint16_t kMaxRecordLength = 4096;

constexpr const char* kNoReceiverInfo =
    "This file has no information about the receivers. Please collect the data with Fast mode first.";

// The file read in large pieces: a log holds hundreds of thousands of short
// records, and a read from the file for each costs more than its decoding.
class FileSource {
 public:
  explicit FileSource(CFile* file) : m_file(file), m_buffer(1 << 16) {}

  // Copies the next n bytes to out; false when the file ends first.
  bool Read(void* out, size_t n) {
    auto* to = static_cast<BYTE*>(out);
    while (n > 0) {
      if (m_pos == m_end) {
        m_pos = 0;
        m_end = m_file->Read(m_buffer.data(), m_buffer.size());
        if (m_end == 0) return false;
      }
      const size_t take = std::min(n, m_end - m_pos);
      std::copy_n(m_buffer.data() + m_pos, take, to);
      m_pos += take;
      to += take;
      n -= take;
    }
    return true;
  }

 private:
  CFile* m_file;
  std::vector<BYTE> m_buffer;
  size_t m_pos = 0;
  size_t m_end = 0;
};

// Reads the next length-prefixed record into buffer. End when the file ends
// before the record does, so that a cut record is never decoded.
enum class Next { Record, End, TooLong };
Next ReadRecord(FileSource& file, std::vector<BYTE>& buffer, uint16_t& length, uint64_t& position) {
  uint8_t prefix[2];
  if (!file.Read(prefix, sizeof prefix)) return Next::End;
  position += 2;
  length = static_cast<uint16_t>(prefix[0] | prefix[1] << 8);
  if (length > kMaxRecordLength) return Next::TooLong;
  buffer.resize(length);
  if (!file.Read(buffer.data(), length)) return Next::End;
  position += length;
  return Next::Record;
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

void AppendPoints(CPlenvarDoc& doc, std::vector<CDataPoint>& points) {
  doc.m_PointCountPerFile.push_back(static_cast<int32_t>(points.size()));
  doc.m_Points.insert(doc.m_Points.end(), std::make_move_iterator(points.begin()),
                      std::make_move_iterator(points.end()));
  points.clear();
}

}  // namespace

BOOL CPlenvarDoc::ReadReceiverLog(CFile* file) {
  const uint64_t fileLength = file->GetLength();

  // A plain file starts with six zero bytes; a memory-card image carries the
  // size of its data instead, which may end well before the card does.
  FileSource source(file);
  uint8_t head[6];
  if (!source.Read(head, sizeof head)) return FALSE;
  platform::BinaryReader headReader(head, sizeof head);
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
    uint8_t sectorBytes[4];
    if (!source.Read(sectorBytes, sizeof sectorBytes)) return FALSE;
    position = 10;
    const int32_t sectors = platform::BinaryReader(sectorBytes, sizeof sectorBytes).I32LE();
    // In 64 bits: the data of a card of 2 GiB or more overflows 32.
    realSize = int64_t{sectors} * 512 + offset;
    limit = int64_t{sectors} * 512;
    cardLongerThanData = static_cast<int64_t>(fileLength) > realSize + 3;
  }
  if (realSize == 0) return FALSE;

  CReceiverLogDecoder decoder;
  std::vector<BYTE> record;
  while (static_cast<int64_t>(position) < limit) {
    uint16_t length = 0;
    const Next next = ReadRecord(source, record, length, position);
    if (next == Next::TooLong) return FALSE;
    if (next == Next::End) break;
    if (length == 0) continue;
    decoder.m_nRecordLength = length;
    decoder.DecodeRecord(std::span<const BYTE>(record.data(), length));
  }

  if (!decoder.m_bReceiverInfo) {
    RefuseLogFile(*this);
    MessageBox(nullptr, kNoReceiverInfo, "Invalid File", MB_OK | MB_ICONERROR);
    return FALSE;
  }

  // A size the document cannot hold is not offered for repair: the copy
  // would be cut at the wrong place.
  using Size = decltype(m_nCfRealSize);
  const bool sizeFits = realSize >= std::numeric_limits<Size>::min() && realSize <= std::numeric_limits<Size>::max();
  m_nCfRealSize = sizeFits ? static_cast<Size>(realSize) : std::numeric_limits<Size>::max();
  if (cardLongerThanData && sizeFits) m_bCfCard = 1;
  AppendPoints(*this, decoder.m_Points);
  // A file without any fix has no date.
  const CGpsMessage& gps = decoder.m_Gps;
  m_strSurveyDate = gps.m_nMonth == 0 ? std::string()
                                      : FixDateText(gps.m_nMonth, gps.m_nDay, gps.m_nYear, gps.m_nHour,
                                                    gps.m_nMinute, gps.m_nSecond);
  return TRUE;
}

BOOL CPlenvarDoc::ReadLoggerLog(CFile* file) {
  const uint64_t fileLength = file->GetLength();
  CTolvane parser;

  FileSource source(file);
  uint8_t head[6];
  uint64_t position = 6;
  if (source.Read(head, sizeof head)) {
    std::vector<BYTE> message;
    while (position < fileLength) {
      uint16_t length = 0;
      const Next next = ReadRecord(source, message, length, position);
      if (next == Next::TooLong || (next == Next::Record && length == 0)) return FALSE;
      if (next == Next::End) break;
      parser.m_nRecordLength = length;
      parser.ParseMessage(std::span<const BYTE>(message.data(), length));
    }
  }

  if (!parser.m_bFastData) {
    RefuseLogFile(*this);
    MessageBox(nullptr, kNoReceiverInfo, "Invalid File", MB_OKCANCEL | MB_ICONERROR);
    UpdateAllViews();
    return FALSE;
  }

  using Size = decltype(m_nCfRealSize);
  m_nCfRealSize = static_cast<Size>(std::min<uint64_t>(fileLength, std::numeric_limits<Size>::max()));
  AppendPoints(*this, parser.m_Points);
  const auto& h = parser.m_Header;
  m_strSurveyDate = FixDateText(h[6], h[5], h[7] + 2000, h[4], h[3], h[2]);
  return TRUE;
}
