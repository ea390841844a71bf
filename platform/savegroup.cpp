#include "platform/savegroup.h"

namespace platform {

SaveFile& SaveGroup::Add(std::string target) {
  m_files.push_back(std::make_unique<SaveFile>(std::move(target)));
  return *m_files.back();
}

bool SaveGroup::Fail(const SaveFile& file) {
  m_failedTarget = file.Target();
  m_error = file.Error().empty() ? "the file could not be replaced" : file.Error();
  Discard();
  return false;
}

bool SaveGroup::Commit() {
  // Nothing is replaced while any member is incomplete.
  for (const auto& file : m_files)
    if (!file->Ok()) return Fail(*file);
  // Each member keeps its old file aside until the whole group is in place.
  for (auto it = m_files.begin(); it != m_files.end(); ++it) {
    if ((*it)->CommitKeepingOld()) continue;
    for (auto back = std::make_reverse_iterator(it); back != m_files.rend(); ++back) (*back)->Revert();
    return Fail(**it);
  }
  for (const auto& file : m_files) file->ForgetOld();
  m_files.clear();
  return true;
}

void SaveGroup::Discard() {
  for (const auto& file : m_files) file->Discard();
  m_files.clear();
}

}  // namespace platform
