/*
 * Index access to the group list, bounds-checked through std::vector::at.
 */
#include "analyzer/document/groupinfo.h"

CGroupInfo& CGroups::GetAt(size_t index) { return m_GroupList.at(index); }

const CGroupInfo& CGroups::GetAt(size_t index) const { return m_GroupList.at(index); }
