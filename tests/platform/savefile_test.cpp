#include "platform/savefile.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/binaryio.h"
#include "platform/modal.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
  return std::string(bytes.begin(), bytes.end());
}

size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct HookGuard {
  ~HookGuard() { platform::SetSaveFailureHookForTests({}); }
};

TEST(SaveFile, ReplacesTheTargetOnlyWhenComplete) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string target = folder + "/map.bin";
  ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("old contents")));

  platform::SaveFile save(target);
  ASSERT_TRUE(save.Ok());
  ASSERT_TRUE(save.Write(std::string_view("new ")));
  EXPECT_EQ(Contents(target), "old contents");  // nothing replaced mid-write
  ASSERT_TRUE(save.Write(std::string_view("contents")));
  ASSERT_TRUE(save.Commit());
  EXPECT_EQ(Contents(target), "new contents");
  EXPECT_EQ(EntriesIn(folder), 1u);
}

// Each failure leaves the old bytes, no temporary file, and a reason that
// names the system's cause.
TEST(SaveFile, AFailureKeepsTheOldFileAndSaysWhy) {
  struct Case {
    const char* name;
    int error;
    uint64_t failAt;  // bytes written when the failure strikes
    const char* reason;
  } cases[] = {
      {"disk full at the start", ENOSPC, 0, "No space left on device"},
      {"disk full half way", ENOSPC, 4, "No space left on device"},
      {"disk full on commit", ENOSPC, 8, "No space left on device"},
      {"read-only", EROFS, 0, "Read-only file system"},
  };
  HookGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string target = folder + "/table.txt";
    ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("old")));
    platform::SetSaveFailureHookForTests(
        [&](const std::string&, uint64_t written) { return written >= c.failAt ? c.error : 0; });
    std::string error;
    EXPECT_FALSE(platform::SaveWholeFile(target, std::string_view("new text"), &error));
    platform::SetSaveFailureHookForTests({});
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(EntriesIn(folder), 1u);
    EXPECT_NE(platform::SaveFailureText(target, error).find("The old file is unchanged."), std::string::npos);
  }
}

TEST(SaveFile, AFolderThatCannotBeWrittenIsReported) {
  std::string error;
  EXPECT_FALSE(platform::SaveWholeFile("/nonexistent-folder/x.bin", std::string_view("x"), &error));
  EXPECT_EQ(error, "No such file or directory");
}

// A new file gets what an ordinary create would give it under the process's
// mask; a replaced file keeps its own permissions.
TEST(SaveFile, PermissionsAreThoseOfAnOrdinaryCreate) {
  QTemporaryDir dir;
  const std::string target = dir.path().toStdString() + "/new.txt";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("a")));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("b")));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SaveFile, DiscardedSavesLeaveNothingBehind) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  {
    platform::SaveFile save(folder + "/never.bin");
    ASSERT_TRUE(save.Write(std::string_view("abc")));
  }
  EXPECT_EQ(EntriesIn(folder), 0u);
}

// The cases where permissions matter run in a child process as an ordinary
// user (the "nobody" account when the tests run as the administrator, who
// may write anywhere), in a folder of its own. The child tells every
// mismatch through a pipe; an empty answer is a pass.
// `prepare` runs first, as whoever runs the tests, in the folder the
// ordinary user then gets: it can make files of other users there.
std::string RunAsOrdinaryUser(const std::function<void(const std::string& folder, std::ostream& problems)>& body,
                              const std::function<void(const std::string& folder)>& prepare = {}) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(channel[0]);
    std::ostringstream problems;
    char pattern[] = "/tmp/savefile-XXXXXX";
    const bool made = ::mkdtemp(pattern) != nullptr;
    if (made && prepare) prepare(pattern);
    const bool dropped = ::getuid() != 0 || (::chown(pattern, 65534, 65534) == 0 && ::setgroups(0, nullptr) == 0 &&
                                             ::setgid(65534) == 0 && ::setuid(65534) == 0);
    if (!dropped) problems << "cannot become an ordinary user";
    else if (!made) problems << "no scratch folder";
    else {
      // In-place saves gather their bytes in the temporary folder.
      ::setenv("TMPDIR", pattern, 1);
      body(pattern, problems);
      for (const auto& e : fs::recursive_directory_iterator(pattern))
        if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      std::error_code ignored;
      fs::remove_all(pattern, ignored);
    }
    const std::string text = problems.str();
    const bool sent = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (the child process failed)";
  return text;
}

// What a careful editor's save does with unusual targets. Each case builds
// its folder, saves "new" (100000 bytes, so that a write in place takes
// several pieces) over it and checks every name the folder then holds;
// `failAt` makes the save fail once that many bytes are in the target.
TEST(SaveFile, UnusualTargetsAreSavedAsCarefulEditorsDo) {
  using Folder = std::map<std::string, std::string>;  // every name with its contents
  struct Case {
    const char* name;
    // Makes the folder's files and answers the path to save to.
    std::function<std::string(const std::string& folder)> setUp;
    const char* error;  // "" when the save must succeed
    int64_t failAt;     // -1: no failure injected
    Folder expected;
    std::optional<platform::SaveStep> refuse{};  // a step the hook fails
    bool keepsFile = false;                      // written in place: the target is the same file after
  };
  const std::string o(80000, 'o'), n(100000, 'n'), s(1000, 's');
  const std::string longName(255, 'l');
  auto put = [](const std::string& path, const std::string& text) {
    EXPECT_TRUE(platform::SaveWholeFile(path, text));
  };
  auto linkTo = [&](bool fileThere) {
    return [&, fileThere](const std::string& f) {
      fs::create_directory(f + "/real");
      if (fileThere) put(f + "/real/data", o);
      fs::create_symlink("real/data", f + "/link");
      return f + "/link";
    };
  };
  auto hardLinked = [&](const std::string& f) {
    put(f + "/a", o);
    fs::create_hard_link(f + "/a", f + "/b");
    return f + "/a";
  };
  auto locked = [&](bool fileThere) {
    return [&, fileThere](const std::string& f) {
      fs::create_directory(f + "/locked");
      if (fileThere) put(f + "/locked/data", o);
      fs::permissions(f + "/locked", fs::perms::owner_write, fs::perm_options::remove);
      return f + "/locked/data";
    };
  };
  const std::vector<Case> cases = {
      {"symbolic link: the named file is replaced, the link stays", linkTo(true), "", -1,
       {{"link", n}, {"real", ""}, {"real/data", n}}},
      {"symbolic link to a file not there yet", linkTo(false), "", -1, {{"link", n}, {"real", ""}, {"real/data", n}}},
      {"read-only file",
       [&](const std::string& f) {
         put(f + "/data", o);
         fs::permissions(f + "/data", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return f + "/data";
       },
       "Permission denied", -1, {{"data", o}}},
      {"hard link: both names see the new bytes", hardLinked, "", -1, {{"a", n}, {"b", n}}, {}, true},
      {"hard link: a failure half way puts the old bytes back", hardLinked, "No space left on device", 65536,
       {{"a", o}, {"b", o}}, {}, true},
      {"hard link: a failure past the old size cuts the file back to it",
       [&](const std::string& f) {
         put(f + "/a", s);
         fs::create_hard_link(f + "/a", f + "/b");
         return f + "/a";
       },
       "No space left on device", 65536, {{"a", s}, {"b", s}}, {}, true},
      {"a file whose owner a new file could not have is written in place",
       [&](const std::string& f) {
         put(f + "/data", o);
         return f + "/data";
       },
       "", -1, {{"data", n}}, platform::SaveStep::KeepOwner, true},
      {"the same, failing half way", [&](const std::string& f) {
         put(f + "/data", o);
         return f + "/data";
       },
       "No space left on device", 65536, {{"data", o}}, platform::SaveStep::KeepOwner, true},
      {"folder the user cannot write in", locked(true), "", -1, {{"locked", ""}, {"locked/data", n}}, {}, true},
      {"folder the user cannot write in: a failure half way puts the old bytes back", locked(true),
       "No space left on device", 65536, {{"locked", ""}, {"locked/data", o}}, {}, true},
      {"new file in a folder the user cannot write in", locked(false), "Permission denied", -1, {{"locked", ""}}},
      {"a pipe in the target's place",
       [&](const std::string& f) {
         ::mkfifo((f + "/pipe").c_str(), 0644);
         return f + "/pipe";
       },
       "it is not a regular file", -1, {{"pipe", ""}}},
      {"name of 255 bytes, and a temporary file a crash left behind for it",
       [&](const std::string& f) {
         put(f + "/" + longName, o);
         put(f + "/." + longName.substr(0, 240) + ".saving-Zz99Yy", "crashed");
         return f + "/" + longName;
       },
       "", -1, {{longName, n}}},
      {"temporary files a crash left behind, beside others",
       [&](const std::string& f) {
         put(f + "/data", o);
         put(f + "/.data.saving-Ab12Cd", "crashed");
         put(f + "/.other.saving-Ab12Cd", "another target's");
         put(f + "/.data.saving-notours", "not a temporary name");
         return f + "/data";
       },
       "", -1,
       {{"data", n}, {".other.saving-Ab12Cd", "another target's"}, {".data.saving-notours", "not a temporary name"}}},
  };
  const std::string problems = RunAsOrdinaryUser([&](const std::string& root, std::ostream& out) {
    int number = 0;
    for (const Case& c : cases) {
      const std::string folder = root + "/" + std::to_string(number++);
      fs::create_directory(folder);
      const std::string target = c.setUp(folder);
      struct stat before {};
      ::stat(target.c_str(), &before);
      if (c.failAt >= 0)
        platform::SetSaveFailureHookForTests([&](const std::string&, uint64_t written) {
          return written == static_cast<uint64_t>(c.failAt) ? ENOSPC : 0;
        });
      if (c.refuse)
        platform::SetSaveStepHookForTests(
            [&](const std::string&, platform::SaveStep step) { return step == *c.refuse ? EPERM : 0; });
      std::string error;
      const bool saved = platform::SaveWholeFile(target, n, &error);
      platform::SetSaveFailureHookForTests({});
      platform::SetSaveStepHookForTests({});
      struct stat after {};
      ::stat(target.c_str(), &after);
      if (c.keepsFile && after.st_ino != before.st_ino) out << c.name << ": the target is another file\n";
      if (saved != (*c.error == 0) || error != c.error)
        out << c.name << ": saved " << saved << " with \"" << error << "\"\n";
      std::map<std::string, std::string> found;
      for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        std::vector<uint8_t> bytes;
        if (e.is_regular_file() && platform::ReadWholeFile(e.path().string(), bytes))
          found[name] = std::string(bytes.begin(), bytes.end());
        else found[name] = "";
        if (e.is_symlink() && fs::read_symlink(e.path()) != "real/data") out << c.name << ": the link changed\n";
      }
      if (found != c.expected) {
        out << c.name << ": the folder holds";
        for (const auto& [name, text] : found) out << " " << name << " (" << text.size() << " bytes)";
        out << "\n";
      }
    }
  });
  EXPECT_EQ(problems, "");
}

// A replaced file keeps what the user may set on it: its permissions and
// extended attributes, and an in-place write keeps the very file (its other
// names).
TEST(SaveFile, AReplacedFileKeepsItsModeAndAttributes) {
  const std::string problems = RunAsOrdinaryUser([](const std::string& folder, std::ostream& out) {
    const std::string target = folder + "/data";
    platform::SaveWholeFile(target, std::string_view("old"));
    ::chmod(target.c_str(), 0604);
    const bool attributes = ::setxattr(target.c_str(), "user.origin", "survey", 6, 0) == 0;
    if (!platform::SaveWholeFile(target, std::string_view("new"))) out << "not saved\n";
    struct stat info {};
    ::stat(target.c_str(), &info);
    if ((info.st_mode & 07777) != 0604) out << "mode " << std::oct << (info.st_mode & 07777) << "\n";
    if (info.st_uid != ::getuid()) out << "owner changed\n";
    char value[16] = {};
    if (attributes && ::getxattr(target.c_str(), "user.origin", value, sizeof value) != 6)
      out << "extended attribute lost\n";
  });
  EXPECT_EQ(problems, "");
}

// A save in place killed at each of its steps (kill -9, in a child
// process) leaves the target, once it is opened or saved again through
// another of its names, holding its old bytes or its new ones, never a
// mix, and no backup behind. Hard links keep the backup beside the name
// saved through, which need not be the folder of the name opened next; a
// folder the user cannot write in keeps it in the user's state folder. A
// reader that may not write the file meets the unfinished save: it reads
// nothing and is told where the old bytes are. A save whose failure cannot
// even put the old bytes back leaves them for the next open.
TEST(SaveFile, AKilledSaveInPlaceLeavesTheTargetOldOrNew) {
  struct Kill {
    const char* name;
    std::optional<platform::SaveStep> step;  // else half way through the target
    bool unfinished;                         // the target is marked when it dies
    bool failInstead = false;                // no kill: the save fails, and so does putting back
  };
  const Kill kills[] = {
      {"locked", platform::SaveStep::Locked, false},
      {"backup written", platform::SaveStep::BackupWritten, false},
      {"backup named", platform::SaveStep::BackupNamed, true},
      {"target half written", std::nullopt, true},
      {"target written", platform::SaveStep::TargetWritten, true},
      {"failing half way, and failing to put the old bytes back", std::nullopt, true, true},
  };
  enum class Names { HardLink, HardLinkElsewhere, LockedFolder };
  const std::string o(80000, 'o'), n(100000, 'n');
  const std::string problems = RunAsOrdinaryUser([&](const std::string& root, std::ostream& out) {
    int number = 0;
    for (const Names names : {Names::HardLink, Names::HardLinkElsewhere, Names::LockedFolder})
      for (const Kill& kill : kills)
        for (const bool reopen : {true, false}) {
          const bool locked = names == Names::LockedFolder;
          const std::string what = std::string(names == Names::HardLink            ? "hard link, "
                                               : names == Names::HardLinkElsewhere ? "hard link in another folder, "
                                                                                   : "locked folder, ") +
                                   kill.name + (reopen ? ", opened" : ", saved") + " again";
          const std::string folder = root + "/" + std::to_string(number++);
          fs::create_directory(folder);
          if (names == Names::HardLinkElsewhere) fs::create_directory(folder + "/elsewhere");
          const std::string target = folder + "/a";
          const std::string other = locked ? target
                                    : names == Names::HardLink ? folder + "/b"
                                                               : folder + "/elsewhere/b";
          platform::SaveWholeFile(target, o);
          if (locked) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
          else fs::create_hard_link(target, other);
          const pid_t child = ::fork();
          if (child == 0) {
            if (kill.failInstead) {
              platform::SetSaveFailureHookForTests(
                  [&](const std::string&, uint64_t written) { return written == 65536 ? ENOSPC : 0; });
              platform::SetSaveStepHookForTests([&](const std::string&, platform::SaveStep step) {
                return step == platform::SaveStep::PuttingBack ? EIO : 0;
              });
            } else if (kill.step) {
              platform::SetSaveStepHookForTests([&](const std::string&, platform::SaveStep step) {
                if (step == *kill.step) ::raise(SIGKILL);
                return 0;
              });
            } else {
              platform::SetSaveFailureHookForTests([&](const std::string&, uint64_t written) {
                if (written == 65536) ::raise(SIGKILL);
                return 0;
              });
            }
            platform::SaveWholeFile(target, n);
            ::_exit(0);
          }
          int status = 0;
          ::waitpid(child, &status, 0);
          if (WIFSIGNALED(status) == kill.failInstead) out << what << ": the save did not end as it should\n";
          platform::ModalScript script;
          std::string found;
          if (reopen) {
            // First a user who may only read: nothing is read of an
            // unfinished save, and the message names its backup.
            struct stat mode {};
            ::stat(other.c_str(), &mode);
            ::chmod(other.c_str(), 0444);
            std::vector<uint8_t> bytes;
            std::string error;
            const bool read = platform::ReadWholeFile(other, bytes, &error);
            const std::string told = "A save of this file did not finish; its earlier contents are kept in ";
            if (kill.unfinished) {
              if (read || !bytes.empty() || !error.starts_with(told) ||
                  !fs::exists(error.substr(std::min(error.size(), told.size()))))
                out << what << ": a reader that may not write read " << bytes.size() << " bytes, told \"" << error
                    << "\"\n";
            } else if (std::string(bytes.begin(), bytes.end()) != o) {
              out << what << ": a reader that may not write read " << bytes.size() << " bytes\n";
            }
            ::chmod(other.c_str(), mode.st_mode & 07777);
            platform::ReadWholeFile(other, bytes);
            found.assign(bytes.begin(), bytes.end());
            if (found != o && found != n) out << what << ": " << found.size() << " bytes, mixed\n";
          } else {
            if (!platform::SaveWholeFile(other, std::string_view("third"))) out << what << ": not saved\n";
            found = Contents(other);
            if (found != "third") out << what << ": " << found.size() << " bytes after the next save\n";
          }
          if (Contents(target) != found) out << what << ": the two names differ\n";
          fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
          const size_t entries = EntriesIn(folder);
          if (entries != (locked ? 1u : 2u)) out << what << ": " << entries << " names in the folder\n";
          for (const auto& e : fs::recursive_directory_iterator(root))
            if ((e.path().filename().string().starts_with("larkmoor-unfinished-saves") && !fs::is_empty(e.path())) ||
                e.path().filename().string().ends_with(".before-save") ||
                e.path().filename().string().ends_with(".after-save"))
              out << what << ": a backup is left in " << e.path() << "\n";
        }
  });
  EXPECT_EQ(problems, "");
}

// The bytes at path, read as they are (the save helper's readers would put
// an unfinished save right first).
std::string Raw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under folder with its bytes; the new bytes an
// unfinished save keeps beside its backup are left out.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
    if (e.is_regular_file() && !e.path().string().ends_with(".after-save")) files[e.path().string()] = Raw(e.path());
  return files;
}

constexpr const char* kMark = "user.larkmoor.unfinished-save";

std::string Attribute(const std::string& path, const char* name) {
  std::vector<char> value(8192);
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  return n > 0 ? std::string(value.data(), size_t(n)) : std::string();
}

// A file's device and inode in hex, as backups are named and marks and
// proofs begin; with its birth time, as marks and proofs go on.
std::string DeviceAndInode(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  char text[64];
  std::snprintf(text, sizeof text, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return text;
}

std::string IdentityText(const std::string& path) {
  struct statx info {};
  ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info);
  char text[128];
  std::snprintf(text, sizeof text, "%llx %llx %llx %x",
                static_cast<unsigned long long>(makedev(info.stx_dev_major, info.stx_dev_minor)),
                static_cast<unsigned long long>(info.stx_ino), static_cast<unsigned long long>(info.stx_btime.tv_sec),
                info.stx_btime.tv_nsec);
  return text;
}

// An attribute's text with its leading device and inode those of another
// file (its birth time stays), and, for a mark, another backup path.
std::string Retargeted(const std::string& text, const std::string& file, const std::string& path = {}) {
  const std::string name = DeviceAndInode(file);
  const size_t dash = name.find('-');
  const size_t second = text.find(' ', text.find(' ') + 1);
  std::string out = name.substr(0, dash) + " " + name.substr(dash + 1) + text.substr(second);
  if (!path.empty()) out = out.substr(0, out.find('/')) + path;
  return out;
}

// A backup goes back only into the file it was made of, as that save left
// it, and only from a place a save of that file gives it. Each case saves
// old bytes, kills a save in place of new ones (half way through the
// target, unless told otherwise), changes what the case is about, and then
// opens (or saves) the file:
//  - told of the backup: the file is read as it is, the user is told once
//    where the backup lies, and every other file stays;
//  - put back: the file is read with its old bytes, the user is told the
//    last save did not finish, and the backup is gone;
//  - silent: a mark that leads nowhere of the file's own: read as it is,
//    nothing told, nothing else touched (and no hang);
//  - saved: saving the file takes nothing of another's;
//  - running: a save held past the wait is told as running to a reader and
//    to a second save, and then ends whole.
TEST(SaveFile, ABackupGoesBackOnlyIntoItsOwnFile) {
  enum class Then { ToldOfBackup, PutBack, Silent, Saved, Running };
  struct Scene {
    std::string folder, target, backup;  // the backup the target's mark names
    std::ostream& out;
  };
  struct Case {
    const char* name;
    Then then;
    // Changes the scene after the kill; answers the path then opened.
    std::function<std::string(Scene&)> make;
    bool locked = false;                          // the backup lies in the user's state folder
    std::optional<platform::SaveStep> killAt{};  // else once 65536 bytes are in the target
    size_t oldSize = 80000, newSize = 100000;
    std::function<void(const std::string& target)> beforeSave{};
    bool kill = true;                                       // false: the case makes every file itself
    std::function<void(const std::string& folder)> prepare{};  // as the administrator, before all
  };
  auto moveBackupTo = [](Scene& s, const std::string& file) {
    const std::string moved = s.backup.ends_with(".before-save")
                                  ? (fs::path(s.backup).parent_path() / ("." + DeviceAndInode(file) + ".before-save"))
                                  : (fs::path(s.backup).parent_path() / DeviceAndInode(file));
    fs::rename(s.backup, moved);
    const auto after = [](const std::string& b) {
      return b.ends_with(".before-save") ? b.substr(0, b.size() - 12) + ".after-save" : b + ".after-save";
    };
    fs::rename(after(s.backup), after(moved));
    s.backup = moved;
  };
  auto later = [&](bool deleteTarget) {
    return [&, deleteTarget](Scene& s) {
      if (deleteTarget) {
        fs::permissions(s.folder, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(s.target);
        if (fs::exists(s.folder + "/b")) fs::remove(s.folder + "/b");
      }
      // Beside its file a backup is found from that folder only; in the
      // state folder, from any.
      fs::create_directory(s.folder + "/elsewhere");
      const std::string path = s.folder + (s.backup.ends_with(".before-save") ? "/later" : "/elsewhere/later");
      platform::SaveWholeFile(path, std::string_view("made later"));
      moveBackupTo(s, path);
      return path;
    };
  };
  auto copyWithMark = [](const std::string& from, const std::string& to) {
    fs::copy_file(from, to);
    const std::string mark = Attribute(from, kMark);
    ::setxattr(to.c_str(), kMark, mark.data(), mark.size(), 0);
  };
  // Another user's file in a shared folder, carrying a mark of its owner's
  // making: its own identity, and a backup path of `where`'s choosing.
  auto crafted = [](mode_t mode, std::function<std::string(const std::string& folder)> where) {
    return [mode, where](const std::string& folder) {
      fs::create_directories(folder + "/shared");
      fs::create_directories(folder + "/private");
      const std::string work = folder + "/private/work", theirs = folder + "/shared/theirs";
      std::ofstream(work) << "the user's private work";
      std::ofstream(theirs) << "their file";
      ::chmod(work.c_str(), 0600);
      ::chmod((folder + "/private").c_str(), 0700);
      ::chmod(theirs.c_str(), mode);
      ::chmod((folder + "/shared").c_str(), 01777);
      for (const char* path : {"", "/private", "/private/work", "/shared"})
        ::chown((folder + path).c_str(), 65534, 65534);
      ::chown(theirs.c_str(), 65533, 65533);
      const std::string backup = where(folder);
      const std::string mark = IdentityText(theirs) + " " + DeviceAndInode(work).replace(DeviceAndInode(work).find('-'), 1, " ") +
                               " 17 64 " + backup;
      ::setxattr(theirs.c_str(), kMark, mark.data(), mark.size(), 0);
    };
  };
  auto theirs = [](Scene& s) { return s.folder + "/shared/theirs"; };
  auto privateWork = [](const std::string& folder) { return folder + "/private/work"; };
  // A save of the hard-linked target held at its named backup until told.
  int release = -1;
  pid_t holder = -1;
  const std::string o(80000, 'o'), n(100000, 'n');
  const std::vector<Case> cases = {
      {"a later file on the backup's inode number", Then::ToldOfBackup, later(true)},
      {"a later file in another folder on the number of a backup in the state folder", Then::ToldOfBackup,
       later(true), true},
      {"a copy that took the mark along", Then::ToldOfBackup,
       [&](Scene& s) {
         copyWithMark(s.target, s.folder + "/copy");
         return s.folder + "/copy";
       }},
      {"the target, extended by another program through its other name", Then::ToldOfBackup,
       [](Scene& s) {
         std::ofstream(s.folder + "/b", std::ios::app) << std::string(30000, 'x');
         return s.target;
       }},
      {"the target, rewritten by another program at a length between the old and the new", Then::ToldOfBackup,
       [](Scene& s) {
         std::ofstream(s.folder + "/b", std::ios::trunc) << std::string(90000, 'x');
         return s.target;
       }},
      {"the backup cut", Then::ToldOfBackup,
       [](Scene& s) {
         fs::resize_file(s.backup, 40000);
         return s.folder + "/b";
       }},
      {"the backup edited at the same length", Then::ToldOfBackup,
       [](Scene& s) {
         std::fstream(s.backup, std::ios::in | std::ios::out | std::ios::binary).seekp(100).write("edit", 4);
         return s.folder + "/b";
       }},
      {"the backup replaced by another file of the same length, as old as the target past the kill", Then::ToldOfBackup,
       [](Scene& s) {
         std::ofstream(s.folder + "/other", std::ios::binary) << std::string(65536, 'q') + std::string(80000 - 65536, 'o');
         ::chmod((s.folder + "/other").c_str(), 0600);
         fs::rename(s.folder + "/other", s.backup);
         return s.folder + "/b";
       }},
      {"a later file carrying an old mark of its own device and inode with another birth time",
       Then::ToldOfBackup,
       [&](Scene& s) {
         const std::string path = s.folder + "/later";
         fs::copy_file(s.target, path);
         const std::string mark = Attribute(s.target, kMark);
         const std::string proof = Attribute(s.backup, "user.larkmoor.save-proof");
         moveBackupTo(s, path);
         const std::string newMark = Retargeted(mark, path, s.backup), newProof = Retargeted(proof, path);
         ::setxattr(path.c_str(), kMark, newMark.data(), newMark.size(), 0);
         ::setxattr(s.backup.c_str(), "user.larkmoor.save-proof", newProof.data(), newProof.size(), 0);
         return path;
       }},
      {"a save that shrinks the file", Then::PutBack, [](Scene& s) { return s.folder + "/b"; }, false, {}, 200000},
      {"a backup name taken by an earlier backup: kept, and the new one named otherwise", Then::PutBack,
       [](Scene& s) {
         const std::string earlier = s.folder + "/." + DeviceAndInode(s.target) + ".before-save";
         if (Raw(earlier) != "an earlier backup" || s.backup == earlier) s.out << "the earlier backup was taken\n";
         return s.folder + "/b";
       },
       false, {}, 80000, 100000,
       [](const std::string& target) {
         const std::string earlier =
             (fs::path(target).parent_path() / ("." + DeviceAndInode(target) + ".before-save")).string();
         std::ofstream(earlier) << "an earlier backup";
         ::chmod(earlier.c_str(), 0600);
       }},
      {"a save killed once its backup is named: the target is marked already", Then::PutBack,
       [](Scene& s) {
         if (Attribute(s.target, kMark).empty()) s.out << "killed once its backup is named: no mark\n";
         return s.folder + "/b";
       },
       false, platform::SaveStep::BackupNamed},
      {"a copy that took the mark along, saved in place", Then::Saved,
       [&](Scene& s) {
         copyWithMark(s.target, s.folder + "/copy");
         fs::create_hard_link(s.folder + "/copy", s.folder + "/copy2");
         return s.folder + "/copy";
       }},
      {"a save held past the wait", Then::Running,
       [&](Scene& s) {
         platform::SaveWholeFile(s.target, o);
         fs::create_hard_link(s.target, s.folder + "/b");
         int ready[2], go[2];
         if (::pipe(ready) != 0 || ::pipe(go) != 0) return s.target;
         holder = ::fork();
         if (holder == 0) {
           platform::ModalScript quiet;
           platform::SetSaveStepHookForTests([&](const std::string&, platform::SaveStep step) {
             char byte = 0;
             if (step == platform::SaveStep::BackupNamed)
               if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
             return 0;
           });
           ::_exit(platform::SaveWholeFile(s.target, n) ? 0 : 1);
         }
         char byte = 0;
         if (::read(ready[0], &byte, 1) != 1) s.out << "the held save never came to its backup\n";
         release = go[1];
         return s.folder + "/b";
       },
       false, {}, 80000, 100000, {}, false},
      {"another user's file, marked with a path to the user's private file", Then::Silent, theirs, false, {}, 0, 0,
       {}, false, crafted(0666, privateWork)},
      {"the same, saved over", Then::Saved, theirs, false, {}, 0, 0, {}, false, crafted(0666, privateWork)},
      {"another user's file, marked with a pipe at its backup's place", Then::Silent, theirs, false, {}, 0, 0, {},
       false,
       crafted(0666,
               [](const std::string& folder) {
                 const std::string pipe =
                     folder + "/shared/." + DeviceAndInode(folder + "/shared/theirs") + ".before-save";
                 ::mkfifo(pipe.c_str(), 0666);
                 ::chown(pipe.c_str(), 65533, 65533);
                 return pipe;
               })},
      {"another user's file, marked with a backup of theirs that proves itself at its backup's place", Then::Silent,
       theirs, false, {}, 0, 0, {}, false,
       crafted(0666,
               [](const std::string& folder) {
                 const std::string theirs = folder + "/shared/theirs";
                 const std::string backup = folder + "/shared/." + DeviceAndInode(theirs) + ".before-save";
                 const std::string fresh = folder + "/shared/." + DeviceAndInode(theirs) + ".after-save";
                 std::ofstream(backup) << "planted";
                 std::ofstream(fresh) << "their file";
                 auto digest = [](const char* text) {
                   return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256).toHex().toStdString();
                 };
                 const std::string proof =
                     IdentityText(theirs) + " 7 a " + digest("planted") + " " + digest("their file");
                 ::setxattr(backup.c_str(), "user.larkmoor.save-proof", proof.data(), proof.size(), 0);
                 for (const std::string& path : {backup, fresh}) {
                   ::chmod(path.c_str(), 0644);
                   ::chown(path.c_str(), 65533, 65533);
                 }
                 return backup;
               })},
      {"another user's file the user may not write, marked with a path to the user's private file", Then::Silent,
       theirs, false, {}, 0, 0, {}, false, crafted(0644, privateWork)},
  };
  const std::string problems = RunAsOrdinaryUser(
      [&](const std::string& root, std::ostream& out) {
        int number = 0;
        for (const Case& c : cases) {
          const std::string folder = root + "/" + std::to_string(number++);
          fs::create_directory(folder);
          fs::create_directory(folder + "/state");
          ::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
          Scene scene{folder, folder + "/a", "", out};
          const std::string oldBytes(c.oldSize, 'o'), newBytes(c.newSize, 'n');
          if (c.kill) {
            platform::SaveWholeFile(scene.target, oldBytes);
            if (c.locked) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
            else fs::create_hard_link(scene.target, folder + "/b");
            if (c.beforeSave) c.beforeSave(scene.target);
            if (::fork() == 0) {
              platform::ModalScript quiet;
              if (c.killAt)
                platform::SetSaveStepHookForTests([&](const std::string&, platform::SaveStep step) {
                  if (step == *c.killAt) ::raise(SIGKILL);
                  return 0;
                });
              else
                platform::SetSaveFailureHookForTests([&](const std::string&, uint64_t written) {
                  if (written == 65536) ::raise(SIGKILL);
                  return 0;
                });
              platform::SaveWholeFile(scene.target, newBytes);
              ::_exit(0);
            }
            ::wait(nullptr);
            const std::string mark = Attribute(scene.target, kMark);
            if (mark.find('/') == std::string::npos) {
              out << c.name << ": no backup\n";
              continue;
            }
            scene.backup = mark.substr(mark.find('/'));
          }
          const std::string path = c.make(scene);
          const std::string before = Raw(path);
          std::map<std::string, std::string> others = FilesIn(folder);
          others.erase(path);
          platform::ModalScript script;
          std::vector<uint8_t> bytes;
          std::string error;
          const bool read = c.then == Then::Saved ? platform::SaveWholeFile(path, std::string_view("third"), &error)
                                                  : platform::ReadWholeFile(path, bytes, &error);
          const std::string found = c.then == Then::Saved ? Raw(path) : std::string(bytes.begin(), bytes.end());
          const std::vector<std::string> told = script.Messages();
          auto expect = [&](bool readAsExpected, const std::string& bytesExpected, std::vector<std::string> toldExpected) {
            if (read != readAsExpected || found != bytesExpected)
              out << c.name << ": read " << read << " (" << found.size() << " bytes), told \"" << error << "\"\n";
            if (told != toldExpected) {
              out << c.name << ": told";
              for (const std::string& text : told) out << " \"" << text << "\"";
              out << "\n";
            }
          };
          switch (c.then) {
            case Then::ToldOfBackup: {
              expect(true, before, {path + "\n" + platform::UnprovenBackupText(scene.backup)});
              // Once told, the backup is not told of again.
              platform::ModalScript again;
              if (!platform::ReadWholeFile(path, bytes) || !again.Messages().empty())
                out << c.name << ": the next open is told " << again.Messages().size() << " times\n";
              break;
            }
            case Then::PutBack:
              expect(true, oldBytes, {path + "\n" + platform::RestoredSaveText()});
              others.erase(scene.backup);
              if (fs::exists(scene.backup)) out << c.name << ": the backup is left\n";
              break;
            case Then::Silent: expect(true, before, {}); break;
            case Then::Saved: expect(true, "third", told); break;
            case Then::Running: {
              expect(false, "", {});
              // A save would wait for the held one without end where the
              // reader did not.
              if (error != platform::RunningSaveText()) out << c.name << ": a reader is told \"" << error << "\"\n";
              else if (platform::SaveWholeFile(path, std::string_view("third"), &error) ||
                       error != platform::RunningSaveText())
                out << c.name << ": a second save is told \"" << error << "\"\n";
              const char byte = 0;
              int status = -1;
              if (::write(release, &byte, 1) != 1 || ::waitpid(holder, &status, 0) != holder ||
                  !WIFEXITED(status) || WEXITSTATUS(status) != 0 || Raw(path) != n)
                out << c.name << ": the held save did not end whole\n";
              others = FilesIn(folder);
              break;
            }
          }
          // Every name of the file opened sees what was read or saved.
          std::map<std::string, std::string> after = FilesIn(folder);
          for (auto* files : {&after, &others})
            std::erase_if(*files, [&](const auto& file) {
              std::error_code ignored;
              return fs::equivalent(file.first, path, ignored);
            });
          if (after != others) {
            out << c.name << ": the other files changed:";
            for (const auto& [name, text] : others)
              if (!after.contains(name) || after[name] != text) out << " " << name;
            for (const auto& [name, text] : after)
              if (!others.contains(name)) out << " +" << name;
            out << "\n";
          }
        }
      },
      [&](const std::string& root) {
        int number = 0;
        for (const Case& c : cases) {
          const std::string folder = root + "/" + std::to_string(number++);
          if (!c.prepare) continue;
          fs::create_directory(folder);
          c.prepare(folder);
        }
      });
  EXPECT_EQ(problems, "");
}

// Two programs saving one hard-linked file at once take turns: each save
// reports success and the file always ends as one of them wrote it.
TEST(SaveFile, TwoSavesOfOneFileInPlaceTakeTurns) {
  QTemporaryDir dir;
  const std::string target = dir.path().toStdString() + "/a", other = dir.path().toStdString() + "/b";
  ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("old")));
  fs::create_hard_link(target, other);
  const std::string x(600000, 'x'), y(400000, 'y');
  pid_t savers[2];
  for (int k = 0; k < 2; ++k) {
    savers[k] = ::fork();
    if (savers[k] == 0) {
      int failed = 0;
      for (int round = 0; round < 30; ++round) failed += !platform::SaveWholeFile(target, k == 0 ? x : y);
      ::_exit(failed);
    }
  }
  for (const pid_t saver : savers) {
    int status = 0;
    ::waitpid(saver, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string found = Contents(other);
  EXPECT_TRUE(found == x || found == y) << found.size() << " bytes, beginning " << found.substr(0, 1)
                                        << " and ending " << found.substr(found.size() - 1);
  EXPECT_EQ(EntriesIn(dir.path().toStdString()), 2u);
}

// Another user's file that this user may write (0666 in a 0777 folder, or
// in a sticky folder, where only its owner may replace it) is written in
// place and stays that user's. Only the administrator can make such a file
// for the test; the same path as an ordinary user is held by the table
// above through the owner step of the hook.
TEST(SaveFile, AnotherUsersFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user can only be made by the administrator";
  for (const fs::perms folderMode : {fs::perms::all, fs::perms::all | fs::perms::sticky_bit}) {
    SCOPED_TRACE(static_cast<int>(folderMode));
    char pattern[] = "/tmp/savefile-owner-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string target = std::string(pattern) + "/data";
    ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("the administrator's")));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(pattern, folderMode);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const std::string problems = RunAsOrdinaryUser([&](const std::string&, std::ostream& out) {
      std::string error;
      if (!platform::SaveWholeFile(target, std::string_view("nobody's words"), &error)) out << "not saved: " << error;
    });
    EXPECT_EQ(problems, "");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Contents(target), "nobody's words");
    EXPECT_EQ(EntriesIn(pattern), 1u);
    fs::remove_all(pattern);
  }
}

// A temporary name a crash left behind is removed by the next save of its
// target only where a save can have left it: a file of another user's
// under that name is theirs, and stays.
TEST(SaveFile, LeftoversOfOtherUsersStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user can only be made by the administrator";
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string target = folder + "/data", ours = folder + "/.data.saving-Ab12Cd",
                    theirs = folder + "/.data.saving-Xy34Zw";
  ASSERT_TRUE(platform::WriteWholeFile(target, std::vector<uint8_t>{'o', 'l', 'd'}));
  ASSERT_TRUE(platform::WriteWholeFile(ours, std::vector<uint8_t>{'c'}));
  ASSERT_TRUE(platform::WriteWholeFile(theirs, std::vector<uint8_t>{'t'}));
  ASSERT_EQ(::chown(theirs.c_str(), 65533, 65533), 0);
  ASSERT_TRUE(platform::SaveWholeFile(target, std::string_view("new")));
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_EQ(Contents(theirs), "t");
}

// A file system mounted read-only is named as such, for a file there and
// for a new one, not as a lack of permission. The mount is made in a
// mount namespace of a child process.
TEST(SaveFile, AReadOnlyFileSystemIsNamed) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string told;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const bool isolated =
        uid == 0 ? ::unshare(CLONE_NEWNS) == 0
                 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                       platform::SaveWholeFile("/proc/self/setgroups", std::string_view("deny")) &&
                       platform::SaveWholeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                       platform::SaveWholeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (!isolated || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0) {
      told = "skip";
    } else {
      platform::SaveWholeFile(folder + "/old.txt", std::string_view("old"));
      if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        told = "skip";
      } else {
        for (const char* name : {"/old.txt", "/new.txt"}) {
          std::string error;
          platform::SaveWholeFile(folder + name, std::string_view("new"), &error);
          told += error + "\n";
        }
      }
    }
    const bool sent = ::write(channel[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string told;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) told.append(buffer, size_t(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (told == "skip") GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(told, "Read-only file system\nRead-only file system\n");
}

}  // namespace
