/*
 * Tests for the parallel piece runner and the memory readers. The first test counts how often each
 * piece index runs, from one caller, from several threads at once and from inside a running piece.
 * The second writes meminfo-style text to a temporary file and checks the byte count that
 * AvailableMemoryBytes reads from it. The third builds a tree of files under a temporary folder
 * that stands in for the system's root. For each row it checks ProcessMemoryRoom's bytes and the
 * bound it names.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every piece runs exactly once, however many pieces there are beside the
// threads kept, also when calls come from several threads at once and from
// inside a piece (those run on their own thread).
TEST(KeptThreads, EveryPieceRunsOnceFromAnyCaller) {
  // One atomic counter per index, sized at construction because atomics cannot be moved. A skipped
  // index reads 0 and a repeated one reads 2 or more, so both fail the check of exactly 1.
  const auto runAll = [](unsigned pieces) {
    std::vector<std::atomic<int>> runs(pieces);
    platform::RunPiecesOnKeptThreads(pieces, [&](unsigned k) { ++runs[k]; });
    for (unsigned k = 0; k < pieces; ++k) EXPECT_EQ(runs[k].load(), 1) << "piece " << k << " of " << pieces;
  };
  // Zero pieces checks that an empty call returns without running anything. The larger counts give
  // each kept thread several pieces to take.
  for (const unsigned pieces : {0u, 1u, 2u, 3u, 17u, 64u}) runAll(pieces);

  // Four threads each make 50 calls with 5 to 11 pieces (round % 7 gives 0 to 6), so calls overlap
  // and each one must keep its own counters apart.
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) runAll(5 + static_cast<unsigned>(round % 7));
    });
  }
  for (std::thread& caller : callers) caller.join();

  // The runner is called again from inside a piece, and every inner piece must still run: 4 outer
  // pieces times 3 inner pieces is 12.
  std::atomic<int> inner{0};
  platform::RunPiecesOnKeptThreads(4, [&](unsigned) {
    platform::RunPiecesOnKeptThreads(3, [&](unsigned) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 12);
}

// The available memory is meminfo's MemAvailable line, in kB; a file without
// one, or none at all, states nothing.
TEST(AvailableMemory, IsMeminfosMemAvailable) {
  // Counts in the file are in kB, so the bytes expected are the count times 1024. For example,
  // 8000000 kB becomes 8192000000 bytes.
  const struct {
    const char* text;
    size_t bytes;
  } cases[] = {
      {"MemTotal:       16316412 kB\nMemFree:         1234 kB\nMemAvailable:    8000000 kB\nBuffers: 1 kB\n",
       8000000ull * 1024},
      {"MemTotal:       16316412 kB\nMemFree:         1234 kB\n", 0},
      {"", 0},
  };
  // The same path is rewritten for each case, so no case sees another's text.
  const std::string path = testing::TempDir() + "meminfo";
  for (const auto& c : cases) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(c.text, file);
    std::fclose(file);
    EXPECT_EQ(platform::AvailableMemoryBytes(path.c_str()), c.bytes) << c.text;
  }
  std::remove(path.c_str());
  // A path with no file behind it gives 0, the same as a file with no MemAvailable line.
  EXPECT_EQ(platform::AvailableMemoryBytes((path + "-none").c_str()), 0u);
  // Without an argument the system's own file is read; only a nonzero answer is required.
  EXPECT_GT(platform::AvailableMemoryBytes(), 0u);  // this system's
}

// The memory the process may take is the least of the machine's, what its
// control groups leave (the group's own and every one above it, v2 or v1)
// and what its limits leave beside its size; a limit that cannot be read
// or says none bounds nothing. Each row is a tree of files under a folder
// standing for the system's root.
TEST(AvailableMemory, ProcessRoomIsTheLeastOfMachineGroupsAndLimits) {
  using platform::MemoryBound;
  using Files = std::vector<std::pair<std::string, std::string>>;
  constexpr size_t kMiB = size_t{1} << 20;
  // MemAvailable is 8388608 kB, which is 8192 MiB. That is the figure of every row that the
  // machine bounds.
  const std::pair<std::string, std::string> machine = {"proc/meminfo", "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n"};
  // cgroup2 is mounted at /sys/fs/cgroup with its root "/", so the group /work.slice/job.scope
  // lies at the job folder below.
  const std::pair<std::string, std::string> unified = {
      "proc/self/mountinfo",
      "25 1 259:2 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
      "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n"};
  // The v1 memory controller is mounted at /sys/fs/cgroup/memory, so a v1 group path is looked up
  // under that folder.
  const std::pair<std::string, std::string> hybrid = {
      "proc/self/mountinfo",
      "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
      "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"};
  const std::string job = "sys/fs/cgroup/work.slice/job.scope/";
  const std::string v1job = "sys/fs/cgroup/memory/batch/job7/";
  // Per the "v1 no limit" row, this value in memory.limit_in_bytes bounds nothing.
  const std::string unlimitedV1 = "9223372036854771712\n";
  // Room in a group is its limit less its use, and the least over the group and its parents wins.
  // For "v2 parent tighter", the group leaves 2048 − 512 = 1536 MiB and the parent leaves 1024 −
  // 768 = 256 MiB, so 256 MiB.
  const struct {
    const char* name;
    Files files;
    // For "address-space limit", 4294967296 less VmSize 1048576 kB leaves 3072 MiB. For "data-size
    // limit", 2 GiB less VmData 512 MiB leaves 1536 MiB.
    size_t bytes;
    MemoryBound bound;
  } cases[] = {
      {"machine alone", {machine}, 8192 * kMiB, MemoryBound::Machine},
      {"nothing readable", {}, 0, MemoryBound::None},
      {"v2 limit",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "1073741824\n"}, {job + "memory.current", "268435456\n"}},
       768 * kMiB, MemoryBound::ControlGroup},
      {"v2 max at every level",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"}, {job + "memory.max", "max\n"},
        {job + "memory.current", "268435456\n"}, {"sys/fs/cgroup/work.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/work.slice/memory.current", "268435456\n"}},
       8192 * kMiB, MemoryBound::Machine},
      {"v2 parent tighter than the group",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "2147483648\n"}, {job + "memory.current", "536870912\n"},
        {"sys/fs/cgroup/work.slice/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/work.slice/memory.current", "805306368\n"}},
       256 * kMiB, MemoryBound::ControlGroup},
      {"v2 use over the limit",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "104857600\n"}, {job + "memory.current", "209715200\n"}},
       0, MemoryBound::ControlGroup},
      {"v2 limit unreadable",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "1073741824 bytes\n"}, {job + "memory.current", "268435456\n"},
        {"sys/fs/cgroup/work.slice/memory.max/x", ""}},
       8192 * kMiB, MemoryBound::Machine},
      {"v2 use unreadable: the limit alone",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "1073741824\n"}},
       1024 * kMiB, MemoryBound::ControlGroup},
      {"v2 without a mount table, where systems mount it",
       {machine, {"proc/self/cgroup", "0::/work.slice/job.scope\n"}, {job + "memory.max", "1073741824\n"},
        {job + "memory.current", "268435456\n"}},
       768 * kMiB, MemoryBound::ControlGroup},
      {"v2 mounted from the group down, as in a container",
       {machine,
        {"proc/self/mountinfo", "30 23 0:26 /box/7 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"proc/self/cgroup", "0::/box/7\n"},
        {"sys/fs/cgroup/memory.max", "536870912\n"}, {"sys/fs/cgroup/memory.current", "0\n"}},
       512 * kMiB, MemoryBound::ControlGroup},
      {"v1 limit",
       {machine, hybrid, {"proc/self/cgroup", "4:memory:/batch/job7\n1:cpu:/\n0::/\n"},
        {v1job + "memory.limit_in_bytes", "536870912\n"}, {v1job + "memory.usage_in_bytes", "134217728\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", unlimitedV1},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "7174660096\n"}},
       384 * kMiB, MemoryBound::ControlGroup},
      {"v1 no limit, nothing else readable",
       {hybrid, {"proc/self/cgroup", "4:memory:/batch/job7\n1:cpu:/\n0::/\n"},
        {v1job + "memory.limit_in_bytes", unlimitedV1}, {v1job + "memory.usage_in_bytes", "134217728\n"}},
       0, MemoryBound::None},
      {"v1 parent tighter, its controllers shared",
       {machine, hybrid, {"proc/self/cgroup", "4:cpuacct,memory:/batch/job7\n0::/\n"},
        {v1job + "memory.limit_in_bytes", unlimitedV1}, {v1job + "memory.usage_in_bytes", "134217728\n"},
        {"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/batch/memory.usage_in_bytes", "805306368\n"}},
       256 * kMiB, MemoryBound::ControlGroup},
      {"address-space limit",
       {machine,
        {"proc/self/limits",
         "Limit                     Soft Limit           Hard Limit           Units     \n"
         "Max data size             unlimited            unlimited            bytes     \n"
         "Max address space         4294967296           unlimited            bytes     \n"},
        {"proc/self/status", "Name:\tbench\nVmPeak:\t 2097152 kB\nVmSize:\t 1048576 kB\nVmData:\t  524288 kB\n"}},
       3072 * kMiB, MemoryBound::Limit},
      {"data-size limit below the address space's",
       {machine,
        {"proc/self/limits",
         "Max data size             2147483648           2147483648           bytes     \n"
         "Max address space         4294967296           unlimited            bytes     \n"},
        {"proc/self/status", "VmSize:\t 1048576 kB\nVmData:\t  524288 kB\n"}},
       1536 * kMiB, MemoryBound::Limit},
      {"no limits",
       {machine,
        {"proc/self/limits",
         "Max data size             unlimited            unlimited            bytes     \n"
         "Max address space         unlimited            unlimited            bytes     \n"},
        {"proc/self/status", "VmSize:\t 1048576 kB\nVmData:\t  524288 kB\n"}},
       8192 * kMiB, MemoryBound::Machine},
      {"group least of all three",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "1073741824\n"}, {job + "memory.current", "268435456\n"},
        {"proc/self/limits", "Max address space         4294967296           unlimited            bytes\n"},
        {"proc/self/status", "VmSize:\t 1048576 kB\n"}},
       768 * kMiB, MemoryBound::ControlGroup},
      {"limit least of all three",
       {machine, unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "4294967296\n"}, {job + "memory.current", "268435456\n"},
        {"proc/self/limits", "Max address space         2147483648           unlimited            bytes\n"},
        {"proc/self/status", "VmSize:\t 1048576 kB\n"}},
       1024 * kMiB, MemoryBound::Limit},
      {"group without the machine's figure",
       {unified, {"proc/self/cgroup", "0::/work.slice/job.scope\n"},
        {job + "memory.max", "1073741824\n"}, {job + "memory.current", "268435456\n"}},
       768 * kMiB, MemoryBound::ControlGroup},
  };
  // Every path in a row is relative to this folder, which is handed to ProcessMemoryRoom as the
  // root.
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "memory-room";
  for (const auto& c : cases) {
    // The tree is cleared before each row, so "nothing readable" really sees no files and no row
    // inherits another's limits.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [path, text] : c.files) {
      const std::filesystem::path file = root / path;
      // Parents are made for each path. In "v2 limit unreadable", the file memory.max/x turns the
      // parent's memory.max into a folder, so that limit cannot be read either.
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << text;
    }
    // Only files under root are read, so the result depends on the row alone and not on the
    // machine running the test.
    const platform::MemoryRoom room = platform::ProcessMemoryRoom(root.string());
    EXPECT_EQ(room.bytes, c.bytes) << c.name;
    EXPECT_EQ(room.bound, c.bound) << c.name;
  }
  std::filesystem::remove_all(root);
  // The real system must yield at least the machine figure, so some bound other than None is
  // required.
  EXPECT_NE(platform::ProcessMemoryRoom().bound, MemoryBound::None);  // this system's
}
