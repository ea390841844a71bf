/*
 * Builds a static Huffman tree over byte values from their counts. The 256 leaves sit at indices
 * 0..255 of the node table, and each merge appends a parent from 256 upward, the last one being
 * kRoot. Codes are read once from leaf to root into m_Codes. Encode and Decode need BuildTree
 * first and use the same least-significant-bit-first packing.
 */
#include "analyzer/records/huffmantree.h"

#include <algorithm>

CHuffmanTree::CHuffmanTree() = default;

void CHuffmanTree::SetFrequencies(std::span<const uint32_t, kLeaves> counts) {
  std::copy(counts.begin(), counts.end(), m_Freq.begin());
}

void CHuffmanTree::BuildTree(std::span<const uint32_t, kLeaves> counts) {
  SetFrequencies(counts);
  // Every node is reset on each build. Zero-count leaves stay active, so each byte value gets a
  // code.
  for (int i = 0; i < kNodes; ++i) {
    CNode& node = m_Nodes[i];
    node = CNode(i, i < kLeaves ? m_Freq[i] : 0);
    node.m_bActive = i < kLeaves;  // bytes that never occur take part as well
  }

  // Each merge retires two active nodes and adds one, taking 256 nodes down to 1 in 255 steps. The
  // last parent lands at 256 + 254 = 510, kRoot.
  for (int step = 0; step < kLeaves - 1; ++step) {
    // Lightest and second lightest active nodes; a strict less-than keeps
    // the lower index on equal weight.
    int first = kNone;
    int second = kNone;
    for (int i = 0; i < kNodes; ++i) {
      const CNode& node = m_Nodes[i];
      if (!node.m_bActive) continue;
      if (first == kNone) {
        first = i;
      } else if (second == kNone) {
        // With only first set so far, a strictly lighter node takes first. A tie keeps the
        // earlier, lower index as first.
        if (node.m_nWeight < m_Nodes[first].m_nWeight) {
          second = first;
          first = i;
        } else {
          second = i;
        }
      } else if (node.m_nWeight < m_Nodes[first].m_nWeight) {
        second = first;
        first = i;
      } else if (node.m_nWeight < m_Nodes[second].m_nWeight) {
        second = i;
      }
    }

    // Parents are numbered in merge order, which is part of the format.
    const int n = kLeaves + step;
    CNode& parent = m_Nodes[n];
    // Children are placed by index and not by weight. This fixes which child gets bit 0.
    parent.m_nLeft = std::min(first, second);
    parent.m_nRight = std::max(first, second);
    parent.m_nWeight = m_Nodes[first].m_nWeight + m_Nodes[second].m_nWeight;
    parent.m_bActive = 1;
    // Deactivated children are skipped by later scans, so each node is merged exactly once.
    for (int child : {first, second}) {
      m_Nodes[child].m_nParent = n;
      m_Nodes[child].m_bActive = 0;
    }
  }

  for (int b = 0; b < kLeaves; ++b) {
    std::vector<bool>& code = m_Codes[b];
    code.clear();
    // A 1 is recorded when the node is its parent's right child. The bits come out leaf-first and
    // are reversed to root-first.
    for (int node = b; m_Nodes[node].m_nParent != kNone; node = m_Nodes[node].m_nParent) {
      code.push_back(m_Nodes[m_Nodes[node].m_nParent].m_nLeft != node);
    }
    std::reverse(code.begin(), code.end());
  }
  m_bBuilt = true;
}

// The bit total is rounded up to whole bytes, for example 13 bits gives 2 bytes.
uint64_t CHuffmanTree::EncodedSize(std::span<const BYTE> in) const {
  uint64_t bits = 0;
  for (BYTE b : in) bits += m_Codes[b].size();
  return (bits + 7) / 8;
}

int CHuffmanTree::Encode(const BYTE* in, uint32_t inLen, BYTE* out, uint32_t outLen) const {
  if (!m_bBuilt) return -1;
  const std::span<const BYTE> input(in, inLen);
  const uint64_t needed = EncodedSize(input);
  // The result is returned as int, so sizes above INT32_MAX are refused.
  if (needed > outLen || needed > static_cast<uint64_t>(INT32_MAX)) return -1;

  uint64_t bit = 0;
  for (BYTE b : input) {
    for (bool one : m_Codes[b]) {
      // Output bit k goes to byte k / 8 at bit k % 8; bit 10, for example, is mask 0x04 of byte 1.
      // Zeros are cleared explicitly because the buffer isn't pre-zeroed.
      const auto mask = static_cast<BYTE>(1u << (bit % 8));
      if (one) {
        out[bit / 8] |= mask;
      } else {
        out[bit / 8] &= static_cast<BYTE>(~mask);
      }
      ++bit;
    }
  }
  // Zero the padding of the last byte: the caller's buffer may hold anything.
  if (bit % 8) out[bit / 8] &= static_cast<BYTE>((1u << (bit % 8)) - 1);
  return static_cast<int>(needed);
}

std::vector<BYTE> CHuffmanTree::Encode(std::span<const BYTE> in) const {
  if (!m_bBuilt) return {};
  std::vector<BYTE> out(EncodedSize(in));
  Encode(in.data(), static_cast<uint32_t>(in.size()), out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

int CHuffmanTree::Decode(const BYTE* in, uint32_t inLen, uint32_t outLen, BYTE* out) const {
  if (!m_bBuilt || outLen > static_cast<uint32_t>(INT32_MAX)) return -1;
  const uint64_t totalBits = static_cast<uint64_t>(inLen) * 8;
  uint64_t bit = 0;
  for (uint32_t i = 0; i < outLen; ++i) {
    int node = kRoot;
    // Each byte descends from the root until it reaches a node without children.
    while (m_Nodes[node].m_nLeft != kNone) {
      // Bytes decoded before the bits run out are already written to out.
      if (bit >= totalBits) return -1;
      const bool one = (in[bit / 8] >> (bit % 8)) & 1;
      ++bit;
      node = one ? m_Nodes[node].m_nRight : m_Nodes[node].m_nLeft;
    }
    // Leaves were built as CNode(i, ...), so a leaf's index is its byte value.
    out[i] = static_cast<BYTE>(m_Nodes[node].m_nIndex);
  }
  return static_cast<int>(outLen);
}
