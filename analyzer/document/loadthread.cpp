// The load thread: reads the project's log files, offers to repair memory
// card images, sorts the readings into channels and computes the local
// means.
//
// All reading, sorting and averaging happens in a scratch document that
// only this thread sees; the real document changes only on the GUI thread,
// once when the load starts (the old survey goes) and once when it ends
// (the new one arrives).

#include "analyzer/document/loadthread.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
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
#include "platform/wnd.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const char* before, const std::string& path, const char* after) {
  return before + ("\"" + path + "\"") + after;
}

// The message that names a refused log file, after any the reader showed
// itself; the damage the reader found joins it. A log another program
// changed while it was read is not damaged: that is all it is told.
void RefuseFile(const char* kind, const std::string& path, const std::string& reason) {
  std::string text = reason == platform::kChangedWhileReadText ? Quoted("", path, "") : Quoted(kind, path, ".");
  if (!reason.empty()) text += "\n" + reason;
  MessageBox(nullptr, text, "Invalid File", MB_OK | MB_ICONERROR);
}

// A file read whole may still have held fixes off the globe, which its
// reader left out with the readings taken at them: the user is told how
// many, the load goes on.
void ReportSkippedFixes(int skipped, const std::string& path) {
  if (skipped <= 0) return;
  const std::string before = std::to_string(skipped) + (skipped == 1 ? " position fix" : " position fixes") +
                             " outside -90..90 latitude or -180..180 longitude skipped in file ";
  MessageBox(nullptr, Quoted(before.c_str(), path, "."), "Invalid Position", MB_OK | MB_ICONWARNING);
}

// The control panel's progress dialog, when there is one.
class Progress {
 public:
  explicit Progress(CProgressDialog* dialog) : m_dialog(dialog) {}
  void Start(const std::string& text) {
    if (!m_dialog) return;
    m_dialog->m_ctlProgress.SetPos(0);
    m_dialog->m_bCancel = false;
    m_dialog->ShowWindow(SW_SHOW);
    m_dialog->m_stcText.SetWindowText(text);
  }
  void SetPos(int pos) {
    if (m_dialog) m_dialog->m_ctlProgress.SetPos(pos);
  }
  void SetText(const std::string& text) {
    if (m_dialog) m_dialog->m_stcText.SetWindowText(text);
  }
  void Hide() {
    if (m_dialog) m_dialog->ShowWindow(SW_HIDE);
  }

 private:
  CProgressDialog* m_dialog;
};

// The Save As dialog of the repair, run on the GUI thread. Empty when the
// user cancels.
std::optional<std::string> AskRepairTarget() {
  return platform::CallOnGuiThread([]() -> std::optional<std::string> {
    CFileDialog dialog(false, "Save As", "Mirrak Log File (*.MRX)|*.MRX||");
    dialog.SetExtensions({".MRX"});
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return dialog.GetPathName();
  });
}

// Writes the first size bytes of log into out.
bool CopyPrefix(CFile& log, platform::SaveFile& out, uint64_t size, std::string& error) {
  if (!log.SeekToBegin()) {
    error = "the log file cannot be read";
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(10000, size)));
  uint64_t left = size;
  while (left > 0 && out.Ok()) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    if (log.Read(buffer.data(), chunk) != chunk) {
      error = "the log file ends before its data";
      return false;
    }
    out.Write(buffer.data(), chunk);
    left -= chunk;
  }
  if (!out.Commit()) {
    error = out.Error();
    return false;
  }
  return true;
}

// A memory-card image holds more bytes than its data; on request the file
// is cut to its data, in place or as a new file. The shortened copy goes
// through the save helper, so a failure leaves the target (and, in place,
// the log itself) as it was and no partial copy behind.
void RepairMemoryCard(CPlenvarDoc& work, CDataFile& entry, CFile& log) {
  const int answer = MessageBox(
      nullptr, entry.m_strTitle + " is a CF card file with a false size. Change it to a real-size file?",
      "Change File", MB_YESNO | MB_ICONINFORMATION);
  if (answer != IDYES) return;
  const std::optional<std::string> chosen = AskRepairTarget();
  if (!chosen) return;

  const std::string& target = *chosen;
  platform::SaveFile out(target);
  std::string error;
  if (!CopyPrefix(log, out, static_cast<uint64_t>(std::max<int32_t>(work.m_nCfRealSize, 0)), error)) {
    MessageBox(nullptr, platform::SaveFailureText(target, error), "Change File", MB_OK | MB_ICONERROR);
    return;
  }
  entry.m_strTitle = fs::path(target).filename().string();
  entry.m_strPath = target;
}

}  // namespace

void CPlenvarDoc::ClearAnalysisFlags() {
  m_bDataLoaded = FALSE;
  m_bClustering = FALSE;
  m_bShowLegend = FALSE;
  m_bProcessed = FALSE;
  m_bCoverageComputed = FALSE;
  m_bCoverageValid = FALSE;
}

void CPlenvarDoc::ClearSurvey(bool positionsInMetres) {
  ClearAnalysisFlags();
  m_bColorPath = FALSE;
  m_bColorPathAveraged = FALSE;
  m_bColorPathNpt = FALSE;
  m_bColorPathReliability = FALSE;
  m_bColorPathDbRange = FALSE;

  for (CAPInfo& ap : m_ApList) {
    delete ap.m_pGridBitmap;
    ap.m_pGridBitmap = nullptr;
  }
  // The site records wait, set aside, for the channels a reload of the
  // same files gives back; the track goes with the channels and points, so
  // no list is left describing a survey that is gone (nor parallel lists
  // of different lengths).
  SetSiteRecordsAside(positionsInMetres);
  m_ApList.clear();
  m_ApFiles.clear();
  m_Track.clear();
  m_TrackGpsFix.clear();
  m_Altitude.clear();
  m_Velocity.clear();
  m_TrackCountPerFile.clear();
  m_FileColors.clear();
  m_bNoData = 1;
  m_Points.clear();
  m_PointCountPerFile.clear();
  m_nSelectedAp = -1;
  if (m_pPanes) {
    m_pPanes->SetPanelSelectedAp(-1);
    m_pPanes->FillChannelTree();
    // The view lets the old survey go now, legend and axis labels with it,
    // not when the load ends: a refusal's message must not stand beside
    // it.
    if (!m_bTableView) m_pPanes->InvalidateView();
  }
}

namespace {

// The old survey goes; its site records go with the scratch document for
// the channels of the same files. Runs on the GUI thread.
void BeginLoad(CPlenvarDoc& doc, CPlenvarDoc& work) {
  if (doc.m_pPanes) doc.m_pPanes->BeginLoad();
  doc.ClearSurvey(doc.m_bProjected != 0);
  doc.AdoptSiteRecordFiles(work.m_DataFiles);
  work.m_SiteRecordsAside = doc.m_SiteRecordsAside;
}

// What the scratch document needs of the real one.
void TakeInputs(CPlenvarDoc& work, const CPlenvarDoc& doc) {
  work.m_DataFiles = doc.m_DataFiles;
  work.m_bMergeData = doc.m_bMergeData;
  work.m_nMapPictureSize = doc.m_nMapPictureSize;
  work.m_dMapTransform = doc.m_dMapTransform;
  work.m_dPixelScaleX = doc.m_dPixelScaleX;
  work.m_dPixelScaleY = doc.m_dPixelScaleY;
  work.m_nMapWidth = doc.m_nMapWidth;
  work.m_nMapHeight = doc.m_nMapHeight;
  work.m_bProjected = doc.m_bProjected;
  work.m_nHue = doc.m_nHue;
}

// The files as read so far, with their new dates, names and selection.
// Runs on the GUI thread.
void PublishFiles(CPlenvarDoc& doc, CPlenvarDoc& work) {
  doc.m_DataFiles = std::move(work.m_DataFiles);
  doc.m_Points = std::move(work.m_Points);
  doc.m_PointCountPerFile = std::move(work.m_PointCountPerFile);
  // The records set aside stay this file list's, also where a repaired
  // memory card is read from its new path from now on.
  doc.m_SiteRecordFiles.clear();
  for (const CDataFile& f : doc.m_DataFiles) doc.m_SiteRecordFiles.push_back(f.m_strPath);
  doc.m_strLoadPath = work.m_strLoadPath;
  doc.m_strSurveyDate = work.m_strSurveyDate;
  doc.m_nCfRealSize = work.m_nCfRealSize;
  doc.m_bCfCard = 0;
  doc.m_bNoData = work.m_bNoData;
}

// The sorted and averaged survey. Runs on the GUI thread.
void PublishSurvey(CPlenvarDoc& doc, CPlenvarDoc& work) {
  PublishFiles(doc, work);
  doc.m_WorkContourLines = std::move(work.m_WorkContourLines);
  doc.m_WorkContourLineIndex = std::move(work.m_WorkContourLineIndex);
  doc.m_WorkBands = std::move(work.m_WorkBands);
  doc.m_WorkContourLow = std::move(work.m_WorkContourLow);
  doc.m_WorkContourHigh = std::move(work.m_WorkContourHigh);
  doc.m_PowerBands = std::move(work.m_PowerBands);
  doc.m_SnrBands = std::move(work.m_SnrBands);
  doc.m_OverlayBands = std::move(work.m_OverlayBands);
  doc.m_PowerBandIndex = std::move(work.m_PowerBandIndex);
  doc.m_SnrBandIndex = std::move(work.m_SnrBandIndex);
  doc.m_OverlayBandIndex = std::move(work.m_OverlayBandIndex);
  doc.m_ApList = std::move(work.m_ApList);
  doc.m_ApFiles = std::move(work.m_ApFiles);
  doc.m_SiteRecordsAside = std::move(work.m_SiteRecordsAside);
  doc.m_Track = std::move(work.m_Track);
  doc.m_TrackGpsFix = std::move(work.m_TrackGpsFix);
  doc.m_Altitude = std::move(work.m_Altitude);
  doc.m_Velocity = std::move(work.m_Velocity);
  doc.m_TrackCountPerFile = std::move(work.m_TrackCountPerFile);
  doc.m_FileColors = std::move(work.m_FileColors);
  doc.m_RawTrack = std::move(work.m_RawTrack);
  doc.m_RawGpsFix = std::move(work.m_RawGpsFix);
  doc.m_RawAltitude = std::move(work.m_RawAltitude);
  doc.m_RawVelocity = std::move(work.m_RawVelocity);
  doc.m_Clusters = std::move(work.m_Clusters);
  doc.m_bProjected = work.m_bProjected;
  doc.m_nSelectedAp = work.m_nSelectedAp;
  doc.m_nBsAnalysis = work.m_nBsAnalysis;
  doc.m_nLastBsAnalysis = work.m_nLastBsAnalysis;
  doc.m_nGraphType = work.m_nGraphType;
  doc.m_nColorMode = work.m_nColorMode;
  doc.m_nHue = work.m_nHue;
  doc.m_bStarted = work.m_bStarted;
}

// The file kind is decided once, from the first entry's path.
bool IsReceiverKind(const std::string& path) {
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.find(".MRX") != std::string::npos || upper.find(".ZEQ") != std::string::npos;
}

UINT LoadSurvey(CPlenvarDoc& doc) {
  auto work = std::make_unique<CPlenvarDoc>();
  CProgressDialog* dialog = nullptr;
  platform::RunOnGuiThread([&] {
    dialog = doc.m_pPanes ? doc.m_pPanes->PanelProgress() : nullptr;
    TakeInputs(*work, doc);
  });
  Progress progress(dialog);
  progress.Start("Loading Data...");
  platform::RunOnGuiThread([&] { BeginLoad(doc, *work); });

  // A file that is refused or cannot be opened is unticked; every other
  // entry stays listed as it was, so a new load without that file needs
  // nothing added again.
  std::vector<CDataFile>& files = work->m_DataFiles;
  const size_t n = files.size();

  // A load that ends on a refused file keeps what was read before it, but
  // no channels and no results: it is no longer the project a work space
  // holds, so Save asks for a name.
  auto refuse = [&] {
    progress.SetPos(100);
    progress.Hide();
    platform::RunOnGuiThread([&] {
      PublishFiles(doc, *work);
      doc.ResetResults();
      doc.ForgetWorkSpaceName();
      if (doc.m_pPanes) {
        doc.m_pPanes->InvalidatePanel();
        if (!doc.m_bTableView) doc.m_pPanes->InvalidateView();
      }
    });
    return UINT{1};
  };

  const bool receiver = n > 0 && IsReceiverKind(files.front().m_strPath);
  bool anyRead = false;
  for (size_t i = 0; i < n; ++i) {
    progress.SetPos(static_cast<int>(i * 30 / n));
    CDataFile& entry = files[i];
    work->m_strLoadPath = entry.m_strPath;
    if (!entry.m_bSelected) continue;

    CFile file;
    std::string why;
    if (!file.Open(entry.m_strPath, CFile::modeRead | CFile::typeBinary, &why)) {
      MessageBox(nullptr, Quoted("Could not open file ", entry.m_strPath, ".") + "\n" + why, "File Open Error",
                 MB_OK | MB_ICONERROR);
      entry.m_bSelected = 0;
      if (receiver) continue;
      return refuse();
    }
    std::string reason;
    if (receiver) {
      if (!work->ReadReceiverLog(&file, &reason)) {
        file.Close();
        RefuseFile("File is not a valid MRX or ZEQ file: ", entry.m_strPath, reason);
        entry.m_bSelected = 0;
        return refuse();
      }
      entry.m_strDate = work->m_strSurveyDate;
      anyRead = true;
      work->m_bNoData = 0;
      ReportSkippedFixes(work->m_nSkippedFixes, entry.m_strPath);
      if (work->m_bCfCard) RepairMemoryCard(*work, entry, file);
      work->m_bCfCard = 0;
    } else {
      if (!work->ReadLoggerLog(&file, &reason)) {
        file.Close();
        RefuseFile("File is not a valid TVX file: ", entry.m_strPath, reason);
        entry.m_bSelected = 0;
        return refuse();
      }
      entry.m_strDate = work->m_strSurveyDate;
      anyRead = true;
      work->m_bNoData = 0;
      ReportSkippedFixes(work->m_nSkippedFixes, entry.m_strPath);
    }
    file.Close();
  }

  progress.SetPos(30);
  if (!anyRead) {
    progress.Hide();
    platform::RunOnGuiThread([&] {
      PublishFiles(doc, *work);
      doc.ForgetWorkSpaceName();
    });
    return 0;
  }

  progress.SetText("Sorting Data...");
  work->SortData();
  progress.SetPos(70);
  progress.SetText("Processing Data...");
  for (size_t ap = 0; ap < work->m_ApList.size(); ++ap) work->AverageLocalMeans(static_cast<int>(ap));
  work->PlaceSiteRecords();
  work->m_bStarted = 1;
  progress.SetPos(100);
  progress.Hide();

  platform::RunOnGuiThread([&] {
    PublishSurvey(doc, *work);
    doc.m_bShowPath = FALSE;
    if (doc.m_pPanes) {
      doc.m_pPanes->BuildChannelImages();
      doc.m_pPanes->FillChannelTree();
      doc.m_pPanes->SetPanelSelectedAp(-1);
    }
    doc.m_bDataLoaded = TRUE;
    doc.m_bClustering = TRUE;
    doc.FitPlotRange(0, 0);
    if (doc.m_pPanes) {
      if (!doc.m_bTableView) doc.m_pPanes->InvalidateView();
      doc.m_pPanes->InvalidatePanel();
    }
  });
  return 0;
}

}  // namespace

UINT LoadDataThread(void* param) {
  auto* doc = static_cast<CPlenvarDoc*>(param);
  struct Release {
    CPlenvarDoc* doc;
    ~Release() { doc->EndWorker(); }
  } release{doc};
  // Running out of memory part-way is a refusal like a bad file: a
  // message, and no channels and no results from a survey half read.
  try {
    return LoadSurvey(*doc);
  } catch (const std::bad_alloc&) {
    platform::RunOnGuiThread([doc] {
      if (CProgressDialog* dialog = doc->m_pPanes ? doc->m_pPanes->PanelProgress() : nullptr)
        dialog->ShowWindow(SW_HIDE);
      doc->ResetResults();
      doc->ForgetWorkSpaceName();
    });
    MessageBox(nullptr, platform::kNotEnoughMemoryText, "Invalid File", MB_OK | MB_ICONERROR);
    return 1;
  }
}

bool CPlenvarDoc::TryBeginWorker() {
  bool idle = false;
  return m_bWorkerRunning.compare_exchange_strong(idle, true);
}

void CPlenvarDoc::EndWorker() { m_bWorkerRunning = false; }

bool CPlenvarDoc::IsWorkerRunning() const { return m_bWorkerRunning.load(); }

std::shared_ptr<CWinThread> CPlenvarDoc::StartLoadDataThread() {
  if (!TryBeginWorker()) return nullptr;
  m_pLoadThread = AfxBeginThread(LoadDataThread, this);
  return m_pLoadThread;
}

LoadThreadJoin::~LoadThreadJoin() {
  if (m_thread) m_thread->Join();
}
