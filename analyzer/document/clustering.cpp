// Site clusters of a channel's samples, and splitting a channel by hand.

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyzer/document/cellgrid.h"
#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/newclusnamedialog.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "platform/modal.h"

namespace {

// A sample this close to the one before stays in the current cluster.
constexpr double kFollowDistance = 500;  // m
// A sample that jumped joins the first cluster whose centre is this close.
constexpr double kJoinDistance = 1500;
// Clusters whose centres are this close to a group's first are one site.
constexpr double kGroupDistance = 2000;

double PlaneDistance(double x1, double y1, double x2, double y2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void CPlenvarDoc::ClusterPoints(const double* x, const double* y, int n) {
  m_Clusters.clear();
  if (n < 1) return;

  // Cluster centres move as samples join; the grid follows them, so the
  // search for a cluster to rejoin looks only at nearby centres.
  CellGrid centres(kJoinDistance, false);
  auto startCluster = [&](int i) {
    Cluster c;
    c.m_dX = x[i];
    c.m_dY = y[i];
    c.m_nCount = 1;
    c.m_Members.push_back(i);
    m_Clusters.push_back(std::move(c));
    centres.Insert(static_cast<int>(m_Clusters.size() - 1), x[i], y[i]);
  };
  auto join = [&](size_t index, int i) {
    Cluster& c = m_Clusters[index];
    const double k = c.m_nCount;
    c.m_Members.push_back(i);
    c.m_dX = (k * c.m_dX + x[i]) / (k + 1);
    c.m_dY = (k * c.m_dY + y[i]) / (k + 1);
    c.m_nCount += 1;
    centres.Move(static_cast<int>(index), c.m_dX, c.m_dY);
  };

  startCluster(0);
  size_t current = 0;
  int previous = 0;
  std::vector<int> candidates;
  for (int i = 1; i < n; ++i) {
    if (PlaneDistance(x[i], y[i], x[previous], y[previous]) < kFollowDistance) {
      join(current, i);
    } else {
      int first = -1;
      centres.Candidates(x[i], y[i], 0, candidates);
      for (int c : candidates) {
        if (first >= 0 && c > first) continue;
        const Cluster& cluster = m_Clusters[static_cast<size_t>(c)];
        if (PlaneDistance(cluster.m_dX, cluster.m_dY, x[i], y[i]) < kJoinDistance) first = c;
      }
      if (first >= 0) {
        current = static_cast<size_t>(first);
        join(current, i);
      } else {
        startCluster(i);
        current = m_Clusters.size() - 1;
      }
    }
    previous = i;
  }

  // Each open cluster heads a group of the later open clusters near its own
  // centre (near the head, not near each other).
  const size_t count = m_Clusters.size();
  if (count == 1) return;
  CellGrid heads(kGroupDistance, false);
  for (size_t c = 0; c < count; ++c)
    heads.Insert(static_cast<int>(c), m_Clusters[c].m_dX, m_Clusters[c].m_dY);
  std::vector<char> closed(count, 0);
  std::vector<Cluster> grouped;
  for (size_t d = 0; d < count; ++d) {
    if (closed[d]) continue;
    Cluster head = std::move(m_Clusters[d]);
    heads.Remove(static_cast<int>(d));
    heads.Candidates(head.m_dX, head.m_dY, 0, candidates);
    std::sort(candidates.begin(), candidates.end());
    for (int c : candidates) {
      const size_t other = static_cast<size_t>(c);
      if (other <= d || closed[other]) continue;
      const Cluster& o = m_Clusters[other];
      if (PlaneDistance(o.m_dX, o.m_dY, head.m_dX, head.m_dY) >= kGroupDistance) continue;
      closed[other] = 1;
      heads.Remove(c);
      head.m_Members.insert(head.m_Members.end(), o.m_Members.begin(), o.m_Members.end());
    }
    grouped.push_back(std::move(head));
  }
  m_Clusters = std::move(grouped);
}

void CPlenvarDoc::SplitChannel(int ap, double top, double bottom, double left, double right) {
  auto refresh = [this] {
    if (!m_pPanes) return;
    m_pPanes->SetPanelSelectedAp(m_nSelectedAp);
    m_pPanes->BuildChannelImages();
    m_pPanes->FillChannelTree();
    m_pPanes->InvalidatePanel();
    if (!m_bTableView) m_pPanes->InvalidateView();
  };
  // A worker may be rebuilding the channel list.
  if (IsWorkerRunning()) return;
  if (ap < 0 || static_cast<size_t>(ap) >= m_ApList.size()) {
    refresh();
    return;
  }

  const CAPInfo& channel = m_ApList[static_cast<size_t>(ap)];
  std::vector<int32_t> keptPlaces, splitPlaces;
  {
    int32_t i = 0;
    for (const CData& d : channel.m_Data) {
      const bool inside = left <= d.m_dLon && d.m_dLon <= right && bottom <= d.m_dLat && d.m_dLat <= top;
      (inside ? splitPlaces : keptPlaces).push_back(i++);
    }
  }
  if (keptPlaces.empty() || splitPlaces.empty()) return;

  const COLORREF keptColor = ::NextColor(m_nHue);
  const COLORREF splitColor = ::NextColor(m_nHue);

  CNewClusNameDialog dialog(nullptr);
  if (dialog.DoModal() != IDOK) return;

  // The new channel is a copy of the old one (its header, not its grid or
  // picture, by the channel's assignment rules).
  CAPInfo added;
  {
    CAPInfo header;
    header = channel;
    header.m_Data.clear();
    header.m_LocalMeans.clear();
    added = header;
  }
  added.m_strName = dialog.m_strName;
  added.m_crColor = splitColor;
  added.m_Data = channel.m_Data.Pick(splitPlaces);

  CAPInfo& target = m_ApList[static_cast<size_t>(ap)];
  target.m_Data = target.m_Data.Pick(keptPlaces);
  target.m_crColor = keptColor;
  target.m_LocalMeans.clear();
  m_ApList.insert(m_ApList.begin() + ap + 1, std::move(added));

  if (m_ApFiles.size() < static_cast<size_t>(ap) + 1) m_ApFiles.resize(static_cast<size_t>(ap) + 1);
  const CApFile site = m_ApFiles[static_cast<size_t>(ap)];
  m_ApFiles.insert(m_ApFiles.begin() + ap + 1, site);

  // Both parts are new channels as far as the analysis goes: their local
  // means are those of their own samples.
  RenewChannelFromSamples(ap);
  RenewChannelFromSamples(ap + 1);
  m_nSelectedAp = ap + 1;
  refresh();
}

void CPlenvarDoc::RenewChannelFromSamples(int ap) {
  if (ap < 0 || static_cast<size_t>(ap) >= m_ApList.size()) return;
  UpdateAreaBox(m_ApList[static_cast<size_t>(ap)]);
  AverageLocalMeans(ap);
}
