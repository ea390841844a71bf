#include "platform/bytesread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// A rewrite at the same length and time is told only by the digests of the
// bytes read: any one bit changed, and words or blocks moved about, must
// move the digest of a stretch, at any length a read may give.
TEST(BytesRead, TheDigestMovesWithEveryBitAndEveryMove) {
  std::mt19937_64 random(7);
  for (size_t n : {size_t{1}, size_t{8}, size_t{63}, size_t{64}, size_t{65}, size_t{300}}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const uint64_t digest = platform::DigestOf(bytes.data(), n);
    for (size_t i = 0; i < n; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        bytes[i] ^= uint8_t(1u << bit);
        ASSERT_NE(platform::DigestOf(bytes.data(), n), digest) << "byte " << i << ", bit " << bit;
        bytes[i] ^= uint8_t(1u << bit);
      }
    }
    // The top bits of two words of one lane, a block apart.
    for (size_t i = 7; i + 64 < n; i += 8) {
      std::vector<uint8_t> moved = bytes;
      moved[i] ^= 0x80;
      moved[i + 64] ^= 0x80;
      EXPECT_NE(platform::DigestOf(moved.data(), n), digest) << i;
    }
    // Neighbouring words, and whole blocks, swapped.
    for (size_t width : {size_t{8}, size_t{64}}) {
      for (size_t i = 0; i + 2 * width <= n; i += width) {
        std::vector<uint8_t> moved = bytes;
        std::swap_ranges(moved.begin() + i, moved.begin() + i + width, moved.begin() + i + width);
        EXPECT_NE(platform::DigestOf(moved.data(), n), digest) << width << " at " << i;
      }
    }
  }
  // Zeros of every length: the length counts too.
  const std::vector<uint8_t> zeros(200, 0);
  std::vector<uint64_t> digests;
  for (size_t n = 0; n <= zeros.size(); ++n) digests.push_back(platform::DigestOf(zeros.data(), n));
  std::sort(digests.begin(), digests.end());
  EXPECT_EQ(std::adjacent_find(digests.begin(), digests.end()), digests.end());
}
