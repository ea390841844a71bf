#include "platform/bytesread.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

// Eight lanes, each summing the product of the halves of a word mixed with
// a key that moves on with every 64 bytes, plus the word itself: a change
// to any word moves its lane's sum, and words moved about meet other keys.
// The lanes are then mixed one after another with what follows the last
// whole 64 bytes. The lanes are summed with the widest vectors the
// machine has; every form sums the same.
constexpr uint64_t kKey[8] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                              0xd6e8feb86659fd93ull, 0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                              0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};
constexpr uint64_t kStep = 0x94d049bb133111ebull;
constexpr size_t kBlock = 64;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  return h ^ (h >> 32);
}

// The lanes over the whole blocks of p; the bytes they took.
#if defined(__x86_64__)
size_t LanesSse2(const uint8_t* p, size_t n, uint64_t (&acc)[8]) {
  __m128i a[4], k[4];
  for (int j = 0; j < 4; ++j) {
    a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 2 * j));
    k[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKey + 2 * j));
  }
  const __m128i step = _mm_set1_epi64x(static_cast<long long>(kStep));
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (int j = 0; j < 4; ++j) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * j));
      const __m128i d = _mm_xor_si128(w, k[j]);
      a[j] = _mm_add_epi64(a[j], _mm_add_epi64(_mm_mul_epu32(d, _mm_srli_epi64(d, 32)), w));
      k[j] = _mm_add_epi64(k[j], step);
    }
  }
  for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 2 * j), a[j]);
  return i;
}

__attribute__((target("avx2"))) size_t LanesAvx2(const uint8_t* p, size_t n, uint64_t (&acc)[8]) {
  __m256i a[2], k[2];
  for (int j = 0; j < 2; ++j) {
    a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4 * j));
    k[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKey + 4 * j));
  }
  const __m256i step = _mm256_set1_epi64x(static_cast<long long>(kStep));
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (int j = 0; j < 2; ++j) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32 * j));
      const __m256i d = _mm256_xor_si256(w, k[j]);
      a[j] = _mm256_add_epi64(a[j], _mm256_add_epi64(_mm256_mul_epu32(d, _mm256_srli_epi64(d, 32)), w));
      k[j] = _mm256_add_epi64(k[j], step);
    }
  }
  for (int j = 0; j < 2; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4 * j), a[j]);
  return i;
}

using Lanes = size_t (*)(const uint8_t*, size_t, uint64_t (&)[8]);
Lanes ChooseLanes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? LanesAvx2 : LanesSse2;
}
#else
using Lanes = size_t (*)(const uint8_t*, size_t, uint64_t (&)[8]);
// The lanes over the whole blocks of p; the bytes they took.
size_t LanesPlain(const uint8_t* p, size_t n, uint64_t (&acc)[8]) {
  size_t i = 0;
  for (uint64_t tweak = 0; i + kBlock <= n; i += kBlock, tweak += kStep) {
    for (int j = 0; j < 8; ++j) {
      const uint64_t w = Load64(p + i + 8 * j);
      const uint64_t d = w ^ (kKey[j] + tweak);
      acc[j] += uint64_t{uint32_t(d)} * uint64_t{uint32_t(d >> 32)} + w;
    }
  }
  return i;
}

Lanes ChooseLanes() { return LanesPlain; }
#endif

}  // namespace

uint64_t DigestOf(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t acc[8];
  std::copy(std::begin(kKey), std::end(kKey), acc);
  static const Lanes lanes = ChooseLanes();
  size_t i = lanes(p, n, acc);
  uint64_t h = uint64_t{n} * kStep;
  for (const uint64_t lane : acc) h = Mix(h ^ lane);
  for (; i + 8 <= n; i += 8) h = Mix(h ^ Load64(p + i));
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    h = Mix(h ^ w ^ (uint64_t{n - i} << 59));
  }
  return h;
}

size_t ReadFileAt(int fd, void* buffer, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, static_cast<char*>(buffer) + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool HoldsAt(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  std::vector<uint8_t> buffer(std::min<size_t>(bytes.size(), size_t{1} << 18));
  for (size_t done = 0; done < bytes.size();) {
    const size_t n = std::min(buffer.size(), bytes.size() - done);
    if (ReadFileAt(fd, buffer.data(), n, offset + done) != n ||
        std::memcmp(buffer.data(), bytes.data() + done, n) != 0) {
      return false;
    }
    done += n;
  }
  return true;
}

void BytesHandedOut::Note(uint64_t offset, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Digested before the lock: threads reading one file side by side do
  // not wait for each other.
  Stretch stretches[8];
  size_t count = 0;
  for (size_t done = 0; done < n;) {
    const size_t length = std::min(n - done, kStretch);
    stretches[count++] = {offset + done, length, DigestOf(p + done, length)};
    done += length;
    if (count == std::size(stretches) || done == n) {
      std::lock_guard lock(m_mutex);
      m_stretches.insert(m_stretches.end(), stretches, stretches + count);
      count = 0;
    }
  }
}

void BytesHandedOut::NoteUnknown() {
  std::lock_guard lock(m_mutex);
  m_unknown = true;
}

void BytesHandedOut::Forget() {
  std::lock_guard lock(m_mutex);
  m_stretches.clear();
  m_unknown = false;
}

bool BytesHandedOut::StillIn(int fd) const {
  std::vector<Stretch> stretches;
  {
    std::lock_guard lock(m_mutex);
    if (m_unknown) return false;
    stretches = m_stretches;
  }
  // A place read more than once is read again once: the reads of it must
  // have given the same bytes.
  const auto place = [](const Stretch& s) { return std::tie(s.offset, s.length); };
  std::sort(stretches.begin(), stretches.end(),
            [&](const Stretch& a, const Stretch& b) { return place(a) < place(b); });
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < stretches.size(); ++i) {
    const Stretch& s = stretches[i];
    if (i > 0 && place(stretches[i - 1]) == place(s)) {
      if (stretches[i - 1].digest != s.digest) return false;
      continue;
    }
    buffer.resize(static_cast<size_t>(s.length));
    if (ReadFileAt(fd, buffer.data(), buffer.size(), s.offset) != buffer.size() ||
        DigestOf(buffer.data(), buffer.size()) != s.digest) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
