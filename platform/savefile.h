// Every file the programs write goes through here, and a save behaves as a
// careful editor's does:
//  - The new bytes go into an unnamed temporary file in the target's folder,
//    which is synced and then put in the target's place by a rename; the
//    folder is synced after it. Until then the old target is untouched; on
//    any failure the temporary file goes and the old file stays as it was.
//  - A symbolic link is followed: the file it names is replaced in its own
//    folder and the link stays a link.
//  - A replaced file keeps its owner, permissions and extended attributes
//    wherever the user may set them; a new file gets what an ordinary create
//    would give it.
//  - A file without any write permission is refused ("Permission denied"),
//    whoever runs the program; so is a folder, pipe or device in the
//    target's place.
//  - A file with several hard links, or in a folder the user cannot write
//    in, is written in place, so that every name keeps seeing it: the new
//    bytes are gathered aside first, the old ones are copied aside before
//    they are overwritten, and they are put back when the writing fails.
//  - The temporary name never makes a legal name too long, and temporary
//    files that a crash left behind are removed by the next save of the same
//    target.
// The reason given on failure is the system's own (disk full, read-only file
// system, permission denied), so the caller can tell the user.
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
  // Prepares the temporary file at once; Ok() tells whether that worked.
  explicit SaveFile(std::string target);
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  // A save that was not committed is discarded.
  ~SaveFile();

  bool Ok() const { return m_fd >= 0 && m_error.empty(); }
  bool Write(const void* data, size_t n);
  bool Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Syncs and puts the new file in the target's place. False (with Error())
  // when any step failed, including an earlier Write; the target is then as
  // it was.
  bool Commit();
  // Drops the temporary file; the target is left alone.
  void Discard();

  // For saves of several files as one (SaveGroup): Commit that keeps the
  // old target aside, so that Revert can put it back until ForgetOld.
  bool CommitKeepingOld();
  // Puts back what the target was before CommitKeepingOld (removes it where
  // there was none).
  void Revert();
  void ForgetOld();

  // The name the caller gave, and the file that is replaced (the one a
  // symbolic link names).
  const std::string& Target() const { return m_target; }
  const std::string& FinalPath() const { return m_final; }
  // The system's reason for the first failure, empty while all went well.
  const std::string& Error() const { return m_error; }

 private:
  void Fail(int error);
  bool Prepare();
  bool Replace(bool keepOld);
  bool WriteInPlace(bool keepOld);
  bool MaterialiseOver();

  std::string m_target;
  std::string m_final;
  std::string m_folder;
  bool m_existed = false;
  bool m_inPlace = false;
  bool m_unnamed = false;    // the temporary file has no name yet
  std::string m_temporary;   // its name, where it has one
  int m_fd = -1;
  uint64_t m_written = 0;
  std::string m_error;
  // What Revert puts back: the old file under a second name (replaced
  // files) or a copy of its bytes (files written in place).
  std::string m_oldName;
  int m_oldCopy = -1;
  uint64_t m_oldSize = 0;
  bool m_committed = false;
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
// once more with the total before the target is touched, and a file written
// in place asks it again with the bytes put into the target so far. Pass an
// empty function to remove it.
using SaveFailureHook = std::function<int(const std::string& target, uint64_t written)>;
void SetSaveFailureHookForTests(SaveFailureHook hook);

}  // namespace platform
