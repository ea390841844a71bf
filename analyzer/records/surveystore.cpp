/*
 * Provides the storage behind a survey's points and values. Scratch rooms are mapped regions that
 * threads carve into private stretches; MapRoom draws from the calling thread's room when one is
 * in use, and UnmapRoom leaves memory inside any room alone. PointStore keeps point headers and
 * samples as columns, with samples in one of three widths: Small and Packed hold a tuning number
 * into a table of channel and frequency pairs, and Wide holds whole CDssData. The store moves only
 * from Small towards Wide. PointList is a copy-on-write handle to a shared PointStore. CDataList
 * holds CData as whole entries, as sample numbers, or as means of one or two points, and copies
 * its storage before writing once a copy has marked it shared.
 */
#include "analyzer/records/surveystore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "platform/parallel.h"

namespace {

// Frequencies are compared by their bits, so a NaN matches itself and -0 differs from +0. SetStat
// uses the same test to tell +0 from every other value.
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Sample and point numbers are kept in four bytes; the largest stands for
// none.
uint32_t Number(size_t n) {
  // Any count of 4294967295 or more throws, which keeps the largest value free to mean none.
  if (n >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  return static_cast<uint32_t>(n);
}

// Smaller rooms come from the heap, which serves them better.
constexpr size_t kMappedRoom = size_t{1} << 16;

// The room this thread takes from, if any.
thread_local ScratchRoom::Use* t_use = nullptr;

// Rooms alive, for a thread that frees an array of one while not using it.
std::mutex g_roomsMutex;
std::vector<const ScratchRoom*> g_rooms;
// A count of live rooms, so InAScratchRoom can answer without taking the lock when no room exists.
std::atomic<int> g_roomCount{0};

// The thread's own room is checked first, without a lock. Only then are all registered rooms
// searched under the mutex.
bool InAScratchRoom(const void* p) {
  if (t_use != nullptr && t_use->Room().Holds(p)) return true;
  if (g_roomCount.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(g_roomsMutex);
  return std::any_of(g_rooms.begin(), g_rooms.end(), [&](const ScratchRoom* room) { return room->Holds(p); });
}

}  // namespace

// Order of choice: the current Use's room, then the heap for requests under 64 KiB, then a private
// anonymous mapping. A failed mapping throws bad_alloc, while a full room falls through to the
// other two.
void* MapRoom(size_t bytes) {
  if (t_use != nullptr) {
    if (void* room = t_use->Take(bytes)) return room;
  }
  if (bytes < kMappedRoom) return ::operator new(bytes);
  void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  return room;
}

// Memory inside a room is never freed here; it goes only when the whole room is unmapped. `bytes`
// must match what MapRoom was given, so that heap and mapping are told apart the same way.
void UnmapRoom(void* room, size_t bytes) {
  if (InAScratchRoom(room)) return;
  if (bytes < kMappedRoom) {
    ::operator delete(room);
    return;
  }
  ::munmap(room, bytes);
}

// ---- ScratchRoom ----

ScratchRoom::ScratchRoom(size_t bytes) {
  // A size of zero, or one that would overflow with the extra stretch, leaves the room unmapped
  // and unregistered.
  if (bytes == 0 || bytes > SIZE_MAX - kStretch) return;
  // Mapped a stretch longer, so that the stretches start where the
  // system's page tables do.
  const size_t mapped = bytes + kStretch;
  // MAP_NORESERVE sets aside no swap for the region, and pages get memory only when first written.
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return;
  m_mapped = static_cast<char*>(base);
  m_mappedSize = mapped;
  const auto address = reinterpret_cast<uintptr_t>(base);
  // Rounds the start up to the next multiple of kStretch. The outer modulo turns an already
  // aligned address into a move of 0 rather than a whole stretch.
  m_base = m_mapped + ((kStretch - address % kStretch) % kStretch);
  m_size = bytes;
  // Registered so that UnmapRoom on any thread recognises memory taken from this room.
  std::lock_guard lock(g_roomsMutex);
  g_rooms.push_back(this);
  g_roomCount.fetch_add(1, std::memory_order_release);
}

// The room is unregistered before its memory is unmapped, so no lookup ever sees a room whose
// pages are gone.
ScratchRoom::~ScratchRoom() {
  if (m_base == nullptr) return;
  {
    std::lock_guard lock(g_roomsMutex);
    g_rooms.erase(std::find(g_rooms.begin(), g_rooms.end(), this));
    g_roomCount.fetch_sub(1, std::memory_order_release);
  }
  ::munmap(m_mapped, m_mappedSize);
}

// A lock-free bump of the shared offset. The test is written as `bytes > m_size - used` so the sum
// never overflows, and m_used never passes m_size. On a failed exchange, `used` is reloaded and
// checked again.
char* ScratchRoom::Stretch(size_t bytes) {
  size_t used = m_used.load(std::memory_order_relaxed);
  do {
    if (bytes > m_size - used) return nullptr;
  } while (!m_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return m_base + used;
}

// Each Use saves the thread's previous Use and restores it in its destructor. Nested uses must
// therefore end in reverse order, on the thread that made them.
ScratchRoom::Use::Use(ScratchRoom& room) : m_room(room), m_outer(t_use) { t_use = this; }

ScratchRoom::Use::~Use() { t_use = m_outer; }

// Rounds each request up to 64 bytes: 100 becomes 128, and 0 becomes 64. When the current stretch
// is short, a new one rounded up to whole kStretch is taken from the room, and the old stretch's
// tail is left unused.
void* ScratchRoom::Use::Take(size_t bytes) {
  // Aligned for any array; each thread's stretches its own, so that no
  // two threads write to one page, nor fault pages in under one lock.
  constexpr size_t kAlign = 64;
  // Guards the two roundings below against wrapping around.
  if (bytes > SIZE_MAX - kStretch) return nullptr;
  bytes = (std::max<size_t>(bytes, 1) + kAlign - 1) & ~(kAlign - 1);
  if (bytes > static_cast<size_t>(m_end - m_next)) {
    const size_t stretch = (bytes + kStretch - 1) & ~(kStretch - 1);
    char* const at = m_room.Stretch(stretch);
    if (at == nullptr) return nullptr;
    m_next = at;
    m_end = at + stretch;
  }
  void* const taken = m_next;
  m_next += bytes;
  return taken;
}

// ---- PointStore ----

PointHeader PointStore::Header(size_t point) const {
  // Header40 is the compact in-memory header. Reserved bytes live in m_reserved, kept sorted by
  // point and only for points whose reserved bytes are not all zero, so other points read them as
  // zero.
  const Header40& c = m_headers[point];
  PointHeader h;
  h.m_dLat = c.lat;
  h.m_dLon = c.lon;
  h.m_nMonth = c.month;
  h.m_nDay = c.day;
  h.m_nYear = c.year;
  h.m_nHour = c.hour;
  h.m_nMinute = c.minute;
  h.m_nSecond = c.second;
  h.m_dwReceiverWord = c.receiverWord;
  h.m_nAltitude = c.altitude;
  h.m_nVelocity = c.velocity;
  h.m_nReceiverWord1 = c.word1;
  h.m_nReceiverWord2 = c.word2;
  h.m_nFixMode = c.fixMode;
  h.m_nSamples = c.samples;
  if (!m_reserved.empty()) {
    const auto at = std::lower_bound(m_reserved.begin(), m_reserved.end(), point,
                                     [](const Reserved& r, size_t p) { return r.point < p; });
    if (at != m_reserved.end() && at->point == point) {
      h.m_Reserved = at->bytes;
      h.m_nReserved = at->last;
    }
  }
  return h;
}

// Keeps m_reserved sorted and sparse. All-zero reserved bytes remove the point's entry, and others
// update or insert it in place.
void PointStore::SetHeader(size_t point, const PointHeader& h) {
  Header40& c = m_headers[point];
  c.lat = h.m_dLat;
  c.lon = h.m_dLon;
  c.month = h.m_nMonth;
  c.day = h.m_nDay;
  c.year = h.m_nYear;
  c.hour = h.m_nHour;
  c.minute = h.m_nMinute;
  c.second = h.m_nSecond;
  c.receiverWord = h.m_dwReceiverWord;
  c.altitude = h.m_nAltitude;
  c.velocity = h.m_nVelocity;
  c.word1 = h.m_nReceiverWord1;
  c.word2 = h.m_nReceiverWord2;
  c.fixMode = h.m_nFixMode;
  c.samples = h.m_nSamples;
  const auto at = std::lower_bound(m_reserved.begin(), m_reserved.end(), point,
                                   [](const Reserved& r, size_t p) { return r.point < p; });
  const bool stored = at != m_reserved.end() && at->point == point;
  const bool zero = h.m_nReserved == 0 && std::all_of(h.m_Reserved.begin(), h.m_Reserved.end(),
                                                      [](uint8_t b) { return b == 0; });
  if (zero) {
    if (stored) m_reserved.erase(at);
  } else if (stored) {
    at->bytes = h.m_Reserved;
    at->last = h.m_nReserved;
  } else {
    m_reserved.insert(at, Reserved{point, h.m_Reserved, h.m_nReserved});
  }
}

// Wide samples are stored whole. The narrower widths store a tuning number, from which channel and
// frequency are read back.
CDssData PointStore::Sample(size_t sample) const {
  if (m_width == Width::Wide) return m_wide[sample];
  const uint16_t tuning = m_width == Width::Small ? m_small[sample].tuning : m_samples[sample].tuning;
  const Tuning& t = m_tunings[tuning];
  CDssData s;
  s.m_nChannel = t.channel;
  s.m_nRssi = Rssi(sample);
  s.m_dFreq = t.freq;
  s.m_nCount = Count(sample);
  return s;
}

// m_first holds each point's first sample, plus one entry past the last. With m_first {0,3,3,7},
// sample 3 finds 7 at index 3 and gives point 2, skipping the empty point 1. The sample must lie
// below the total.
size_t PointStore::PointOf(size_t sample) const {
  return static_cast<size_t>(std::upper_bound(m_first.begin(), m_first.end(), sample) - m_first.begin()) - 1;
}

// Only the array of the current width gets room, since the others stay empty.
void PointStore::Reserve(size_t points, size_t samples) {
  m_headers.reserve(points);
  m_first.reserve(points + 1);
  switch (m_width) {
    case Width::Small:
      m_small.reserve(samples);
      break;
    case Width::Packed:
      m_samples.reserve(samples);
      break;
    case Width::Wide:
      m_wide.reserve(samples);
      break;
  }
}

// Finds or adds the tuning of a channel and frequency in three steps: a one-entry cache per low
// byte of the channel, an open-addressed table probed linearly, then a new entry. It returns false
// only when 65,536 tunings exist already, and the caller then goes Wide.
bool PointStore::TuningOf(int16_t channel, double freq, uint16_t& number) {
  const auto same = [&](const Tuning& t) { return t.channel == channel && Bits(t.freq) == Bits(freq); };
  const auto low = static_cast<uint8_t>(channel);
  const uint16_t recent = m_recent[low];
  // The cache entry may be stale or belong to another channel with the same low byte; the `same`
  // test rejects both cases.
  if (recent < m_tunings.size() && same(m_tunings[recent])) {
    number = recent;
    return true;
  }
  if (m_tuningSlots.empty()) m_tuningSlots.assign(64, 0);
  const auto slotOf = [this](int16_t c, double f) {
    // Mixes the frequency bits with the channel in the top 16 bits by a multiplicative hash, then
    // masks the high half to the table size. That size is a power of two, starting at 64.
    const uint64_t h = (Bits(f) ^ (uint64_t{static_cast<uint16_t>(c)} << 48)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (m_tuningSlots.size() - 1);
  };
  size_t slot = slotOf(channel, freq);
  while (m_tuningSlots[slot] != 0) {
    // Slots hold a tuning number plus one, so 0 can mark an empty slot.
    const uint32_t at = m_tuningSlots[slot] - 1;
    if (same(m_tunings[at])) {
      number = static_cast<uint16_t>(at);
      m_recent[low] = number;
      return true;
    }
    slot = (slot + 1) & (m_tuningSlots.size() - 1);
  }
  if (m_tunings.size() > std::numeric_limits<uint16_t>::max()) return false;
  number = static_cast<uint16_t>(m_tunings.size());
  m_tunings.push_back(Tuning{channel, freq});
  m_tuningSlots[slot] = Number(m_tunings.size());
  m_recent[low] = number;
  // The table doubles once it is over half full, which keeps probe runs short and ensures a free
  // slot always exists. For example, the 33rd tuning turns 64 slots into 128, and every tuning is
  // placed again.
  if (m_tunings.size() * 2 > m_tuningSlots.size()) {
    std::vector<uint32_t> slots(m_tuningSlots.size() * 2, 0);
    m_tuningSlots.swap(slots);
    for (size_t t = 0; t < m_tunings.size(); ++t) {
      size_t s = slotOf(m_tunings[t].channel, m_tunings[t].freq);
      while (m_tuningSlots[s] != 0) s = (s + 1) & (m_tuningSlots.size() - 1);
      m_tuningSlots[s] = Number(t + 1);
    }
  }
  return true;
}

// Small keeps the level negated in a byte. A stored 87 becomes -87 here, and tuning numbers carry
// over unchanged.
void PointStore::GoPacked() {
  UnfilledVector<Packed> packed;
  packed.reserve(m_small.capacity());
  for (const Small& s : m_small) packed.push_back(Packed{s.tuning, static_cast<int16_t>(-s.negRssi), s.count});
  m_samples = std::move(packed);
  UnfilledVector<Small>().swap(m_small);
  m_width = Width::Packed;
}

// Wide samples carry their own channel and frequency, so the tuning table and its hash slots are
// released.
void PointStore::GoWide() {
  UnfilledVector<CDssData> wide;
  wide.reserve(std::max(m_small.capacity(), m_samples.capacity()));
  // The point being appended may hold samples its count does not tell yet.
  const size_t stored = m_width == Width::Small ? m_small.size() : m_samples.size();
  // Sample still reads the old width here, because m_width changes only below.
  for (size_t s = 0; s < stored; ++s) wide.push_back(Sample(s));
  m_wide = std::move(wide);
  UnfilledVector<Small>().swap(m_small);
  UnfilledVector<Packed>().swap(m_samples);
  std::vector<Tuning>().swap(m_tunings);
  std::vector<uint32_t>().swap(m_tuningSlots);
  m_width = Width::Wide;
}

// Small takes levels from -255 to 0 with counts up to 255. The first sample outside those ranges,
// such as a level of -300 or +5, moves the store to Packed for good. A failed tuning lookup moves
// it to Wide.
void PointStore::AppendSample(const CDssData& sample) {
  if (m_width != Width::Wide) {
    uint16_t tuning = 0;
    if (!TuningOf(sample.m_nChannel, sample.m_dFreq, tuning)) {
      GoWide();
      m_wide.push_back(sample);
      return;
    }
    if (m_width == Width::Small) {
      if (sample.m_nRssi <= 0 && sample.m_nRssi >= -255 && sample.m_nCount <= 255) {
        m_small.push_back(
            Small{tuning, static_cast<uint8_t>(-sample.m_nRssi), static_cast<uint8_t>(sample.m_nCount)});
        return;
      }
      GoPacked();
    }
    m_samples.push_back(Packed{tuning, sample.m_nRssi, sample.m_nCount});
    return;
  }
  m_wide.push_back(sample);
}

// The new point starts empty at the old end. Its end is fixed only after its samples are in, and
// Number throws if the total reaches the none value.
void PointStore::AppendPoint(const PointHeader& header, std::span<const CDssData> samples) {
  m_headers.push_back(Header40{});
  m_first.push_back(m_first.back());
  SetHeader(m_headers.size() - 1, header);
  for (const CDssData& s : samples) AppendSample(s);
  m_first.back() = Number(m_first.back() + samples.size());
}

void PointStore::Append(const PointStore& other) {
  const PointStore* const parts[] = {&other};
  AppendAll(parts);
}

// Each sample goes through AppendSample, so tunings are renumbered into this store's table and the
// width may change on the way. The other store's point starts are shifted by this store's sample
// count.
void PointStore::AppendOneByOne(const PointStore& other) {
  const size_t points = Points();
  const size_t samples = Samples();
  Reserve(points + other.Points(), samples + other.Samples());
  m_headers.insert(m_headers.end(), other.m_headers.begin(), other.m_headers.end());
  for (Reserved r : other.m_reserved) {
    r.point += points;
    m_reserved.push_back(r);
  }
  for (size_t p = 1; p < other.m_first.size(); ++p) m_first.push_back(Number(samples + other.m_first[p]));
  for (size_t s = 0; s < other.Samples(); ++s) AppendSample(other.Sample(s));
}

// The fast path maps each part's tuning numbers to this store's, sizes the arrays once, and fills
// each part's range in parallel. It falls back to one-by-one appending when this store or any part
// is Wide, or when the tuning table fills.
void PointStore::AppendAll(std::span<const PointStore* const> parts) {
  const auto wide = [](const PointStore* part) { return part->m_width == Width::Wide; };
  // The parts' tunings as numbers of this store; a wide part, or a table
  // that fills up, leaves them to be appended one by one.
  std::vector<std::vector<uint16_t>> tunings(parts.size());
  bool tuned = m_width != Width::Wide && std::none_of(parts.begin(), parts.end(), wide);
  for (size_t k = 0; k < parts.size() && tuned; ++k) {
    const PointStore& part = *parts[k];
    tunings[k].resize(part.m_tunings.size());
    for (size_t t = 0; t < part.m_tunings.size() && tuned; ++t) {
      tuned = TuningOf(part.m_tunings[t].channel, part.m_tunings[t].freq, tunings[k][t]);
    }
  }
  if (!tuned) {
    for (const PointStore* part : parts) AppendOneByOne(*part);
    return;
  }
  // A Packed part's levels may not fit Small's byte, so the whole store becomes Packed first.
  if (m_width == Width::Small &&
      std::any_of(parts.begin(), parts.end(), [](const PointStore* part) { return part->m_width != Width::Small; })) {
    GoPacked();
  }
  // Where each part's points and samples go.
  std::vector<size_t> pointAt(parts.size() + 1, Points()), sampleAt(parts.size() + 1, Samples());
  for (size_t k = 0; k < parts.size(); ++k) {
    for (Reserved r : parts[k]->m_reserved) {
      r.point += pointAt[k];
      m_reserved.push_back(r);
    }
    pointAt[k + 1] = pointAt[k] + parts[k]->Points();
    sampleAt[k + 1] = sampleAt[k] + parts[k]->Samples();
  }
  // Throws before anything is resized if the total sample count would not fit in four bytes. This
  // also makes the uint32 casts of `base` below exact.
  Number(sampleAt.back());
  m_headers.resize(pointAt.back());
  m_first.resize(pointAt.back() + 1);
  if (m_width == Width::Small) {
    m_small.resize(sampleAt.back());
  } else {
    m_samples.resize(sampleAt.back());
  }
  // Each part writes only its own ranges of the presized arrays, so the pieces share no element.
  platform::RunPiecesOnKeptThreads(static_cast<unsigned>(parts.size()), [&](unsigned k) {
    const PointStore& part = *parts[k];
    const std::vector<uint16_t>& tuning = tunings[k];
    std::copy(part.m_headers.begin(), part.m_headers.end(), m_headers.begin() + static_cast<ptrdiff_t>(pointAt[k]));
    const auto base = static_cast<uint32_t>(sampleAt[k]);
    // The part's first entry is skipped. The slot at pointAt[k] already holds the end of what came
    // before, which equals base.
    std::transform(part.m_first.begin() + 1, part.m_first.end(),
                   m_first.begin() + static_cast<ptrdiff_t>(pointAt[k] + 1), [&](uint32_t s) { return base + s; });
    if (m_width == Width::Small) {
      std::transform(part.m_small.begin(), part.m_small.end(), m_small.begin() + base,
                     [&](const Small& s) { return Small{tuning[s.tuning], s.negRssi, s.count}; });
    } else if (part.m_width == Width::Small) {
      std::transform(part.m_small.begin(), part.m_small.end(), m_samples.begin() + base, [&](const Small& s) {
        return Packed{tuning[s.tuning], static_cast<int16_t>(-s.negRssi), s.count};
      });
    } else {
      std::transform(part.m_samples.begin(), part.m_samples.end(), m_samples.begin() + base,
                     [&](const Packed& s) { return Packed{tuning[s.tuning], s.rssi, s.count}; });
    }
  });
}

// Rebuilds the whole store by appending every point again, because the replaced point may change
// the sample count, the width or the tunings. The cost grows with the whole survey.
void PointStore::Replace(size_t point, const PointHeader& header, std::span<const CDssData> samples) {
  PointStore rebuilt;
  rebuilt.Reserve(Points(), Samples());
  std::vector<CDssData> own;
  for (size_t p = 0; p < Points(); ++p) {
    if (p == point) {
      rebuilt.AppendPoint(header, samples);
      continue;
    }
    own.clear();
    for (size_t s = FirstSample(p); s < FirstSample(p + 1); ++s) own.push_back(Sample(s));
    rebuilt.AppendPoint(Header(p), own);
  }
  *this = std::move(rebuilt);
}

// All three arrays are cut, but only the current width's array holds samples. Tunings are kept.
void PointStore::Truncate(size_t points) {
  if (points >= Points()) return;
  const size_t samples = m_first[points];
  m_headers.resize(points);
  m_first.resize(points + 1);
  std::erase_if(m_reserved, [&](const Reserved& r) { return r.point >= points; });
  m_small.resize(std::min(samples, m_small.size()));
  m_samples.resize(std::min(samples, m_samples.size()));
  m_wide.resize(std::min(samples, m_wide.size()));
}

void PointStore::ShrinkToFit() {
  m_headers.shrink_to_fit();
  m_first.shrink_to_fit();
  m_small.shrink_to_fit();
  m_samples.shrink_to_fit();
  m_wide.shrink_to_fit();
}

// Counts capacities, so room reserved but unused is included.
size_t PointStore::Bytes() const {
  return m_headers.capacity() * sizeof(Header40) + m_reserved.capacity() * sizeof(Reserved) +
         m_first.capacity() * sizeof(uint32_t) + m_small.capacity() * sizeof(Small) +
         m_samples.capacity() * sizeof(Packed) + m_wide.capacity() * sizeof(CDssData);
}

// ---- PointList ----

PointSamples::operator std::vector<CDssData>() const { return {begin(), end()}; }

// The samples are copied out of the store one by one, through PointSamples' conversion to a
// vector.
PointRef::operator CDataPoint() const {
  CDataPoint point;
  point.m_Header = m_Header;
  point.m_Samples = m_Samples;
  return point;
}

PointList::PointList() : m_store(std::make_shared<PointStore>()) {}

PointList::PointList(std::initializer_list<CDataPoint> points) : PointList() { *this = points; }

PointList& PointList::operator=(std::initializer_list<CDataPoint> points) {
  auto store = std::make_shared<PointStore>();
  for (const CDataPoint& p : points) store->AppendPoint(p.m_Header, p.m_Samples);
  m_store = std::move(store);
  return *this;
}

// The header is a copy, while the samples are a view that holds the store by plain pointer rather
// than shared ownership.
PointRef PointList::operator[](size_t i) const {
  return PointRef{m_store->Header(i), PointSamples(m_store.get(), m_store->FirstSample(i), m_store->SampleCount(i))};
}

// Copy-on-write: a store shared with another list is copied before this list changes it. Other
// lists keep the old store.
PointStore& PointList::Own() {
  if (m_store.use_count() > 1) m_store = std::make_shared<PointStore>(*m_store);
  return *m_store;
}

// Gives this list a fresh store rather than emptying one that others may share.
void PointList::clear() { m_store = std::make_shared<PointStore>(); }

void PointList::reserve(size_t points, size_t samples) { Own().Reserve(points, samples); }

// Growing the list appends empty points with default headers.
void PointList::resize(size_t points) {
  PointStore& store = Own();
  store.Truncate(points);
  while (store.Points() < points) store.AppendPoint(PointHeader{}, {});
}

void PointList::push_back(const CDataPoint& point) { Own().AppendPoint(point.m_Header, point.m_Samples); }

void PointList::Append(const PointHeader& header, std::span<const CDssData> samples) {
  Own().AppendPoint(header, samples);
}

void PointList::AppendAll(std::span<const PointList* const> parts) {
  std::vector<const PointStore*> stores;
  for (const PointList* part : parts) stores.push_back(part->m_store.get());
  Own().AppendAll(stores);
}

// An empty list takes the other's store without copying. Either way the other list ends empty.
void PointList::Append(PointList&& other) {
  if (empty()) {
    std::swap(m_store, other.m_store);
  } else {
    Own().Append(*other.m_store);
  }
  other.clear();
}

void PointList::Set(size_t i, const CDataPoint& point) { Own().Replace(i, point.m_Header, point.m_Samples); }

void PointList::SetHeader(size_t i, const PointHeader& header) { Own().SetHeader(i, header); }

void PointList::shrink_to_fit() { Own().ShrinkToFit(); }

// ---- CDataList ----

CDataList::CDataList(std::initializer_list<CData> entries) : CDataList(std::vector<CData>(entries)) {}

// An empty vector allocates no storage, and Data then serves a static empty one.
CDataList::CDataList(std::vector<CData> entries) {
  if (!entries.empty()) Own().entries = std::move(entries);
}

// The flag is set on the storage both lists now share, so each copies before writing. The flag is
// never cleared, so the original also copies once even after this copy is gone.
CDataList::CDataList(const CDataList& other) : m_kind(other.m_kind), m_where(other.m_where), m_data(other.m_data) {
  if (m_data) m_data->shared.store(true, std::memory_order_relaxed);
}

CDataList& CDataList::operator=(const CDataList& other) {
  if (this != &other) *this = CDataList(other);
  return *this;
}

const CDataList::Storage& CDataList::Data() const {
  static const Storage empty;
  return m_data ? *m_data : empty;
}

CDataList::Storage& CDataList::Own() {
  if (!m_data)
    m_data = std::make_shared<Storage>();
  else if (m_data->shared.load(std::memory_order_relaxed))
    m_data = std::make_shared<Storage>(*m_data);
  return *m_data;
}

// Growing a sample or mean list turns it into entries first, because new default entries cannot be
// sample numbers or means. Stats are resized only when present.
void CDataList::resize(size_t n) {
  if (n > size()) MakeEntries();
  if (n == size()) return;
  Storage& d = Own();
  if (!d.stats.empty()) d.stats.resize(n);
  d.samples.resize(std::min(n, d.samples.size()));
  d.means.resize(std::min(n, d.means.size()));
  if (m_kind == Kind::Entries) d.entries.resize(n);
}

// The same range is cut from every array that is in use, so stats stay parallel to the values.
void CDataList::erase(const_iterator first, const_iterator last) {
  const auto from = first - begin(), to = last - begin();
  if (from == to) return;
  const auto cut = [&](auto& list) {
    if (!list.empty()) list.erase(list.begin() + from, list.begin() + to);
  };
  Storage& d = Own();
  cut(d.entries);
  cut(d.samples);
  cut(d.means);
  cut(d.stats);
}

size_t CDataList::size() const {
  const Storage& d = Data();
  switch (m_kind) {
    case Kind::Samples:
      return d.samples.size();
    case Kind::Means:
      return d.means.size();
    case Kind::Entries:
      break;
  }
  return d.entries.size();
}

CData CDataList::operator[](size_t i) const {
  size_t point = 0;
  return At(i, point);
}

// `point` is a hint carried from call to call. Reading samples in order finds the point unchanged,
// or one further on, without a search; any other sample falls back to PointOf's binary search.
CData CDataList::At(size_t i, size_t& point) const {
  const Storage& data = *m_data;
  if (m_kind == Kind::Entries) return data.entries[i];
  CData d;
  const SurveyPositions& where = *m_where;
  if (m_kind == Kind::Samples) {
    const size_t s = data.samples[i];
    const PointStore& store = *where.store;
    if (point >= store.Points() || s < store.FirstSample(point) || s >= store.FirstSample(point + 1)) {
      if (point + 1 < store.Points() && s >= store.FirstSample(point + 1) && s < store.FirstSample(point + 2))
        ++point;
      else
        point = store.PointOf(s);
    }
    d.m_dLat = where.Lat(point);
    d.m_dLon = where.Lon(point);
    d.m_dValue = store.Rssi(s);
    d.m_nCount = store.Count(s);
  } else {
    const Mean& m = data.means[i];
    // A mean keeps its first point as a uint32 and the second as a 16-bit offset from it, with
    // kNoB marking a mean of one point.
    d = MeanAt(where, m.a, m.toB == kNoB ? kNoPoint : static_cast<size_t>(int64_t{m.a} + m.toB), m.value, m.count);
  }
  if (!data.stats.empty()) d.m_dStat = data.stats[i];
  return d;
}

// The position is the midpoint of the two points' positions, or the one point's position when b is
// kNoPoint.
CData CDataList::MeanAt(const SurveyPositions& where, size_t a, size_t b, double value, int32_t count) {
  CData d;
  if (b == kNoPoint) {
    d.m_dLat = where.Lat(a);
    d.m_dLon = where.Lon(a);
  } else {
    d.m_dLat = (where.Lat(a) + where.Lat(b)) / 2;
    d.m_dLon = (where.Lon(a) + where.Lon(b)) / 2;
  }
  d.m_dValue = value;
  d.m_nCount = count;
  return d;
}

// Materialises every value as a full CData. Because the assignment below resets the list, m_where
// is saved and put back for later AppendMean calls.
void CDataList::MakeEntries() {
  if (m_kind == Kind::Entries) return;
  std::vector<CData> entries;
  entries.reserve(size());
  for (const CData d : *this) entries.push_back(d);
  std::shared_ptr<const SurveyPositions> where = std::move(m_where);
  *this = CDataList(std::move(entries));
  m_where = std::move(where);  // for means still to come
}

// Shared storage is dropped rather than emptied, so other lists keep their values. Unshared
// entries keep their room, while the sample and mean arrays are freed.
void CDataList::clear() {
  m_kind = Kind::Entries;
  m_where.reset();
  if (!m_data) return;
  if (m_data->shared.load(std::memory_order_relaxed)) {
    m_data.reset();
    return;
  }
  m_data->entries.clear();  // keeps its room, as a vector's clear does
  BigVector<uint32_t>().swap(m_data->samples);
  BigVector<Mean>().swap(m_data->means);
  m_data->stats.clear();
}

void CDataList::reserve(size_t n) {
  if (n <= size()) return;
  Storage& d = Own();
  switch (m_kind) {
    case Kind::Samples:
      d.samples.reserve(n);
      break;
    case Kind::Means:
      d.means.reserve(n);
      break;
    case Kind::Entries:
      d.entries.reserve(n);
      break;
  }
}

// Entries and stats are always shrunk. Samples and means are shrunk only when the spare room
// exceeds an eighth of their size: 800 used of 880 has 80 spare, under 100, so it stays as it is.
void CDataList::shrink_to_fit() {
  // A shared storage is left as it is: shrinking would copy it.
  if (!m_data || m_data->shared.load(std::memory_order_relaxed)) return;
  // A large list with little room to spare is not copied for it: room it
  // never wrote to costs no memory.
  const auto shrink = [](auto& list) {
    if (list.capacity() - list.size() > list.size() / 8) list.shrink_to_fit();
  };
  m_data->entries.shrink_to_fit();
  shrink(m_data->samples);
  shrink(m_data->means);
  m_data->stats.shrink_to_fit();
}

void CDataList::push_back(const CData& entry) {
  MakeEntries();
  Own().entries.push_back(entry);
}

void CDataList::assign(size_t n, const CData& entry) {
  clear();
  Own().entries.assign(n, entry);
}

void CDataList::Set(size_t i, const CData& entry) {
  MakeEntries();
  Own().entries[i] = entry;
}

// Stats are allocated on the first value whose bits are not zero. Until then every stat reads as
// 0, so setting +0 changes nothing, while -0 allocates.
void CDataList::SetStat(size_t i, double stat) {
  if (m_kind == Kind::Entries) {
    Own().entries[i].m_dStat = stat;
    return;
  }
  if (Data().stats.empty()) {
    if (Bits(stat) == 0) return;
    const size_t n = size();
    Own().stats.assign(n, 0.0);
  }
  Own().stats[i] = stat;
}

// An empty list that never had entry room becomes a sharing copy of `other`. Lists of the same
// kind and positions append their compact arrays. Anything else is materialised as entries.
void CDataList::Append(const CDataList& other) {
  if (other.empty()) return;
  if (empty() && m_kind == Kind::Entries && Data().entries.capacity() == 0) {
    *this = other;
    return;
  }
  const Storage& from = other.Data();
  if (m_kind != Kind::Entries && m_kind == other.m_kind && m_where == other.m_where) {
    const size_t before = size();
    Storage& d = Own();
    // Stats are kept parallel to the values. This list is padded with zeros up to its size, then
    // `other` adds its own stats or zeros.
    if (!d.stats.empty() || !from.stats.empty()) {
      d.stats.resize(before, 0.0);
      if (from.stats.empty())
        d.stats.resize(before + other.size(), 0.0);
      else
        d.stats.insert(d.stats.end(), from.stats.begin(), from.stats.end());
    }
    if (m_kind == Kind::Samples)
      d.samples.insert(d.samples.end(), from.samples.begin(), from.samples.end());
    else
      d.means.insert(d.means.end(), from.means.begin(), from.means.end());
    return;
  }
  MakeEntries();
  Storage& d = Own();
  d.entries.reserve(d.entries.size() + other.size());
  for (const CData e : other) d.entries.push_back(e);
}

// Keeps this list's kind and positions and copies only the picked elements of the active array,
// plus their stats.
CDataList CDataList::Pick(std::span<const int32_t> places) const {
  CDataList picked;
  picked.m_kind = m_kind;
  picked.m_where = m_where;
  if (places.empty()) return picked;
  const auto take = [&](auto& to, const auto& from) {
    to.reserve(places.size());
    for (int32_t p : places) to.push_back(from[static_cast<size_t>(p)]);
  };
  const Storage& from = Data();
  Storage& to = picked.Own();
  switch (m_kind) {
    case Kind::Samples:
      take(to.samples, from.samples);
      break;
    case Kind::Means:
      take(to.means, from.means);
      break;
    case Kind::Entries:
      take(to.entries, from.entries);
      break;
  }
  if (!from.stats.empty()) take(to.stats, from.stats);
  return picked;
}

std::vector<CData> CDataList::ToVector() const { return {begin(), end()}; }

size_t CDataList::Bytes() const {
  const Storage& d = Data();
  return d.entries.capacity() * sizeof(CData) + d.samples.capacity() * sizeof(uint32_t) +
         d.means.capacity() * sizeof(Mean) + d.stats.capacity() * sizeof(double);
}

// The address of the active array, which tells whether two lists read the same storage.
const void* CDataList::Identity() const {
  const Storage& d = Data();
  switch (m_kind) {
    case Kind::Samples:
      return d.samples.data();
    case Kind::Means:
      return d.means.data();
    case Kind::Entries:
      break;
  }
  return d.entries.data();
}

// The storage is dropped after clear, so a new kind never inherits arrays of the old one.
void CDataList::Become(Kind kind, std::shared_ptr<const SurveyPositions> where) {
  clear();
  m_data.reset();
  m_kind = kind;
  m_where = std::move(where);
}

void CDataList::UseSamples(std::shared_ptr<const SurveyPositions> where, size_t reserve) {
  Become(Kind::Samples, std::move(where));
  if (reserve > 0) Own().samples.reserve(reserve);
}

void CDataList::AppendSample(size_t sample) {
  Storage& d = Own();
  d.samples.push_back(Number(sample));
  if (!d.stats.empty()) d.stats.push_back(0.0);
}

void CDataList::UseMeans(std::shared_ptr<const SurveyPositions> where) { Become(Kind::Means, std::move(where)); }

// The compact form needs `a` below kNoPoint, a count that fits 16 bits, and an offset above
// INT16_MIN and up to INT16_MAX. For example, a=1000 with b=1040 stores 40, while a=0 with b=40000
// does not fit. A mean that does not fit, or a list not of means, is stored as a full entry, which
// turns the list into entries.
void CDataList::AppendMean(size_t a, size_t b, double value, int32_t count) {
  const auto toB = static_cast<int64_t>(b) - static_cast<int64_t>(a);
  const bool fits = a < kNoPoint && count >= 0 && count <= UINT16_MAX &&
                    (b == kNoPoint || (toB > INT16_MIN && toB <= INT16_MAX));
  if (m_kind == Kind::Means && fits) {
    const int16_t stored = b == kNoPoint ? kNoB : static_cast<int16_t>(toB);
    Storage& d = Own();
    d.means.push_back(Mean{static_cast<uint32_t>(a), stored, static_cast<uint16_t>(count), value});
    if (!d.stats.empty()) d.stats.push_back(0.0);
    return;
  }
  const CData entry = MeanAt(*m_where, a, b, value, count);
  push_back(entry);
}
