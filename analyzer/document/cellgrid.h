// Uniform grids over points in two or three dimensions, to find every point
// within one cell size of a position without looking at all of them.
//
// The callers still test each candidate with their own distance and handle
// the candidates in index order, so the results are exactly those of the
// all-pairs search; a grid only leaves out points that cannot qualify.
#pragma once

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The cell of a position.
struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
  size_t operator()(const CellKey& k) const noexcept;
};

// Cells of one size. cell: the largest distance a caller searches for (a
// little margin is added).
class CellSize {
 public:
  CellSize(double cell, bool threeD);
  CellKey KeyOf(double x, double y, double z) const {
    return CellKey{Floor(x / m_cell), Floor(y / m_cell), m_threeD ? Floor(z / m_cell) : 0};
  }
  bool ThreeD() const { return m_threeD; }

 private:
  // floor, cast to an integer; the library's floor only for what the cast
  // of a truncation cannot give exactly (large, infinite, not a number).
  static int64_t Floor(double v) {
    if (std::fabs(v) < 4.0e15) {
      const auto t = static_cast<int64_t>(v);
      return static_cast<double>(t) > v ? t - 1 : t;
    }
    return static_cast<int64_t>(std::floor(v));
  }

  double m_cell;
  bool m_threeD;
};

// Points that come, go and move.
class CellGrid {
 public:
  // threeD: positions have a third coordinate.
  CellGrid(double cell, bool threeD);

  void Insert(int id, double x, double y, double z = 0);
  void Remove(int id, double x, double y, double z = 0);
  // The point moved; it changes cells only when it left its cell.
  void Move(int id, double fromX, double fromY, double fromZ, double toX, double toY, double toZ);

  // Every point within one cell size of the position (and some farther).
  void Candidates(double x, double y, double z, std::vector<int>& out) const;

 private:
  CellSize m_size;
  std::unordered_map<CellKey, std::vector<int>, CellKeyHash> m_cells;
};

// Points 0..n-1 that stay where they are: built once, each cell's points in
// index order in one shared list, found through an open-addressed table, so
// nothing is allocated per cell.
class FixedCellGrid {
 public:
  // The positions of the points; z is ignored unless threeD.
  FixedCellGrid(double cell, bool threeD, const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<double>& z);

  // Calls visit(id) for every point within one cell size of the position
  // (and some farther), cell by cell.
  template <typename Visit>
  void ForCandidates(double x, double y, double z, Visit&& visit) const {
    const CellKey c = m_size.KeyOf(x, y, z);
    const int64_t dz = m_size.ThreeD() ? 1 : 0;
    for (int64_t i = -1; i <= 1; ++i)
      for (int64_t j = -1; j <= 1; ++j)
        for (int64_t k = -dz; k <= dz; ++k) {
          const int64_t cell = Find(CellKey{c.x + i, c.y + j, c.z + k});
          if (cell < 0) continue;
          for (uint32_t m = m_start[static_cast<size_t>(cell)]; m < m_start[static_cast<size_t>(cell) + 1]; ++m)
            visit(m_members[m]);
        }
  }

 private:
  size_t Slot(const CellKey& key) const { return Mix(CellKeyHash()(key)) & m_mask; }
  static size_t Mix(size_t h) {
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  // The cell's number, or -1 when no point lies in it.
  int64_t Find(const CellKey& key) const {
    for (size_t s = Slot(key);; s = (s + 1) & m_mask) {
      const int32_t cell = m_slotCell[s];
      if (cell < 0) return -1;
      if (m_slotKey[s] == key) return cell;
    }
  }

  CellSize m_size;
  size_t m_mask = 0;
  std::vector<CellKey> m_slotKey;
  std::vector<int32_t> m_slotCell;  // -1: empty slot
  std::vector<uint32_t> m_start;    // cell c's points: m_members[m_start[c] .. m_start[c + 1])
  std::vector<int> m_members;
};
