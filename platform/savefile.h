// Every file the programs write goes through here: the bytes go into a
// temporary file in the target's folder, which is flushed, synced and then
// renamed over the target. Until that rename the old target is untouched;
// on any failure the temporary file is removed and the old file stays as it
// was. The reason given on failure is the system's own (disk full, read-only
// file system, permission denied), so the caller can tell the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class SaveFile {
 public:
  // Creates the temporary file at once; Ok() tells whether that worked.
  explicit SaveFile(std::string target);
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  // A save that was not committed is discarded.
  ~SaveFile();

  bool Ok() const { return m_fd >= 0 && m_error.empty(); }
  bool Write(const void* data, size_t n);
  bool Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Syncs and renames over the target. False (with Error()) when any step
  // failed, including an earlier Write; the target is then as it was.
  bool Commit();
  // Drops the temporary file; the target is left alone.
  void Discard();

  const std::string& Target() const { return m_target; }
  // The system's reason for the first failure, empty while all went well.
  const std::string& Error() const { return m_error; }

 private:
  void Fail(int error);

  std::string m_target;
  std::string m_temporary;
  int m_fd = -1;
  uint64_t m_written = 0;
  std::string m_error;
};

// One call for a file whose bytes are all in memory.
bool SaveWholeFile(const std::string& target, std::span<const uint8_t> bytes, std::string* error = nullptr);
bool SaveWholeFile(const std::string& target, std::string_view text, std::string* error = nullptr);

// "<target> could not be written: <reason>. The old file is unchanged." (the
// last sentence only where a file of that name exists).
std::string SaveFailureText(const std::string& target, const std::string& reason);

// Tests make a save fail without filling a disk: the hook sees each target
// and the number of bytes written so far and returns an errno value (ENOSPC,
// EROFS, ...) to fail the write with, or 0 to let it through. Commit asks it
// once more with the total before the rename. Pass an empty function to
// remove it.
using SaveFailureHook = std::function<int(const std::string& target, uint64_t written)>;
void SetSaveFailureHookForTests(SaveFailureHook hook);

}  // namespace platform
