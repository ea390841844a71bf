#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Every piece runs exactly once, however many pieces there are beside the
// threads kept, also when calls come from several threads at once and from
// inside a piece (those run on their own thread).
TEST(KeptThreads, EveryPieceRunsOnceFromAnyCaller) {
  const auto runAll = [](unsigned pieces) {
    std::vector<std::atomic<int>> runs(pieces);
    platform::RunPiecesOnKeptThreads(pieces, [&](unsigned k) { ++runs[k]; });
    for (unsigned k = 0; k < pieces; ++k) EXPECT_EQ(runs[k].load(), 1) << "piece " << k << " of " << pieces;
  };
  for (const unsigned pieces : {0u, 1u, 2u, 3u, 17u, 64u}) runAll(pieces);

  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) runAll(5 + static_cast<unsigned>(round % 7));
    });
  }
  for (std::thread& caller : callers) caller.join();

  std::atomic<int> inner{0};
  platform::RunPiecesOnKeptThreads(4, [&](unsigned) {
    platform::RunPiecesOnKeptThreads(3, [&](unsigned) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 12);
}

// The available memory is meminfo's MemAvailable line, in kB; a file without
// one, or none at all, states nothing.
TEST(AvailableMemory, IsMeminfosMemAvailable) {
  const struct {
    const char* text;
    size_t bytes;
  } cases[] = {
      {"MemTotal:       16316412 kB\nMemFree:         1234 kB\nMemAvailable:    8000000 kB\nBuffers: 1 kB\n",
       8000000ull * 1024},
      {"MemTotal:       16316412 kB\nMemFree:         1234 kB\n", 0},
      {"", 0},
  };
  const std::string path = testing::TempDir() + "meminfo";
  for (const auto& c : cases) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(c.text, file);
    std::fclose(file);
    EXPECT_EQ(platform::AvailableMemoryBytes(path.c_str()), c.bytes) << c.text;
  }
  std::remove(path.c_str());
  EXPECT_EQ(platform::AvailableMemoryBytes((path + "-none").c_str()), 0u);
  EXPECT_GT(platform::AvailableMemoryBytes(), 0u);  // this system's
}
