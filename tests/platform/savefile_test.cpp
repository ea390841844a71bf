#include "platform/savefile.h"

#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/binaryio.h"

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
  };
  const std::string o(80000, 'o'), n(100000, 'n');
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
      {"hard link: both names see the new bytes", hardLinked, "", -1, {{"a", n}, {"b", n}}},
      {"hard link: a failure half way puts the old bytes back", hardLinked, "No space left on device", 65536,
       {{"a", o}, {"b", o}}},
      {"folder the user cannot write in", locked(true), "", -1, {{"locked", ""}, {"locked/data", n}}},
      {"folder the user cannot write in: a failure half way puts the old bytes back", locked(true),
       "No space left on device", 65536, {{"locked", ""}, {"locked/data", o}}},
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
      if (c.failAt >= 0)
        platform::SetSaveFailureHookForTests([&](const std::string&, uint64_t written) {
          return written == static_cast<uint64_t>(c.failAt) ? ENOSPC : 0;
        });
      std::string error;
      const bool saved = platform::SaveWholeFile(target, n, &error);
      platform::SetSaveFailureHookForTests({});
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

}  // namespace
