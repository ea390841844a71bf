// Static byte-wise Huffman coder of packed map pictures.
//
// The tree is fully determined by the 256 byte counts, and the encoder and
// decoder must build the same one, so the order in which nodes are merged
// (lightest first, lower index on equal weight, lower index to the left) is
// part of the file format and must not change.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/wintypes.h"

class CHuffmanTree {
 public:
  static constexpr int kLeaves = 256;
  static constexpr int kNodes = 511;
  static constexpr int kRoot = 510;
  static constexpr int kNone = -1;
  // The deepest possible code (a fully skewed tree) is 255 bits.
  static constexpr uint32_t kMaxCodeBytesPerInput = 32;

  class CNode {
   public:
    CNode() = default;
    CNode(int32_t index, uint32_t weight) : m_nIndex(index), m_nWeight(weight) {}
    virtual ~CNode() = default;

    int32_t m_nIndex = -1;
    uint32_t m_nWeight = 0;
    // Links are node indices into the tree's node table, kNone when absent.
    int32_t m_nLeft = kNone;
    int32_t m_nRight = kNone;
    int32_t m_nParent = kNone;
    BYTE m_bActive = 0;
  };

  CHuffmanTree();
  virtual ~CHuffmanTree() = default;

  void SetFrequencies(std::span<const uint32_t, kLeaves> counts);
  void BuildTree(std::span<const uint32_t, kLeaves> counts);
  bool IsBuilt() const { return m_bBuilt; }

  // Packs inLen bytes into out, least significant bit first. The bits after
  // the last code are zero, so equal inputs give equal output. Returns the
  // number of bytes used, or -1 without a tree or when outLen is too small
  // (EncodedSize tells how much is needed).
  int Encode(const BYTE* in, uint32_t inLen, BYTE* out, uint32_t outLen) const;
  std::vector<BYTE> Encode(std::span<const BYTE> in) const;
  // Bytes the code of `in` takes.
  uint64_t EncodedSize(std::span<const BYTE> in) const;

  // Unpacks exactly outLen bytes from the inLen coded bytes of `in`. Returns
  // outLen, or -1 without a tree or when the coded bytes run out before
  // outLen bytes are complete; nothing past in[inLen - 1] is read.
  int Decode(const BYTE* in, uint32_t inLen, uint32_t outLen, BYTE* out) const;

  // Code length in bits of a byte value (0 without a tree).
  int CodeLength(BYTE value) const { return static_cast<int>(m_Codes[value].size()); }

  std::array<uint32_t, kLeaves> m_Freq{};
  std::array<CNode, kNodes> m_Nodes;

 private:
  // Bits of each byte's code from the root end, built with the tree.
  std::array<std::vector<bool>, kLeaves> m_Codes;
  bool m_bBuilt = false;
};
