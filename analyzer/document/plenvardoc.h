// The one document of the analysis program: every survey object, the
// geo-coded map, every computed result and the display settings. Views,
// panels and workers keep no copy of these; they read and write the members
// here directly.
//
// Positions: a pair is (first = latitude or northing, second = longitude or
// easting), extents (latitude-axis size, longitude-axis size). In degrees
// until a projection map has been applied (m_bProjected), map metres after.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analyzer/document/apfile.h"
#include "analyzer/document/cluster.h"
#include "analyzer/document/groupinfo.h"
#include "analyzer/document/loadthread.h"
#include "analyzer/records/data.h"
#include "analyzer/records/picture.h"
#include "platform/document.h"
#include "platform/wintypes.h"

class QImage;

// The largest of count values (the first among equals); 0 for no values.
// Values that are no number are passed over (the first value when all are).
double MaxDouble(const double* values, int count);

class CPlenvarDoc : public CDocument {
 public:
  CPlenvarDoc();
  // Deletes the pictures the document owns: the graph snapshot, the five
  // coverage pictures and every channel's grid picture.
  ~CPlenvarDoc() override;
  CPlenvarDoc(const CPlenvarDoc&) = delete;
  CPlenvarDoc& operator=(const CPlenvarDoc&) = delete;

  // Drops every computed result (coverage pictures only when coverage was
  // computed) and the selection; channels, points, files, map and settings
  // stay.
  void ResetResults();
  // The survey leaves the document at once, as a load begins: the state
  // flags, channels with their pictures, sites, points and track; the
  // panel's channel tree and selection follow, and the panes are told.
  // The file list, the map and every setting stay; what the user typed
  // for the channels is set aside for a reload of the same files (their
  // positions in map metres where positionsInMetres). GUI thread only.
  void ClearSurvey(bool positionsInMetres);

  // What the user typed for the channels, across reloads: the site record,
  // the name and a station typed in. A reload of the same log files gives
  // the same channels, but the channel index is no key across it (a
  // channel split or merged by hand, a file left out for a while): what
  // was typed is matched by frequency instead, a frequency's channels
  // taking theirs in list order only when the reload gives it as many
  // channels as there were. What finds no channel stays set aside until a
  // reload gives its channels back; a load of other files drops it. A
  // station is kept in degrees, so that it lands on its place on whatever
  // map the reload puts the survey on.
  struct TypedChannel {
    CApFile site;
    std::string name;
    bool stationTyped = false;
    CDataGeo stationDegrees;  // latitude, longitude
  };
  // What was typed for the channels joins what is set aside; their
  // positions are in map metres where positionsInMetres.
  void SetSiteRecordsAside(bool positionsInMetres);
  // A load of files begins: records set aside for another file list go.
  void AdoptSiteRecordFiles(const std::vector<CDataFile>& files);
  // After sorting: each channel whose frequency has its records set aside
  // takes its own; the rest stay set aside.
  void PlaceSiteRecords();

  // Distance in metres between two positions in decimal degrees, on a
  // sphere of radius 6378137 m.
  static double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);
  // toMap: (a, b) = (latitude, longitude) -> out1 = x, out2 = y in map
  // metres, y up from the picture's bottom edge. Otherwise (a, b) = (x, y)
  // -> out1 = longitude, out2 = latitude; a singular matrix is reported and
  // leaves the outputs as they were.
  void MapTransform(double a, double b, double& out1, double& out2, bool toMap) const;

  // Statistics and interpolation. Arrays are given by pointer and count and
  // are never changed. An empty input (or a single value for StdDev, or no
  // spread of x for the slope) gives 0, and ArgMinDouble gives -1.
  // ArgMinDouble gives the first of equal smallest values and, like
  // MaxDouble, never a value that is no number unless all are (then 0).
  static double MeanDouble(const double* values, int count);
  static int ArgMinDouble(const double* values, int count);
  static double StdDev(const double* values, int count);
  static double LeastSquaresSlope(const double* y, const double* x, int count);
  static void Linspace(double* out, double a, double b, int count);
  // Inverse-distance weighting of the k nearest of n samples with weights
  // distance^-p. k is held within 1..n.
  static double InverseDistanceWeight(const double* distances, const double* values, int n, int k,
                                      int p);
  // The error-function figures the reliability calculations show: coarse
  // rectangle sums, not the exact functions.
  static double Erfc(double x);
  static double InverseErf(double y);

  // Survey data and working arrays.
  std::vector<Cluster> m_Clusters;
  std::vector<int32_t> m_RawAltitude;
  std::vector<int32_t> m_Altitude;  // centimetres, parallel to m_Track
  std::vector<int32_t> m_RawVelocity;
  std::vector<int32_t> m_Velocity;  // cm/s, parallel to m_Track
  PointList m_Points;
  std::vector<CDataFile> m_DataFiles;
  std::vector<CData_Area> m_PowerContourLow;
  std::vector<CData_Area> m_PowerContourHigh;
  std::vector<CData_Contour> m_PowerContourLines;
  std::vector<CData_Pos> m_PowerContourLineIndex;
  std::vector<CData_Area> m_PowerBands;
  std::vector<CData_Pos> m_PowerBandIndex;
  std::vector<CData_Area> m_SnrContourLow;
  std::vector<CData_Area> m_SnrContourHigh;
  std::vector<CData_Contour> m_SnrContourLines;
  std::vector<CData_Pos> m_SnrContourLineIndex;
  std::vector<CData_Area> m_SnrBands;
  std::vector<CData_Pos> m_SnrBandIndex;
  std::vector<CData_Area> m_OverlayContourLow;
  std::vector<CData_Area> m_OverlayContourHigh;
  std::vector<CData_Contour> m_OverlayContourLines;
  std::vector<CData_Pos> m_OverlayContourLineIndex;
  std::vector<CData_Area> m_OverlayBands;
  std::vector<CData_Pos> m_OverlayBandIndex;
  CDataList m_Track;
  // MergeSamples' input, with m_RawGpsFix, m_RawAltitude and m_RawVelocity
  // parallel to it; SortData merges as it reads and leaves all four empty.
  std::vector<CData> m_RawTrack;
  std::vector<CData_Contour> m_WorkContourLines;
  std::vector<CData_Pos> m_WorkContourLineIndex;
  std::vector<CData_Pos> m_WorkBandIndex;
  std::vector<CData_Area> m_WorkContourLow;
  std::vector<CData_Area> m_WorkContourHigh;
  std::vector<CData_Area> m_WorkBands;
  std::vector<CAPInfo> m_ApList;   // sorted by frequency; the channel index
  std::vector<CApFile> m_ApFiles;  // same index as m_ApList
  // The paths of the file list the channels were read from, and what was
  // typed for channels that no channel holds now, by frequency in list
  // order.
  std::vector<std::string> m_SiteRecordFiles;
  std::map<double, std::vector<TypedChannel>> m_SiteRecordsAside;
  std::vector<BYTE> m_MapFileBytes;
  std::vector<int32_t> m_PointCountPerFile;
  std::vector<int32_t> m_TrackCountPerFile;
  std::vector<COLORREF> m_FileColors;
  std::vector<BYTE> m_RawGpsFix;
  std::vector<int32_t> m_TrackGpsFix;  // below 2: no 3D fix

  // Map and file state.
  int32_t m_nMapPictureSize = 0;  // 0: no map
  int32_t m_nMapKind = 0;         // 1, 2 plain; 3 packed; 4 nothing read; 0 none
  std::string m_strWorkSpacePath;
  std::string m_strSurveyDate;
  std::array<uint32_t, 10> m_ColorScaleRgb;  // 0xRRGGBB, minimum first
  std::array<COLORREF, 10> m_ColorScale;     // the same colours as COLORREF
  std::string m_strLoadPath;
  CDataGeo m_ApAreaExtent;
  CDataGeo m_ApAreaOrigin;
  CDataGeo m_SavedBsPos;
  CDataGeo m_MapExtent;  // metres
  CDataGeo m_MapOrigin;
  CDataGeo m_DataExtent;  // plot range and coverage-grid area
  CDataGeo m_DataOrigin;
  CDataGeo m_WorldExtent;  // what the map view shows at zoom 0..1
  CDataGeo m_WorldOrigin;
  CPicture m_MapPicture;
  std::string m_strProjectionFile;

  // Results, pictures and ranges. The document owns the pictures behind
  // these pointers and behind each channel's m_pGridBitmap: whoever replaces
  // one deletes the old picture first.
  QImage* m_pGraphBitmap = nullptr;
  QImage* m_pPowerBitmap = nullptr;
  QImage* m_pSnrBitmap = nullptr;
  QImage* m_pOverlayBitmap = nullptr;
  QImage* m_pSnrMixBitmap = nullptr;
  QImage* m_pPowerMixBitmap = nullptr;
  // nx x ny cells, cell (i, j) at i * ny + j.
  std::vector<double> m_PowerGrid;  // dBm
  std::vector<double> m_SnrGrid;    // dB
  std::vector<int32_t> m_OverlayGrid;
  std::vector<COLORREF> m_StrongestApColors;
  std::vector<COLORREF> m_MixedApColors;
  double m_dPowerMax = 0;  // dBm
  double m_dPowerMin = -120;
  double m_dSnrMax = 0;  // dB
  double m_dSnrMin = 0;

  // State flags and analysis settings.
  BOOL m_bDataLoaded = FALSE;
  BOOL m_bClustering = FALSE;
  int32_t m_nSelectedAp = 0;  // -1 none
  double m_dNptMax = 100;
  double m_dNptMin = 1;
  double m_dReliabilityMax = 1.0;
  double m_dReliabilityMin = 0.0;
  double m_dReliabilityWindow = 1.0;  // dB
  double m_dVariationMax = 10;        // dB
  double m_dVariationMin = 1;
  double m_dVariationReliability = 0.9;
  // Path colouring mode; at most one is set.
  BOOL m_bColorPath = FALSE;
  BOOL m_bColorPathAveraged = FALSE;
  BOOL m_bColorPathNpt = FALSE;
  BOOL m_bColorPathReliability = FALSE;
  BOOL m_bColorPathDbRange = FALSE;
  BYTE m_bCfCard = 0;  // the file being read is a memory-card image longer than its data
  int32_t m_nCfRealSize = 0;
  int32_t m_nSkippedFixes = 0;  // fixes off the globe that the last file read held
  BOOL m_bPathWithoutGps = TRUE;
  BOOL m_bTableView = FALSE;
  BOOL m_bMergeData = TRUE;
  BYTE m_bStarted = 0;
  BYTE m_bWorkSpaceNamed = 0;
  // The last open by path was refused for the program's state.
  bool m_bOpenRefusedForNow = false;
  BOOL m_bShowLegend = FALSE;
  BOOL m_bProjected = FALSE;
  double m_dPixelScaleX = 0;  // metres per map pixel
  double m_dPixelScaleY = 0;
  int32_t m_nDotSize = 1;
  int32_t m_nPowerRangeMin = -120;  // dBm
  int32_t m_nPowerRangeMax = 0;
  CGroups m_ApGroups;
  std::string m_strKmlFile;
  int32_t m_nBsAnalysis = 0;  // 1 single base station, 2 group
  int32_t m_nLastBsAnalysis = 0;
  int32_t m_nGraphType = 0;  // 1 power, 2 signal-to-noise, 3 covering channels
  int32_t m_nColorMode = 0;  // 0 own colours, 1 common colour, 2 combined
  BYTE m_bCoverageOverlay = 1;
  COLORREF m_crGroupColor = 0x404040;
  COLORREF m_crCommonColor = 0x404040;
  std::string m_strAxisCaption;
  std::time_t m_CreateTime = 0;
  BYTE m_bLatLon = 1;
  int32_t m_nGridLines = 5;
  double m_dMeanLevel = 0;  // dBm
  double m_dMeanLevel2 = 0;
  std::array<double, 16> m_dMapTransform{};
  int32_t m_nMapWidth = 0;  // pixels
  int32_t m_nMapHeight = 0;
  BYTE m_nMapType = 0;
  int32_t m_nHue = 0;
  BYTE m_bNoData = 1;
  double m_dUnitFactor = 0.3048;  // metres per display unit; below 0.5 means feet
  BOOL m_bUnitUnchanged = FALSE;
  BOOL m_bCoverageValid = FALSE;
  BOOL m_bShowBands = FALSE;
  BOOL m_bMapLoaded = FALSE;
  BOOL m_bCoverageComputed = FALSE;
  BOOL m_bShowContour = FALSE;
  BOOL m_bShowCoverage = TRUE;
  BOOL m_bShowCellRadius = FALSE;
  BOOL m_bShowBsMarkers = TRUE;
  BOOL m_bProcessed = FALSE;
  BOOL m_bGridY = FALSE;
  BOOL m_bGridX = FALSE;
  int32_t m_nTransparency = 0;  // alpha 0..255 of the coverage overlay
  double m_dStoredValue = 0;
  int32_t m_nContourLevels = 0;
  double m_dPowerContourMin = 0;
  double m_dPowerContourMax = 0;
  double m_dSnrContourMin = 0;
  double m_dSnrContourMax = 0;
  BOOL m_bShowPath = FALSE;
  int32_t m_nGridRows = 50;  // cells along the latitude axis (ny)
  double m_dGridResY = 0;    // display units
  int32_t m_nGridCols = 50;  // cells along the longitude axis (nx)
  double m_dGridResX = 0;
  double m_dShadowStd = 0;  // dB
  double m_dSlope = 0;      // dB per decade
  double m_dIntercept = 0;  // dBm

  // Building the project from its log files (sorting.cpp, localmeans.cpp,
  // clustering.cpp, loadthread.cpp).
  //
  // Spreads the points of the loaded files over channels by frequency,
  // merges each file's track, converts to map metres when a map is loaded,
  // and splits channels heard at several distant sites into "BS #n".
  void SortData();
  // Collapses the raw track of one file into path samples (entries closer
  // than 1 mm become one) appended to m_Track and its parallel lists.
  void MergeSamples();
  // Local means of channel ap over windows of 40 wavelengths from samples
  // at least 0.38 wavelength apart; an index outside the list does nothing.
  void AverageLocalMeans(int ap);
  // Groups n (at least 1) positions in metres into site clusters in
  // m_Clusters.
  void ClusterPoints(const double* x, const double* y, int n);
  // Moves the samples of channel ap inside the rectangle (bounds included,
  // project coordinates) into a new channel at ap + 1, named by the user.
  void SplitChannel(int ap, double top, double bottom, double left, double right);
  // The channel's box of its samples: m_geoOrigin the smallest (y, x),
  // m_geoSize the spread; a channel without samples keeps its box.
  static void UpdateAreaBox(CAPInfo& ap);
  // After the user changed channel ap's samples (a split or a merge): its
  // box and local means from those samples, as loading makes them, so that
  // every sample takes part in the fit.
  void RenewChannelFromSamples(int ap);

  // One worker at a time. A command that starts a worker claims the slot
  // first and is refused when it is taken; the worker frees it as its last
  // act.
  bool TryBeginWorker();
  void EndWorker();
  bool IsWorkerRunning() const;
  // The document's worker or the map view's report writer: while either
  // runs, nothing may replace the panes or their progress dialogs.
  bool IsAnyWorkerRunning() const;
  // The one refusal of a command that must wait for the running worker.
  static void RefuseWhileBusy();
  // Claims the slot and starts the load thread; null (nothing started)
  // while another worker runs.
  std::shared_ptr<class CWinThread> StartLoadDataThread();

  std::atomic<bool> m_bWorkerRunning{false};
  std::shared_ptr<class CWinThread> m_pLoadThread;  // the last load started
  LoadThreadJoin m_LoadThreadJoin{m_pLoadThread};

  // Survey log files (logreaders.cpp): the receiver's .MRX/.ZEQ and the
  // logger's .TVX. The file is open for reading at its start. TRUE when the
  // file's points were appended to m_Points; a refused file appends nothing.
  // A file without receiver information is refused with a message of the
  // reader's own; otherwise the readers show none: on FALSE, *reason (when
  // given) says what damaged the file, or is empty, and the caller tells
  // the user, naming the file.
  // `reading` shares the work out otherwise than the program's own way
  // (logreading.h).
  BOOL ReadReceiverLog(class CFile* file, std::string* reason = nullptr,
                       const struct LogReading* reading = nullptr);
  BOOL ReadLoggerLog(class CFile* file, std::string* reason = nullptr, const struct LogReading* reading = nullptr);

  // Propagation fit, plot range and coverage (reliability.cpp,
  // plotrange.cpp, processchannels.cpp, bsrefit.cpp, coverage.cpp; the
  // worker threads in analysisthreads.h).
  //
  // Spread in dB of a local mean of one reading around the true local
  // level: the deviation of a Rayleigh-faded power in decibels.
  static constexpr double kLocalMeanSpreadDb = 5.57;
  // m_dStat of every local mean of channel apIndex: the probability that
  // it lies within m_dReliabilityWindow dB of the true level, or z times
  // its deviation (the confidence half-width in dB). An index outside the
  // channel list does nothing.
  void ComputeReliability(int apIndex);
  void ComputeConfidence(int apIndex, double z);
  // Plot area around the selected channels (else the track) and the world
  // rectangle the map view shows, fitted to width x height pixels (0: the
  // map view's client area). Nothing happens before data is loaded. GUI
  // thread only: it asks the map view through m_pPanes.
  void FitPlotRange(int width, int height);
  // Refits channel apIndex at the station position the map view dropped
  // into its m_geoBs; a position that gives no falling path loss is refused
  // and the station goes back to m_SavedBsPos. GUI thread only.
  void RecalculateBs(int apIndex);
  // The two panes as the analysis drives them; installed by the main frame,
  // null without one (not owned).
  class CPanesLink* m_pPanes = nullptr;

  // The transparency control shows percent, the document keeps the alpha
  // whose low byte the view blends with. Percent to alpha truncates, alpha
  // to percent rounds: every percent comes back as itself, so neither a
  // drag nor a save and reopen moves the thumb.
  static int TransparencyAlpha(int percent) { return percent * 255 / 100; }
  static int TransparencyPercent(int alpha) { return ((alpha & 0xFF) * 100 + 127) / 255; }

  // Contours and colours of the coverage display (contour.cpp,
  // coveragepictures.cpp). Grids hold nx x ny nodes, node (i, j) at
  // i * ny + j, lying at (x[i], y[j]); a grid or position list shorter than
  // its count gives no result.
  //
  // The segments where the field crosses level z, appended to
  // m_WorkContourLines with one run record in m_WorkContourLineIndex;
  // returns the segment count.
  int ContourLines(std::span<const double> grid, int nx, int ny, std::span<const double> x,
                   std::span<const double> y, double z);
  // Polygons covering the field at or above level z, appended to m_WorkBands
  // with one run record in m_WorkBandIndex.
  void ContourBands(std::span<const double> grid, int nx, int ny, std::span<const double> x,
                    std::span<const double> y, double z);
  // Hexcone HSV to RGB fractions, hue in degrees.
  static void HsvToRgb(float& r, float& g, float& b, float h, float s, float v);
  // The next colour of the file and channel sequence; advances m_nHue.
  COLORREF NextColor();
  // Pictures of nx x ny pixels, node (i, j) at column i, row ny - 1 - j,
  // shaded from dark at maximum to white at minimum; a short grid leaves a
  // null picture.
  static void RenderGrid(std::span<const double> grid, int nx, int ny, COLORREF colour,
                         double minimum, double maximum, QImage& bitmap);
  static void RenderGridMulticolor(std::span<const double> grid, int nx, int ny,
                                   std::span<const COLORREF> colours, double minimum,
                                   double maximum, QImage& bitmap);

  // Lifecycle, the document's commands, the projection map and the graph
  // picture (doccommands.cpp, maploading.cpp, graphpicture.cpp).
  //
  // The first call (at start-up) only notes that start-up is over; later
  // calls ask for the project's data log files and start the load thread.
  bool OnNewDocument() override;
  // Work spaces are written only by the two save commands.
  bool OnSaveDocument(const std::string& path) override;
  // Feet or metres: rescales the grid resolution, the resolution controls,
  // the shown cell radius and every site's antenna height.
  void OnSelectMetric();
  void OnUpdateSelectMetric(CCmdUI* ui);
  void OnUpdateSaveGraphImage(CCmdUI* ui);
  void OnUpdateLoadMap(CCmdUI* ui);
  void OnUpdateFileNew(CCmdUI* ui);
  // Asks for a projection file (.MRJ plain, .ULJ packed) and puts its
  // picture under the survey.
  void OnLoadMap();
  // Each reads the whole file from its start and takes the map over only
  // when the file is complete and its picture decodes; a refused file is
  // reported and changes nothing. TRUE when the map was taken over.
  BOOL ReadPlainMap(class CFile* file);
  BOOL ReadPackedMap(class CFile* file);
  // The load command after its dialog: the projection file at path read
  // as kind (the dialog's filter index: 1 or 2 plain, 3 packed, 4 nothing
  // read). True when the map was taken over.
  bool LoadMapFile(const std::string& path, int kind);
  // Writes the map view's last drawing to a .bmp file the user names.
  void OnSaveGraphImage();
  // Writes bitmap as a BMP file at path through the save helper; false
  // (with the reason in *error, and the old file untouched) when the bitmap
  // is missing or the file cannot be written completely.
  bool WriteGraphBitmap(const std::string& path, const QImage* bitmap, std::string* error = nullptr);
  // The BMP file's bytes for bitmap (empty without one).
  static std::vector<BYTE> GraphBitmapFile(const QImage* bitmap);
  // The packed device-independent bitmap of a bitmap: the 40-byte header,
  // the colour table and the bottom-up rows; empty when refused (no
  // bitmap, or a compression other than uncompressed). palette: the
  // colours of a 1- or 8-bit bitmap (null: the bitmap's own).
  static std::vector<BYTE> BitmapToDib(const QImage* bitmap, uint32_t compression,
                                       const std::vector<COLORREF>* palette);
  // The BMP file of a packed DIB: the 14-byte file header, then the DIB.
  static std::vector<BYTE> BmpFileFromDib(std::span<const BYTE> dib);

  // Work spaces (workspacewrite.cpp, workspaceread.cpp): the whole project
  // in one .lkq file; the older .UMQ kind is read by the open by path.
  //
  // Save As asks for a name; Save asks only while the project has none.
  void OnSaveWorkSpaceAs();
  void OnSaveWorkSpace();
  void OnUpdateWorkSpaceCommand(CCmdUI* ui);
  // The file image of the project, as WriteWorkSpace stores it.
  std::vector<uint8_t> WorkSpaceBytes();
  // Writes a temporary file beside path and renames it over path, so a
  // failed save leaves the earlier work space whole; false (reported)
  // when the file could not be written completely.
  bool WriteWorkSpace(std::string path);
  // Asks for an .lkq file and reads it.
  void OnOpenWorkSpace();
  // The open by path (command line, recent files, the desktop): what the
  // programs write, told apart by the magic: .lkq and .UMQ work spaces and
  // projection maps.
  bool OnOpenDocument(const std::string& path) override;
  bool OpenRefusedForNow() const override { return m_bOpenRefusedForNow; }
  // The project no longer belongs to the work space it came from or was
  // saved to: no path, no title, and the next Save asks for a name.
  void ForgetWorkSpaceName();
  // Reads the whole open file into a scratch document and takes it over
  // only when every field was there and consistent; a refused file leaves
  // the project as it was. False when refused.
  bool ReadWorkSpace(class CFile* file);
  // What a refused work space has shown of its refusal already.
  enum class Refusal {
    kUnsaid,      // nothing: the caller says the file is not recognised
    kFormatSaid,  // the format's refusal (a packed map of an unknown type):
                  // File > Open still says the file is not recognised
    kAllSaid,     // a message that says all: nothing follows it
  };
  // The same on bytes in memory; *refusal tells what was shown.
  bool ReadWorkSpaceBytes(std::span<const uint8_t> bytes, Refusal* refusal = nullptr);

  static const CmdMap messageMap;
  const CmdMap* GetMessageMap() const override { return &messageMap; }

 private:
  void DeleteCoverageBitmaps();
  // The data-loaded, clustering, legend, processed and coverage flags
  // cleared: the analysis must be done again.
  void ClearAnalysisFlags();
  // Pixel scales, map extent and world rectangle of the loaded map; false
  // (with a message, nothing changed) when its matrix is singular.
  bool ComputeMapExtents();
  // The load command's reset before a new map: the old map dropped (when
  // one is loaded), the file's path and kind noted, the panel's sections
  // closed and the analysis flags cleared. A survey whose positions were
  // taken onto the old map, or that a new map (newMap) is to be put under,
  // leaves with it (ClearSurvey): its positions belong to neither map.
  // True when the survey left.
  bool BeginNewMap(const std::string& path, int kind, bool newMap);
  // Reads and checks the whole projection file, then (when path is given)
  // runs BeginNewMap and takes the map over.
  BOOL TakeOverMap(class CFile* file, bool packed, const std::string* path, int kind);
};
