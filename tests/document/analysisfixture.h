// Shared pieces of the analysis tests: a stand-in for the two panes that
// records what the analysis shows in them, and channels built from a known
// path-loss line.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"

class RecordingPanes : public CPanesLink {
 public:
  RecordingPanes() : panelProgress(nullptr), viewProgress(nullptr) {}

  CProgressDialog* PanelProgress() override { return &panelProgress; }
  void SetPanelProgressMemo(int pos) override { memo = pos; }
  void SetLatLonCheck(int state) override { latLon = state; }
  void SetResolutionRange(int axis, double value, double minimum, double maximum,
                          double defaultValue, const std::string& unit) override {
    ranges.push_back({axis, value, minimum, maximum, defaultValue, unit});
  }
  void CloseAnalysisSections() override { ++sectionsClosed; }
  void BuildChannelImages() override { ++imagesBuilt; }
  void FillChannelTree() override { ++treeFilled; }
  void SetBsAnalysisRadios(int mode) override { radios = mode; }
  void ShowSignalPowerMetric(int low, int high) override {
    contourLow = low;
    contourHigh = high;
    ++powerMetricShown;
  }
  void SetTransparencyLow(int percent) override { transparency = percent; }
  bool IsReliabilityOpen() override { return reliabilityOpen; }
  void ClearReliabilityFigures() override { ++reliabilityCleared; }
  void InvalidatePanel() override { ++panelInvalidated; }
  CProgressDialog* ViewProgress() override { return &viewProgress; }
  int32_t GetViewShowMap() override { return mapShown ? 1 : 0; }
  CSize ViewClientSize() override { return client; }
  void ResetViewport(bool withSize) override { viewportResets.push_back(withSize); }
  void InvalidateView() override { ++viewInvalidated; }

  struct Range {
    int axis;
    double value, minimum, maximum, defaultValue;
    std::string unit;
  };

  CProgressDialog panelProgress;
  CProgressDialog viewProgress;
  bool mapShown = false;
  CSize client{800, 600};
  bool reliabilityOpen = false;
  int memo = -1, latLon = -1, radios = -1, contourLow = 0, contourHigh = 0, transparency = -1;
  int sectionsClosed = 0, imagesBuilt = 0, treeFilled = 0, powerMetricShown = 0;
  int reliabilityCleared = 0, panelInvalidated = 0, viewInvalidated = 0;
  std::vector<Range> ranges;
  std::vector<bool> viewportResets;
};

// Local means on a square lattice (map metres) whose levels follow
// intercept + slope * log10(distance to the station) exactly.
inline std::vector<CData> LatticeMeans(double y0, double x0, double step, int side, double bsY,
                                       double bsX, double slope, double intercept, int count = 10) {
  std::vector<CData> means;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      CData m;
      m.m_dLat = y0 + r * step;
      m.m_dLon = x0 + c * step;
      // A mean on the station itself takes no part in a fit; it gets the
      // line's level at a metre.
      const double d = std::max(1.0, std::hypot(m.m_dLat - bsY, m.m_dLon - bsX));
      m.m_dValue = intercept + slope * std::log10(d);
      m.m_nCount = count;
      means.push_back(m);
    }
  }
  return means;
}

inline CData MeanAt(double y, double x, double level, int count = 10) {
  CData m;
  m.m_dLat = y;
  m.m_dLon = x;
  m.m_dValue = level;
  m.m_nCount = count;
  return m;
}

// Two rings around a station at (0, 0) on map metres, on integer points so
// that every distance is exact: 12 means 10 m away (log10 = 1) and 20 means
// 100 m away (log10 = 2). The box is -100 .. 100 on both axes; its corner
// (-100, -100), grid node (0, 0), has as its three nearest means two at
// 44.7 m and one at 72.1 m, all on the outer ring.
inline std::vector<CData> TwoRings(double inner, double outer) {
  std::vector<CData> means;
  const int ring10[][2] = {{10, 0}, {-10, 0}, {0, 10}, {0, -10}, {6, 8}, {6, -8},
                           {-6, 8}, {-6, -8}, {8, 6}, {8, -6}, {-8, 6}, {-8, -6}};
  const int ring100[][2] = {{100, 0}, {-100, 0}, {0, 100}, {0, -100}, {60, 80},
                            {60, -80}, {-60, 80}, {-60, -80}, {80, 60}, {80, -60},
                            {-80, 60}, {-80, -60}, {28, 96}, {28, -96}, {-28, 96},
                            {-28, -96}, {96, 28}, {96, -28}, {-96, 28}, {-96, -28}};
  for (const auto& p : ring10) means.push_back(MeanAt(p[0], p[1], inner));
  for (const auto& p : ring100) means.push_back(MeanAt(p[0], p[1], outer));
  return means;
}

// A channel's fit input with no track sample missing from it, and its fit
// as the only channel of a run.
inline ChannelFitInput FitInputOf(std::vector<CData> means) {
  ChannelFitInput in;
  in.localMeans = std::move(means);
  in.sampleCount = 1000000;
  in.freqMHz = 2400;
  return in;
}

inline ChannelFit FitOf(const ChannelFitInput& in, bool projected = true,
                        const std::vector<CData>& track = {}) {
  return FitChannel(in, CDataList(track), projected, 0, 1, nullptr);
}
