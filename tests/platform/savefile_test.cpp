#include "platform/savefile.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
std::string RunAsOrdinaryUser(const std::function<void(const std::string& folder, std::ostream& problems)>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(channel[0]);
    std::ostringstream problems;
    const bool dropped = ::getuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
    char pattern[] = "/tmp/savefile-XXXXXX";
    if (!dropped) problems << "cannot become an ordinary user";
    else if (!::mkdtemp(pattern)) problems << "no scratch folder";
    else {
      // In-place saves gather their bytes in the temporary folder.
      ::setenv("TMPDIR", pattern, 1);
      body(pattern, problems);
      for (const auto& e : fs::recursive_directory_iterator(pattern))
        if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(pattern);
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
                e.path().filename().string().ends_with(".before-save"))
              out << what << ": a backup is left in " << e.path() << "\n";
        }
  });
  EXPECT_EQ(problems, "");
}

// A backup goes back only into the file it was made of, as that save left
// it. A killed save in place leaves one; a file made after it that a
// lookup by device and inode leads to (as when the inode number is reused:
// here the backup is given the later file's number), a copy of the killed
// save's target that took its extended attributes along, or the target
// itself once another program wrote on it, is read as it is, and the user
// is told where the backup lies, which stays.
TEST(SaveFile, ABackupGoesBackOnlyIntoItsOwnFile) {
  struct Case {
    const char* name;
    bool locked;  // the backup lies in the user's state folder
    // Makes the later file from the killed save's target and its backup;
    // answers its path.
    std::function<std::string(const std::string& folder, const std::string& target, const std::string& backup)> make;
  };
  // The name a backup of path has beside it, or in the state folder.
  auto backupName = [](const std::string& path, const std::string& backup) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    const bool beside = backup.ends_with(".before-save");
    return (fs::path(backup).parent_path() / (beside ? "." + std::string(name) + ".before-save" : name)).string();
  };
  auto later = [&](bool deleteTarget) {
    return [&, deleteTarget](const std::string& folder, const std::string& target, const std::string& backup) {
      if (deleteTarget) {
        fs::permissions(fs::path(target).parent_path(), fs::perms::owner_write, fs::perm_options::add);
        fs::remove(target);
        if (fs::exists(folder + "/b")) fs::remove(folder + "/b");
      }
      // Beside its file a backup is found from that folder only; in the
      // state folder, from any.
      fs::create_directory(folder + "/elsewhere");
      const std::string path = folder + (backup.ends_with(".before-save") ? "/later" : "/elsewhere/later");
      platform::SaveWholeFile(path, std::string_view("made later"));
      const std::string moved = backupName(path, backup);
      fs::rename(backup, moved);
      return path;
    };
  };
  const Case cases[] = {
      {"a later file on the backup's inode number", false, later(true)},
      {"a later file in another folder on the number of a backup in the state folder", true, later(true)},
      {"a copy that took the mark along", false,
       [](const std::string& folder, const std::string& target, const std::string&) {
         const std::string path = folder + "/copy";
         fs::copy_file(target, path);
         std::vector<char> mark(8192);
         const ssize_t n = ::getxattr(target.c_str(), "user.larkmoor.unfinished-save", mark.data(), mark.size());
         if (n > 0) ::setxattr(path.c_str(), "user.larkmoor.unfinished-save", mark.data(), size_t(n), 0);
         return path;
       }},
      {"the target, extended by another program through its other name", false,
       [](const std::string& folder, const std::string& target, const std::string&) {
         std::FILE* f = std::fopen((folder + "/b").c_str(), "ab");
         if (f) {
           std::fputs(std::string(30000, 'x').c_str(), f);
           std::fclose(f);
         }
         return target;
       }},
  };
  const std::string o(80000, 'o'), n(100000, 'n');
  const std::string problems = RunAsOrdinaryUser([&](const std::string& root, std::ostream& out) {
    int number = 0;
    for (const Case& c : cases) {
      const std::string folder = root + "/" + std::to_string(number++);
      fs::create_directory(folder);
      fs::create_directory(folder + "/state");
      ::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
      const std::string target = folder + "/a";
      platform::SaveWholeFile(target, o);
      if (c.locked) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
      else fs::create_hard_link(target, folder + "/b");
      if (::fork() == 0) {
        platform::SetSaveFailureHookForTests([&](const std::string&, uint64_t written) {
          if (written == 65536) ::raise(SIGKILL);
          return 0;
        });
        platform::SaveWholeFile(target, n);
        ::_exit(0);
      }
      ::wait(nullptr);
      std::string backup;
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && (e.path().filename().string().ends_with(".before-save") ||
                                    e.path().parent_path().filename().string().starts_with("larkmoor-unfinished")))
          backup = e.path().string();
      if (backup.empty()) {
        out << c.name << ": no backup\n";
        continue;
      }
      const std::string path = c.make(folder, target, backup);
      std::vector<uint8_t> before;
      {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::vector<uint8_t> buffer(200000);
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        before.assign(buffer.begin(), buffer.begin() + std::max<ssize_t>(got, 0));
      }
      std::string kept;
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path() != path && e.path() != target && e.path().filename() != "b")
          kept = e.path().string();
      platform::ModalScript script;
      std::vector<uint8_t> bytes;
      if (!platform::ReadWholeFile(path, bytes) || bytes != before)
        out << c.name << ": the later file is read as " << bytes.size() << " bytes\n";
      if (!fs::exists(kept)) out << c.name << ": the backup went\n";
      const std::vector<std::string> told = script.Messages();
      if (told != std::vector<std::string>{path + "\n" + platform::UnprovenBackupText(kept)}) {
        out << c.name << ": told";
        for (const std::string& text : told) out << " \"" << text << "\"";
        out << " rather than of " << kept << "\n";
      }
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
