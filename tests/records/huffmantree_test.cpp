#include "analyzer/records/huffmantree.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <queue>
#include <random>

namespace {

using Counts = std::array<uint32_t, 256>;

Counts CountsOf(const std::vector<BYTE>& data) {
  Counts counts{};
  for (BYTE b : data) ++counts[b];
  return counts;
}

// Cost of an optimal prefix code, independently of the tree under test: the
// sum of all merge weights of a priority-queue Huffman construction.
uint64_t OptimalBits(const Counts& counts) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue(counts.begin(), counts.end());
  uint64_t cost = 0;
  while (queue.size() > 1) {
    const uint64_t a = queue.top();
    queue.pop();
    const uint64_t b = queue.top();
    queue.pop();
    cost += a + b;
    queue.push(a + b);
  }
  return cost;
}

std::vector<BYTE> RandomBuffer(std::mt19937& rng, size_t size, int alphabet, bool skewed) {
  std::vector<BYTE> data(size);
  std::geometric_distribution<int> geometric(0.15);
  std::uniform_int_distribution<int> uniform(0, alphabet - 1);
  for (BYTE& b : data) b = static_cast<BYTE>(skewed ? geometric(rng) % alphabet : uniform(rng));
  return data;
}

}  // namespace

TEST(HuffmanTree, RoundTripsAndMatchesOptimalCodeLength) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 24; ++round) {
    const size_t size = 1 + rng() % 5000;
    const int alphabet = 1 + static_cast<int>(rng() % 256);
    const auto data = RandomBuffer(rng, size, alphabet, round % 2 == 0);
    const Counts counts = CountsOf(data);

    CHuffmanTree tree;
    tree.BuildTree(counts);
    uint64_t bits = 0;
    for (BYTE b : data) bits += tree.CodeLength(b);
    EXPECT_EQ(bits, OptimalBits(counts)) << "round " << round;

    const auto packed = tree.Encode(data);
    EXPECT_EQ(packed.size(), (bits + 7) / 8);

    CHuffmanTree decoder;  // a separate tree built from the stored counts
    decoder.BuildTree(counts);
    std::vector<BYTE> unpacked(data.size());
    ASSERT_EQ(decoder.Decode(packed.data(), static_cast<uint32_t>(packed.size()),
                             static_cast<uint32_t>(unpacked.size()), unpacked.data()),
              static_cast<int>(data.size()));
    EXPECT_EQ(unpacked, data) << "round " << round;
  }
}

TEST(HuffmanTree, CodeLengthsOfDegenerateCounts) {
  CHuffmanTree tree;
  Counts equal;
  equal.fill(5);
  tree.BuildTree(equal);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(tree.CodeLength(static_cast<BYTE>(b)), 8) << b;
  const std::vector<BYTE> data = {0, 1, 2, 255, 128};
  EXPECT_EQ(tree.Encode(data).size(), data.size());

  Counts single{};
  single[65] = 1000;
  tree.BuildTree(single);
  EXPECT_EQ(tree.CodeLength(65), 1);
  int longest = 0;
  for (int b = 0; b < 256; ++b) longest = std::max(longest, tree.CodeLength(static_cast<BYTE>(b)));
  EXPECT_EQ(longest, 9);
  const std::vector<BYTE> run(17, 65);
  const auto packed = tree.Encode(run);
  EXPECT_EQ(packed.size(), 3u);
  std::vector<BYTE> back(run.size());
  EXPECT_EQ(tree.Decode(packed.data(), 3, 17, back.data()), 17);
  EXPECT_EQ(back, run);
}

TEST(HuffmanTree, EqualWeightsMergeLowerIndexToTheLeft) {
  // Every other byte weighs 100; the first merge must join these two leaves.
  struct Case {
    std::vector<std::pair<int, uint32_t>> light;
    int left, right;
  } cases[] = {
      {{{10, 1}, {20, 1}, {30, 1}}, 10, 20},  // equal: the lower indices win
      {{{30, 1}, {20, 1}, {10, 1}}, 10, 20},
      {{{10, 2}, {20, 1}, {30, 2}}, 10, 20},  // lightest 20, then 10 before 30; 10 goes left
      {{{200, 1}, {3, 1}}, 3, 200},
  };
  for (const Case& c : cases) {
    Counts counts;
    counts.fill(100);
    for (auto [b, w] : c.light) counts[static_cast<size_t>(b)] = w;
    CHuffmanTree tree;
    tree.BuildTree(counts);
    EXPECT_EQ(tree.m_Nodes[256].m_nLeft, c.left);
    EXPECT_EQ(tree.m_Nodes[256].m_nRight, c.right);
    EXPECT_EQ(tree.m_Nodes[c.left].m_nParent, 256);
  }

  // All equal: leaves pair up in index order, and the root holds the total.
  Counts equal;
  equal.fill(1);
  CHuffmanTree tree;
  tree.BuildTree(equal);
  EXPECT_EQ(tree.m_Nodes[257].m_nLeft, 2);
  EXPECT_EQ(tree.m_Nodes[257].m_nRight, 3);
  EXPECT_EQ(tree.m_Nodes[510].m_nWeight, 256u);
}

TEST(HuffmanTree, PacksBitsLeastSignificantFirst) {
  // Eight equal heavy leaves; the 248 empty ones merge into a subtree of
  // weight 0 that joins leaf 248 (lowest index), so 249-255 get 3-bit codes.
  Counts seven{};
  for (int b = 248; b < 256; ++b) seven[b] = 1u << 20;
  CHuffmanTree tree;
  tree.BuildTree(seven);
  for (int b = 249; b < 256; ++b) ASSERT_EQ(tree.CodeLength(static_cast<BYTE>(b)), 3) << b;

  const BYTE in[3] = {255, 255, 255};
  BYTE out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(tree.Encode(in, 3, out, sizeof out), 2);
  EXPECT_EQ(out[1] & 0xFE, 0);     // padding after the ninth bit is zero
  EXPECT_EQ(out[2], 0xAA);         // nothing beyond the code is touched
  BYTE again[2] = {0x00, 0x00};
  EXPECT_EQ(tree.Encode(in, 3, again, sizeof again), 2);
  EXPECT_EQ(again[0], out[0]);
  EXPECT_EQ(again[1], out[1]);
}

TEST(HuffmanTree, RefusesInputThatRunsOutAndShortOutput) {
  std::mt19937 rng(7);
  const auto data = RandomBuffer(rng, 300, 40, true);
  CHuffmanTree tree;
  std::vector<BYTE> out(data.size());
  EXPECT_EQ(tree.Decode(data.data(), 10, 10, out.data()), -1);  // no tree yet
  EXPECT_TRUE(tree.Encode(data).empty());

  tree.BuildTree(CountsOf(data));
  const auto packed = tree.Encode(data);
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    // A heap copy of exactly `cut` bytes lets the sanitizer catch a read past it.
    std::vector<BYTE> truncated(packed.begin(), packed.begin() + static_cast<long>(cut));
    EXPECT_EQ(tree.Decode(truncated.data(), static_cast<uint32_t>(cut), static_cast<uint32_t>(data.size()), out.data()),
              -1)
        << cut;
  }
  std::vector<BYTE> small(packed.size() - 1);
  EXPECT_EQ(tree.Encode(data.data(), static_cast<uint32_t>(data.size()), small.data(),
                        static_cast<uint32_t>(small.size())),
            -1);
}

TEST(HuffmanTree, ADifferentCountTableDecodesDifferently) {
  std::mt19937 rng(11);
  const auto data = RandomBuffer(rng, 500, 30, true);
  Counts counts = CountsOf(data);
  CHuffmanTree tree;
  tree.BuildTree(counts);
  const auto packed = tree.Encode(data);
  counts[3] += 50;
  CHuffmanTree other;
  other.BuildTree(counts);
  std::vector<BYTE> out(data.size());
  const int n = other.Decode(packed.data(), static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(out.size()),
                             out.data());
  EXPECT_TRUE(n == -1 || out != data);
}
