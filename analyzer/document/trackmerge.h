// Collapsing a file's raw track into path samples, one raw entry at a time:
// an entry within 1 mm of the first entry of the open run joins that run;
// any other entry closes it and opens the next. A run becomes one path
// sample at its first entry's position, with the mean level of its entries
// that carry readings (of all its entries when none does), the mean count,
// the lowest fix and the mean altitude and speed. Entries of the survey's
// points name their point, and a track kept as local means (UseMeans) keeps
// each run's first point instead of its position.
#pragma once

#include <cstdint>
#include <vector>

#include "analyzer/records/data.h"
#include "analyzer/records/geodesy.h"

class TrackMerge {
 public:
  // Closed runs are appended to the four lists, which stay parallel.
  TrackMerge(CDataList& track, std::vector<int32_t>& fix, std::vector<int32_t>& altitude,
             std::vector<int32_t>& velocity);

  void Add(const CData& entry, int32_t fix, int64_t altitude, int64_t speed, size_t point = 0);
  // Closes the open run (if any); the next entry opens a new one.
  void Finish();

 private:
  struct Run {
    double lat = 0, lon = 0;
    size_t point = 0;
    double levelSum = 0;  // entries with readings
    int levelEntries = 0;
    double anyLevelSum = 0;  // all entries
    double countSum = 0;
    int64_t entries = 0;
    int32_t fix = 0;
    int64_t altitudeSum = 0, speedSum = 0;
  };

  // The angles of an entry's position. The entries of one point share it,
  // so the last one worked out is kept.
  const geodesy::Position& PositionOf(double lat, double lon);

  CDataList& m_track;
  std::vector<int32_t>& m_fix;
  std::vector<int32_t>& m_altitude;
  std::vector<int32_t>& m_velocity;
  const geodesy::DistanceLimit m_samePlace;

  bool m_open = false;
  Run m_run;
  bool m_runPositionKnown = false;
  geodesy::Position m_runPosition;

  bool m_lastKnown = false;
  double m_lastLat = 0, m_lastLon = 0;
  geodesy::Position m_lastPosition;
};
