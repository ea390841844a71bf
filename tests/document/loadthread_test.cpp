// The load thread, end to end on simulated surveys: files in, channels,
// track, local means and sites out, with its progress, questions and
// messages.

#include "analyzer/document/loadthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/thread.h"
#include "tests/document/allocationfault.h"
#include "tests/support/testsupport.h"
#include "tools/simulator/geo.h"
#include "tools/simulator/survey.h"

namespace {

namespace fs = std::filesystem;

// A short walk past three transmitters of distinct frequencies, logged by
// both the receiver and the logger. Keys of the top level can be added.
std::string ScenarioText(const std::string& top, double originLat = 54.45) {
  return "origin = " + std::to_string(originLat) + R"(, -2.05
start = 2006-07-14 09:00:00
seed = 5
speed = 2
sweeps = 4
floor = -127
)" + top +
         R"(
[path]
point = 0, 0
point = 300, 0
point = 300, 200
[receiver 0]
first = 480000
last = 496000
spacing = 1280
[logger 0]
start = 2412
step = 5
first = 1
last = 13
[transmitter A]
position = 100, 100
frequency = 2412
power = -10
slope = -32
shadowing = 5
receiver = 0
logger = 0
[transmitter B]
position = 250, -50
frequency = 2437
power = -5
slope = -30
shadowing = 5
receiver = 0
logger = 0
[transmitter C]
position = 320, 150
frequency = 2462
power = -15
slope = -28
shadowing = 5
receiver = 0
logger = 0
)";
}

simulator::Survey Simulate(const std::string& text) {
  std::string error;
  std::optional<simulator::Scenario> scenario = simulator::ParseScenario(text, error);
  EXPECT_TRUE(scenario) << error;
  return simulator::Simulate(scenario.value_or(simulator::Scenario{}));
}

std::string Write(const testsupport::TempDir& dir, const std::string& name,
                  const std::vector<uint8_t>& bytes) {
  const std::string path = dir.Path(name);
  EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
  return path;
}

std::vector<uint8_t> Read(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// The panes as the load thread drives them; every call must come on the
// GUI thread.
class RecordingPanes : public CPanesLink {
 public:
  CProgressDialog* PanelProgress() override {
    Note("progress");
    return dialog;
  }
  void BeginLoad() override { Note("begin"); }
  void SetPanelSelectedAp(int ap) override { Note("select " + std::to_string(ap)); }
  void BuildChannelImages() override { Note("images"); }
  void FillChannelTree() override { Note("tree"); }
  void InvalidatePanel() override { Note("panel"); }
  void InvalidateView() override { Note("view"); }

  void Note(const std::string& call) {
    if (!platform::IsGuiThread()) offGui = true;
    calls.push_back(call);
  }
  CProgressDialog* dialog = nullptr;
  std::vector<std::string> calls;
  bool offGui = false;
};

// A document with a control panel's progress dialog, whose bar changes are
// traced with the stage text they came with.
struct Loader {
  Loader() {
    dialog = std::make_unique<CProgressDialog>(nullptr);
    panes.dialog = dialog.get();
    doc.m_pPanes = &panes;
    bar = dialog->findChild<QProgressBar*>();
    label = dialog->findChild<QLabel*>();
    bar->setValue(55);
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [this](int value) { trace.emplace_back(value, label->text().toStdString()); });
  }

  void Add(const std::string& path, bool selected = true) {
    CDataFile f;
    f.m_strPath = path;
    f.m_strTitle = fs::path(path).filename().string();
    f.m_bSelected = selected;
    doc.m_DataFiles.push_back(f);
  }

  // Runs a load to its end. While it runs the GUI thread keeps reading the
  // document as a repaint would: its lists must never be half rebuilt.
  UINT Run() {
    std::shared_ptr<CWinThread> thread = doc.StartLoadDataThread();
    EXPECT_TRUE(thread);
    if (!thread) return 0xFFFF;
    while (!thread->IsFinished()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const size_t n = doc.m_Track.size();
      if (doc.m_TrackGpsFix.size() != n || doc.m_Altitude.size() != n || doc.m_Velocity.size() != n ||
          doc.m_ApFiles.size() != doc.m_ApList.size())
        torn = true;
      for (const CAPInfo& ap : doc.m_ApList) seen += ap.m_Data.size() + ap.m_LocalMeans.size();
    }
    thread->Join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(thread->GetException());
    EXPECT_FALSE(doc.IsWorkerRunning());
    return thread->GetExitCode();
  }

  CPlenvarDoc doc;
  RecordingPanes panes;
  std::unique_ptr<CProgressDialog> dialog;
  QProgressBar* bar = nullptr;
  QLabel* label = nullptr;
  std::vector<std::pair<int, std::string>> trace;
  bool torn = false;
  size_t seen = 0;
};

std::vector<double> Frequencies(const CPlenvarDoc& doc) {
  std::vector<double> f;
  for (const CAPInfo& ap : doc.m_ApList) f.push_back(ap.m_dFreq);
  return f;
}

std::vector<std::string> Names(const CPlenvarDoc& doc) {
  std::vector<std::string> names;
  for (const CAPInfo& ap : doc.m_ApList) names.push_back(ap.m_strName);
  return names;
}

bool Inside(const CAPInfo& ap, double lat, double lon) {
  return lat >= ap.m_geoOrigin.m_dLat && lat <= ap.m_geoOrigin.m_dLat + ap.m_geoSize.m_dLat &&
         lon >= ap.m_geoOrigin.m_dLon && lon <= ap.m_geoOrigin.m_dLon + ap.m_geoSize.m_dLon;
}

// Selects path in the next file dialog.
std::function<int(QDialog&)> Choose(const std::string& path) {
  return [path](QDialog& d) {
    auto* files = dynamic_cast<CFileDialog*>(&d);
    if (!files) return IDCANCEL;
    files->m_strPathName = path;
    return IDOK;
  };
}

}  // namespace

TEST(LoadThread, ReceiverSurveyGivesAChannelPerTransmitterWithTrackAndLocalMeans) {
  const simulator::Survey survey = Simulate(ScenarioText(""));
  testsupport::TempDir dir;
  Loader load;
  load.Add(Write(dir, "walk.MRX", survey.receiverLog.bytes));
  platform::ModalScript script;

  EXPECT_EQ(load.Run(), 0u);
  EXPECT_TRUE(script.Requests().empty());
  EXPECT_FALSE(load.torn);
  EXPECT_FALSE(load.panes.offGui);
  const CPlenvarDoc& doc = load.doc;

  // One channel per transmitter, at the receiver's frequencies.
  ASSERT_EQ(doc.m_ApList.size(), 3u);
  const std::vector<double> expected{2412, 2437, 2462};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(doc.m_ApList[i].m_dFreq, expected[i], 0.005);
    EXPECT_EQ(doc.m_ApList[i].m_strName, "");
    EXPECT_EQ(doc.m_ApList[i].m_bSelected, 0);
  }

  // The track: one path sample per point, every one at a logged fix, and
  // the parallel lists alike.
  ASSERT_FALSE(doc.m_Points.empty());
  EXPECT_EQ(doc.m_Track.size(), doc.m_Points.size());
  EXPECT_EQ(doc.m_TrackCountPerFile, std::vector<int32_t>{static_cast<int32_t>(doc.m_Track.size())});
  EXPECT_EQ(doc.m_TrackGpsFix.size(), doc.m_Track.size());
  EXPECT_EQ(doc.m_Altitude.size(), doc.m_Track.size());
  for (size_t i = 0; i < doc.m_Track.size(); ++i) {
    EXPECT_EQ(doc.m_Track[i].m_dLat, doc.m_Points[i].m_Header.m_dLat);
    EXPECT_EQ(doc.m_TrackGpsFix[i], doc.m_Points[i].m_Header.m_nFixMode);
  }

  // Local means follow the simulator's mean field: path loss and
  // shadowing, with the fast fading averaged out. Tolerances: the mean
  // residual within 3.5 dB (levels in dB are averaged, which biases a
  // Rayleigh-faded level low by up to 2.5 dB) and the spread within 6 dB.
  const simulator::LocalFrame frame(survey.scenario.originLat, survey.scenario.originLon);
  const simulator::RadioField field(survey.scenario);
  for (size_t t = 0; t < 3; ++t) {
    const CAPInfo& ap = doc.m_ApList[t];
    SCOPED_TRACE(ap.m_dFreq);
    EXPECT_EQ(ap.m_Data.size(), doc.m_Points.size());
    // 500 m of walk in windows of about 5 m.
    EXPECT_GT(ap.m_LocalMeans.size(), 60u);
    EXPECT_LT(ap.m_LocalMeans.size(), 110u);
    double sum = 0, squares = 0;
    for (const CData& m : ap.m_LocalMeans) {
      double east = 0, north = 0;
      frame.ToLocal(m.m_dLat, m.m_dLon, east, north);
      EXPECT_GT(east, -1);
      EXPECT_LT(east, 301);
      const double residual = m.m_dValue - field.MeanLevel(t, east, north);
      sum += residual;
      squares += residual * residual;
    }
    const double n = static_cast<double>(ap.m_LocalMeans.size());
    EXPECT_LT(std::fabs(sum / n), 3.5);
    EXPECT_LT(std::sqrt(squares / n - (sum / n) * (sum / n)), 6);
  }

  EXPECT_TRUE(doc.m_bDataLoaded);
  EXPECT_TRUE(doc.m_bClustering);
  EXPECT_EQ(doc.m_bStarted, 1);
  EXPECT_EQ(doc.m_bNoData, 0);
  EXPECT_FALSE(doc.m_bProjected);
  EXPECT_EQ(doc.m_nSelectedAp, -1);
  EXPECT_EQ(doc.m_ApFiles.size(), 3u);
  EXPECT_EQ(doc.m_DataFiles[0].m_strDate.rfind("7/14/2006, 9:0", 0), 0u) << doc.m_DataFiles[0].m_strDate;
  EXPECT_EQ(load.panes.calls.back(), "panel");
  EXPECT_FALSE(load.dialog->IsShown());
}

TEST(LoadThread, LoggerSurveyIsReadWithItsOwnReader) {
  const simulator::Survey survey = Simulate(ScenarioText(""));
  testsupport::TempDir dir;
  Loader load;
  load.Add(Write(dir, "walk.TVX", survey.loggerLog.bytes));
  EXPECT_EQ(load.Run(), 0u);
  ASSERT_EQ(load.doc.m_ApList.size(), 3u);
  EXPECT_EQ(Frequencies(load.doc), (std::vector<double>{2412, 2437, 2462}));
  for (const CAPInfo& ap : load.doc.m_ApList) EXPECT_GT(ap.m_LocalMeans.size(), 20u);
  EXPECT_TRUE(load.doc.m_bClustering);
}

TEST(LoadThread, FixesOffTheGlobeAreSkippedAndCountedPerFile) {
  // Two fixes of a simulated log given a latitude of 596 degrees (the
  // largest a fix can carry), then the log as it was, then spoilt again:
  // the files are read, their channels stay those of the three
  // transmitters, and the user hears, of each file, how many of its own
  // fixes were left out; nothing of the clean one.
  const simulator::Survey survey = Simulate(ScenarioText(""));
  const struct {
    const char* extension;
    std::vector<uint8_t> bytes;
    uint8_t fixKind;
    size_t latitudeAt;  // in the record
  } cases[] = {{".MRX", survey.receiverLog.bytes, 0, 16}, {".TVX", survey.loggerLog.bytes, 'F', 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    std::vector<uint8_t> bytes = c.bytes;
    int fixes = 0, spoilt = 0;
    for (size_t at = 6; at + 2 <= bytes.size();) {
      const size_t length = bytes[at] | bytes[at + 1] << 8;
      uint8_t* record = bytes.data() + at + 2;
      if (length > c.latitudeAt + 4 && record[0] == c.fixKind && ++fixes % 7 == 3 && spoilt < 2) {
        const uint32_t mas = 596u * 3600000u;
        for (int k = 0; k < 4; ++k) record[c.latitudeAt + static_cast<size_t>(k)] = static_cast<uint8_t>(mas >> (24 - 8 * k));
        ++spoilt;
      }
      at += 2 + length;
    }
    ASSERT_EQ(spoilt, 2);
    testsupport::TempDir dir;
    Loader load;
    const std::string first = Write(dir, std::string("walk") + c.extension, bytes);
    load.Add(first);
    load.Add(Write(dir, std::string("clean") + c.extension, c.bytes));
    const std::string again = Write(dir, std::string("again") + c.extension, bytes);
    load.Add(again);
    platform::ModalScript script;
    EXPECT_EQ(load.Run(), 0u);
    ASSERT_EQ(script.Requests().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(script.Requests()[i].text, "2 position fixes outside -90..90 latitude or -180..180 longitude skipped in file \"" +
                                               (i == 0 ? first : again) + "\".");
      EXPECT_EQ(script.Requests()[i].caption, "Invalid Position");
    }
    EXPECT_EQ(Frequencies(load.doc).size(), 3u);
    for (const CDataPoint& p : load.doc.m_Points) EXPECT_LE(p.m_Header.m_dLat, 90);
  }
}

TEST(LoadThread, OneFrequencyAtTwoSitesSplitsOrStaysPerFile) {
  // Two surveys 5.5 km apart, both hearing a station at 2412 MHz.
  const std::string near = ScenarioText("name = one");
  std::string far = ScenarioText("name = two", 54.5);
  const simulator::Survey one = Simulate(near), two = Simulate(far);
  testsupport::TempDir dir;
  const std::string pathOne = Write(dir, "one.MRX", one.receiverLog.bytes);
  const std::string pathTwo = Write(dir, "two.MRX", two.receiverLog.bytes);

  {
    SCOPED_TRACE("merged");
    Loader load;
    load.Add(pathOne);
    load.Add(pathTwo);
    ASSERT_EQ(load.Run(), 0u);
    const CPlenvarDoc& doc = load.doc;
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"BS #1", "BS #2", "BS #1", "BS #2", "BS #1", "BS #2"}));
    // Each site's channel covers its own survey and nothing of the other.
    for (size_t i = 0; i < doc.m_ApList.size(); i += 2) {
      const CAPInfo& first = doc.m_ApList[i];
      const CAPInfo& second = doc.m_ApList[i + 1];
      EXPECT_EQ(first.m_dFreq, second.m_dFreq);
      EXPECT_TRUE(Inside(first, one.walk[10].lat, one.walk[10].lon));
      EXPECT_FALSE(Inside(first, two.walk[10].lat, two.walk[10].lon));
      EXPECT_TRUE(Inside(second, two.walk[10].lat, two.walk[10].lon));
      EXPECT_FALSE(second.m_LocalMeans.empty());
    }
    ASSERT_EQ(doc.m_TrackCountPerFile.size(), 2u);
    EXPECT_EQ(static_cast<size_t>(doc.m_TrackCountPerFile[0] + doc.m_TrackCountPerFile[1]),
              doc.m_Track.size());
    ASSERT_EQ(doc.m_FileColors.size(), 2u);
    EXPECT_NE(doc.m_FileColors[0], doc.m_FileColors[1]);
  }
  {
    SCOPED_TRACE("per file");
    Loader load;
    load.doc.m_bMergeData = FALSE;
    load.Add(pathOne);
    load.Add(pathTwo);
    ASSERT_EQ(load.Run(), 0u);
    EXPECT_EQ(Names(load.doc), (std::vector<std::string>{":one.MRX", ":one.MRX", ":one.MRX", ":two.MRX",
                                                         ":two.MRX", ":two.MRX"}));
    EXPECT_NEAR(load.doc.m_ApList[3].m_dFreq, 2412, 0.005);
  }
}

TEST(LoadThread, ProgressShowsEachFileThenSortingAndAveraging) {
  const simulator::Survey survey = Simulate(ScenarioText("duration = 40"));
  testsupport::TempDir dir;
  Loader load;
  for (const char* name : {"a.MRX", "b.MRX", "c.MRX"}) load.Add(Write(dir, name, survey.receiverLog.bytes));
  ASSERT_EQ(load.Run(), 0u);

  std::vector<int> positions;
  for (const auto& [pos, text] : load.trace) positions.push_back(pos);
  EXPECT_EQ(positions, (std::vector<int>{0, 10, 20, 30, 70, 100}));
  ASSERT_EQ(load.trace.size(), 6u);
  EXPECT_EQ(load.trace[1].second, "Loading Data...");
  EXPECT_EQ(load.trace[3].second, "Loading Data...");
  EXPECT_EQ(load.trace[4].second, "Sorting Data...");
  EXPECT_EQ(load.trace[5].second, "Processing Data...");
  EXPECT_FALSE(load.dialog->isVisible());
  EXPECT_FALSE(load.dialog->m_bCancel);
}

TEST(LoadThread, RefusedAndMissingFiles) {
  const simulator::Survey survey = Simulate(ScenarioText("duration = 60"));
  testsupport::TempDir dir;
  const std::string mrx = Write(dir, "walk.MRX", survey.receiverLog.bytes);
  const std::string tvx = Write(dir, "walk.TVX", survey.loggerLog.bytes);
  const std::string odd = Write(dir, "RUN.MRX.TXT", survey.receiverLog.bytes);
  const std::string again = Write(dir, "again.MRX", survey.receiverLog.bytes);
  const std::string missingMrx = dir.Path("gone.MRX");
  const std::string missingTvx = dir.Path("gone.TVX");
  const std::string noRadios = Write(dir, "bare.MRX", std::vector<uint8_t>(6, 0));
  // Read as a receiver log, the logger file's header is a memory card's
  // and its records run on until one is longer than any receiver record.
  const std::vector<uint8_t>& t = survey.loggerLog.bytes;
  ASSERT_FALSE(std::all_of(t.begin(), t.begin() + 6, [](uint8_t b) { return b == 0; }));
  size_t at = 10;
  while (at + 2 <= t.size() && (t[at] | t[at + 1] << 8) <= 4096) at += 2 + (t[at] | t[at + 1] << 8);
  ASSERT_LE(at + 2, t.size());
  const std::string tvxAsReceiver = "\nThis file has a record of " + std::to_string(t[at] | t[at + 1] << 8) +
                                    " bytes; a record is at most 4096 bytes long.";
  // A reader that finds no receivers says so in a box of its own, before
  // the box that names the file; the logger's has OK and Cancel.
  const std::string noReceivers =
      "This file has no information about the receivers. Please collect the data with Fast mode first.";
  const std::string tooLong = Write(dir, "long.TVX", {1, 2, 3, 4, 5, 6, 0x01, 0x10});
  // A pipe named as a log is refused like a missing file, without waiting
  // for a writer.
  const std::string pipeMrx = dir.Path("pipe.MRX");
  ASSERT_EQ(::mkfifo(pipeMrx.c_str(), 0600), 0);

  struct Box {
    std::string text, caption;
    UINT type = MB_OK | MB_ICONERROR;
  };
  const auto invalid = [](std::string text, UINT type = MB_OK | MB_ICONERROR) {
    return Box{std::move(text), "Invalid File", type};
  };
  const auto notOpened = [](const std::string& path, const std::string& why) {
    return Box{"Could not open file \"" + path + "\".\n" + why, "File Open Error"};
  };
  struct Case {
    const char* what;
    std::vector<std::string> files;
    UINT exitCode;
    std::vector<Box> boxes;  // in order
    std::vector<int> selectedAfter;  // the ticks of the list after the load
    bool channels;
    std::vector<size_t> untickedBefore = {};
  };
  const std::vector<Case> cases{
      // The first file decides the kind: the receiver file is read as a
      // logger file and refused.
      {"logger then receiver",
       {tvx, mrx},
       1,
       {invalid(noReceivers, MB_OKCANCEL | MB_ICONERROR), invalid("File is not a valid TVX file: \"" + mrx + "\".")},
       {1, 0},
       false},
      // The damage a reader found joins the one box that names the file.
      {"receiver then logger",
       {mrx, tvx},
       1,
       {invalid("File is not a valid MRX or ZEQ file: \"" + tvx + "\"." + tvxAsReceiver)},
       {1, 0},
       false},
      // Only the refused file is unticked: one unticked before stays so,
      // one left unread stays ticked.
      {"refused among others",
       {mrx, odd, tvx, again},
       1,
       {invalid("File is not a valid MRX or ZEQ file: \"" + tvx + "\"." + tvxAsReceiver)},
       {1, 0, 0, 1},
       false,
       {1}},
      {".MRX inside the name", {odd}, 0, {}, {1}, true},
      // A receiver file that cannot be opened is unticked and skipped.
      {"missing receiver file", {missingMrx, mrx}, 0, {notOpened(missingMrx, "No such file or directory")}, {0, 1},
       true},
      {"receiver file that is a pipe", {pipeMrx, mrx}, 0, {notOpened(pipeMrx, platform::kNotRegularFileText)},
       {0, 1}, true},
      // A logger file that cannot be opened ends the load; the file left
      // unread keeps its tick.
      {"missing logger file", {missingTvx, tvx}, 1, {notOpened(missingTvx, "No such file or directory")}, {0, 1},
       false},
      {"no files", {}, 0, {}, {}, false},
      {"receiver file without receivers",
       {noRadios},
       1,
       {invalid(noReceivers), invalid("File is not a valid MRX or ZEQ file: \"" + noRadios + "\".")},
       {0},
       false},
      {"record too long",
       {tooLong},
       1,
       {invalid("File is not a valid TVX file: \"" + tooLong +
                "\".\nThis file has a record of 4097 bytes; a record is at most 4096 bytes long.")},
       {0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader load;
    // What an earlier project left must not survive a failed load.
    load.doc.m_ApList.resize(2);
    load.doc.m_ApFiles.resize(2);
    load.doc.m_Track.resize(5);
    load.doc.m_TrackGpsFix.resize(5);
    load.doc.m_Altitude.resize(5);
    load.doc.m_Velocity.resize(5);
    load.doc.m_bProcessed = TRUE;
    for (size_t k = 0; k < c.files.size(); ++k)
      load.Add(c.files[k], std::find(c.untickedBefore.begin(), c.untickedBefore.end(), k) == c.untickedBefore.end());
    platform::ModalScript script;
    EXPECT_EQ(load.Run(), c.exitCode);

    std::vector<Box> boxes;
    for (const platform::ModalRequest& r : script.Requests()) boxes.push_back({r.text, r.caption, r.type});
    EXPECT_EQ(boxes.size(), c.boxes.size());
    for (size_t k = 0; k < std::min(boxes.size(), c.boxes.size()); ++k) {
      EXPECT_EQ(boxes[k].text, c.boxes[k].text) << k;
      EXPECT_EQ(boxes[k].caption, c.boxes[k].caption) << k;
      EXPECT_EQ(boxes[k].type, c.boxes[k].type) << k;
    }
    // The list New Project starts from: every file still there, in order.
    std::vector<int> selected;
    std::vector<std::string> paths;
    for (const CDataFile& f : load.doc.m_DataFiles) {
      selected.push_back(f.m_bSelected);
      paths.push_back(f.m_strPath);
    }
    EXPECT_EQ(selected, c.selectedAfter);
    EXPECT_EQ(paths, c.files);
    EXPECT_EQ(!load.doc.m_ApList.empty(), c.channels);
    EXPECT_EQ(load.doc.m_ApFiles.size(), load.doc.m_ApList.size());
    EXPECT_EQ(static_cast<bool>(load.doc.m_bDataLoaded), c.channels);
    EXPECT_FALSE(load.doc.m_bProcessed);
    EXPECT_FALSE(load.torn);
    EXPECT_FALSE(load.dialog->IsShown());
    if (!c.channels) {
      EXPECT_TRUE(load.doc.m_Track.empty());
    }
  }

  // A refused second file leaves the first file's points, without
  // channels.
  Loader load;
  load.Add(mrx);
  load.Add(tvx);
  platform::ModalScript script;
  ASSERT_EQ(load.Run(), 1u);
  EXPECT_FALSE(load.doc.m_Points.empty());
  EXPECT_EQ(load.doc.m_bNoData, 0);
  EXPECT_FALSE(load.doc.m_DataFiles[0].m_strDate.empty());
}

// A log another program writes while the load reads it is not damaged:
// the one message names it and says what happened, nothing more.
TEST(LoadThread, ALogChangedWhileReadIsToldAsChangedNotAsInvalid) {
  testsupport::TempDir dir;
  // Zeros: a receiver log of empty records, long enough to take a while.
  const std::string path = dir.Path("growing.MRX");
  std::optional<testsupport::GrowingFile> writer;
  writer.emplace(path, int64_t{32} << 20);
  Loader load;
  load.Add(path);
  platform::ModalScript script;
  const UINT exitCode = load.Run();
  writer.reset();
  EXPECT_EQ(exitCode, 1u);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].text, "\"" + path + "\"\n" + platform::kChangedWhileReadText);
  EXPECT_EQ(script.Requests()[0].caption, "Invalid File");
  EXPECT_FALSE(load.doc.m_bDataLoaded);
}

TEST(LoadThread, MemoryCardImageIsCutToItsData) {
  const simulator::Survey survey = Simulate(ScenarioText("duration = 60\ncard_size = 65536"));
  ASSERT_TRUE(survey.receiverLog.memoryCard);
  const std::vector<uint8_t>& card = survey.receiverLog.bytes;
  const std::vector<uint8_t> data(card.begin(),
                                  card.begin() + static_cast<long>(survey.receiverLog.dataSize));
  ASSERT_LT(data.size(), card.size());

  enum class Target { Same, Other, None };
  struct Case {
    const char* what;
    int answer;
    Target target;
  };
  for (const Case& c :
       {Case{"in place", IDYES, Target::Same}, Case{"as a new file", IDYES, Target::Other},
        Case{"declined", IDNO, Target::None}, Case{"dialog cancelled", IDYES, Target::None}}) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string card1 = Write(dir, "card.MRX", card);
    const std::string fixed = dir.Path("fixed.MRX");
    Loader load;
    // The project knows the file by another spelling of its path than the
    // dialog gives back.
    load.Add(dir.Path(".") + "/./card.MRX");
    platform::ModalScript script;
    script.Answer(c.answer);
    // In place, the file is replaced: the dialog asks first.
    if (c.target == Target::Same) script.OnDialog(Choose(card1)).Answer(IDYES);
    if (c.target == Target::Other) script.OnDialog(Choose(fixed));
    if (c.target == Target::None && c.answer == IDYES) script.OnDialog([](QDialog&) { return IDCANCEL; });

    EXPECT_EQ(load.Run(), 0u);
    const std::vector<platform::ModalRequest> requests = script.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].text,
              "card.MRX is a CF card file with a false size. Change it to a real-size file?");
    EXPECT_EQ(requests[0].caption, "Change File");
    EXPECT_EQ(requests[0].type, UINT{MB_YESNO | MB_ICONINFORMATION});
    EXPECT_EQ(script.Messages().size(), c.target == Target::Same ? 2u : 1u);
    EXPECT_EQ(script.Unanswered(), 0);

    EXPECT_EQ(Read(card1), c.target == Target::Same ? data : card);
    EXPECT_EQ(fs::exists(fixed), c.target == Target::Other);
    if (c.target == Target::Other) {
      EXPECT_EQ(Read(fixed), data);
      EXPECT_EQ(load.doc.m_DataFiles[0].m_strPath, fixed);
      EXPECT_EQ(load.doc.m_DataFiles[0].m_strTitle, "fixed.MRX");
    }
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path(".")), fs::directory_iterator()),
              c.target == Target::Other ? 2 : 1);
    // The load goes on either way.
    EXPECT_EQ(load.doc.m_ApList.size(), 3u);
    EXPECT_EQ(load.doc.m_bCfCard, 0);
  }
}

TEST(LoadThread, FailedRepairKeepsTheOriginalAndSaysSo) {
  const simulator::Survey survey = Simulate(ScenarioText("duration = 60\ncard_size = 65536"));
  const std::vector<uint8_t>& card = survey.receiverLog.bytes;

  struct Case {
    const char* what;
    std::string target;  // in the test folder
    const char* reason;
    bool asked;          // the target exists: the replace question comes first
    bool diskFull;
  };
  for (const Case& c : {Case{"folder missing", "nowhere/fixed.MRX", "No such file or directory", false, false},
                        Case{"target is a folder", "taken.MRX", "Is a directory", true, false},
                        Case{"disk full in place", "card.MRX", "No space left on device", true, true}}) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string original = Write(dir, "card.MRX", card);
    fs::create_directory(dir.Path("taken.MRX"));
    const std::string target = dir.Path(c.target);
    if (c.diskFull)
      platform::SetSaveFailureHookForTests([](const std::string&, uint64_t written) { return written > 0 ? ENOSPC : 0; });
    Loader load;
    load.Add(original);
    platform::ModalScript script;
    script.Answer(IDYES).OnDialog(Choose(target));
    if (c.asked) script.Answer(IDYES);
    EXPECT_EQ(load.Run(), 0u);
    platform::SetSaveFailureHookForTests({});

    const std::vector<std::string> messages = script.Messages();
    ASSERT_EQ(messages.size(), c.asked ? 3u : 2u) << load.doc.m_DataFiles[0].m_strPath;
    EXPECT_EQ(messages.back().rfind(target + " could not be written: " + c.reason, 0), 0u) << messages.back();
    EXPECT_EQ(Read(original), card);
    EXPECT_EQ(load.doc.m_DataFiles[0].m_strPath, original);
    // No partial copy fills the disk.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path(".")), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_empty(dir.Path("taken.MRX")));
    EXPECT_EQ(load.doc.m_ApList.size(), 3u);
  }
}

TEST(LoadThread, OneWorkerAtATime) {
  const simulator::Survey survey = Simulate(ScenarioText("duration = 30"));
  testsupport::TempDir dir;
  Loader load;
  load.Add(Write(dir, "walk.MRX", survey.receiverLog.bytes));

  // The worker cannot finish before the GUI thread serves it, so it is
  // still running here.
  std::shared_ptr<CWinThread> first = load.doc.StartLoadDataThread();
  ASSERT_TRUE(first);
  EXPECT_TRUE(load.doc.IsWorkerRunning());
  EXPECT_FALSE(load.doc.StartLoadDataThread());
  EXPECT_FALSE(load.doc.TryBeginWorker());
  ASSERT_TRUE(first->Join(60000));
  EXPECT_EQ(first->GetExitCode(), 0u);
  EXPECT_FALSE(load.doc.IsWorkerRunning());
  EXPECT_EQ(load.doc.m_ApList.size(), 3u);

  // A document dropped during a load waits for its worker first.
  {
    auto other = std::make_unique<CPlenvarDoc>();
    other->m_DataFiles = load.doc.m_DataFiles;
    ASSERT_TRUE(other->StartLoadDataThread());
    other.reset();
  }
}

// The site records typed for the channels stay on them through every
// reading of the same log files (a new map under the survey, a reload
// after a refused file is ticked again) and are saved with the work space;
// other files start without them. The records go by frequency, not by
// index: a channel split by hand before the reload is one channel again.
TEST(LoadThread, SiteRecordsStayWithTheirChannelsThroughReloadsOfTheSameFiles) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> log = Read(testsupport::SourcePath("samples/larkmoor.MRX"));
  const std::string second = Write(dir, "second.MRX", log);
  Loader load;
  load.Add(Write(dir, "first.MRX", log));
  load.Add(second);
  CPlenvarDoc& doc = load.doc;
  ASSERT_EQ(load.Run(), 0u);
  const std::vector<double> frequencies = Frequencies(doc);
  ASSERT_GE(frequencies.size(), 3u);
  ASSERT_NE(frequencies[0], frequencies[1]);

  // A site for every channel but the first, whose samples the user split
  // into two channels of the same frequency, each with its own site.
  const auto site = [](double frequency, const std::string& extra = "") {
    CApFile f;
    f.m_strTransPower = std::to_string(frequency);
    f.m_strAntennaGain = "gain " + extra;
    f.m_strAntennaHeight = "12.5";
    f.m_strDirection = "270";
    f.m_strNotes = "roof<br>mast " + extra;
    return f;
  };
  const auto same = [](const CApFile& a, const CApFile& b) {
    return a.m_strTransPower == b.m_strTransPower && a.m_strAntennaGain == b.m_strAntennaGain &&
           a.m_strAntennaHeight == b.m_strAntennaHeight && a.m_strDirection == b.m_strDirection &&
           a.m_strNotes == b.m_strNotes;
  };
  ASSERT_EQ(doc.m_ApFiles.size(), frequencies.size());
  for (size_t i = 1; i < frequencies.size(); ++i) doc.m_ApFiles[i] = site(frequencies[i]);
  CAPInfo half;
  half = doc.m_ApList[0];
  doc.m_ApList.insert(doc.m_ApList.begin() + 1, half);
  doc.m_ApFiles[0] = site(frequencies[0], "north");
  doc.m_ApFiles.insert(doc.m_ApFiles.begin() + 1, site(frequencies[0], "south"));
  // The last channel gets a name and a station typed in, in degrees as
  // the survey is read without a map.
  CAPInfo& last = doc.m_ApList.back();
  const CDataGeo station(last.m_geoOrigin.m_dLat + 0.0004, last.m_geoOrigin.m_dLon + 0.0007);
  last.m_strName = "hill mast";
  last.m_geoBs = station;
  last.m_bBsInput = 1;
  const std::string defaultName = doc.m_ApList[doc.m_ApList.size() - 2].m_strName;

  // Every channel of a frequency read once carries its own site; the split
  // one, read back whole, none.
  const auto expectSites = [&](const CPlenvarDoc& d, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(Frequencies(d), frequencies);
    ASSERT_EQ(d.m_ApFiles.size(), frequencies.size());
    EXPECT_TRUE(same(d.m_ApFiles[0], CApFile()));
    for (size_t i = 1; i < frequencies.size(); ++i) EXPECT_TRUE(same(d.m_ApFiles[i], site(frequencies[i]))) << i;
    // The typed station stands where it was typed, in the metres of the
    // map the survey is now on.
    const CAPInfo& typed = d.m_ApList.back();
    EXPECT_EQ(typed.m_strName, "hill mast");
    EXPECT_EQ(d.m_ApList[d.m_ApList.size() - 2].m_strName, defaultName);
    ASSERT_TRUE(typed.m_bBsInput);
    ASSERT_TRUE(d.m_bProjected);
    double lon = 0, lat = 0;
    d.MapTransform(typed.m_geoBs.m_dLon, typed.m_geoBs.m_dLat, lon, lat, false);
    EXPECT_NEAR(lat, station.m_dLat, 1e-9);
    EXPECT_NEAR(lon, station.m_dLon, 1e-9);
  };

  // Load Map puts the survey on the map, read again.
  {
    platform::ModalScript script;
    ASSERT_TRUE(doc.LoadMapFile(testsupport::SourcePath("samples/larkmoor.mrj"), 2));
    ASSERT_TRUE(doc.m_pLoadThread);
    ASSERT_TRUE(doc.m_pLoadThread->Join(60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(script.Requests().empty());
  }
  ASSERT_TRUE(doc.m_bProjected);
  expectSites(doc, "under the new map");
  const std::string saved = dir.Path("saved.lkq");
  ASSERT_TRUE(doc.WriteWorkSpace(saved));
  {
    CPlenvarDoc reopened;
    ASSERT_TRUE(reopened.ReadWorkSpaceBytes(Read(saved)));
    expectSites(reopened, "in the saved work space");
  }

  // The second file is damaged meanwhile: the reload refuses it, and no
  // channel is left to hold a site. Mended and ticked again, the reload
  // gives every site back.
  std::vector<uint8_t> damaged(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
  damaged.resize(log.size(), 0xFF);
  Write(dir, "second.MRX", damaged);
  {
    platform::ModalScript script;
    EXPECT_EQ(load.Run(), 1u);
  }
  ASSERT_TRUE(doc.m_ApList.empty());
  ASSERT_FALSE(doc.m_DataFiles[1].m_bSelected);
  Write(dir, "second.MRX", log);
  doc.m_DataFiles[1].m_bSelected = TRUE;
  ASSERT_EQ(load.Run(), 0u);
  expectSites(doc, "after the refused file is read again");

  // New Project of other files: the same survey under other names is
  // another file list, and its channels start without sites.
  doc.m_DataFiles.clear();
  load.Add(Write(dir, "elsewhere.MRX", log));
  ASSERT_EQ(load.Run(), 0u);
  ASSERT_EQ(Frequencies(doc), frequencies);
  for (const CApFile& f : doc.m_ApFiles) EXPECT_TRUE(same(f, CApFile()));
  EXPECT_NE(doc.m_ApList.back().m_strName, "hill mast");
  EXPECT_FALSE(doc.m_ApList.back().m_bBsInput);
}

// Memory running out at any allocation of the worker's load refuses the
// survey with a message, as a damaged file would: no channels, no results,
// no half-built lists, and the worker ends cleanly.
TEST(LoadThread, RunningOutOfMemoryAnywhereEndsTheLoadWithAMessage) {
  const simulator::Survey survey = Simulate(ScenarioText("duration = 60"));
  testsupport::TempDir dir;
  for (const std::string& path : {Write(dir, "walk.MRX", survey.receiverLog.bytes),
                                  Write(dir, "walk.TVX", survey.loggerLog.bytes)}) {
    SCOPED_TRACE(path);
    long total = 0;
    {
      Loader load;
      load.Add(path);
      platform::ModalScript script;
      allocationfault::FailAllocation(LONG_MAX, allocationfault::Threads::Others);
      ASSERT_EQ(load.Run(), 0u);
      total = allocationfault::Counted();
      allocationfault::Disarm();
    }
    ASSERT_GT(total, 20);
    // A thread an earlier test left to end on its own may allocate now and
    // then as well, so the last few failures may fall beyond this load.
    const std::vector<long> points = allocationfault::FaultPoints(total);
    size_t fired = 0;
    for (long n : points) {
      Loader load;
      load.Add(path);
      platform::ModalScript script;
      allocationfault::FailAllocation(n, allocationfault::Threads::Others);
      const UINT code = load.Run();
      if (!allocationfault::Disarm()) continue;
      ++fired;
      EXPECT_FALSE(load.torn) << n;
      if (code == 0) continue;  // the failure was met by code that does without that memory
      const std::vector<std::string> said = script.Messages();
      ASSERT_FALSE(said.empty()) << n;
      EXPECT_TRUE(allocationfault::SaysOutOfMemory(said.back())) << said.back() << " at " << n;
      EXPECT_TRUE(load.doc.m_ApList.empty()) << n;
      EXPECT_FALSE(load.doc.m_bDataLoaded) << n;
      EXPECT_EQ(load.doc.m_Track.size(), load.doc.m_TrackGpsFix.size()) << n;
    }
    EXPECT_GT(fired, points.size() * 9 / 10);
  }
}
