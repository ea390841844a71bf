#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <QImage>

#include <cstring>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <limits>
#include <random>
#include <map>
#include <tuple>
#include <utility>

#include "analyzer/document/logreading.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/receiverlogdecoder.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/modal.h"
#include "tests/records/logstreams.h"
#include "tests/support/testsupport.h"
#include "tools/simulator/survey.h"

namespace {

enum class Kind { Receiver, Logger };

const char* const kNoReceivers =
    "This file has no information about the receivers. Please collect the data with Fast mode first.";

// The message boxes of a read; the readers show one only for a file
// without receivers, and the load names the file in its own message, with
// the reason given here.
struct Shown {
  std::vector<platform::ModalRequest> boxes;
  // Whether the boxes are just the refusal of a file without receivers,
  // with the reader's buttons.
  bool ToldNoReceivers(Kind kind) const {
    return boxes.size() == 1 && boxes[0].text == kNoReceivers && boxes[0].caption == "Invalid File" &&
           boxes[0].type == (kind == Kind::Receiver ? UINT{MB_OK | MB_ICONERROR} : UINT{MB_OKCANCEL | MB_ICONERROR});
  }
};

// `change`, where given, is what another program does to the file once it
// is open (given the open file, through which it may read first).
BOOL Read(CPlenvarDoc& doc, const std::string& path, Kind kind, std::string* reason = nullptr,
          Shown* shown = nullptr, const std::function<void(const std::string&, CFile&)>& change = {}) {
  CFile file;
  EXPECT_TRUE(file.Open(path, CFile::modeRead | CFile::typeBinary));
  if (change) change(path, file);
  platform::ModalScript script;
  const BOOL read = kind == Kind::Receiver ? doc.ReadReceiverLog(&file, reason) : doc.ReadLoggerLog(&file, reason);
  if (shown != nullptr) shown->boxes = script.Requests();
  else EXPECT_TRUE(script.Messages().empty());
  return read;
}

std::string Write(const testsupport::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.Path(name);
  EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
  return path;
}

simulator::Scenario Scenario(const std::string& text) {
  std::string error;
  auto s = simulator::ParseScenario(text, error);
  EXPECT_TRUE(s) << error;
  return s ? *s : simulator::Scenario{};
}

// The four base stations of the stored sample survey on both logs, with
// the top-level keys replaced as a test needs.
std::string Drive(const std::string& top) {
  return "origin = 54.45, -2.05\nstart = 2006-07-14 09:00:00\nfloor = -127\n" + top + R"(
[path]
point = 0, 0
point = 600, 0
point = 600, 300
point = 0, 300
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[receiver 1]
first = 479990
last = 496000
spacing = 1280
rotated = yes
[logger 0]
start = 2412
step = 5
first = 1
last = 13
[logger 3]
start = 2400.5
step = 0.25
first = 100
last = 400
[transmitter A]
position = 100, 150
frequency = 2412
power = -10
slope = -32
receiver = 0
logger = 0
[transmitter B]
position = 500, 50
frequency = 2437
power = -5
slope = -35
receiver = 0
logger = 3
[transmitter C]
position = 300, 400
frequency = 2462
power = -15
slope = -30
receiver = 1
logger = 0
[transmitter D]
position = 650, 280
frequency = 2422
power = -8
slope = -33
shadowing = 8
receiver = 1
logger = 3
)";
}

// ------------------------------------------------------------ expectation
//
// What a reader must give back, worked out from the simulator's truth by the
// documented rules, independently of the decoders: a fix opens a point, the
// next fix closes it; the point is kept when the second of the closing fix
// (0 counted as 60) is less than three past its own, as an unsigned byte;
// its readings are averaged per channel over the distance to the closing fix.

double Haversine(double lat1, double lon1, double lat2, double lon2) {
  const double rad = 3.14159265 / 180;
  const double a = std::pow(std::sin((lat2 - lat1) * rad / 2), 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin((lon2 - lon1) * rad / 2), 2);
  return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a)) * 6378137;
}

struct Expected {
  const simulator::Fix* fix;
  std::vector<CDssData> samples;
};

// Receiver points drop averages below -120 dBm; the logger keeps them.
// The logger reads its angles as plain milliarcseconds / 3600000.
std::vector<Expected> ExpectedPoints(const simulator::LogFile& log, Kind kind, uint64_t cut = UINT64_MAX) {
  auto lat = [&](const simulator::Fix& f) { return kind == Kind::Logger ? f.latMas / 3600000.0 : f.lat; };
  auto lon = [&](const simulator::Fix& f) { return kind == Kind::Logger ? f.lonMas / 3600000.0 : f.lon; };
  std::vector<Expected> points;
  for (size_t i = 0; i + 1 < log.fixes.size() && log.fixes[i + 1].end <= cut; ++i) {
    const simulator::Fix& a = log.fixes[i].fix;
    const simulator::Fix& b = log.fixes[i + 1].fix;
    const int closing = b.when.second == 0 ? 60 : b.when.second;
    if (static_cast<uint8_t>(closing - a.when.second) >= 3) continue;
    Expected point{&a, {}};
    const auto& readings = log.fixes[i].readings;
    if (readings.size() <= 1) {
      for (const auto& r : readings)
        point.samples.push_back({static_cast<int16_t>(r.channel), static_cast<int16_t>(r.level), r.frequency, 1});
      points.push_back(point);
      continue;
    }
    const double distance = Haversine(lat(a), lon(a), lat(b), lon(b));
    std::vector<uint16_t> order;
    std::map<uint16_t, std::pair<double, std::vector<int>>> byChannel;
    for (const auto& r : readings) {
      auto [it, added] = byChannel.try_emplace(r.channel, r.frequency, std::vector<int>{});
      if (added) order.push_back(r.channel);
      it->second.second.push_back(r.level);
    }
    for (uint16_t channel : order) {
      const auto& [frequency, levels] = byChannel[channel];
      const auto n = static_cast<int>(levels.size());
      const double window = 114 / frequency;
      const double step = distance / n;
      int sum = 0, count = 0;
      if (n * window > distance) {
        // Readings about one window apart, from the first.
        for (int j = 0, last = 0; j < n; ++j)
          if (j == 0 || (j - last) * step > window) {
            sum += levels[j];
            ++count;
            last = j;
          }
      } else {
        for (int level : levels) sum += level;
        count = n;
      }
      const int level = sum / count;
      if (kind == Kind::Receiver && level < -120) continue;
      point.samples.push_back({static_cast<int16_t>(channel), static_cast<int16_t>(level), frequency,
                               static_cast<uint16_t>(count)});
    }
    points.push_back(point);
  }
  return points;
}

void ExpectPoints(const PointList& got, size_t from, const std::vector<Expected>& want, Kind kind) {
  ASSERT_EQ(got.size() - from, want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const PointHeader& h = got[from + i].m_Header;
    const simulator::Fix& f = *want[i].fix;
    SCOPED_TRACE("point " + std::to_string(i) + " at " + std::to_string(f.time) + " s");
    EXPECT_NEAR(h.m_dLat, f.lat, 1e-12);
    EXPECT_NEAR(h.m_dLon, f.lon, 1e-12);
    EXPECT_EQ(h.m_nYear, kind == Kind::Receiver ? f.when.year : f.when.year - 2000);
    EXPECT_EQ(std::make_tuple(h.m_nMonth, h.m_nDay, h.m_nHour, h.m_nMinute, h.m_nSecond),
              std::make_tuple(f.when.month, f.when.day, f.when.hour, f.when.minute, f.when.second));
    EXPECT_EQ(h.m_nFixMode, f.fixMode);
    EXPECT_EQ(h.m_nAltitude, kind == Kind::Receiver ? f.heightCm : f.heightCm / 100);
    EXPECT_EQ(h.m_nVelocity, kind == Kind::Receiver ? f.speedCms : f.speedCms * 22356 / 1000000);
    EXPECT_EQ(h.m_nSamples, want[i].samples.size());
    const auto& samples = got[from + i].m_Samples;
    ASSERT_EQ(samples.size(), want[i].samples.size());
    for (size_t k = 0; k < samples.size(); ++k) {
      EXPECT_EQ(samples[k].m_nChannel, want[i].samples[k].m_nChannel) << k;
      EXPECT_EQ(samples[k].m_nRssi, want[i].samples[k].m_nRssi) << k;
      EXPECT_EQ(samples[k].m_nCount, want[i].samples[k].m_nCount) << k;
      EXPECT_NEAR(samples[k].m_dFreq, want[i].samples[k].m_dFreq, 1e-9) << k;
    }
  }
}

std::string DateText(const simulator::Fix& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%d, %d:%02d:%02d", f.when.month, f.when.day, f.when.year, f.when.hour,
                f.when.minute, f.when.second);
  return text;
}

// A document that already holds a point from an earlier file, so a test sees
// whether a read appended to it or left it alone.
struct Project {
  Project() {
    CDataPoint earlier;
    earlier.m_Header.m_dLat = 1;
    doc.m_Points.push_back(earlier);
    doc.m_PointCountPerFile.push_back(1);
  }
  CPlenvarDoc doc;
};

// ------------------------------------------------------------ hand-made files

void Record(platform::BinaryWriter& w, std::initializer_list<uint8_t> bytes) {
  w.U16LE(static_cast<uint16_t>(bytes.size()));
  for (uint8_t b : bytes) w.U8(b);
}

// A receiver GPS record: kind 0 and a 152-byte message.
void GpsRecord(platform::BinaryWriter& w, int month, int day, int year, int hour, int minute, int second) {
  w.U16LE(153);
  w.U8(0);
  w.U32BE(0);
  w.U8(static_cast<uint8_t>(month));
  w.U8(static_cast<uint8_t>(day));
  w.U16BE(static_cast<uint16_t>(year));
  w.U8(static_cast<uint8_t>(hour));
  w.U8(static_cast<uint8_t>(minute));
  w.U8(static_cast<uint8_t>(second));
  w.Zeros(152 - 11);
}

// Receiver information for channel 480000 on both radios, so the file is
// accepted.
void ReceiverInfo(platform::BinaryWriter& w) { Record(w, {5, 0x00, 0x53, 0x07, 0x00, 0x00, 0x53, 0x07, 0x00}); }

}  // namespace

// ---------------------------------------------------------------- round trip

class RoundTrip : public ::testing::TestWithParam<const char*> {};

// Simulate, read back, and compare every point with the truth.
TEST_P(RoundTrip, ReadersGiveBackWhatTheSimulatorWrote) {
  const simulator::Survey survey = simulator::Simulate(Scenario(Drive(GetParam())));
  testsupport::TempDir dir;
  for (Kind kind : {Kind::Receiver, Kind::Logger}) {
    const simulator::LogFile& log = kind == Kind::Receiver ? survey.receiverLog : survey.loggerLog;
    SCOPED_TRACE(log.fileName);
    Project project;
    CPlenvarDoc& doc = project.doc;
    ASSERT_TRUE(Read(doc, Write(dir, log.fileName, log.bytes), kind));
    const auto want = ExpectedPoints(log, kind);
    ASSERT_GT(want.size(), 10u);
    ExpectPoints(doc.m_Points, 1, want, kind);
    EXPECT_EQ(doc.m_PointCountPerFile, (std::vector<int32_t>{1, static_cast<int32_t>(want.size())}));
    EXPECT_EQ(doc.m_strSurveyDate, DateText(log.fixes.back().fix));
    if (kind == Kind::Receiver) {
      EXPECT_EQ(doc.m_nCfRealSize, static_cast<int64_t>(log.dataSize));
      EXPECT_EQ(doc.m_bCfCard, log.memoryCard ? 1 : 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Surveys, RoundTrip,
    ::testing::Values(
        // driving with 2D fixes, lost fixes and fixes without position
        "seed = 1\nspeed = 12\nfix_2d = 0.1\nno_fix = 0.05\ndropout = 0.05\n",
        // creeping: readings closer than a window, so only some are averaged
        "seed = 2\nspeed = 0.5\nduration = 60\nsweeps = 40\nlogger_rounds = 40\n",
        // standing: every channel's first reading stands for the point
        "seed = 3\nspeed = 0\nduration = 40\n",
        // fixes two seconds apart across minutes: 59 -> 1 loses a point
        "seed = 4\nspeed = 5\nfix_interval = 2\nstart = 2006-12-31 23:58:57\n",
        // several readings a second, a memory-card image of the receiver log
        "seed = 5\nspeed = 3\nduration = 100\nfix_interval = 0.25\ncard_size = 200000\nreceiver_extension = ZEQ\n"));

// ---------------------------------------------------------------- damage

namespace {

// A short drive: both logs are a few kilobytes.
struct timespec StatusTime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_ctim;
}

// Returns once the coarse clock the file system stamps files with has
// passed `time`.
void WaitPast(const struct timespec& time) {
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (std::make_pair(now.tv_sec, now.tv_nsec) > std::make_pair(time.tv_sec, time.tv_nsec)) return;
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

simulator::Survey ShortSurvey() {
  return simulator::Simulate(Scenario(Drive("seed = 9\nspeed = 10\nduration = 12\nsweeps = 2\nfast_every = 4\n")));
}

}  // namespace

// Cut at every length: the reader either refuses the file, leaving the
// project as it was, or reads exactly the points closed before the cut.
TEST(LogReaders, FileCutAnywhereGivesARefusalOrTheEarlierPoints) {
  const simulator::Survey survey = ShortSurvey();
  testsupport::TempDir dir;
  for (Kind kind : {Kind::Receiver, Kind::Logger}) {
    const simulator::LogFile& log = kind == Kind::Receiver ? survey.receiverLog : survey.loggerLog;
    SCOPED_TRACE(log.fileName);
    const std::string path = dir.Path("cut");
    for (size_t length = 0; length < log.bytes.size(); ++length) {
      SCOPED_TRACE("cut at " + std::to_string(length));
      ASSERT_TRUE(platform::WriteWholeFile(path, std::span(log.bytes.data(), length)));
      Project project;
      std::string reason;
      Shown shown;
      const BOOL read = Read(project.doc, path, kind, &reason, &shown);
      const bool knowsRadios = length >= log.setupEnd;
      ASSERT_EQ(read, knowsRadios);
      ASSERT_EQ(reason, "");
      if (!read) {
        ASSERT_EQ(project.doc.m_Points.size(), 1u);
        // Too short for the receiver's header is no log at all: refused
        // without the message about the receivers.
        const bool told = kind == Kind::Logger || length >= 6;
        ASSERT_EQ(shown.ToldNoReceivers(kind), told);
        if (!told) {
          ASSERT_TRUE(shown.boxes.empty());
          ASSERT_EQ(project.doc.m_PointCountPerFile.size(), 1u);
        }
        continue;
      }
      ExpectPoints(project.doc.m_Points, 1, ExpectedPoints(log, kind, length), kind);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
}

// Another program cuts, extends, rewrites or replaces a log while it is
// read, or puts another file under its name: nothing of it reaches the
// project, and the reason says why. What leaves its bytes alone (its
// permissions, links, attributes, access time) leaves the read alone.
TEST(LogReaders, AFileChangedWhileItIsReadGivesNothing) {
  const simulator::Survey survey = ShortSurvey();
  testsupport::TempDir dir;
  using Change = std::function<void(const std::string& path, const simulator::LogFile& log, CFile& file)>;
  // Rewrites the byte in the middle of the log, its time set back to
  // `modified`.
  const auto rewrite = [](const std::string& path, const simulator::LogFile& log, struct timespec modified) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, long(log.bytes.size() / 2), SEEK_SET);
    std::fputc(log.bytes[log.bytes.size() / 2] ^ 0x55, f);
    std::fclose(f);
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const struct {
    const char* name;
    bool kept;         // read as if nothing happened
    Change change;
    bool link = false;  // the log is read through a symbolic link to it
  } changes[] = {
      {"cut", false, [](const std::string& path, const simulator::LogFile& log, CFile&) {
         ASSERT_EQ(::truncate(path.c_str(), off_t(log.bytes.size() / 2)), 0);
       }},
      {"grown", false, [](const std::string& path, const simulator::LogFile& log, CFile&) {
         std::FILE* f = std::fopen(path.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fwrite(log.bytes.data() + 6, 1, log.bytes.size() - 6, f);
         std::fclose(f);
       }},
      {"rewritten, its time set back", false,
       [&](const std::string& path, const simulator::LogFile& log, CFile&) {
         rewrite(path, log, {std::time(nullptr) - 3600, 0});
       }},
      // Once its bytes were read: a rewrite the reader meets only after it
      // is done would leave it a whole file, the new one.
      {"rewritten where read, its time set back to the very value read", false,
       [&](const std::string& path, const simulator::LogFile& log, CFile& file) {
         std::vector<uint8_t> seen(log.bytes.size());
         ASSERT_EQ(file.ReadAt(seen.data(), seen.size(), 0), seen.size());
         struct stat before {}, after {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         rewrite(path, log, before.st_mtim);
         ASSERT_EQ(::stat(path.c_str(), &after), 0);
         ASSERT_EQ(std::make_tuple(after.st_size, after.st_mtim.tv_sec, after.st_mtim.tv_nsec),
                   std::make_tuple(before.st_size, before.st_mtim.tv_sec, before.st_mtim.tv_nsec));
       }},
      {"replaced", false, [&](const std::string& path, const simulator::LogFile& log, CFile&) {
         const std::string other = dir.Path("other");
         ASSERT_TRUE(platform::WriteWholeFile(other, log.bytes));
         ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
       }},
      // To a copy of the same bytes, same length and time: still another file.
      {"its name switched to another file", false,
       [&](const std::string& path, const simulator::LogFile& log, CFile&) {
         const std::string copy = dir.Path("copy"), link = dir.Path("link");
         ASSERT_TRUE(platform::WriteWholeFile(copy, log.bytes));
         struct stat info {};
         ASSERT_EQ(::stat(path.c_str(), &info), 0);
         const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
         ASSERT_EQ(::symlink(copy.c_str(), link.c_str()), 0);
         ASSERT_EQ(std::rename(link.c_str(), path.c_str()), 0);
       },
       true},
      {"its mode set again", true, [](const std::string& path, const simulator::LogFile&, CFile&) {
         struct stat info {};
         ASSERT_EQ(::stat(path.c_str(), &info), 0);
         ASSERT_EQ(::chmod(path.c_str(), info.st_mode & 07777), 0);
       }},
      {"a link made and removed", true, [](const std::string& path, const simulator::LogFile&, CFile&) {
         const std::string link = path + ".bak";
         ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
         ASSERT_EQ(::unlink(link.c_str()), 0);
       }},
      {"an extended attribute", true, [](const std::string& path, const simulator::LogFile&, CFile&) {
         ASSERT_EQ(::setxattr(path.c_str(), "user.indexed", "1", 1, 0), 0);
       }},
      {"its access time set", true, [](const std::string& path, const simulator::LogFile&, CFile&) {
         const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  for (Kind kind : {Kind::Receiver, Kind::Logger}) {
    const simulator::LogFile& log = kind == Kind::Receiver ? survey.receiverLog : survey.loggerLog;
    for (const auto& c : changes) {
      SCOPED_TRACE(log.fileName + ", " + c.name);
      testsupport::TempDir place;
      std::string path = place.Path(log.fileName);
      if (c.link) {
        const std::string target = Write(place, "target", log.bytes);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
      } else {
        path = Write(place, log.fileName, log.bytes);
      }
      Project project;
      std::string reason;
      Shown shown;
      const BOOL read = Read(project.doc, path, kind, &reason, &shown, [&](const std::string& changed, CFile& file) {
        // Where the clock keeps coarse times, a change at once might not
        // move the file's status-change time at all.
        const struct timespec opened = StatusTime(changed);
        WaitPast(opened);
        c.change(changed, log, file);
        if (c.kept) {
          const struct timespec now = StatusTime(changed);
          ASSERT_NE(std::make_pair(now.tv_sec, now.tv_nsec), std::make_pair(opened.tv_sec, opened.tv_nsec));
        }
      });
      EXPECT_TRUE(shown.boxes.empty());
      if (c.kept) {
        EXPECT_TRUE(read);
        EXPECT_EQ(reason, "");
        ExpectPoints(project.doc.m_Points, 1, ExpectedPoints(log, kind, log.bytes.size()), kind);
        continue;
      }
      EXPECT_FALSE(read);
      EXPECT_EQ(reason, platform::kChangedWhileReadText);
      EXPECT_EQ(project.doc.m_Points.size(), 1u);
      EXPECT_EQ(project.doc.m_PointCountPerFile.size(), 1u);
    }
  }
}

// Damaged headers and length fields: whatever the reader makes of them, it
// neither crashes nor appends anything for a file it refuses.
TEST(LogReaders, DamagedHeadersNeverCrashNorLeaveHalfAFile) {
  const simulator::Survey survey = ShortSurvey();
  testsupport::TempDir dir;
  for (Kind kind : {Kind::Receiver, Kind::Logger}) {
    const simulator::LogFile& log = kind == Kind::Receiver ? survey.receiverLog : survey.loggerLog;
    // The file header, then the length field and first bytes of each record
    // up to the first fixes.
    std::vector<size_t> offsets{0, 1, 2, 3, 4, 5};
    for (size_t at = 6; at + 2 < log.fixes[3].end;) {
      const size_t length = log.bytes[at] | log.bytes[at + 1] << 8;
      for (size_t k = 0; k < 24 && k < length + 2; ++k) offsets.push_back(at + k);
      at += 2 + length;
    }
    const std::string path = dir.Path("damaged");
    for (size_t offset : offsets) {
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(log.bytes[offset] ^ 0x80),
                            static_cast<uint8_t>(log.bytes[offset] + 1)}) {
        std::vector<uint8_t> bytes = log.bytes;
        bytes[offset] = value;
        ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
        Project project;
        const size_t before = project.doc.m_Points.size();
        Shown shown;  // a header that loses the receivers is refused with its message
        if (Read(project.doc, path, kind, nullptr, &shown)) {
          EXPECT_EQ(project.doc.m_PointCountPerFile.back(),
                    static_cast<int32_t>(project.doc.m_Points.size() - before));
        } else {
          EXPECT_EQ(project.doc.m_Points.size(), before) << log.fileName << " byte " << offset;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- receiver

TEST(ReceiverLogReader, MemoryCardHeaderGivesTheRealSize) {
  // Records are read while they start in the card's whole sectors; a point
  // whose closing fix starts later is not read.
  const struct {
    int32_t sectors;
    uint16_t offset;
    size_t fileLength;
    int64_t realSize;
    bool cardFlag;
    size_t points;
  } cases[] = {
      {2, 100, 4096, 1124, true, 0}, {2, 100, 1127, 1124, false, 0},
      {2, 100, 1128, 1124, true, 0}, {3, 0, 4096, 1536, true, 1},
      // 64 bits: far more than the file holds, read until the file ends
      {0x7FFFFFFF, 7, 4096, int64_t{0x7FFFFFFF} * 512 + 7, false, 1},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, file of " + std::to_string(c.fileLength));
    platform::BinaryWriter w;
    w.I32LE(0x12345678);
    w.U16LE(c.offset);
    w.I32LE(c.sectors);
    ReceiverInfo(w);
    w.Zeros(1031 - w.Size());  // empty records up to the point's fixes
    GpsRecord(w, 7, 14, 2006, 9, 5, 33);
    GpsRecord(w, 7, 14, 2006, 9, 5, 34);
    std::vector<uint8_t> bytes = w.Take();
    bytes.resize(c.fileLength);
    Project project;
    ASSERT_TRUE(Read(project.doc, Write(dir, "card.MRX", bytes), Kind::Receiver));
    // A size beyond what the document holds is kept only where it fits.
    if (c.realSize <= std::numeric_limits<decltype(project.doc.m_nCfRealSize)>::max()) {
      EXPECT_EQ(project.doc.m_nCfRealSize, c.realSize);
    }
    EXPECT_EQ(project.doc.m_bCfCard, c.cardFlag ? 1 : 0);
    EXPECT_EQ(project.doc.m_Points.size() - 1, c.points);
  }
}

TEST(ReceiverLogReader, RefusesWithoutTouchingTheProject) {
  testsupport::TempDir dir;
  const std::string tooLong = "This file has a record of 4097 bytes; a record is at most 4096 bytes long.";
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason;  // empty: none
    bool noReceivers;    // refused with the reader's own message
  } cases[] = {
      {"empty", {}, "", false},
      {"header cut short", {0, 0, 0, 0}, "", false},
      {"card header cut short", {1, 0, 0, 0, 0, 0, 1, 0}, "", false},
      {"zero real size", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", false},
      {"record of 4097 bytes", {0, 0, 0, 0, 0, 0, 0x01, 0x10}, tooLong, false},
      {"only the header", {0, 0, 0, 0, 0, 0}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    CPlenvarDoc& doc = project.doc;
    doc.m_bCfCard = 0;
    doc.m_nCfRealSize = 77;
    doc.m_strSurveyDate = "before";
    doc.m_bDataLoaded = TRUE;
    doc.m_bCoverageComputed = TRUE;
    doc.m_pPowerBitmap = new QImage(4, 4, QImage::Format_RGB32);
    std::string reason = "left over";
    Shown shown;
    EXPECT_FALSE(Read(doc, Write(dir, "bad.MRX", c.bytes), Kind::Receiver, &reason, &shown));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(shown.ToldNoReceivers(Kind::Receiver), c.noReceivers);
    EXPECT_EQ(shown.boxes.size(), c.noReceivers ? 1u : 0u);
    EXPECT_EQ(doc.m_Points.size(), 1u);
    EXPECT_EQ(doc.m_nCfRealSize, 77);
    EXPECT_EQ(doc.m_strSurveyDate, "before");
    if (c.noReceivers) {
      EXPECT_FALSE(doc.m_bDataLoaded);
      EXPECT_FALSE(doc.m_bCoverageComputed);
      EXPECT_EQ(doc.m_pPowerBitmap, nullptr);  // deleted, not left behind
    } else {
      EXPECT_EQ(doc.m_PointCountPerFile.size(), 1u);
      EXPECT_TRUE(doc.m_bDataLoaded);
      EXPECT_NE(doc.m_pPowerBitmap, nullptr);
    }
  }
}

TEST(ReceiverLogReader, RecordLengthLimitAndDateText) {
  testsupport::TempDir dir;
  for (uint16_t length : {uint16_t{4096}, uint16_t{4097}}) {
    platform::BinaryWriter w;
    w.Zeros(6);
    ReceiverInfo(w);
    GpsRecord(w, 7, 4, 2006, 9, 5, 7);
    w.U16LE(length);
    w.U8(4);
    w.Zeros(length - 1);
    Project project;
    std::string reason;
    const BOOL read = Read(project.doc, Write(dir, "long.MRX", w.Bytes()), Kind::Receiver, &reason);
    EXPECT_EQ(read, length == 4096);
    if (read) {
      EXPECT_EQ(project.doc.m_strSurveyDate, "7/4/2006, 9:05:07");
    }
    EXPECT_EQ(reason.empty(), static_cast<bool>(read));
  }
}

// The date is the last fix's as it stands, a month of 0 included; a file
// without any fix has none.
TEST(ReceiverLogReader, DateTextOfTheLastFix) {
  const struct {
    int fixes;
    int month;
    std::string text;
  } cases[] = {{2, 7, "7/4/2006, 9:05:07"}, {2, 0, "0/4/2006, 9:05:07"}, {0, 7, ""}};
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    platform::BinaryWriter w;
    w.Zeros(6);
    ReceiverInfo(w);
    for (int i = 0; i < c.fixes; ++i) GpsRecord(w, i + 1 == c.fixes ? c.month : 7, 4, 2006, 9, 5, 7);
    Project project;
    ASSERT_TRUE(Read(project.doc, Write(dir, "date.MRX", w.Bytes()), Kind::Receiver));
    EXPECT_EQ(project.doc.m_strSurveyDate, c.text) << c.month << " " << c.fixes;
  }
}

// A record that the end of the file cuts short is not decoded: here the cut
// fix would otherwise close the second point.
TEST(ReceiverLogReader, RecordCutShortEndsTheRead) {
  platform::BinaryWriter w;
  w.Zeros(6);
  ReceiverInfo(w);
  GpsRecord(w, 7, 14, 2006, 9, 5, 33);
  GpsRecord(w, 7, 14, 2006, 9, 5, 34);
  GpsRecord(w, 7, 14, 2006, 9, 5, 35);
  std::vector<uint8_t> bytes = w.Take();
  bytes.resize(bytes.size() - 100);
  testsupport::TempDir dir;
  Project project;
  ASSERT_TRUE(Read(project.doc, Write(dir, "cut.MRX", bytes), Kind::Receiver));
  EXPECT_EQ(project.doc.m_Points.size(), 2u);
  EXPECT_EQ(project.doc.m_strSurveyDate, "7/14/2006, 9:05:34");
}

// ---------------------------------------------------------------- logger

TEST(LoggerLogReader, RefusalsAndTheirMessages) {
  testsupport::TempDir dir;
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason;  // empty: none
    bool noReceivers;    // refused with the reader's own message
  } cases[] = {
      {"only the header", {1, 2, 3, 4, 5, 6}, "", true},
      {"no fast-mode message", {1, 2, 3, 4, 5, 6, 7, 0, 'c', 0, 1, 0, 70, 0, 0}, "", true},
      {"message of length 0", {1, 2, 3, 4, 5, 6, 0, 0}, "", false},
      {"message of 4097 bytes", {1, 2, 3, 4, 5, 6, 0x01, 0x10},
       "This file has a record of 4097 bytes; a record is at most 4096 bytes long.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    int updates = 0;
    project.doc.AddViewUpdate([&] { ++updates; });
    std::string reason;
    Shown shown;
    EXPECT_FALSE(Read(project.doc, Write(dir, "bad.TVX", c.bytes), Kind::Logger, &reason, &shown));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(shown.ToldNoReceivers(Kind::Logger), c.noReceivers);
    EXPECT_EQ(shown.boxes.size(), c.noReceivers ? 1u : 0u);
    EXPECT_EQ(project.doc.m_Points.size(), 1u);
    // Only a file without receivers drops the project's results.
    EXPECT_EQ(updates, c.noReceivers ? 1 : 0);
    if (!c.noReceivers) {
      EXPECT_EQ(project.doc.m_PointCountPerFile.size(), 1u);
    }
  }
}

TEST(LoggerLogReader, DateTextFromTheLastHeader) {
  const struct {
    int hour, minute, second;
    const char* text;
  } cases[] = {{9, 5, 7, "7/4/2006, 9:05:07"}, {13, 10, 12, "7/4/2006, 13:10:12"}};
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    platform::BinaryWriter w;
    w.Zeros(6);
    w.U16LE(36 + 4 * 708);
    w.U8('F');
    w.U8(0);
    for (int b : {c.second, c.minute, c.hour, 4, 7, 6}) w.U8(static_cast<uint8_t>(b));
    w.Zeros(36 + 4 * 708 - 8);  // no receiver present
    Project project;
    ASSERT_TRUE(Read(project.doc, Write(dir, "date.TVX", w.Bytes()), Kind::Logger));
    EXPECT_EQ(project.doc.m_strSurveyDate, c.text);
    EXPECT_EQ(project.doc.m_PointCountPerFile.back(), 0);
  }
}

// ------------------------------------------------------ reading in pieces

namespace {

// What a read leaves in the document, bit for bit.
struct ReadResult {
  BOOL read = FALSE;
  std::string reason, date;
  std::vector<std::string> messages;
  std::vector<uint8_t> points;
  int skipped = 0;
  int64_t realSize = 0;
  int card = 0;
  friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

ReadResult ReadInPieces(const std::string& path, Kind kind, const LogReading& reading) {
  CPlenvarDoc doc;
  CFile file;
  EXPECT_TRUE(file.Open(path, CFile::modeRead | CFile::typeBinary));
  ReadResult r;
  platform::ModalScript script;
  r.read = kind == Kind::Receiver ? doc.ReadReceiverLog(&file, &r.reason, &reading)
                                  : doc.ReadLoggerLog(&file, &r.reason, &reading);
  r.messages = script.Messages();
  r.points = logstreams::PointBytes(doc.m_Points);
  r.skipped = doc.m_nSkippedFixes;
  r.date = doc.m_strSurveyDate;
  r.realSize = doc.m_nCfRealSize;
  r.card = doc.m_bCfCard;
  return r;
}

}  // namespace

// A log read in pieces side by side, wherever its chunks fall, gives what
// one decoder reading it whole gives: the same points, skipped fixes, date
// and refusal. The streams are those of every shape, framed as files plain
// and as memory cards, whole, cut short, and with a record too long or an
// empty message in the middle.
TEST(LogReaders, PiecesSideBySideReadAsOneDecoderReads) {
  testsupport::TempDir dir;
  LogReading whole;
  whole.threads = 1;
  // Chunks down to a few records, and more chunks than processors.
  const std::vector<std::pair<unsigned, size_t>> splits = {{2, 9000}, {5, 1500}, {9, 700}, {16, 64}, {3, 60000}};
  for (const Kind kind : {Kind::Receiver, Kind::Logger}) {
    for (const logstreams::Shape& shape : logstreams::kShapes) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        logstreams::Gen gen(shape, seed);
        const std::vector<logstreams::Bytes> stream =
            kind == Kind::Receiver ? logstreams::ReceiverStream(gen) : logstreams::LoggerStream(gen);
        std::mt19937 rng(seed);
        for (int variant = 0; variant < 4; ++variant) {
          SCOPED_TRACE(std::string(kind == Kind::Receiver ? "receiver, " : "logger, ") + shape.name + ", seed " +
                       std::to_string(seed) + ", variant " + std::to_string(variant));
          platform::BinaryWriter w;
          if (kind == Kind::Logger) {
            w.Bytes("LGR\x01\x00\x00", 6);
          } else if (variant == 1) {
            w.I32LE(0x4C4B4346);  // a card whose data ends before the file does
            w.U16LE(3);
            w.I32LE(0);
          } else {
            w.Zeros(6);
          }
          const size_t fault = variant == 3 ? rng() % stream.size() : SIZE_MAX;
          for (size_t i = 0; i < stream.size(); ++i) {
            const logstreams::Bytes& record = stream[i];
            if (i == fault) w.U16LE(kind == Kind::Logger && rng() % 2 ? 0 : 4097 + rng() % 60000);
            if (record.empty() && kind == Kind::Logger) continue;
            w.U16LE(static_cast<uint16_t>(record.size()));
            w.Bytes(record.data(), record.size());
          }
          logstreams::Bytes bytes = w.Take();
          if (variant == 1) {
            const auto sectors = static_cast<int32_t>((bytes.size() - 10) * 3 / 4 / 512);
            std::memcpy(bytes.data() + 6, &sectors, 4);
          }
          if (variant == 2) bytes.resize(bytes.size() / 2 + rng() % (bytes.size() / 2));
          const std::string path = Write(dir, "pieces.log", bytes);
          const ReadResult want = ReadInPieces(path, kind, whole);
          for (const auto& [threads, chunkBytes] : splits) {
            LogReading reading;
            reading.threads = threads;
            reading.chunkBytes = chunkBytes;
            const ReadResult got = ReadInPieces(path, kind, reading);
            EXPECT_TRUE(got == want) << threads << " threads, chunks of " << chunkBytes << " bytes: read "
                                     << got.read << "/" << want.read << ", " << got.points.size() << "/"
                                     << want.points.size() << " bytes of points, skipped " << got.skipped << "/"
                                     << want.skipped << ", reason '" << got.reason << "'/'" << want.reason << "'";
          }
        }
      }
    }
  }
}

namespace {

// A record after its little-endian length.
void Framed(const logstreams::Bytes& record, platform::BinaryWriter& w) {
  w.U16LE(static_cast<uint16_t>(record.size()));
  w.Bytes(record.data(), record.size());
}

// Writes the records as a plain receiver log, reads it whole and in 2 to
// `most` pieces, and expects every read to give the points of a decoder fed
// the records one by one.
void ExpectPiecesReadAsOne(const testsupport::TempDir& dir, const std::vector<logstreams::Bytes>& records,
                           unsigned most) {
  platform::BinaryWriter w;
  w.Zeros(6);
  CReceiverLogDecoder oneByOne;
  for (const logstreams::Bytes& record : records) {
    Framed(record, w);
    if (!record.empty()) oneByOne.DecodeRecord(std::span<const uint8_t>(record));
  }
  const std::string path = Write(dir, "pieces.MRX", w.Take());
  LogReading whole;
  whole.threads = 1;
  const ReadResult want = ReadInPieces(path, Kind::Receiver, whole);
  ASSERT_TRUE(want.read);
  EXPECT_TRUE(want.points == logstreams::PointBytes(oneByOne.m_Points)) << "read whole";
  for (unsigned threads = 2; threads <= most; ++threads) {
    LogReading reading;
    reading.threads = threads;
    reading.chunkBytes = 1;
    EXPECT_TRUE(ReadInPieces(path, Kind::Receiver, reading) == want) << threads << " pieces";
  }
}

}  // namespace

// Records of an unknown kind that carry whole runs of records, fixes
// among them, inside: a chunk that starts within one finds records and
// fixes that are not the log's own. The pieces must not start there, nor
// may the piece before take the record after such a fix for it.
TEST(LogReaders, RecordsInsideARecordNeverStartAPiece) {
  testsupport::TempDir dir;
  logstreams::Shape drive = logstreams::kShapes[0];  // a steady drive: nothing else sends the log to framing
  drive.points = 400;
  logstreams::Gen gen(drive, 7);
  const std::vector<logstreams::Bytes> stream = logstreams::ReceiverStream(gen);
  std::vector<logstreams::Bytes> records;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (i % 40 == 20) {
      // Kind 4, which no decoder reads, holding the framed records ahead.
      platform::BinaryWriter inside;
      inside.U8(4);
      for (size_t j = i; j < stream.size() && inside.Size() < 3600; ++j) Framed(stream[j], inside);
      records.push_back(inside.Take());
    }
    records.push_back(stream[i]);
  }
  ExpectPiecesReadAsOne(dir, records, 24);
}

// A quadruplet record compares its first reading with the level a sweep
// left in slot 4, maybe long before: a piece starting at a later fix has
// not seen that sweep. A log that holds one is read as one decoder reads
// it, however it is cut.
TEST(LogReaders, QuadrupletsAfterAFixReadTheLevelsLeftBeforeIt) {
  testsupport::TempDir dir;
  logstreams::Gen gen(logstreams::kShapes[0], 3);
  std::vector<logstreams::Bytes> records;
  const auto write = [&](const std::function<void(platform::BinaryWriter&)>& fill) {
    platform::BinaryWriter w;
    fill(w);
    records.push_back(w.Take());
  };
  write([](platform::BinaryWriter& w) {  // both receivers' plans: 1280 spacing
    w.U8(1);
    w.U8(3);
    for (int r = 0; r < 2; ++r) {
      w.U32LE(480000);
      w.U32LE(496000);
      w.U16LE(1280);
      w.U16LE(0);
    }
  });
  write([](platform::BinaryWriter& w) {
    w.U8(5);
    w.U32LE(481000);
    w.U32LE(482000);
  });
  write([](platform::BinaryWriter& w) {  // ten slots of each receiver
    w.U8(6);
    for (uint32_t e = 0; e < 20; ++e) w.U32LE(481000 + 16 * e);
  });
  const auto sweep = [&](int receiver, int8_t slot4) {
    write([&](platform::BinaryWriter& w) {
      w.U8(static_cast<uint8_t>(2 + receiver));
      for (int slot = 0; slot < 8; ++slot) w.U8(static_cast<uint8_t>(slot == 4 ? slot4 : int8_t{-50}));
      w.U8(0);
    });
  };
  for (int point = 0; point < 300; ++point) {
    gen.second = (gen.second + 1) % 60;
    gen.lat += 40;
    records.push_back(logstreams::ReceiverGps(gen, false));
    sweep(0, -70);
    // Receiver 1 sweeps in the first half and again after the quadruplets,
    // which find -100 dBm in its slot 4 and so take their first reading's
    // channel for it.
    if (point < 150 || point > 225) sweep(1, -100);
    if (point == 225) {
      write([](platform::BinaryWriter& w) {
        w.U8(9);
        for (int entry = 0; entry < 4; ++entry) {
          w.U8(entry == 0 ? 1 : 7);  // receiver 1, then entries of no receiver
          w.U16LE(5);
          w.U8(static_cast<uint8_t>(int8_t{-60}));
        }
      });
    }
  }
  ExpectPiecesReadAsOne(dir, records, 12);
}

// Tables changed after the first fix, each by a configuration that follows
// sweeps as long as it is (24 slots) and by receiver information: once near
// the end of the log, where its last piece alone meets it, and all through
// it. However the log is cut, its points are those of one decoder reading
// it record by record.
TEST(LogReaders, TablesChangedAfterTheFirstFixAreReadWhereverTheyFall) {
  testsupport::TempDir dir;
  for (const int every : {280, 23}) {
    SCOPED_TRACE(every);
    logstreams::Gen gen(logstreams::kShapes[0], 11);
    std::vector<logstreams::Bytes> records = {logstreams::ReceiverConfig(480000, 1280),
                                              logstreams::ReceiverInfo(480100, 480200)};
    for (int point = 0; point < 300; ++point) {
      gen.second = (gen.second + 1) % 60;
      gen.lat += 60;
      records.push_back(logstreams::ReceiverGps(gen, false));
      for (int k = 0; k < 6; ++k) records.push_back(logstreams::ReceiverSweep(k % 2, 24, -45 - (point + k) % 50));
      if (point % every == every - 1) {
        // Every change gives another spacing; every other one keeps the
        // first channel too, so that the channel numbers stay and only the
        // frequencies change.
        const int change = point / every;
        records.push_back(logstreams::ReceiverConfig(change / 2 % 2 ? 479000 : 480000,
                                                     static_cast<uint16_t>(1300 + 40 * change)));
        records.push_back(logstreams::ReceiverInfo(480100, 480200));
      }
    }
    ExpectPiecesReadAsOne(dir, records, 12);
  }
}
