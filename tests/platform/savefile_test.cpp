#include "platform/savefile.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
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

}  // namespace
