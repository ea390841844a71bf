// Outputs made of several files (a report with its pictures, an overlay
// with its picture) are saved as one: every file is written in full beside
// its target first, and only then are the targets replaced, one after the
// other. When any file fails, the targets replaced so far get their old
// contents back (or go again, where there was none), so the user finds
// either the whole new output or the whole old one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/savefile.h"

namespace platform {

class SaveGroup {
 public:
  SaveGroup() = default;
  SaveGroup(const SaveGroup&) = delete;
  SaveGroup& operator=(const SaveGroup&) = delete;
  // An uncommitted group is discarded.
  ~SaveGroup() { Discard(); }

  // A new member file; write into it, then Commit the group. Files are
  // replaced in the order they were added.
  SaveFile& Add(std::string target);

  // Replaces every target, or none. False with FailedTarget() and Error()
  // when any write or replacement failed.
  bool Commit();
  void Discard();

  const std::string& FailedTarget() const { return m_failedTarget; }
  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const SaveFile& file);

  std::vector<std::unique_ptr<SaveFile>> m_files;
  std::string m_failedTarget;
  std::string m_error;
};

}  // namespace platform
