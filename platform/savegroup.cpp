#include "platform/savegroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

// The old target, kept under a free name in its own folder until the whole
// group is in place.
struct Kept {
  std::string target;
  std::string backup;  // empty: there was no old file
};

bool KeepOld(const std::string& target, Kept& kept) {
  kept.target = target;
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return true;
  // A folder is never moved aside to make room for a file.
  if (S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const std::filesystem::path path(target);
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        (folder / ("." + path.filename().string() + ".old-" + std::to_string(::getpid()) + "-" +
                   std::to_string(attempt)))
            .string();
    // A second name for the old file keeps it in place meanwhile; where the
    // file system has no hard links, it is moved aside instead.
    if (::link(target.c_str(), name.c_str()) == 0) {
      kept.backup = name;
      return true;
    }
    if (errno == EEXIST) continue;
    if (std::rename(target.c_str(), name.c_str()) == 0) {
      kept.backup = name;
      return true;
    }
    return false;
  }
  return false;
}

void PutBack(const Kept& kept) {
  if (kept.backup.empty()) ::unlink(kept.target.c_str());
  else std::rename(kept.backup.c_str(), kept.target.c_str());
}

}  // namespace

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
  std::vector<Kept> replaced;
  auto undo = [&replaced] {
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) PutBack(*it);
  };
  for (const auto& file : m_files) {
    Kept kept;
    if (!KeepOld(file->Target(), kept)) {
      const int error = errno;
      undo();
      m_failedTarget = file->Target();
      m_error = std::strerror(error);
      Discard();
      return false;
    }
    if (!file->Commit()) {
      // A linked old file is still the target; a moved one goes back.
      if (!kept.backup.empty()) {
        if (::access(kept.target.c_str(), F_OK) == 0) ::unlink(kept.backup.c_str());
        else std::rename(kept.backup.c_str(), kept.target.c_str());
      }
      undo();
      return Fail(*file);
    }
    replaced.push_back(kept);
  }
  for (const Kept& kept : replaced)
    if (!kept.backup.empty()) ::unlink(kept.backup.c_str());
  m_files.clear();
  return true;
}

void SaveGroup::Discard() {
  for (const auto& file : m_files) file->Discard();
  m_files.clear();
}

}  // namespace platform
