// Named groups of channels for the report's group colouring. No command of
// the program creates a group, so the document's list stays empty; the
// report still walks it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGroupItem {
 public:
  CGroupItem() = default;
  CGroupItem(int32_t value1, int32_t value2, int32_t apIndex)
      : m_nValue1(value1), m_nValue2(value2), m_nApIndex(apIndex) {}
  virtual ~CGroupItem() = default;

  int32_t m_nValue1 = 0;
  int32_t m_nValue2 = 0;
  int32_t m_nApIndex = 0;  // index into the document's channel list
};

class CGroupInfo {
 public:
  virtual ~CGroupInfo() = default;

  int32_t m_nId = 0;  // also the group's colour in the report
  std::vector<CGroupItem> m_Items;
  std::string m_strName;
  int32_t m_bShow = 0;  // only the low byte is tested
};

class CGroups {
 public:
  virtual ~CGroups() = default;

  // Throws std::out_of_range for an index outside the list.
  CGroupInfo& GetAt(size_t index);
  const CGroupInfo& GetAt(size_t index) const;

  std::vector<CGroupInfo> m_GroupList;
};
