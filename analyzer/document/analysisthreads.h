// The two analysis workers: the per-channel propagation fit and the
// coverage calculation, and the computations at their heart.
//
// Each worker reads its inputs from the document on the GUI thread, works
// on its own copies, and hands every result back on the GUI thread, so a
// repaint never meets a list half rebuilt. What they show in the panes goes
// through CPlenvarDoc::m_pPanes (paneslink.h).
//
// Positions are pairs (Y, X): latitude and longitude in degrees, or
// northing and easting in map metres when the project is projected.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/document/metric.h"
#include "analyzer/records/data.h"
#include "analyzer/records/surveystore.h"
#include "platform/wintypes.h"

class CPlenvarDoc;
class CWinThread;

// ---- Per-channel propagation fit ----

// The channels' lists are the document's own, shared rather than copied (a
// list's copies share its entries until one of them changes): a survey's
// local means copied, let alone as whole records, would take a large part
// of the memory of its log again.
struct ChannelFitInput {
  CDataList localMeans;
  size_t sampleCount = 0;  // the channel's samples (CAPInfo::m_Data)
  double freqMHz = 0;
  bool bsInput = false;  // station typed in: no search
  CDataGeo bs;           // the typed-in station
};

// A channel of the document as its fit takes it.
ChannelFitInput ChannelFitInputOf(const CAPInfo& ap);

struct ChannelFit {
  CDataGeo areaOrigin;  // box of the local means
  CDataGeo areaExtent;
  // More than 20 local means and a finite fit; nothing below is set
  // otherwise.
  bool fitted = false;
  bool searched = false;
  CDataGeo savedStation;  // the search result, or the typed-in station
  CDataGeo station;       // where the model was fitted
  double meanLevel = 0;   // over the local means and the no-signal points
  double meanLevel2 = 0;  // before the no-signal fill (searched only)
  double slope = 0;       // dB per decade
  double intercept = 0;   // dBm
  double shadowStd = 0;   // dB
  int addedPoints = 0;    // no-signal points that took part
  int nx = 0;             // grid nodes along X
  int ny = 0;             // along Y
  std::vector<double> grid;  // node (i, j) at i * ny + j
  double gridMax = 0;
  double gridMin = 0;
};

// Station search, no-signal fill, path-loss fit and predicted grid of
// channel k of count; progress receives the bar positions of the run.
ChannelFit FitChannel(const ChannelFitInput& in, const CDataList& track, bool projected,
                      int k, int count, const std::function<void(int)>& progress);

// Where a run's fit budget came from: the budget given, the machine's
// available memory, the room the process's control group leaves, its
// address-space or data-size limit, or, where none of these could be
// read, the survey's own memory.
enum class FitBudgetFrom { Given, Machine, ControlGroup, Limit, Survey };

// How a run of fits went: the memory its fits could take together and
// where that came from, the channel threads it started and the most fits
// that ran at once.
struct FitRun {
  size_t budget = 0;
  FitBudgetFrom from = FitBudgetFrom::Given;
  unsigned threads = 0;
  int mostAtOnce = 0;
};

// Fits every channel, several at a time on their own threads as far as
// their working memory together stays within a quarter of the memory the
// process may still take (the machine's available memory, or less where
// its control group or its limits leave less; one at a time, each spread
// over the processors, where it does not), and hands them over in channel order: waiting(k)
// before channel k is awaited, then done(k, fit, positions) with the bar
// positions its fit reported. Each input is emptied once its channel is
// fitted. started(k, running), where given, is called on channel k's
// thread as its fit begins, with the fits then running, itself among them.
FitRun FitChannels(std::vector<ChannelFitInput>& inputs, const CDataList& track, bool projected,
                   const std::function<void(int)>& waiting,
                   const std::function<void(int, ChannelFit&, const std::vector<int>&)>& done,
                   const std::function<void(int, int)>& started = {});

// About the most memory the fit of in holds at once.
size_t FitWorkingBytes(const ChannelFitInput& in, const CDataList& track);

// For benchmarks and tests: the fits of later runs take bytes as their
// budget in place of the memory the process may take; 0 gives it back.
void SetFitMemoryBudget(size_t bytes);

// For tests: later runs read the memory the process may take from the
// files under root (see platform::ProcessMemoryRoom); "" gives back the
// system's own.
void SetFitMemoryRoot(const std::string& root);

// For tests: the threads the fits' loops may borrow now.
int FreeFitThreads();

// ---- Coverage grids ----

struct CoverageChannel {
  CDataList localMeans;
  CDataGeo origin;  // area box
  CDataGeo size;
  CDataGeo bs;
  double slope = 0;
  double intercept = 0;
  COLORREF colour = 0;
};

// A channel of the document as the coverage takes it; its local means are
// shared with the document's list, not copied.
CoverageChannel CoverageChannelOf(const CAPInfo& ap);

struct CoverageGridInput {
  bool projected = false;
  CDataGeo origin;  // plot area
  CDataGeo extent;
  int nx = 50;  // nodes along X
  int ny = 50;  // along Y
  double plotMinimum = -118;  // a channel below it at a node is weak there
  double meanLevel = 0;       // start of the power extremes
  double meanLevel2 = 0;      // start of the signal-to-noise extremes
  std::vector<CoverageChannel> channels;  // the valid ones, in list order
};

struct CoverageGrids {
  std::vector<double> power;    // node (i, j) at i * ny + j; -125 uncovered
  std::vector<double> snr;      // -125 uncovered
  std::vector<double> overlay;  // covering minus weak channels, + 0.01
  std::vector<uint8_t> covered;  // a byte each: workers write neighbouring nodes
  std::vector<COLORREF> strongest;
  std::vector<COLORREF> mixed;
  double powerMax = 0;
  double powerMin = 0;
  double snrMax = 0;
  double snrMin = 0;
};

// Power level of a node that no channel covers.
constexpr double kNoCoverageDbm = -125.0;

// The combined grids, columns spread over threads workers (0: one per
// core); the grids do not depend on the number of workers. done(columns)
// is called from the workers as columns finish. False, with the grids
// unfinished, when cancel was set.
bool ComputeCoverageGrids(const CoverageGridInput& in, CoverageGrids& out, int threads,
                          const std::atomic<bool>* cancel,
                          const std::function<void(int)>& done);

// Contour levels of a metric over its value range: signal power and
// signal-to-noise eleven levels, the first and last in whole dB
// (signal-to-noise in whole tens, widened by ten below); the overlap count
// the ten levels 1 to 10.
std::vector<double> CoverageContourLevels(Metric metric, double minimum, double maximum);

// Empties every contour and band list of the document (work, signal power,
// signal-to-noise and overlap): a new fit or coverage run leaves none of the
// old ones drawn.
void ClearContours(CPlenvarDoc& doc);

// ---- The workers ----

// param is the document. The starters below claim the document's worker
// slot and free it when the function returns; called directly, the
// functions leave the slot alone.
UINT ProcessChannelsThread(void* param);
// Exit code 0 after a complete run or a refusal, 1 after Cancel.
UINT CalculateCoverageThread(void* param);

// Null (nothing started) while another worker runs.
std::shared_ptr<CWinThread> StartProcessChannelsThread(CPlenvarDoc& doc);
std::shared_ptr<CWinThread> StartCoverageThread(CPlenvarDoc& doc);

// A double that may lie outside the int range (or be NaN, which gives 0)
// as an int, truncated towards zero.
int ClampToInt(double value);
