// A uniform grid over points in two or three dimensions, to find every
// point within one cell size of a position without looking at all of them.
//
// The callers still test each candidate with their own distance and handle
// the candidates in index order, so the results are exactly those of the
// all-pairs search; the grid only leaves out points that cannot qualify.
#pragma once

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CellGrid {
 public:
  // cell: the largest distance a caller searches for (a little margin is
  // added). threeD: positions have a third coordinate.
  CellGrid(double cell, bool threeD);

  void Insert(int id, double x, double y, double z = 0);
  void Remove(int id, double x, double y, double z = 0);
  // The point moved; it changes cells only when it left its cell.
  void Move(int id, double fromX, double fromY, double fromZ, double toX, double toY, double toZ);

  // Every point within one cell size of the position (and some farther).
  void Candidates(double x, double y, double z, std::vector<int>& out) const;

 private:
  struct Key {
    int64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept;
  };
  Key KeyOf(double x, double y, double z) const;

  double m_cell;
  bool m_threeD;
  std::unordered_map<Key, std::vector<int>, KeyHash> m_cells;
};
