// How the document keeps a survey in memory. A survey holds millions of
// channel samples; kept one object per sample they took several times the
// log's own size. Points keep their samples in one pool, a sample in four
// bytes (its channel and frequency as a number into a table of the few the
// survey uses, its level and count in a byte each while they fit); a
// channel's list names its samples by number, four bytes each, and a local
// mean names the points of its position. The records the
// rest of the program reads (PointHeader, CDssData, CData) come out of these
// by value, exactly as they went in.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "analyzer/records/samples.h"

// Room for the survey's large arrays taken straight from the system and
// given back to it when freed. From the shared heap, a list that grew or
// went left its old room behind, held by the process long after: a load's
// lists grow from nothing to millions of entries one after another.
void* MapRoom(size_t bytes);
void UnmapRoom(void* room, size_t bytes);

// Room for the arrays of work shared out over threads for a moment (a log
// decoded in pieces). A piece's arrays grow many times over; taken from the
// system, each growth maps and unmaps, and every unmapping stalls every
// thread of the process. Here they come from one mapping, a stretch a
// thread, are never given back one by one, and go back to the system all
// at once with the room. Only the pages used are ever touched.
class ScratchRoom {
 public:
  // Address space for `bytes`; a room that cannot have it stays empty and
  // every array comes from the system as before.
  explicit ScratchRoom(size_t bytes);
  ~ScratchRoom();
  ScratchRoom(const ScratchRoom&) = delete;
  ScratchRoom& operator=(const ScratchRoom&) = delete;

  bool Holds(const void* p) const {
    const auto* b = static_cast<const char*>(p);
    return b >= m_base && b < m_base + m_size;
  }

  // While a Use lives, the survey's arrays made on its thread come from the
  // room (the system's once the room is full). Whatever an array of the
  // room holds must be gone before the room goes.
  class Use {
   public:
    explicit Use(ScratchRoom& room);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    // Room for `bytes`, or nullptr when the room is full.
    void* Take(size_t bytes);
    const ScratchRoom& Room() const { return m_room; }

   private:
    ScratchRoom& m_room;
    char* m_next = nullptr;  // this thread's stretch
    char* m_end = nullptr;
    Use* m_outer;
  };

 private:
  char* Stretch(size_t bytes);

  // A thread takes the room in stretches of this much, where the system's
  // page tables start: pages of one table are faulted in under one lock,
  // and threads that share a table wait for each other.
  static constexpr size_t kStretch = size_t{2} << 20;

  char* m_mapped = nullptr;  // as mapped, before aligning
  size_t m_mappedSize = 0;
  char* m_base = nullptr;
  size_t m_size = 0;
  std::atomic<size_t> m_used{0};
};

template <typename T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <typename U>
  MappedAllocator(const MappedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(MapRoom(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { UnmapRoom(p, n * sizeof(T)); }
  template <typename U>
  friend bool operator==(const MappedAllocator&, const MappedAllocator<U>&) {
    return true;
  }
};
template <typename T>
using BigVector = std::vector<T, MappedAllocator<T>>;

// The same, leaving the entries a growth adds as they come: for arrays
// whose entries are all written before they are read, so that growing one
// touches no page until its entries are written, on whichever thread.
template <typename T>
struct UnfilledAllocator : MappedAllocator<T> {
  UnfilledAllocator() = default;
  template <typename U>
  UnfilledAllocator(const UnfilledAllocator<U>&) {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;

// A forward iterator over a source that hands out entries by value, one
// number at a time.
template <typename Source, typename Value, Value (Source::*Get)(size_t) const>
class NumberIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  NumberIterator() = default;
  NumberIterator(const Source* source, size_t at) : m_source(source), m_at(at) {}
  Value operator*() const { return (m_source->*Get)(m_at); }
  NumberIterator& operator++() {
    ++m_at;
    return *this;
  }
  NumberIterator operator++(int) {
    NumberIterator before = *this;
    ++m_at;
    return before;
  }
  friend bool operator==(const NumberIterator& a, const NumberIterator& b) { return a.m_at == b.m_at; }

 private:
  const Source* m_source = nullptr;
  size_t m_at = 0;
};

// The points of a survey and their samples, in the order read. Once shared
// (by a PointList copy or a channel list) a store is never changed.
class PointStore {
 public:
  size_t Points() const { return m_headers.size(); }
  size_t Samples() const { return m_first.back(); }
  PointHeader Header(size_t point) const;
  double Lat(size_t point) const { return m_headers[point].lat; }
  double Lon(size_t point) const { return m_headers[point].lon; }
  // The samples the point's header claims.
  uint16_t ClaimedSamples(size_t point) const { return m_headers[point].samples; }
  size_t FirstSample(size_t point) const { return m_first[point]; }
  // The samples stored with the point (its header's count may say fewer).
  size_t SampleCount(size_t point) const { return m_first[point + 1] - m_first[point]; }
  CDssData Sample(size_t sample) const;
  int16_t Rssi(size_t sample) const {
    if (m_width == Width::Small) return static_cast<int16_t>(-m_small[sample].negRssi);
    return m_width == Width::Packed ? m_samples[sample].rssi : m_wide[sample].m_nRssi;
  }
  uint16_t Count(size_t sample) const {
    if (m_width == Width::Small) return m_small[sample].count;
    return m_width == Width::Packed ? m_samples[sample].count : m_wide[sample].m_nCount;
  }
  // The point a sample belongs to.
  size_t PointOf(size_t sample) const;

  void Reserve(size_t points, size_t samples);
  void AppendPoint(const PointHeader& header, std::span<const CDssData> samples);
  void Append(const PointStore& other);
  // The points of every part after these, in order; the parts are copied
  // side by side.
  void AppendAll(std::span<const PointStore* const> parts);
  // Point i's header and samples replaced; the points after it keep theirs.
  void Replace(size_t point, const PointHeader& header, std::span<const CDssData> samples);
  void SetHeader(size_t point, const PointHeader& header);
  void Truncate(size_t points);
  void ShrinkToFit();
  // The memory the points and samples take, in bytes.
  size_t Bytes() const;

 private:
  // A point header without the reserved bytes, which the readers leave zero
  // (work spaces may carry others: those stand in m_reserved).
  struct Header40 {
    double lat, lon;
    uint32_t receiverWord;
    int32_t altitude;
    uint16_t year, velocity, word1, word2, samples;
    uint8_t month, day, hour, minute, second, fixMode;
  };
  struct Reserved {
    size_t point;
    std::array<uint8_t, 28> bytes;
    uint8_t last;
  };
  // Channel number, level and count; the channel's number and frequency
  // stand in m_tunings. Levels of 0 to -255 dBm and counts to 255 fit in a
  // Small sample; a survey with others keeps Packed ones.
  struct Small {
    uint16_t tuning;
    uint8_t negRssi;
    uint8_t count;
  };
  struct Packed {
    uint16_t tuning;
    int16_t rssi;
    uint16_t count;
  };
  struct Tuning {
    int16_t channel;
    double freq;
  };

  void AppendSample(const CDssData& sample);
  // The points of another store after these, each sample told anew: for
  // samples whose channels the table cannot number.
  void AppendOneByOne(const PointStore& other);
  // The tuning's number; false when the table is full.
  bool TuningOf(int16_t channel, double freq, uint16_t& number);
  void GoPacked();
  void GoWide();

  UnfilledVector<Header40> m_headers;
  std::vector<Reserved> m_reserved;  // by point, rising
  UnfilledVector<uint32_t> m_first{0};  // the point's first sample; one more than the points
  enum class Width : uint8_t { Small, Packed, Wide };
  Width m_width = Width::Small;
  UnfilledVector<Small> m_small;
  UnfilledVector<Packed> m_samples;
  // Every sample as read, once the survey names more channel and frequency
  // pairs than a number of two bytes can tell apart.
  UnfilledVector<CDssData> m_wide;
  std::vector<Tuning> m_tunings;
  std::vector<uint32_t> m_tuningSlots;  // hash of (channel, frequency bits): number + 1
  std::array<uint16_t, 256> m_recent{};  // by the channel's low byte: a recent tuning
};

// The samples of one point, read by value.
class PointSamples {
 public:
  PointSamples(const PointStore* store, size_t first, size_t count) : m_store(store), m_first(first), m_count(count) {}
  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  CDssData operator[](size_t j) const { return m_store->Sample(m_first + j); }
  CDssData front() const { return (*this)[0]; }
  CDssData back() const { return (*this)[m_count - 1]; }
  operator std::vector<CDssData>() const;
  friend bool operator==(const PointSamples& a, const PointSamples& b) {
    if (a.size() != b.size()) return false;
    for (size_t j = 0; j < a.size(); ++j)
      if (!(a[j] == b[j])) return false;
    return true;
  }

  using const_iterator = NumberIterator<PointStore, CDssData, &PointStore::Sample>;
  const_iterator begin() const { return {m_store, m_first}; }
  const_iterator end() const { return {m_store, m_first + m_count}; }

 private:
  const PointStore* m_store;
  size_t m_first, m_count;
};

// One point as the list hands it out: its header and its samples.
struct PointRef {
  PointHeader m_Header;
  PointSamples m_Samples;
  operator CDataPoint() const;
};

// The document's measurement points. Copies share their store until one of
// them changes.
class PointList {
 public:
  PointList();
  PointList(std::initializer_list<CDataPoint> points);
  PointList& operator=(std::initializer_list<CDataPoint> points);

  size_t size() const { return m_store->Points(); }
  bool empty() const { return size() == 0; }
  PointRef operator[](size_t i) const;
  PointRef front() const { return (*this)[0]; }
  PointRef back() const { return (*this)[size() - 1]; }
  const PointStore& Store() const { return *m_store; }
  std::shared_ptr<const PointStore> Shared() const { return m_store; }

  using const_iterator = NumberIterator<PointList, PointRef, &PointList::operator[]>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void clear();
  void reserve(size_t points, size_t samples = 0);
  // New points have empty headers and no samples.
  void resize(size_t points);
  void push_back(const CDataPoint& point);
  void Append(const PointHeader& header, std::span<const CDssData> samples);
  // The points of every part after these, in order, copied side by side.
  void AppendAll(std::span<const PointList* const> parts);
  // The same, leaving other empty.
  void Append(PointList&& other);
  void Set(size_t i, const CDataPoint& point);
  void SetHeader(size_t i, const PointHeader& header);
  void shrink_to_fit();

 private:
  PointStore& Own();
  std::shared_ptr<PointStore> m_store;
};

// Where the entries of a compact channel list lie: the points' own
// positions, or those converted to map metres when the project is on a map.
struct SurveyPositions {
  std::shared_ptr<const PointStore> store;
  std::vector<double> projected;  // (y, x) of point i at 2i, 2i + 1; empty: the points' own

  double Lat(size_t point) const { return projected.empty() ? store->Lat(point) : projected[2 * point]; }
  double Lon(size_t point) const { return projected.empty() ? store->Lon(point) : projected[2 * point + 1]; }
};

// A list of channel readings (a channel's samples or its local means),
// read by value as CData. Lists made by sorting and averaging name their
// samples and positions in the survey's store; lists put together entry by
// entry (work spaces, edits) keep their entries whole.
class CDataList {
 public:
  CDataList() = default;
  CDataList(std::initializer_list<CData> entries);
  CDataList(std::vector<CData> entries);
  CDataList(const CDataList& other);
  CDataList& operator=(const CDataList& other);
  CDataList(CDataList&&) noexcept = default;
  CDataList& operator=(CDataList&&) noexcept = default;
  operator std::vector<CData>() const { return ToVector(); }

  size_t size() const;
  bool empty() const { return size() == 0; }
  CData operator[](size_t i) const;
  CData front() const { return (*this)[0]; }
  CData back() const { return (*this)[size() - 1]; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = CData;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = CData;
    const_iterator() = default;
    const_iterator(const CDataList* list, size_t at) : m_list(list), m_at(at) {}
    CData operator*() const { return m_list->At(m_at, m_point); }
    CData operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() {
      ++m_at;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_at;
      return before;
    }
    const_iterator& operator--() {
      --m_at;
      return *this;
    }
    const_iterator& operator+=(difference_type n) {
      m_at = static_cast<size_t>(static_cast<difference_type>(m_at) + n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.m_at) - static_cast<difference_type>(b.m_at);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_at <=> b.m_at; }

   private:
    const CDataList* m_list = nullptr;
    size_t m_at = 0;
    mutable size_t m_point = 0;  // the point of the last sample read: the next is mostly there
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void clear();
  void reserve(size_t n);
  void shrink_to_fit();
  void push_back(const CData& entry);
  void assign(size_t n, const CData& entry);
  template <typename It>
  void assign(It first, It last) {
    CDataList entries;
    for (; first != last; ++first) entries.push_back(*first);
    *this = std::move(entries);
  }
  // Fewer entries keep their kind; more are new, empty entries.
  void resize(size_t n);
  void erase(const_iterator first, const_iterator last);
  void Set(size_t i, const CData& entry);
  void SetStat(size_t i, double stat);
  // other's entries after these.
  void Append(const CDataList& other);
  // The entries at the given places, in that order.
  CDataList Pick(std::span<const int32_t> places) const;
  std::vector<CData> ToVector() const;
  // The memory the entries take, in bytes (shared with the list's copies).
  size_t Bytes() const;
  // Where the list's storage stands, for telling a changed list from the one
  // seen before.
  const void* Identity() const;

  // A list of samples of the survey: entry i is sample number samples[i]
  // at its point's position.
  void UseSamples(std::shared_ptr<const SurveyPositions> where, size_t reserve);
  void AppendSample(size_t sample);
  // A list of local means: each at the position of point a, or halfway to
  // point b's (b not kNoPoint).
  void UseMeans(std::shared_ptr<const SurveyPositions> where);
  void AppendMean(size_t a, size_t b, double value, int32_t count);
  const std::shared_ptr<const SurveyPositions>& Where() const { return m_where; }
  // The list names samples of the survey (UseSamples).
  bool NamesSamples() const { return m_kind == Kind::Samples; }
  bool NamesMeans() const { return m_kind == Kind::Means; }
  // Calls visit(entry, point) for each entry in order; point is the point
  // of the entry's sample in a list of samples, else 0.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    size_t point = 0;
    for (size_t i = 0, n = size(); i < n; ++i) {
      const CData entry = At(i, point);
      visit(entry, point);
    }
  }
  static constexpr size_t kNoPoint = UINT32_MAX;

  // Entries read by place, mostly near the one read before: faster than
  // the list's own operator[] on a list of samples.
  class Cursor {
   public:
    explicit Cursor(const CDataList& list) : m_list(&list) {}
    CData operator[](size_t i) { return m_list->At(i, m_point); }

   private:
    const CDataList* m_list;
    size_t m_point = 0;
  };

 private:
  enum class Kind : uint8_t { Entries, Samples, Means };
  // Point b lies near a along the walk; a mean whose b or count does not
  // fit turns the list into one of whole entries.
  struct Mean {
    uint32_t a;
    int16_t toB;  // b - a; kNoB: no b
    uint16_t count;
    double value;
  };
  static constexpr int16_t kNoB = INT16_MIN;

  // Entry i; point is a hint to the point of the sample read before.
  CData At(size_t i, size_t& point) const;
  static CData MeanAt(const SurveyPositions& where, size_t a, size_t b, double value, int32_t count);
  // Turns a compact list into one of whole entries.
  void MakeEntries();
  // An empty list of the kind, naming entries in where.
  void Become(Kind kind, std::shared_ptr<const SurveyPositions> where);

  // What the list holds. Copies of a list share it (the workers take the
  // document's lists this way, without copying millions of entries); a
  // list changes a storage that was ever shared only after making its own.
  struct Storage {
    Storage() = default;
    Storage(const Storage& other)
        : entries(other.entries), samples(other.samples), means(other.means), stats(other.stats) {}
    std::vector<CData> entries;
    BigVector<uint32_t> samples;
    BigVector<Mean> means;
    std::vector<double> stats;  // of a compact list: empty while every one is 0
    // Set once a second list holds the storage; never cleared.
    std::atomic<bool> shared{false};
  };
  const Storage& Data() const;
  // The storage to change, the list's own.
  Storage& Own();

  Kind m_kind = Kind::Entries;
  std::shared_ptr<const SurveyPositions> m_where;
  std::shared_ptr<Storage> m_data;  // null: no entries
};
