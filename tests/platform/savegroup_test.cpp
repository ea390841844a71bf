#include "platform/savegroup.h"

#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/binaryio.h"
#include "platform/modal.h"
#include "platform/savefile.h"

namespace {

namespace fs = std::filesystem;

// Every entry of the folder with its contents ("<dir>" for folders).
std::map<std::string, std::string> Folder(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::vector<uint8_t> bytes;
    if (e.is_directory()) out[e.path().filename().string()] = "<dir>";
    else if (platform::ReadWholeFile(e.path().string(), bytes))
      out[e.path().filename().string()] = std::string(bytes.begin(), bytes.end());
  }
  return out;
}

// A group of three files over a folder holding an old "a" and "c" and no
// "b": whatever member fails, and at whatever step, the folder is as it was
// afterwards, and the failing file and the system's reason are told.
TEST(SaveGroup, ReplacesEveryFileOrNone) {
  struct Case {
    const char* what;
    std::string failing;  // file name the failure strikes
    bool onCommit;        // at the replacement rather than while writing
    bool folderInTheWay;  // "c" is a folder: its replacement fails
    bool aLinked;         // "a" has a second name, so it is written in place
    const char* reason;
    bool putBackFails = false;  // "a"'s old bytes cannot be put back: the next open does
  } cases[] = {
      {"writing the new file", "b", false, false, false, "No space left on device"},
      {"replacing the first", "a", true, false, false, "No space left on device"},
      {"replacing the last", "c", true, false, false, "No space left on device"},
      {"replacing the last after one written in place", "c", true, false, true, "No space left on device"},
      {"the same, and the old bytes of the one written in place cannot be put back", "c", true, false, true,
       "No space left on device", true},
      {"last target is a folder", "c", true, true, false, "Is a directory"},
      {"all well", "", false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    ASSERT_TRUE(platform::SaveWholeFile(folder + "/a", std::string_view("old a")));
    if (c.folderInTheWay) fs::create_directory(folder + "/c");
    else ASSERT_TRUE(platform::SaveWholeFile(folder + "/c", std::string_view("old c")));
    if (c.aLinked) fs::create_hard_link(folder + "/a", folder + "/a2");
    const auto before = Folder(folder);

    platform::SetSaveFailureHookForTests([&](const std::string& target, uint64_t written) {
      if (c.folderInTheWay || c.failing.empty() || fs::path(target).filename() != c.failing) return 0;
      return (c.onCommit ? written == 5 : written == 0) ? ENOSPC : 0;
    });
    platform::SetSaveStepHookForTests([&](const std::string&, platform::SaveStep step) {
      return c.putBackFails && step == platform::SaveStep::PuttingBack ? EIO : 0;
    });
    platform::SaveGroup group;
    for (const char* name : {"a", "b", "c"})
      group.Add(folder + "/" + name).Write(std::string("new ") + name);
    const bool saved = group.Commit();
    platform::SetSaveFailureHookForTests({});
    platform::SetSaveStepHookForTests({});
    // The next open of the file puts its old bytes back, says so, and its
    // backup goes.
    std::vector<uint8_t> a;
    platform::ModalScript script;
    EXPECT_TRUE(platform::ReadWholeFile(folder + "/a", a));
    EXPECT_EQ(script.Messages(), c.putBackFails ? std::vector<std::string>{folder + "/a\n" + platform::RestoredSaveText()}
                                                : std::vector<std::string>{});

    if (c.failing.empty()) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(Folder(folder), (std::map<std::string, std::string>{{"a", "new a"}, {"b", "new b"}, {"c", "new c"}}));
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(Folder(folder), before);
    EXPECT_EQ(group.FailedTarget(), folder + "/" + c.failing);
    EXPECT_EQ(group.Error(), c.reason);
  }
}

}  // namespace
