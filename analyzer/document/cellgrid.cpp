/*
 * CellGrid stores each cell's ids in a hash map and remembers each id's key, so Remove and Move
 * can find the id's cell, and Candidates gathers the block of cells around a position.
 * FixedCellGrid::Build numbers each distinct key as first met in an open-addressed table, counts
 * the points per cell, turns the counts into start offsets and then scatters the point indices
 * into one list.
 */
#include "analyzer/document/cellgrid.h"

#include <algorithm>

CellSize::CellSize(double cell, bool threeD)
    // The margin keeps a point just inside the search distance from
    // landing two cells away through rounding.
    : m_cell(cell * 1.001 + 1e-6), m_inverse(1 / m_cell), m_threeD(threeD) {}

CellGrid::CellGrid(double cell, bool threeD) : m_size(cell, threeD) {}

void CellGrid::Insert(int id, double x, double y, double z) { Insert(id, m_size.KeyOf(x, y, z)); }

void CellGrid::Insert(int id, const CellKey& key) {
  const auto at = static_cast<size_t>(id);
  if (at >= m_keyOf.size()) m_keyOf.resize(at + 1);
  m_keyOf[at] = key;
  m_cells[key].push_back(id);
}

void CellGrid::Remove(int id) {
  auto it = m_cells.find(m_keyOf[static_cast<size_t>(id)]);
  if (it == m_cells.end()) return;
  std::vector<int>& ids = it->second;
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return;
  *found = ids.back();
  // The last id takes the removed one's place, so a cell's ids do not keep their insertion order.
  ids.pop_back();
  if (ids.empty()) m_cells.erase(it);
}

void CellGrid::Candidates(double x, double y, double z, std::vector<int>& out) const {
  out.clear();
  const CellKey c = m_size.KeyOf(x, y, z);
  // Without a third coordinate every z key is 0, so only 9 cells are read instead of 27.
  const int64_t dz = m_size.ThreeD() ? 1 : 0;
  for (int64_t i = -1; i <= 1; ++i)
    for (int64_t j = -1; j <= 1; ++j)
      for (int64_t k = -dz; k <= dz; ++k) {
        auto it = m_cells.find(CellKey{CellSize::Step(c.x, i), CellSize::Step(c.y, j), CellSize::Step(c.z, k)});
        if (it != m_cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      }
}

void FixedCellGrid::Build(const BigVector<CellKey>& keys) {
  const size_t n = keys.size();
  // At most half the slots taken, so every search meets an empty one soon.
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  // Slots is a power of two, so masking wraps a probe past the table's end.
  m_mask = slots - 1;
  m_slotCell.assign(slots, -1);

  // Each point's cell, numbered as first met; then the cells' counts.
  BigVector<uint32_t> cellOf(n);
  BigVector<uint32_t> count;
  for (size_t i = 0; i < n; ++i) {
    size_t s = Slot(keys[i]);
    while (m_slotCell[s] >= 0 && !(m_cellKey[static_cast<size_t>(m_slotCell[s])] == keys[i])) s = (s + 1) & m_mask;
    if (m_slotCell[s] < 0) {
      m_slotCell[s] = static_cast<int32_t>(m_cellKey.size());
      m_cellKey.push_back(keys[i]);
      count.push_back(0);
    }
    cellOf[i] = static_cast<uint32_t>(m_slotCell[s]);
    ++count[cellOf[i]];
  }
  m_start.assign(count.size() + 1, 0);
  // Counts {2, 1, 3} give starts {0, 2, 3, 6}.
  for (size_t c = 0; c < count.size(); ++c) m_start[c + 1] = m_start[c] + count[c];
  m_members.resize(n);
  BigVector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
  // Indices are placed in ascending order, so each cell's slice stays in index order.
  for (size_t i = 0; i < n; ++i) m_members[fill[cellOf[i]]++] = static_cast<int>(i);
}
