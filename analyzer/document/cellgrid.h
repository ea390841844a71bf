// Uniform grids over points in two or three dimensions, to find every point
// within one cell size of a position without looking at all of them.
//
// The callers still test each candidate with their own distance and handle
// the candidates in index order, so the results are exactly those of the
// all-pairs search; a grid only leaves out points that cannot qualify.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analyzer/records/surveystore.h"

// The cell of a position.
struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
  size_t operator()(const CellKey& k) const noexcept {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

// Cells of one size. cell: the largest distance a caller searches for (a
// little margin is added).
class CellSize {
 public:
  CellSize(double cell, bool threeD);
  CellKey KeyOf(double x, double y, double z) const {
    return CellKey{AxisKey(x), AxisKey(y), m_threeD ? AxisKey(z) : 0};
  }
  // One coordinate's key, and the side (-1 or 1) of the neighbour cell
  // nearer to it than the middle of its own cell.
  void Locate(double v, int64_t& key, int64_t& side) const {
    key = AxisKey(v);
    side = v * m_inverse - static_cast<double>(key) >= 0.5 ? 1 : -1;
  }
  bool ThreeD() const { return m_threeD; }
  // The key d cells on from k. Keys wrap around at the ends of the
  // integers, so the cell of the far positions has neighbours too.
  static int64_t Step(int64_t k, int64_t d) {
    return static_cast<int64_t>(static_cast<uint64_t>(k) + static_cast<uint64_t>(d));
  }

 private:
  // floor(v / cell). Near the middle of the grid, the product with the
  // inverse lies within 2^-31 of the quotient, so where it is further than
  // that from a whole number both have the same floor; elsewhere the
  // quotient itself decides.
  int64_t AxisKey(double v) const {
    const double q = v * m_inverse;
    if (std::fabs(q) < 0x1p20) {
      const int64_t key = Floor(q);
      const double within = q - static_cast<double>(key);
      if (within > 1e-6 && within < 1 - 1e-6) return key;
    }
    return Floor(v / m_cell);
  }

  // floor as an integer. A position beyond the integers, infinite or not a
  // number lies in the lowest cell, where the processor's conversion has
  // always put it; distances to such positions pass no limit, but the
  // grouping of sites takes whatever its search finds there.
  static int64_t Floor(double v) {
    if (std::fabs(v) < 4.0e15) {
      const auto t = static_cast<int64_t>(v);
      return static_cast<double>(t) > v ? t - 1 : t;
    }
    if (v >= -0x1p63 && v < 0x1p63) return static_cast<int64_t>(std::floor(v));
    return INT64_MIN;
  }

  double m_cell;
  double m_inverse;
  bool m_threeD;
};

// Points 0..n-1 that come, go and move. Each point's cell is kept, so a
// point that moves is only looked up again when it leaves its cell.
class CellGrid {
 public:
  // threeD: positions have a third coordinate.
  CellGrid(double cell, bool threeD);

  // id: from 0, a point not in the grid.
  void Insert(int id, double x, double y, double z = 0);
  void Remove(int id);
  void Move(int id, double toX, double toY, double toZ = 0) {
    const CellKey to = m_size.KeyOf(toX, toY, toZ);
    if (to == m_keyOf[static_cast<size_t>(id)]) return;
    Remove(id);
    Insert(id, to);
  }

  // Every point within one cell size of the position (and some farther).
  void Candidates(double x, double y, double z, std::vector<int>& out) const;

 private:
  void Insert(int id, const CellKey& key);

  CellSize m_size;
  std::unordered_map<CellKey, std::vector<int>, CellKeyHash> m_cells;
  std::vector<CellKey> m_keyOf;  // by id, while the point is in the grid
};

// Points 0..n-1 that stay where they are: built once, each cell's points in
// index order in one shared list, found through an open-addressed table, so
// nothing is allocated per cell. The cells are twice the search distance
// across: whatever lies within it of a position lies in the position's cell
// or the neighbour nearer to it along each axis, 8 cells in all (4 in two
// dimensions) to look up instead of 27.
class FixedCellGrid {
 public:
  // positionOf(i, x, y, z) gives point i's position; z counts only when
  // threeD. cell: the largest distance searched for.
  template <typename PositionOf>
  FixedCellGrid(double cell, bool threeD, size_t n, PositionOf&& positionOf) : m_size(2 * cell, threeD) {
    BigVector<CellKey> keys(n);
    for (size_t i = 0; i < n; ++i) {
      double x = 0, y = 0, z = 0;
      positionOf(i, x, y, z);
      keys[i] = m_size.KeyOf(x, y, z);
    }
    Build(keys);
  }

  // Calls visit(id) for every point within the search distance of the
  // position (and some farther), cell by cell. Not for several threads at
  // once: the cells of the last search are kept (see m_recent).
  template <typename Visit>
  void ForCandidates(double x, double y, double z, Visit&& visit) const {
    CellKey c{0, 0, 0};
    int64_t sx = 0, sy = 0, sz = 0;
    m_size.Locate(x, c.x, sx);
    m_size.Locate(y, c.y, sy);
    if (m_size.ThreeD()) m_size.Locate(z, c.z, sz);
    const int64_t dx[2] = {0, sx}, dy[2] = {0, sy}, dz[2] = {0, sz};
    const int layers = m_size.ThreeD() ? 2 : 1;
    std::array<Recent, 8> found;
    int cells = 0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < layers; ++k) {
          const CellKey key{CellSize::Step(c.x, dx[i]), CellSize::Step(c.y, dy[j]), CellSize::Step(c.z, dz[k])};
          const int32_t cell = FindNearLast(key);
          found[static_cast<size_t>(cells++)] = Recent{key, cell};
          if (cell < 0) continue;
          const auto at = static_cast<size_t>(cell);
          for (uint32_t m = m_start[at]; m < m_start[at + 1]; ++m) visit(m_members[m]);
        }
    m_recent = found;
    m_recentCount = cells;
  }

 private:
  void Build(const BigVector<CellKey>& keys);
  size_t Slot(const CellKey& key) const {
    size_t h = CellKeyHash()(key);
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ull;
    return (h ^ (h >> 29)) & m_mask;
  }
  // The cell's number, or -1 when no point lies in it.
  int32_t Find(const CellKey& key) const {
    for (size_t s = Slot(key);; s = (s + 1) & m_mask) {
      const int32_t cell = m_slotCell[s];
      if (cell < 0 || m_cellKey[static_cast<size_t>(cell)] == key) return cell;
    }
  }
  // Find, answered from the last search's cells where the key is one of
  // them.
  int32_t FindNearLast(const CellKey& key) const {
    for (int r = 0; r < m_recentCount; ++r)
      if (m_recent[static_cast<size_t>(r)].key == key) return m_recent[static_cast<size_t>(r)].cell;
    return Find(key);
  }

  // The cells of the last search, keys and numbers. A survey's points are
  // searched along its walk, so that one search's cells are mostly the
  // last one's: the table, spread over memory by its hashing and larger
  // than the processor's caches on a large survey, is then seldom read.
  struct Recent {
    CellKey key{0, 0, 0};
    int32_t cell = -1;
  };
  mutable std::array<Recent, 8> m_recent{};
  mutable int m_recentCount = 0;

  CellSize m_size;
  size_t m_mask = 0;
  // A grid lives while one list is searched: its room goes back with it.
  BigVector<int32_t> m_slotCell;  // -1: empty slot
  BigVector<CellKey> m_cellKey;
  BigVector<uint32_t> m_start;  // cell c's points: m_members[m_start[c] .. m_start[c + 1])
  BigVector<int> m_members;
};
