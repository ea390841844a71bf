#include "platform/document.h"

#include <algorithm>

int CDocument::AddViewUpdate(ViewUpdate update) {
  m_views.emplace_back(m_nextView, std::move(update));
  return m_nextView++;
}

void CDocument::RemoveViewUpdate(int id) {
  std::erase_if(m_views, [id](const auto& v) { return v.first == id; });
}

void CDocument::UpdateAllViews() {
  // A callback may remove its own view; walk a copy.
  auto views = m_views;
  for (auto& v : views) v.second();
}
