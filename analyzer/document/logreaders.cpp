// Reading the survey log files of the measuring receiver (.MRX, .ZEQ) and of
// the data logger (.TVX) into the document's measurement points.
//
// Both files are a short header followed by length-prefixed records. A file
// is taken whole or not at all: nothing of a refused file reaches the
// document, and a record cut short by the end of the file ends the read
// there rather than being decoded from a partly filled buffer.

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/document/logreading.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "analyzer/records/tolvane.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/modal.h"
#include "platform/parallel.h"

namespace {

// Records are never longer than this; a longer length means the file is
// not a log at all.
constexpr uint16_t kMaxRecordLength = 4096;

constexpr const char* kNoReceiverInfo =
    "This file has no information about the receivers. Please collect the data with Fast mode first.";

// Why a file was refused, for the caller's message that names the file.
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

// A log another program cut, extended or rewrote while it was read may
// have been read as a mix of old and new records, or in part: nothing of
// it is taken. FALSE, with the reason where the file changed.
BOOL RefuseIfChanged(const CFile& file, std::string* reason) {
  return file.Unchanged() ? FALSE : Refuse(reason, platform::kChangedWhileReadText);
}

constexpr uint64_t kNone = UINT64_MAX;

// What framing needs to know of a record.
enum class Role {
  Plain,
  State,   // changes what a decoder starting at a later split must be told
  Split,   // a decoder may start here, told only the state before
  Poison,  // reads what no split tells: the log is decoded in one piece
};

// A state record as kept for later: where it starts, its length and its
// first bytes, all that the decoders read of such records.
struct StateNote {
  static constexpr size_t kKept = 128;
  uint64_t at = 0;
  size_t length = 0;
  std::array<BYTE, kKept> head{};
  StateNote(uint64_t place, std::span<const BYTE> record) : at(place), length(record.size()) {
    std::copy_n(record.begin(), std::min(record.size(), kKept), head.begin());
  }
  std::span<const BYTE> Head() const { return {head.data(), std::min(length, kKept)}; }
};

// The measuring receiver's records, as the pieces of a read meet them.
struct ReceiverRecords {
  using Decoder = CReceiverLogDecoder;
  static constexpr bool kEmptyEnds = false;  // an empty record is skipped

  // A record that may begin a run of them: a kind the receiver writes.
  static bool Plausible(std::span<const BYTE> record) { return record[0] <= 9; }
  static Role RoleOf(std::span<const BYTE> record) {
    // Sweeps, by far the most records, are plain.
    if (record[0] == 2 || record[0] == 3) return Role::Plain;
    if (Decoder::OpensPoint(record)) return Role::Split;
    if (Decoder::ChangesTables(record)) return Role::State;
    return Decoder::ReadsLevels(record) ? Role::Poison : Role::Plain;
  }
  static size_t StepOverPlain(const BYTE* data, size_t at, size_t end, size_t startsBefore) {
    return Decoder::StepOverSweeps(data, at, end, startsBefore);
  }
  // A log of this kind seldom changes its tables after its first fix: its
  // pieces are first decoded without framing the log.
  static constexpr bool kFramesLate = true;
  // The state records a decoder met, and whether it met one that reads
  // what no split tells.
  static int StateRecordsMet(const Decoder& decoder) { return decoder.m_nTableRecords; }
  static bool ReadsUntold(const Decoder& decoder) { return decoder.m_nLevelReaders != 0; }
  // The tables, configuration and receiver information records are read
  // no further than their first 81 bytes.
  static void FollowState(Decoder& state, const StateNote& note) { state.DecodeRecord(note.Head()); }
  static void TakeState(Decoder& to, const Decoder& from) { to.TakeTablesOf(from); }
  static size_t Decode(Decoder& decoder, std::span<const BYTE> bytes, uint64_t startsBefore) {
    return decoder.DecodeRecords(bytes, static_cast<size_t>(std::min<uint64_t>(startsBefore, SIZE_MAX)),
                                 kMaxRecordLength);
  }
};

// The data logger's messages, as the pieces of a read meet them.
struct LoggerMessages {
  using Decoder = CTolvane;
  static constexpr bool kEmptyEnds = true;  // an empty message ends the log

  static size_t StepOverPlain(const BYTE*, size_t at, size_t, size_t) { return at; }
  static constexpr bool kFramesLate = false;  // carried state changes all through a log
  static bool Plausible(std::span<const BYTE> message) {
    switch (message[0]) {
      case 'F': case 'S': case 'c': case 'v': case 'r': case 's':
        return true;
      default:
        return false;
    }
  }
  static Role RoleOf(std::span<const BYTE> message) {
    switch (message[0]) {
      case 'S':
        return Decoder::PlansAtAFix(message) ? Role::Split : Role::Plain;
      case 'F': case 'r':
        return Decoder::ChangesCarriedState(message) ? Role::State : Role::Plain;
      default:
        return Role::Plain;
    }
  }
  static void FollowState(Decoder& state, const StateNote& note) { state.FollowCarriedState(note.Head(), note.length); }
  static void TakeState(Decoder& to, const Decoder& from) { to.TakeCarriedStateOf(from); }
  static size_t Decode(Decoder& parser, std::span<const BYTE> bytes, uint64_t startsBefore) {
    return parser.ParseFramed(bytes, startsBefore).used;
  }
};

// The bytes of a stretch of the file, read block by block into a buffer of
// their own: a log holds hundreds of thousands of short records, and a read
// from the file, or a copy, for each would cost more than its decoding. A
// record cut by a block's end is moved to the front and read whole with the
// next block.
class Blocks {
 public:
  // Room for the longest two records: for reading a few records.
  static constexpr size_t kFew = 2 * (kMaxRecordLength + 2);

  Blocks(const CFile& file, uint64_t from, uint64_t end, size_t size = kSize)
      : m_file(file), m_next(from), m_end(end), m_buffer(std::max(size, kFew)) {}

  // The bytes read and not yet used, and where in the file they start.
  std::span<const BYTE> Unread() const { return {m_buffer.data() + m_pos, m_filled - m_pos}; }
  uint64_t Position() const { return m_next - (m_filled - m_pos); }
  void Use(size_t n) { m_pos += n; }
  // Drops what was read and goes on from `from`.
  void Restart(uint64_t from) {
    m_next = from;
    m_pos = m_filled = 0;
  }
  // Moves what is left to the front and reads after it; false when the
  // stretch (or the file) has no more.
  bool ReadMore() {
    const size_t left = m_filled - m_pos;
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, left);
    m_pos = 0;
    m_filled = left;
    const auto want =
        static_cast<size_t>(std::min<uint64_t>(m_buffer.size() - left, m_end > m_next ? m_end - m_next : 0));
    const size_t got = want != 0 ? m_file.ReadAt(m_buffer.data() + left, want, m_next) : 0;
    m_filled += got;
    m_next += got;
    return got != 0;
  }

 private:
  // Large enough that the calls to read cost nothing beside the decoding,
  // small enough to stay in the cache while it is decoded (and to touch few
  // new pages where a read's pieces take it from their room).
  static constexpr size_t kSize = size_t{1} << 16;
  static_assert(kSize >= kFew);

  const CFile& m_file;
  uint64_t m_next, m_end;
  UnfilledVector<BYTE> m_buffer;  // not cleared: only bytes read are looked at
  size_t m_pos = 0, m_filled = 0;
};

// A log's records from a given place to the end of its data, decoded in
// pieces side by side (LogReading). The records are first cut into chunks,
// one a thread; a thread frames its chunk from the first place in it where
// a run of plausible records begins, noting the records that matter to
// decoders starting later and the first split record. The chunks are then
// checked in order: a chunk's framing counts from where the framing of the
// chunk before, followed past its end, meets it, so that a wrong start
// never decodes anything. Each counted split starts a piece, with a decoder
// told the state the records before left; anything unusual (a record too
// long or empty, a record that reads what no piece is told, framings that
// do not meet, a file cut short while read) leaves the rest to the piece
// before, which meets it as one decoder reading the whole log would. A log
// of a kind that seldom changes its state past its first split is first
// decoded in pieces without the framing (DecodeUnframed), and framed only
// when its pieces do not bear that out. The last piece's decoder ends with
// what the reader asks of the whole log: the receivers met, the last fix,
// the open point.
template <class Records>
class PiecewiseLog {
 public:
  using Decoder = typename Records::Decoder;
  enum class End { Done, TooLong, Empty };

  PiecewiseLog(const CFile& file, const LogReading& reading)
      : m_file(file), m_reading(reading), m_first(std::make_unique<Decoder>()) {}
  PiecewiseLog(const PiecewiseLog&) = delete;
  PiecewiseLog& operator=(const PiecewiseLog&) = delete;

  // Decodes the records from `position` (where one starts) on: those that
  // start before `limit`, in the file's first `readEnd` bytes. TooLong or
  // Empty, with the length in `length`, for the record that ended the read.
  End Read(uint64_t position, uint64_t limit, uint64_t readEnd, uint16_t& length) {
    m_readEnd = readEnd;
    const uint64_t starts = std::min(limit, readEnd);
    m_pieces.clear();
    m_pieces.push_back(Piece{position, limit, m_first.get(), nullptr});
    bool decoded = false;
    if (position < starts) {
      // A chunk a thread: each chunk costs a framing of its own, a piece and
      // a join, more than an uneven share of the work would. A number of
      // threads asked for is kept to even beyond the processors.
      const uint64_t bytes = starts - position;
      const size_t chunkBytes = std::max<size_t>(m_reading.chunkBytes, 1);
      const unsigned count =
          m_reading.threads != 0
              ? static_cast<unsigned>(std::clamp<uint64_t>(bytes / chunkBytes, 1, m_reading.threads))
              : platform::ThreadsFor(static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX)), chunkBytes, UINT_MAX);
      if (count > 1) {
        m_chunks.assign(count, Chunk{});
        for (unsigned c = 0; c < count; ++c) {
          m_chunks[c].from = position + bytes * c / count;
          m_chunks[c].to = position + bytes * (c + 1) / count;
        }
        // The pieces' points and the blocks read grow where growing costs
        // the other threads nothing, and go back to the system at once with
        // the room: from the threads' own heaps they would stay with the
        // process. The points are copied out once joined. Room is address
        // space: each piece, framing and decoding, takes stretches of its
        // own beside what its bytes need.
        m_room.emplace(static_cast<size_t>(
            std::min<uint64_t>(4 * bytes + kRoomSpare + uint64_t{count} * kRoomAChunk, SIZE_MAX / 2)));
        decoded = DecodeUnframed();
        if (!decoded) {
          RunGuarded(count, [&](unsigned c) { Frame(c); });
          Plan();
        }
      }
    }
    if (!decoded) RunGuarded(static_cast<unsigned>(m_pieces.size()), [&](unsigned p) { Decode(m_pieces[p]); });
    const Piece& last = Join();
    length = last.length;
    return last.end;
  }

  // The decoder that read the end of the log.
  const Decoder& Last() const { return m_pieces.empty() ? *m_first : *m_pieces.back().decoder; }
  PointList& Points() { return m_points; }
  int SkippedFixes() const { return m_skipped; }

 private:
  static constexpr uint64_t kRoomSpare = uint64_t{8} << 20, kRoomAChunk = uint64_t{10} << 20;
  // How far into a log its first split is looked for before its pieces
  // are decoded without framing it.
  static constexpr uint64_t kFirstSplitReach = uint64_t{1} << 16;
  static constexpr uint64_t kBytesAPoint = 32, kBytesASample = 4;
  // Whether a record of this length ends the read: too long for any log,
  // or an empty message where that ends the log.
  static bool EndsRead(size_t length) { return length > kMaxRecordLength || (length == 0 && Records::kEmptyEnds); }
  // Plausible records in a row that mark where a chunk's framing begins.
  static constexpr int kSyncRun = 16;
  // Records of a chunk's framing in which that of the chunk before may
  // meet it.
  static constexpr size_t kEarly = 256;

  struct Chunk {
    uint64_t from = 0, to = 0;  // the file's bytes where its records start
    uint64_t begin = kNone;     // its first record
    std::vector<uint64_t> splits;  // its first split record, and its first after `early`
    std::vector<uint64_t> early;  // where its first records start
    std::vector<uint64_t> late;   // and those after its end
    BigVector<StateNote> state;  // its state records, in order: in the room, as a log may hold many
    bool clean = false;  // framed to its end without a fault
    bool poison = false;
  };
  struct Piece {
    uint64_t start = 0;
    uint64_t startsBefore = 0;  // its records start before here
    Decoder* decoder = nullptr;
    std::unique_ptr<Decoder> own;  // its decoder, made by the thread that decodes it
    uint64_t stopped = 0;  // where its decoding stopped
    End end = End::Done;
    uint16_t length = 0;
  };

  // Runs piece(k) for k in [0, count) side by side, in the read's room
  // when it has one; the first failure is thrown on the calling thread
  // once all are done.
  template <typename Fn>
  void RunGuarded(unsigned count, const Fn& piece) {
    std::vector<std::exception_ptr> failures(count);
    platform::RunPiecesOnKeptThreads(count, [&](unsigned k) {
      try {
        std::optional<ScratchRoom::Use> use;
        if (m_room) use.emplace(*m_room);
        piece(k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }

  // Moves `in`, read from a chunk's start, to the first place where a run
  // of plausible records begins; false when there is none within a
  // record's reach.
  bool Synchronize(const Chunk& chunk, Blocks& in) const {
    // A record is never longer than kMaxRecordLength: one begins within
    // that reach of the chunk's start.
    const std::span<const BYTE> bytes = in.Unread();
    const auto room = static_cast<size_t>(std::min<uint64_t>(bytes.size(), chunk.to - chunk.from));
    const size_t reach = std::min<size_t>(room, kMaxRecordLength + 2);
    const auto lengthAt = [&](size_t at) { return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8); };
    size_t at = 0;
    for (; at < reach; ++at) {
      size_t walk = at;
      int run = 0;
      bool ended = false;  // by the chunk's end, not by an implausible record
      while (run < kSyncRun) {
        if (walk + 2 > room) {
          ended = true;
          break;
        }
        // A length no record has is no record, wherever it would end.
        const size_t length = lengthAt(walk);
        if (length == 0 || length > kMaxRecordLength) break;
        if (walk + 2 + length > bytes.size()) {
          ended = true;
          break;
        }
        if (!Records::Plausible(bytes.subspan(walk + 2, length))) break;
        walk += 2 + length;
        ++run;
      }
      if (run == kSyncRun || (run > 0 && ended)) break;
    }
    if (at == reach) return false;
    in.Use(at);
    return true;
  }

  // The record `in` stands at, read whole (more is read as needed); empty
  // with `length` set when it ends the read, or when the bytes end first
  // (`length` 0 then).
  static std::optional<std::span<const BYTE>> NextRecord(Blocks& in, size_t& length) {
    while (true) {
      const std::span<const BYTE> rest = in.Unread();
      if (rest.size() >= 2) {
        length = rest[0] | size_t{rest[1]} << 8;
        if (EndsRead(length)) return std::nullopt;
        if (rest.size() >= 2 + length) return rest.subspan(2, length);
      }
      if (!in.ReadMore()) {
        length = 0;
        return std::nullopt;
      }
    }
  }

  // Frames chunk c.
  void Frame(unsigned c) {
    Chunk& chunk = m_chunks[c];
    Blocks in(m_file, chunk.from, m_readEnd);
    if (!in.ReadMore()) return;
    if (c != 0 && !Synchronize(chunk, in)) return;
    chunk.begin = in.Position();
    // What matters of a record at `at`; false on a record that leaves the
    // chunk to one piece.
    const auto take = [&](uint64_t at, std::span<const BYTE> record) {
      switch (Records::RoleOf(record)) {
        case Role::Split:
          // The first split, and the first after the records the framing
          // of the chunk before may still meet: a chunk framed from a
          // wrong place may take a piece of a record for a split.
          if (c == 0 || at >= chunk.to) return true;
          if (chunk.splits.empty() ||
              (chunk.splits.size() == 1 && chunk.early.size() == kEarly && at > chunk.early.back())) {
            chunk.splits.push_back(at);
          }
          return true;
        case Role::State:
          chunk.state.emplace_back(at, record);
          return true;
        case Role::Poison:
          chunk.poison = true;
          return false;
        case Role::Plain:
          return true;
      }
      return true;
    };
    // Block by block, the records lying whole in it walked in one loop.
    size_t late = 0;  // records framed past the chunk's end
    while (true) {
      const std::span<const BYTE> bytes = in.Unread();
      const BYTE* const data = bytes.data();
      const uint64_t base = in.Position();
      size_t i = 0;
      bool fault = false;
      // Up to the chunk's end, once its first records are noted, nothing is
      // noted of a plain record's place.
      const size_t plainBefore =
          chunk.to > base ? static_cast<size_t>(std::min<uint64_t>(chunk.to - base, SIZE_MAX)) : 0;
      while (i + 2 <= bytes.size()) {
        if (chunk.early.size() == kEarly) i = Records::StepOverPlain(data, i, bytes.size(), plainBefore);
        if (i + 2 > bytes.size()) break;
        const size_t length = data[i] | size_t{data[i + 1]} << 8;
        if (EndsRead(length)) {
          fault = true;
          break;
        }
        if (i + 2 + length > bytes.size()) break;
        const uint64_t at = base + i;
        if (at >= chunk.to) {
          // On past the chunk's end for a few records, where the next
          // chunk's framing meets this one's.
          if (late == kEarly) break;
          if (late++ == 0) chunk.clean = true;
          chunk.late.push_back(at);
        } else if (chunk.early.size() < kEarly) {
          chunk.early.push_back(at);
        }
        if (length != 0 && !take(at, bytes.subspan(i + 2, length))) return;
        i += 2 + length;
      }
      in.Use(i);
      if (fault || late == kEarly || !in.ReadMore()) break;
    }
    // A chunk that ends with the file is clean too.
    if (late == 0 && in.Position() >= chunk.to) chunk.clean = true;
  }

  // Where the true records of chunk c begin: where the framing of the
  // chunk before, followed past its end, meets this chunk's (kNone when it
  // does not within their first records).
  uint64_t Meeting(size_t c) const {
    const Chunk& before = m_chunks[c - 1];
    const Chunk& chunk = m_chunks[c];
    if (!before.clean || chunk.begin == kNone) return kNone;
    std::vector<uint64_t> common;
    std::set_intersection(before.late.begin(), before.late.end(), chunk.early.begin(), chunk.early.end(),
                          std::back_inserter(common));
    return common.empty() ? kNone : common.front();
  }

  // Checks the chunks in order and sets out the pieces: the first goes on
  // from the read's start.
  void Plan() {
    for (const Chunk& chunk : m_chunks) {
      if (chunk.poison) return;
    }
    // Chunk c's records are those from start[c] to start[c + 1].
    std::vector<uint64_t> start(m_chunks.size() + 1, kNone);
    start[0] = m_chunks[0].begin;
    size_t counted = 1;
    while (counted < m_chunks.size() && (start[counted] = Meeting(counted)) != kNone) ++counted;
    Decoder& state = *m_decoders.emplace_back(std::make_unique<Decoder>());
    Records::TakeState(state, *m_first);
    for (size_t c = 0; c < counted; ++c) {
      const Chunk& chunk = m_chunks[c];
      // Passes the chunk's state records that start before `place` to `each`.
      size_t s = 0;
      const auto notesBefore = [&](uint64_t place, const auto& each) {
        for (; s < chunk.state.size() && chunk.state[s].at < place; ++s) each(chunk.state[s]);
      };
      const auto follow = [&](const StateNote& note) { Records::FollowState(state, note); };
      notesBefore(start[c], [](const StateNote&) {});
      const auto split =
          std::find_if(chunk.splits.begin(), chunk.splits.end(), [&](uint64_t at) { return at >= start[c]; });
      if (split != chunk.splits.end()) {
        notesBefore(*split, follow);
        Decoder& decoder = *m_decoders.emplace_back(std::make_unique<Decoder>());
        Records::TakeState(decoder, state);
        // The piece before decodes the split record too: it closes that
        // piece's last point.
        const uint64_t startsBefore = std::exchange(m_pieces.back().startsBefore, *split + 1);
        m_pieces.push_back(Piece{*split, startsBefore, &decoder, nullptr});
      }
      // Past the last counted chunk nothing starts a piece: its state
      // records need not be followed.
      notesBefore(start[c + 1], follow);
    }
  }

  void Decode(Piece& piece) {
    Prepare(piece, piece.startsBefore);
    Blocks in(m_file, piece.start, m_readEnd);
    DecodeFrom(piece, in, piece.start);
  }

  // Sets a piece's decoder up before it decodes its records, which end
  // about `end`.
  void Prepare(Piece& piece, uint64_t end) {
    if (piece.decoder != m_first.get()) {
      // A decoder of its own, told the state it was planned with, made on
      // this thread: decoders made one after another lie side by side, and
      // two threads writing to one cache line would slow each other.
      piece.own = std::make_unique<Decoder>();
      Records::TakeState(*piece.own, *piece.decoder);
      piece.decoder = piece.own.get();
    }
    if (m_room) {
      // Room for more points and samples than the piece's bytes can hold
      // in any real log: in the room, room never used costs nothing, while
      // each growth would touch new pages.
      const uint64_t bytes = std::min(end, m_readEnd) - std::min(piece.start, m_readEnd);
      piece.decoder->m_Points.reserve(static_cast<size_t>(bytes / kBytesAPoint),
                                      static_cast<size_t>(bytes / kBytesASample));
    }
  }

  // Decodes the piece's records from `position`, where `in` stands.
  void DecodeFrom(Piece& piece, Blocks& in, uint64_t position) {
    // What `in` holds already comes first.
    bool more = !in.Unread().empty() || in.ReadMore();
    while (more && position < piece.startsBefore) {
      const size_t used = Records::Decode(*piece.decoder, in.Unread(), piece.startsBefore - position);
      in.Use(used);
      position += used;
      if (position >= piece.startsBefore) break;
      const std::span<const BYTE> rest = in.Unread();
      if (rest.size() >= 2) {
        const auto length = static_cast<uint16_t>(rest[0] | rest[1] << 8);
        if (EndsRead(length)) {
          piece.end = length == 0 ? End::Empty : End::TooLong;
          piece.length = length;
          break;
        }
      }
      more = in.ReadMore();
    }
    piece.stopped = position;
  }

  // Most logs change no state after their first fix. Each chunk's piece
  // is then decoded at once, from a split near the chunk's start to the
  // next chunk's (the first piece from the read's start, the last to the
  // read's end), told the state the records before the log's first split
  // leave. The pieces are kept when they bear that out: each one's records
  // meet the split where the next begins, and no piece but the last met a
  // state record after the log's first split, nor any a record that reads
  // what no split tells. False, with the pieces as they were before, when
  // they do not: the log is framed and planned.
  bool DecodeUnframed() {
    if constexpr (!Records::kFramesLate) {
      return false;
    } else {
      const uint64_t start = m_pieces.front().start, limit = m_pieces.front().startsBefore;
      Decoder& state = *m_decoders.emplace_back(std::make_unique<Decoder>());
      int told = 0;  // state records before the log's first split
      const auto giveUp = [&] {
        m_pieces.clear();
        m_decoders.clear();
        m_first = std::make_unique<Decoder>();
        m_pieces.push_back(Piece{start, limit, m_first.get(), nullptr});
        return false;
      };
      if (!StateAtFirstSplit(start, state, told)) return giveUp();
      const size_t count = m_chunks.size();
      for (size_t c = 1; c < count; ++c) m_pieces.push_back(Piece{kNone, limit, &state, nullptr});
      RunGuarded(static_cast<unsigned>(count), [&](unsigned c) { DecodeChunk(c); });
      for (size_t c = 0; c < count; ++c) {
        const Piece& piece = m_pieces[c];
        if (piece.start == kNone || Records::ReadsUntold(*piece.decoder)) return giveUp();
        if (c + 1 == count) break;
        if (Records::StateRecordsMet(*piece.decoder) != (c == 0 ? told : 0) || piece.startsBefore == kNone ||
            piece.startsBefore - 1 != m_pieces[c + 1].start) {
          return giveUp();
        }
      }
      return true;
    }
  }

  // The state that the records from `start` to the log's first split
  // leave, and how many state records that took; false when there is a
  // record that reads what no split tells before it, or no split within
  // kFirstSplitReach bytes.
  bool StateAtFirstSplit(uint64_t start, Decoder& state, int& told) const {
    // A few records, read before the pieces start: in a small block.
    Blocks in(m_file, start, m_readEnd, Blocks::kFew);
    if (!in.ReadMore()) return false;
    size_t length = 0;
    while (const std::optional<std::span<const BYTE>> record = NextRecord(in, length)) {
      if (in.Position() - start >= kFirstSplitReach) return false;
      if (!record->empty()) {
        switch (Records::RoleOf(*record)) {
          case Role::Split:
            return true;
          case Role::State:
            Records::FollowState(state, StateNote(in.Position(), *record));
            ++told;
            break;
          case Role::Poison:
            return false;
          case Role::Plain:
            break;
        }
      }
      in.Use(2 + length);
    }
    return false;
  }

  // Where chunk c's piece starts: the first split after the run of
  // plausible records its framing starts with (a run begun inside a record
  // may take a piece of it for a split; past the run the records are the
  // log's own, or the pieces fail to meet), before the chunk's end; kNone
  // when there is none. `in`, which reads from the chunk's start, is left
  // standing at that split. The piece before finds it the same way and
  // stops there.
  uint64_t PieceStart(unsigned c, Blocks& in) const {
    const Chunk& chunk = m_chunks[c];
    if (!in.ReadMore() || !Synchronize(chunk, in)) return kNone;
    size_t length = 0;
    for (int walked = 0; const std::optional<std::span<const BYTE>> record = NextRecord(in, length); ++walked) {
      if (in.Position() >= chunk.to) break;
      if (walked >= kSyncRun && !record->empty() && Records::RoleOf(*record) == Role::Split) return in.Position();
      in.Use(2 + length);
    }
    return kNone;
  }

  // Decodes chunk c's piece as DecodeUnframed sets it out: from the read's
  // start or from the chunk's PieceStart to the next chunk's, that split
  // included (it closes the piece's last point); the last to the read's
  // end. startsBefore stays kNone when the piece's records do not meet the
  // next piece's start.
  void DecodeChunk(unsigned c) {
    Piece& piece = m_pieces[c];
    const bool last = c + 1 == m_chunks.size();
    Blocks in(m_file, m_chunks[last ? c : c + 1].from, m_readEnd);
    uint64_t next = piece.startsBefore;
    if (!last) {
      // The next piece's start first, found as its own thread finds it:
      // from a block of the same size, the same bytes.
      piece.startsBefore = kNone;
      if ((next = PieceStart(c + 1, in)) == kNone) return;
      in.Restart(m_chunks[c].from);
    }
    // `in` is left standing at this piece's start.
    if (c != 0 && (piece.start = PieceStart(c, in)) == kNone) return;
    Prepare(piece, next);
    piece.startsBefore = next;
    DecodeFrom(piece, in, piece.start);
    if (last) return;
    piece.startsBefore = kNone;
    size_t length = 0;
    if (piece.end != End::Done || piece.stopped != next || !NextRecord(in, length)) return;
    in.Use(Records::Decode(*piece.decoder, in.Unread(), 1));
    piece.startsBefore = next + 1;
    piece.stopped = in.Position();
  }

  // Joins the pieces' points and fixes in file order. A piece that stopped
  // short of the next one's start (the file changed while read) ends the
  // log there. Returns the last piece.
  const Piece& Join() {
    size_t kept = 0;
    while (kept + 1 < m_pieces.size() && m_pieces[kept].stopped >= m_pieces[kept].startsBefore) ++kept;
    m_pieces.resize(kept + 1);
    if (!m_room) {
      // One piece, decoded on this thread: its points are the log's.
      m_points.Append(std::move(m_pieces.front().decoder->m_Points));
    } else {
      std::vector<const PointList*> parts;
      for (const Piece& piece : m_pieces) parts.push_back(&piece.decoder->m_Points);
      m_points.AppendAll(parts);
    }
    for (Piece& piece : m_pieces) m_skipped += std::exchange(piece.decoder->m_nSkippedFixes, 0);
    return m_pieces.back();
  }

  const CFile& m_file;
  const LogReading m_reading;
  uint64_t m_readEnd = 0;
  // The chunks' state records and the pieces' points and blocks while they
  // are read: made before the chunks, pieces and decoders, and so gone
  // after them.
  std::optional<ScratchRoom> m_room;
  std::vector<Chunk> m_chunks;
  std::vector<Piece> m_pieces;
  std::unique_ptr<Decoder> m_first;
  std::vector<std::unique_ptr<Decoder>> m_decoders;
  PointList m_points;
  int m_skipped = 0;
};

// "7/14/2006, 9:05:33": only minute and second get a leading zero.
std::string FixDateText(int month, int day, int year, int hour, int minute, int second) {
  char text[80];
  std::snprintf(text, sizeof text, "%d/%d/%d, %d:%02d:%02d", month, day, year, hour, minute, second);
  return text;
}

// A file without receiver information: the project's results go, and the
// state flags with them, and the user is told why in a box of its own
// (buttons: the reader's). The results are dropped first, while the
// coverage flag still says whether there are coverage pictures to delete.
void RefuseLogFile(CPlenvarDoc& doc, UINT buttons) {
  doc.ResetResults();
  doc.m_bDataLoaded = FALSE;
  doc.m_bClustering = FALSE;
  doc.m_bShowLegend = FALSE;
  doc.m_bProcessed = FALSE;
  doc.m_bCoverageComputed = FALSE;
  doc.m_bCoverageValid = FALSE;
  MessageBox(nullptr, kNoReceiverInfo, "Invalid File", buttons | MB_ICONERROR);
}

void AppendPoints(CPlenvarDoc& doc, PointList& points) {
  doc.m_PointCountPerFile.push_back(static_cast<int32_t>(points.size()));
  doc.m_Points.Append(std::move(points));  // leaves points empty
}

}  // namespace

BOOL CPlenvarDoc::ReadReceiverLog(CFile* file, std::string* reason, const LogReading* reading) {
  if (reason != nullptr) reason->clear();
  const uint64_t fileLength = file->GetLength();

  // A plain file starts with six zero bytes; a memory-card image carries the
  // size of its data instead, which may end well before the card does.
  BYTE head[10];
  if (file->ReadAt(head, 6, 0) < 6) return RefuseIfChanged(*file, reason);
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
    if (file->ReadAt(head + 6, 4, 6) < 4) return RefuseIfChanged(*file, reason);
    position = 10;
    const int32_t sectors = platform::BinaryReader(head + 6, 4).I32LE();
    // In 64 bits: the data of a card of 2 GiB or more overflows 32.
    realSize = int64_t{sectors} * 512 + offset;
    limit = int64_t{sectors} * 512;
    cardLongerThanData = static_cast<int64_t>(fileLength) > realSize + 3;
  }
  if (realSize == 0) return RefuseIfChanged(*file, reason);

  using Log = PiecewiseLog<ReceiverRecords>;
  Log log(*file, reading != nullptr ? *reading : LogReading{});
  Log::End ended = Log::End::Done;
  uint16_t tooLong = 0;
  if (limit > 0) {
    // A record starting before the limit may run past it, never further
    // than the longest record.
    const auto end = static_cast<uint64_t>(limit);
    ended = log.Read(position, end, std::min(fileLength, end + kMaxRecordLength + 2), tooLong);
  }
  if (!file->Unchanged()) return Refuse(reason, platform::kChangedWhileReadText);
  if (ended == Log::End::TooLong) return RefuseRecordTooLong(reason, tooLong);
  const CReceiverLogDecoder& decoder = log.Last();

  if (!decoder.m_bReceiverInfo) {
    RefuseLogFile(*this, MB_OK);
    return FALSE;
  }

  // A size the document cannot hold is not offered for repair: the copy
  // would be cut at the wrong place.
  using Size = decltype(m_nCfRealSize);
  const bool sizeFits = realSize >= std::numeric_limits<Size>::min() && realSize <= std::numeric_limits<Size>::max();
  m_nCfRealSize = sizeFits ? static_cast<Size>(realSize) : std::numeric_limits<Size>::max();
  if (cardLongerThanData && sizeFits) m_bCfCard = 1;
  m_nSkippedFixes = log.SkippedFixes();
  AppendPoints(*this, log.Points());
  // The date of the last fix, whatever it holds; a file without any fix has
  // none (the first fix opens the first point).
  const CGpsMessage& gps = decoder.m_Gps;
  m_strSurveyDate = decoder.m_bPointOpen ? FixDateText(gps.m_nMonth, gps.m_nDay, gps.m_nYear, gps.m_nHour,
                                                       gps.m_nMinute, gps.m_nSecond)
                                         : std::string();
  return TRUE;
}

BOOL CPlenvarDoc::ReadLoggerLog(CFile* file, std::string* reason, const LogReading* reading) {
  static_assert(CTolvane::kMaxMessageLength == kMaxRecordLength);
  if (reason != nullptr) reason->clear();
  const uint64_t fileLength = file->GetLength();

  using Log = PiecewiseLog<LoggerMessages>;
  Log log(*file, reading != nullptr ? *reading : LogReading{});
  BYTE head[6];
  Log::End end = Log::End::Done;
  uint16_t length = 0;
  if (file->ReadAt(head, sizeof head, 0) == sizeof head) end = log.Read(sizeof head, fileLength, fileLength, length);
  if (!file->Unchanged()) return Refuse(reason, platform::kChangedWhileReadText);
  if (end == Log::End::TooLong) return RefuseRecordTooLong(reason, length);
  if (end == Log::End::Empty) return FALSE;
  const CTolvane& parser = log.Last();

  if (!parser.m_bFastData) {
    // The answer changes nothing.
    RefuseLogFile(*this, MB_OKCANCEL);
    UpdateAllViews();
    return FALSE;
  }

  using Size = decltype(m_nCfRealSize);
  m_nCfRealSize = static_cast<Size>(std::min<uint64_t>(fileLength, std::numeric_limits<Size>::max()));
  m_nSkippedFixes = log.SkippedFixes();
  AppendPoints(*this, log.Points());
  const auto& h = parser.m_Header;
  m_strSurveyDate = FixDateText(h[6], h[5], h[7] + 2000, h[4], h[3], h[2]);
  return TRUE;
}
