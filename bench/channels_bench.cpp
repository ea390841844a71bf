// How the steps that walk the channel list grow with the number of
// channels: a survey whose receiver hears more and more frequencies, each
// a few times, in no order of frequency (as a receiver that hops does), at
// 4096, 16384 and 65536 channels. For each step the processor seconds and
// the growth over the survey a quarter of the size (4.0: linear):
//
// - sorting the points into channels;
// - the same, each channel heard at two sites 11 km apart, so that the sort
//   splits every channel in two;
// - walking the channel tree's items one sibling after the next, as the
//   panel does to recolour the tree or tick every channel, and filling the
//   tree (each channel ticked);
// - merging every other channel of one frequency into the first (a site
//   split gone wrong, undone by hand), the list's bookkeeping alone.
//
//   channels_bench
//
// Built with every build and run by hand, on a Release build.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/controls/aptreectrl.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/shell/controlview.h"
#include "bench/benchclock.h"

namespace {

constexpr int kSamplesPerPoint = 4;

// channels frequencies, each heard kSamplesPerPoint times, first heard in
// a shuffled order; the points stand within a few metres of each other, so
// that no channel splits into sites, or with twoSites, every other quarter
// of them 11 km further north, where each channel is heard again.
std::unique_ptr<CPlenvarDoc> Survey(int channels, bool twoSites = false) {
  auto doc = std::make_unique<CPlenvarDoc>();
  std::vector<int> order(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) order[static_cast<size_t>(c)] = c;
  std::mt19937 random(7);
  std::shuffle(order.begin(), order.end(), random);
  for (int i = 0; i < channels; ++i) {
    CDataPoint p;
    p.m_Header.m_dLat = 54.45 + i * 1e-8 + (twoSites && i / (channels / 4) % 2 == 1 ? 0.1 : 0);
    p.m_Header.m_dLon = -2.05 + i * 1e-8;
    p.m_Header.m_nFixMode = 2;
    for (int s = 0; s < kSamplesPerPoint; ++s) {
      CDssData d;
      const int c = order[static_cast<size_t>((i + s * (channels / kSamplesPerPoint)) % channels)];
      d.m_dFreq = 1000 + 0.01 * c;
      d.m_nChannel = static_cast<int16_t>(c % 30000);
      d.m_nRssi = static_cast<int16_t>(-40 - (i + s) % 50);
      d.m_nCount = 1;
      p.m_Samples.push_back(d);
    }
    p.m_Header.m_nSamples = kSamplesPerPoint;
    doc->m_Points.push_back(p);
  }
  doc->m_PointCountPerFile = {channels};
  CDataFile file;
  file.m_strTitle = "survey";
  file.m_bSelected = TRUE;
  doc->m_DataFiles.push_back(file);
  doc->m_bMergeData = TRUE;
  return doc;
}

// channels of one frequency, every other one selected.
std::vector<CAPInfo> OneFrequency(int channels) {
  std::vector<CAPInfo> list(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    CAPInfo& ap = list[static_cast<size_t>(c)];
    ap.m_dFreq = 2412;
    ap.m_bSelected = c % 2 == 0;
    CData d;
    d.m_dLat = c;
    ap.m_Data.assign(4, d);
  }
  return list;
}

// Seconds of a walk over a tree of channels items under one root, and in
// fill the seconds of filling it as the panel does.
double TreeWalk(int channels, double& fill) {
  CWnd parent;
  CApTreeCtrl tree;
  DWORD style = WS_CHILD;
  style |= TVS_HASBUTTONS | TVS_CHECKBOXES;
  tree.Create(style, CRect(0, 0, 200, 400), &parent, 165);
  HTREEITEM root = tree.InsertItem("Survey Channels", 0, 0);
  fill = bench::CpuSeconds([&] {
    for (int c = 0; c < channels; ++c) {
      HTREEITEM item = tree.InsertItem("channel", 0, 0, root);
      tree.SetItemData(item, static_cast<DWORD_PTR>(c));
      tree.SetCheck(item, TRUE);
      tree.SetCheck(root, TRUE);
    }
    tree.ExpandAll();
  });
  size_t walked = 0;
  const double seconds = bench::CpuSeconds([&] {
    for (HTREEITEM c = tree.GetChildItem(root); c != nullptr; c = tree.GetNextSiblingItem(c)) ++walked;
  });
  if (walked != static_cast<size_t>(channels)) std::fprintf(stderr, "the walk missed items\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::printf("%9s  %-16s %-16s %-16s %-16s %-16s\n", "channels", "sort s (x)", "two sites s (x)", "tree walk s (x)",
              "tree fill s (x)", "merge s (x)");
  double sortBefore = 0, sitesBefore = 0, walkBefore = 0, fillBefore = 0, mergeBefore = 0;
  for (int channels = 4096; channels <= 65536; channels *= 4) {
    const double sort = bench::BestOf(3, [&] {
      auto doc = Survey(channels);
      return bench::CpuSeconds([&] { doc->SortData(); });
    });
    const double sites = bench::BestOf(3, [&] {
      auto doc = Survey(channels, true);
      return bench::CpuSeconds([&] { doc->SortData(); });
    });
    double fill = 1e30;
    const double walk = bench::BestOf(3, [&] {
      double once = 0;
      const double seconds = TreeWalk(channels, once);
      fill = std::min(fill, once);
      return seconds;
    });
    const double merge = bench::BestOf(3, [&] {
      std::vector<CAPInfo> list = OneFrequency(channels);
      std::vector<CApFile> files(list.size());
      return bench::CpuSeconds([&] { CControlView::MergeSelectedChannels(list, files, 0); });
    });
    auto cell = [](double now, double before) {
      char text[32];
      if (before > 0)
        std::snprintf(text, sizeof text, "%.4f (%.1f)", now, now / before);
      else
        std::snprintf(text, sizeof text, "%.4f", now);
      return std::string(text);
    };
    std::printf("%9d  %-16s %-16s %-16s %-16s %-16s\n", channels, cell(sort, sortBefore).c_str(),
                cell(sites, sitesBefore).c_str(), cell(walk, walkBefore).c_str(), cell(fill, fillBefore).c_str(),
                cell(merge, mergeBefore).c_str());
    std::fflush(stdout);
    sortBefore = sort;
    sitesBefore = sites;
    walkBefore = walk;
    fillBefore = fill;
    mergeBefore = merge;
  }
  std::printf("(x): growth over a quarter of the channels; linear: 4\n");
  return 0;
}
