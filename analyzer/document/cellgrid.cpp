#include "analyzer/document/cellgrid.h"

#include <algorithm>

CellGrid::CellGrid(double cell, bool threeD)
    // The margin keeps a point just inside the search distance from
    // landing two cells away through rounding.
    : m_cell(cell * 1.001 + 1e-6), m_threeD(threeD) {}

size_t CellGrid::KeyHash::operator()(const Key& k) const noexcept {
  uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  return static_cast<size_t>(h);
}

CellGrid::Key CellGrid::KeyOf(double x, double y, double z) const {
  return Key{static_cast<int64_t>(std::floor(x / m_cell)), static_cast<int64_t>(std::floor(y / m_cell)),
             m_threeD ? static_cast<int64_t>(std::floor(z / m_cell)) : 0};
}

void CellGrid::Insert(int id, double x, double y, double z) { m_cells[KeyOf(x, y, z)].push_back(id); }

void CellGrid::Remove(int id, double x, double y, double z) {
  auto it = m_cells.find(KeyOf(x, y, z));
  if (it == m_cells.end()) return;
  std::vector<int>& ids = it->second;
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return;
  *found = ids.back();
  ids.pop_back();
  if (ids.empty()) m_cells.erase(it);
}

void CellGrid::Move(int id, double fromX, double fromY, double fromZ, double toX, double toY, double toZ) {
  if (KeyOf(fromX, fromY, fromZ) == KeyOf(toX, toY, toZ)) return;
  Remove(id, fromX, fromY, fromZ);
  Insert(id, toX, toY, toZ);
}

void CellGrid::Candidates(double x, double y, double z, std::vector<int>& out) const {
  out.clear();
  const Key c = KeyOf(x, y, z);
  const int64_t dz = m_threeD ? 1 : 0;
  for (int64_t i = -1; i <= 1; ++i)
    for (int64_t j = -1; j <= 1; ++j)
      for (int64_t k = -dz; k <= dz; ++k) {
        auto it = m_cells.find(Key{c.x + i, c.y + j, c.z + k});
        if (it != m_cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      }
}
