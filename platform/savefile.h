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
//  - A file with several hard links, in a folder the user cannot write in,
//    or whose owner or group a new file could not be given (another user's
//    file the user may write, or one in a sticky folder) is written in
//    place, so that every name keeps seeing it and it keeps its owner: the
//    new bytes are gathered aside first, the old ones go into a backup file
//    (beside the target, or in the user's state folder where the target's
//    folder takes no new names) and the new ones beside it, both synced
//    before the target is touched, and both go once the new bytes are whole
//    and synced in the target. A failure puts the old bytes back and cuts
//    the file to their length. A program killed on the way leaves the
//    backup, and the next save or open of the target, through any of its
//    names, puts the old bytes back from it and tells the user once that
//    the last save did not finish, so the target is only ever old or new.
//    Saves in place hold an advisory lock on the target, so two programs
//    saving one file take turns; a reader or another save that finds the
//    file marked and cannot have the lock within 5 s is told the file is
//    being saved by another program, and does not go on.
//  - Only the very file a backup was made of takes it back, and only as
//    that save left it: before the target is touched it is marked (an
//    extended attribute of the file itself, which no other file and no
//    later file on the same inode number carries) with where the backup
//    lies. Whoever may write the target may write that mark, so it only
//    points: a backup is taken only from the places a save of that file
//    puts one (beside one of its names, or in this user's own state folder,
//    under a name made from its device and inode), only where it is a
//    regular file of this user's alone, and only where it proves itself:
//    the backup carries (in an attribute only its owner may write) which
//    file it is of, with its birth time, and the lengths and digests of
//    the old bytes and the new. Its bytes must still be the old ones, and
//    the target must hold nothing but what that save could have left (the
//    new bytes up to some point and the old ones after it, or the new bytes
//    alone). Anything else is never put back: the file keeps its bytes, a
//    path a mark names elsewhere is not even opened, and a pipe, device,
//    folder or another user's file at a backup's place is neither opened
//    nor removed. A backup of the file's own places that cannot be proved,
//    or one whose target another program wrote on since, is told of once
//    (remembered on the backup) with what the user may do with it, and the
//    file is read as it is.
//  - Saves that end leave the target with the new bytes alone: no mark,
//    no attribute and nothing beside it that was not there before.
//  - A name too long for its folder is refused before anything is written.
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

enum class UnfinishedSave;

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
  bool Settled(UnfinishedSave found, const std::string& text);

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
  // A file written in place: the target, locked, while a group keeps its
  // backup.
  int m_lockFd = -1;
  bool m_marked = false;  // the target carries the mark naming m_oldName
  std::string m_newName;  // where the new bytes lie beside the backup
};

// Whether the folder can take target's name (and the whole path is not too
// long); false with the system's reason ("File name too long"). Callers
// check a name the user gave before they ask anything more.
bool SaveNameFits(const std::string& target, std::string* error = nullptr);

// What the open or save of a file found of an earlier save in place.
enum class UnfinishedSave {
  None,      // none (or one the user was told of before): the file is read as it is
  Restored,  // one did not end, and its old bytes are put back: the file is whole
  Kept,      // one did not end and its old bytes could not be put back
             // (the file may not be written, the putting back failed):
             // the file is not read
  Running,   // its lock was not had within 5 s: a save is running, and the
             // file is not read
  Unproven,  // a backup lies at one of the file's places that cannot be
             // shown to be of this file as that save left it: nothing is
             // put back, and the file is read as it is
};

// Puts back the old bytes of a save in place that never ended (the program
// was killed), from its backup, into the file that save was writing; every
// reader calls it before it opens a file. Waits up to 5 s for a save still
// running. Every outcome but None comes with a text for the user:
// RestoredSaveText, UnfinishedSaveText and UnprovenBackupText naming the
// backup, RunningSaveText.
UnfinishedSave RecoverUnfinishedSave(const std::string& path, std::string* text = nullptr);
// "The last save of this file did not finish; the file is as it was before
// that save."
std::string RestoredSaveText();
// "A save of this file did not finish; its earlier contents are kept in
// <backup>"
std::string UnfinishedSaveText(const std::string& backup);
// "This file is being saved by another program; try again once that save
// ends"
std::string RunningSaveText();
// What a backup that is not put back is, where it lies and what the user
// may do with it (open, keep, delete); told once.
std::string UnprovenBackupText(const std::string& backup);
// Shows a text of RecoverUnfinishedSave about path to the user: a message
// box, or the error stream where the program has no windows.
void TellUnfinishedSave(const std::string& path, const std::string& text);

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

// The steps of a save at which a second hook is asked, with the same
// answer: KeepOwner before a replacing file is given the old one's owner
// and group (a failure: they cannot be kept); the others in a save in
// place, in order.
enum class SaveStep {
  KeepOwner,
  Locked,         // the target is locked
  BackupWritten,  // the old bytes and the new are synced, unnamed, beside where the backup goes
  BackupNamed,    // the backup has its name, the target its mark; its bytes are not touched yet
  TargetWritten,  // the target holds the new bytes, synced; the backup is still there
  PuttingBack,    // a failed or reverted save in place is about to put the old bytes back
};
using SaveStepHook = std::function<int(const std::string& target, SaveStep step)>;
void SetSaveStepHookForTests(SaveStepHook hook);

}  // namespace platform
