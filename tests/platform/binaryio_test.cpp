#include "platform/binaryio.h"
#include "platform/file.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

using platform::BinaryReader;
using platform::BinaryWriter;

TEST(BinaryIo, WritesAndReadsBothByteOrders) {
  BinaryWriter w;
  w.U16LE(0x1234);
  w.U32LE(0xA1B2C3D4);
  w.U16BE(0x1234);
  w.I32BE(-2);
  w.F64LE(-33.5);
  w.U8(7);
  const std::vector<uint8_t> expectedHead = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE};
  ASSERT_GE(w.Size(), expectedHead.size());
  EXPECT_TRUE(std::equal(expectedHead.begin(), expectedHead.end(), w.Bytes().begin()));

  BinaryReader r(w.Bytes());
  EXPECT_EQ(r.U16LE(), 0x1234);
  EXPECT_EQ(r.U32LE(), 0xA1B2C3D4u);
  EXPECT_EQ(r.U16BE(), 0x1234);
  EXPECT_EQ(r.I32BE(), -2);
  EXPECT_EQ(r.F64LE(), -33.5);
  EXPECT_EQ(r.U8(), 7);
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.AtEnd());
}

TEST(BinaryIo, RefusesToReadPastTheEnd) {
  const uint8_t bytes[] = {1, 2, 3};
  BinaryReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.U16LE(), 0x0201);
  EXPECT_EQ(r.U32LE(), 0u);  // only one byte left
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Position(), 2u);  // a refused read does not move
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(r.Bytes(out, 4));
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(r.Take(2).empty());
  EXPECT_FALSE(r.Seek(4));
  EXPECT_EQ(r.U8(), 3);
}

TEST(BinaryIo, PatchesOnlyWrittenBytes) {
  BinaryWriter w;
  w.U32LE(0);
  w.PatchU32LE(0, 0x01020304);
  w.PatchU32LE(2, 0xFFFFFFFF);  // would run past the end: ignored
  EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(BinaryIo, WholeFileRoundTripIncludingEmpty) {
  const std::string path = QDir::temp().filePath("binaryio_whole_file_test.bin").toStdString();
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    std::string error;
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes, &error)) << error;
    std::vector<uint8_t> back{9};
    ASSERT_TRUE(platform::ReadWholeFile(path, back, &error)) << error;
    EXPECT_EQ(back, bytes);
  }
  std::remove(path.c_str());
  std::vector<uint8_t> none;
  std::string error;
  EXPECT_FALSE(platform::ReadWholeFile(path, none, &error));
  EXPECT_FALSE(error.empty());
}

// A scratch folder of this process holding a FIFO named "pipe" (fifo is
// left empty when it cannot be made); the caller removes the folder.
QString FolderWithPipe(const char* name, std::string& fifo) {
  const QString dir = QDir::temp().filePath(QString("%1_%2").arg(name).arg(getpid()));
  QDir().mkpath(dir);
  const std::string path = QDir(dir).filePath("pipe").toStdString();
  if (::mkfifo(path.c_str(), 0600) == 0) fifo = path;
  return dir;
}

// What can be named as a file but must not be read whole: each is refused
// at once, with a text, and without memory growing.
TEST(BinaryIo, WholeFileReadTakesOnlyBoundedRegularFiles) {
  std::string fifo;
  const QString dir = FolderWithPipe("binaryio_refusals", fifo);
  ASSERT_FALSE(fifo.empty());
  const std::string sparse = QDir(dir).filePath("sparse.bin").toStdString();
  {
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);  // 3 GiB, no blocks
    ::close(fd);
  }
  const std::string small = QDir(dir).filePath("small.bin").toStdString();
  ASSERT_TRUE(platform::WriteWholeFile(small, std::vector<uint8_t>(100, 7)));

  struct Case {
    std::string path;
    uint64_t limit;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"/dev/zero", platform::kMaxWholeFileBytes, "Not a regular file"},
      {fifo, platform::kMaxWholeFileBytes, "Not a regular file"},
      {"/proc/self/pagemap", platform::kMaxWholeFileBytes, "Not a regular file"},
      {dir.toStdString(), platform::kMaxWholeFileBytes, "Is a directory"},
      {sparse, platform::kMaxWholeFileBytes,
       "The file is too large (3221225472 bytes); at most 2147483647 bytes can be read."},
      {small, 99, "The file is too large (100 bytes); at most 99 bytes can be read."},
      {small, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // In a child with a deadline: reading a device or pipe without a bound
    // never ends, and its memory use is the child's alone.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      ::alarm(20);
      rusage before{};
      ::getrusage(RUSAGE_SELF, &before);
      std::vector<uint8_t> bytes{1};
      std::string error;
      const bool ok = platform::ReadWholeFile(c.path, bytes, &error, c.limit);
      rusage after{};
      ::getrusage(RUSAGE_SELF, &after);
      const std::string report = std::string(ok ? "read " : "refused ") + std::to_string(bytes.size()) +
                                 " " + std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + error;
      [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], report.data(), report.size());
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the read did not end";
    const size_t newline = report.find('\n');
    ASSERT_NE(newline, std::string::npos) << report;
    std::istringstream head(report.substr(0, newline));
    std::string outcome;
    size_t size = 0;
    long growthKb = 0;
    head >> outcome >> size >> growthKb;
    if (c.error.empty()) {
      EXPECT_EQ(outcome, "read");
      EXPECT_EQ(size, 100u);
    } else {
      EXPECT_EQ(outcome, "refused");
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(report.substr(newline + 1), c.error);
    }
    EXPECT_LT(growthKb, 16 * 1024) << "kilobytes of peak memory added by the read";
  }
  QDir(dir).removeRecursively();
}

// The document's files are opened only when they are regular files; the
// open never waits on a pipe, and creating never truncates anything else.
TEST(BinaryIo, CFileOpensOnlyRegularFiles) {
  std::string fifo;
  const QString dir = FolderWithPipe("cfile_refusals", fifo);
  ASSERT_FALSE(fifo.empty());
  const std::string small = QDir(dir).filePath("small.bin").toStdString();
  ASSERT_TRUE(platform::WriteWholeFile(small, std::vector<uint8_t>(100, 7)));
  const struct Case {
    std::string path;
    unsigned flags;
    std::string error;  // empty: opened
  } cases[] = {
      {fifo, CFile::modeRead, "Not a regular file"},
      {"/dev/zero", CFile::modeRead, "Not a regular file"},
      {dir.toStdString(), CFile::modeRead, "Is a directory"},
      {small, CFile::modeRead, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CFile file;
    std::string error;
    EXPECT_EQ(file.Open(c.path, c.flags | CFile::typeBinary, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(file.IsOpen(), c.error.empty());
  }
  CFile file;
  ASSERT_TRUE(file.Open(small, CFile::modeRead | CFile::typeBinary));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(file.ReadAll(bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(100, 7));
  QDir(dir).removeRecursively();
}

// A whole-file reader that finds only the file's status-change time moved
// compares the bytes it holds with the file's: the same bytes are kept
// (and later checks need not read them again), other bytes at the same
// length and time are not.
TEST(BinaryIo, OnlyBytesReadAgainProveAFileWhoseStatusChanged) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/held.bin";
  std::vector<uint8_t> held(300000);
  for (size_t i = 0; i < held.size(); ++i) held[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
  const struct {
    const char* name;
    void (*change)(const std::string& path);
    bool kept;
  } cases[] = {
      {"mode set again", [](const std::string& p) { ::chmod(p.c_str(), 0600); }, true},
      {"a byte past the first reads rewritten, its time set back", [](const std::string& p) {
         struct stat info {};
         ::stat(p.c_str(), &info);
         const int fd = ::open(p.c_str(), O_WRONLY);
         [[maybe_unused]] const ssize_t n = ::pwrite(fd, "?", 1, 299999);
         ::close(fd);
         const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::WriteWholeFile(path, held));
    ::chmod(path.c_str(), 0600);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    platform::FileState opened = platform::StateOf(info);
    // Past the coarse clock files may be stamped with.
    ::usleep(20000);
    c.change(path);
    int reads = 0;
    const auto sameBytes = [&] {
      ++reads;
      return platform::HoldsAt(fd, held, 0);
    };
    EXPECT_EQ(platform::StillAsOpened(fd, path, opened, sameBytes), c.kept);
    EXPECT_EQ(reads, 1);
    if (c.kept) {
      EXPECT_TRUE(platform::StillAsOpened(fd, path, opened, sameBytes));
      EXPECT_EQ(reads, 1);
    }
    ::close(fd);
  }
}

// Another program appending to a file while it is read whole: the read
// is refused rather than given a mix of old and new bytes, by path and
// through a file opened before (as a map is read).
TEST(BinaryIo, AFileWrittenWhileItIsReadIsRefused) {
  using ReadWhole = bool (*)(const std::string& path, std::vector<uint8_t>& bytes, std::string* error);
  const struct {
    const char* name;
    ReadWhole read;
  } readers[] = {
      {"by path", [](const std::string& path, std::vector<uint8_t>& bytes,
                     std::string* error) { return platform::ReadWholeFile(path, bytes, error); }},
      {"through an open file", [](const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
         CFile file;
         return file.Open(path, CFile::modeRead | CFile::typeBinary, error) && file.ReadAll(bytes, error);
       }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/growing.bin";
    std::optional<testsupport::GrowingFile> writer;
    writer.emplace(path, int64_t{256} << 20);  // read quickly: no blocks
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(reader.read(path, bytes, &error));
    writer.reset();
    EXPECT_EQ(error, platform::kChangedWhileReadText);
    EXPECT_TRUE(bytes.empty());
  }
}
