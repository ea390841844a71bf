// Site clusters of a channel's samples, and splitting a channel by a
// rectangle.

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analyzer/document/coveragepictures.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "platform/modal.h"

namespace {

using Members = std::vector<std::vector<int32_t>>;

Members ClusterMembers(const std::vector<std::pair<double, double>>& xy) {
  std::vector<double> x, y;
  for (auto [px, py] : xy) {
    x.push_back(px);
    y.push_back(py);
  }
  CPlenvarDoc doc;
  doc.ClusterPoints(x.data(), y.data(), static_cast<int>(x.size()));
  Members members;
  for (const ::Cluster& c : doc.m_Clusters) members.push_back(c.m_Members);
  return members;
}

// The clustering exactly as described, every cluster compared with every
// other: the reference for the indexed search.
std::vector<::Cluster> ReferenceClusters(const std::vector<double>& x, const std::vector<double>& y) {
  auto dist = [](double x1, double y1, double x2, double y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
  };
  std::vector<::Cluster> clusters(1);
  clusters[0].m_dX = x[0];
  clusters[0].m_dY = y[0];
  clusters[0].m_nCount = 1;
  clusters[0].m_Members = {0};
  size_t current = 0;
  auto join = [&](size_t c, size_t i) {
    ::Cluster& k = clusters[c];
    k.m_Members.push_back(static_cast<int32_t>(i));
    k.m_dX = (k.m_nCount * k.m_dX + x[i]) / (k.m_nCount + 1);
    k.m_dY = (k.m_nCount * k.m_dY + y[i]) / (k.m_nCount + 1);
    ++k.m_nCount;
  };
  for (size_t i = 1; i < x.size(); ++i) {
    if (dist(x[i], y[i], x[i - 1], y[i - 1]) < 500) {
      join(current, i);
      continue;
    }
    bool found = false;
    for (size_t c = 0; c < clusters.size() && !found; ++c)
      if (dist(clusters[c].m_dX, clusters[c].m_dY, x[i], y[i]) < 1500) {
        current = c;
        join(c, i);
        found = true;
      }
    if (!found) {
      ::Cluster k;
      k.m_dX = x[i];
      k.m_dY = y[i];
      k.m_nCount = 1;
      k.m_Members = {static_cast<int32_t>(i)};
      clusters.push_back(k);
      current = clusters.size() - 1;
    }
  }
  std::vector<bool> closed(clusters.size(), false);
  std::vector<::Cluster> heads;
  for (size_t d = 0; d < clusters.size(); ++d) {
    if (closed[d]) continue;
    ::Cluster head = clusters[d];
    for (size_t o = d + 1; o < clusters.size(); ++o)
      if (!closed[o] && dist(clusters[o].m_dX, clusters[o].m_dY, clusters[d].m_dX, clusters[d].m_dY) < 2000) {
        closed[o] = true;
        head.m_Members.insert(head.m_Members.end(), clusters[o].m_Members.begin(),
                              clusters[o].m_Members.end());
      }
    heads.push_back(head);
  }
  return heads;
}

// Records what the split asks of the panes.
class RecordingPanes : public CPanesLink {
 public:
  void SetPanelSelectedAp(int ap) override { calls.push_back("select " + std::to_string(ap)); }
  void BuildChannelImages() override { calls.push_back("images"); }
  void FillChannelTree() override { calls.push_back("tree"); }
  void InvalidatePanel() override { calls.push_back("panel"); }
  void InvalidateView() override { calls.push_back("view"); }
  std::vector<std::string> calls;
};

CData At(double y, double x, double level = -60) {
  CData d;
  d.m_dLat = y;
  d.m_dLon = x;
  d.m_dValue = level;
  d.m_nCount = 1;
  return d;
}

// A projected project with channels 0 (one sample) and 1: a walk north
// every 2 m over 100 m at 2400 MHz, so both halves have local means.
struct SplitFixture {
  SplitFixture() {
    doc.m_bProjected = TRUE;
    doc.m_pPanes = &panes;
    doc.m_nHue = 40;
    CAPInfo first;
    first.m_dFreq = 2400;
    first.m_Data = {At(0, 0)};
    doc.m_ApList.push_back(first);
    CAPInfo walk;
    walk.m_dFreq = 2400;
    walk.m_strName = "old";
    walk.m_crColor = 0x123456;
    for (int i = 0; i <= 50; ++i) walk.m_Data.push_back(At(i * 2.0, 10, -50 - i));
    doc.m_ApList.push_back(walk);
    doc.AverageLocalMeans(1);
    doc.m_ApFiles.resize(2);
    doc.m_ApFiles[1].m_strNotes = "mast on the roof";
    doc.m_nSelectedAp = 1;
  }
  RecordingPanes panes;
  CPlenvarDoc doc;
};

int NameDialog(QDialog& dialog, const char* name) {
  QLineEdit* edit = dialog.findChild<QLineEdit*>();
  if (!edit) return IDCANCEL;
  edit->setText(name);
  return IDOK;
}

}  // namespace

TEST(ClusterPoints, FollowsTheTrackAndRejoinsEarlierSites) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> xy;
    Members expected;
  };
  std::vector<std::pair<double, double>> line;
  Members lineMembers(1);
  for (int i = 0; i <= 30; ++i) {
    line.emplace_back(i * 100.0, 0);
    lineMembers[0].push_back(i);
  }
  const std::vector<Case> cases{
      {"a 3 km line in 100 m steps", line, lineMembers},
      {"leave and come back",
       {{0, 0}, {100, 0}, {200, 0}, {5000, 0}, {5100, 0}, {300, 0}, {5050, 0}},
       {{0, 1, 2, 5}, {3, 4, 6}}},
      {"three sites 3 km apart", {{0, 0}, {10, 0}, {0, 3000}, {0, 6000}}, {{0, 1}, {2}, {3}}},
      {"centres 1900 m apart", {{0, 0}, {1900, 0}}, {{0, 1}}},
      {"centres 1999 m apart", {{0, 0}, {1999, 0}}, {{0, 1}}},
      {"centres 2000 m apart", {{0, 0}, {2000, 0}}, {{0}, {1}}},
      {"centres 2001 m apart", {{0, 0}, {2001, 0}}, {{0}, {1}}},
      // Grouping compares with the head only: 1900 joins 0, 3800 heads
      // its own group although it is 1900 m from the second.
      {"not transitive", {{0, 0}, {1900, 0}, {3800, 0}}, {{0, 1}, {2}}},
      {"one sample", {{5, 5}}, {{0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClusterMembers(c.xy), c.expected) << c.what;
}

TEST(ClusterPoints, FollowAndJoinDistancesOnEitherSide) {
  // Worked by hand. Follow: site A at 0, site B of four samples at 3400;
  // sample 5 at 1990 jumps back into B (1410 m from B's centre), moving it
  // to 3118. Sample 6 lies 499, 500 or 501 m short of sample 5 and within
  // 1500 m of A: only a step below 500 m keeps it in B, the current
  // cluster; otherwise it rejoins A. Either way the centres end over 2 km
  // apart (2846.8 and 0, or 3118 and 744.5 to 745.5), so no grouping hides
  // the difference.
  const std::vector<std::pair<double, double>> follow{{0, 0}, {3400, 0}, {3400, 0}, {3400, 0}, {3400, 0}, {1990, 0}};
  auto withSixth = [&](double x) {
    auto xy = follow;
    xy.emplace_back(x, 0);
    return xy;
  };
  // Join: A at 0, B at 5000; sample 2 jumps to 1499, 1500 or 1501 and
  // samples 3 to 5 follow it east in 400 m steps. Below 1500 m it rejoins A
  // (centre then 1679.8, 3320 m from B); otherwise it starts C, whose
  // centre ends at 2100 or 2100.25, 2 km or more from A: three sites.
  auto joinAt = [](double x) {
    return std::vector<std::pair<double, double>>{{0, 0}, {5000, 0}, {x, 0}, {x + 400, 0}, {x + 800, 0}, {x + 1200, 0}};
  };
  const struct {
    const char* what;
    std::vector<std::pair<double, double>> xy;
    Members expected;
  } cases[] = {
      {"follows 499 m", withSixth(1491), {{0}, {1, 2, 3, 4, 5, 6}}},
      {"does not follow 500 m", withSixth(1490), {{0, 6}, {1, 2, 3, 4, 5}}},
      {"does not follow 501 m", withSixth(1489), {{0, 6}, {1, 2, 3, 4, 5}}},
      {"joins at 1499 m", joinAt(1499), {{0, 2, 3, 4, 5}, {1}}},
      {"does not join at 1500 m", joinAt(1500), {{0}, {1}, {2, 3, 4, 5}}},
      {"does not join at 1501 m", joinAt(1501), {{0}, {1}, {2, 3, 4, 5}}},
      // A at 0, B at 2800; sample 2 jumps to 1450, 1350 m from B but 1450 m
      // from A: the first cluster in creation order takes it, not the
      // nearest. A's centre moves to 725, 2075 m from B.
      {"rejoins the first cluster made", {{0, 0}, {2800, 0}, {1450, 0}}, {{0, 2}, {1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClusterMembers(c.xy), c.expected) << c.what;
}

TEST(ClusterPoints, CentresFollowTheirMembers) {
  const double x[] = {0, 300, 3000, 3300, 600};
  const double y[] = {0, 0, 0, 0, 0};
  CPlenvarDoc doc;
  doc.ClusterPoints(x, y, 5);
  ASSERT_EQ(doc.m_Clusters.size(), 2u);
  EXPECT_DOUBLE_EQ(doc.m_Clusters[0].m_dX, 300);  // (0 + 300 + 600) / 3
  EXPECT_EQ(doc.m_Clusters[0].m_nCount, 3);
  EXPECT_DOUBLE_EQ(doc.m_Clusters[1].m_dX, 3150);
}

TEST(ClusterPoints, MatchesTheAllPairsSearchOnScatteredSites) {
  // Many small sites over 60 km, visited in random order, with jumps
  // between them: hundreds of clusters to search and group.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> site(0, 60000), local(-700, 700);
  std::uniform_int_distribution<int> stay(1, 8);
  std::vector<std::pair<double, double>> sites;
  for (int s = 0; s < 300; ++s) sites.emplace_back(site(random), site(random));
  std::uniform_int_distribution<size_t> pick(0, sites.size() - 1);
  std::vector<double> x, y;
  for (int visit = 0; visit < 2000; ++visit) {
    const auto [sx, sy] = sites[pick(random)];
    for (int k = stay(random); k > 0; --k) {
      x.push_back(sx + local(random));
      y.push_back(sy + local(random));
    }
  }
  CPlenvarDoc doc;
  doc.ClusterPoints(x.data(), y.data(), static_cast<int>(x.size()));
  const std::vector<::Cluster> expected = ReferenceClusters(x, y);
  ASSERT_EQ(doc.m_Clusters.size(), expected.size());
  EXPECT_GT(expected.size(), 50u);
  for (size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(doc.m_Clusters[c].m_Members, expected[c].m_Members) << c;
    EXPECT_EQ(doc.m_Clusters[c].m_dX, expected[c].m_dX);
    EXPECT_EQ(doc.m_Clusters[c].m_dY, expected[c].m_dY);
    EXPECT_EQ(doc.m_Clusters[c].m_nCount, expected[c].m_nCount);
  }
}

TEST(SplitChannel, RectangleWithAllOrNoneOfTheSamplesChangesNothing) {
  struct Case {
    double top, bottom, left, right;
  };
  for (const Case& c : {Case{100, 0, 10, 10}, Case{500, 400, 0, 20}}) {
    SplitFixture f;
    platform::ModalScript script;
    f.doc.SplitChannel(1, c.top, c.bottom, c.left, c.right);
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_EQ(f.doc.m_ApList.size(), 2u);
    EXPECT_EQ(f.doc.m_nHue, 40);
    EXPECT_TRUE(f.panes.calls.empty());
  }
}

TEST(SplitChannel, CancelledNameKeepsTheChannels) {
  SplitFixture f;
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  f.doc.SplitChannel(1, 40, 0, 0, 20);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "Input Name");
  ASSERT_EQ(f.doc.m_ApList.size(), 2u);
  EXPECT_EQ(f.doc.m_ApList[1].m_Data.size(), 51u);
  EXPECT_EQ(f.doc.m_ApList[1].m_crColor, 0x123456u);
  int hue = 40;
  NextColor(hue);
  NextColor(hue);
  EXPECT_EQ(f.doc.m_nHue, hue);  // the two colours are used up
}

TEST(SplitChannel, SamplesInsideBecomeANamedChannelAfterIt) {
  SplitFixture f;
  auto* picture = new QImage(2, 2, QImage::Format_RGB32);
  f.doc.m_ApList[1].m_pGridBitmap = picture;  // owned by the document
  const std::vector<CData> oldMeans = f.doc.m_ApList[1].m_LocalMeans;
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) { return NameDialog(d, "North"); });
  // Bounds included: the samples at y = 60 and y = 100 go too.
  f.doc.SplitChannel(1, 100, 60, 0, 10);

  ASSERT_EQ(f.doc.m_ApList.size(), 3u);
  const CAPInfo& kept = f.doc.m_ApList[1];
  const CAPInfo& added = f.doc.m_ApList[2];
  EXPECT_EQ(kept.m_Data.size(), 30u);
  EXPECT_EQ(added.m_Data.size(), 21u);
  EXPECT_DOUBLE_EQ(added.m_Data.front().m_dLat, 60);
  EXPECT_EQ(kept.m_strName, "old");
  EXPECT_EQ(added.m_strName, "North");
  EXPECT_DOUBLE_EQ(added.m_dFreq, 2400);
  int hue = 40;
  EXPECT_EQ(kept.m_crColor, NextColor(hue));
  EXPECT_EQ(added.m_crColor, NextColor(hue));
  // The picture stays with the channel it was drawn for.
  EXPECT_EQ(kept.m_pGridBitmap, picture);
  EXPECT_EQ(added.m_pGridBitmap, nullptr);

  EXPECT_DOUBLE_EQ(kept.m_geoOrigin.m_dLat, 0);
  EXPECT_DOUBLE_EQ(kept.m_geoSize.m_dLat, 58);
  EXPECT_DOUBLE_EQ(added.m_geoOrigin.m_dLat, 60);
  EXPECT_DOUBLE_EQ(added.m_geoSize.m_dLat, 40);
  EXPECT_DOUBLE_EQ(added.m_geoSize.m_dLon, 0);

  // Each part's local means are its own samples' means.
  for (size_t ap : {1u, 2u}) {
    CPlenvarDoc alone;
    alone.m_bProjected = TRUE;
    alone.m_ApList.push_back(f.doc.m_ApList[ap]);
    alone.AverageLocalMeans(0);
    const std::vector<CData>& own = f.doc.m_ApList[ap].m_LocalMeans;
    ASSERT_FALSE(own.empty()) << ap;
    ASSERT_EQ(own.size(), alone.m_ApList[0].m_LocalMeans.size());
    for (size_t i = 0; i < own.size(); ++i)
      EXPECT_DOUBLE_EQ(own[i].m_dValue, alone.m_ApList[0].m_LocalMeans[i].m_dValue);
  }
  EXPECT_NE(kept.m_LocalMeans.size(), oldMeans.size());

  ASSERT_EQ(f.doc.m_ApFiles.size(), 3u);
  EXPECT_EQ(f.doc.m_ApFiles[2].m_strNotes, "mast on the roof");
  EXPECT_EQ(f.doc.m_nSelectedAp, 2);
  EXPECT_EQ(f.panes.calls, (std::vector<std::string>{"select 2", "images", "tree", "panel", "view"}));
}

TEST(SplitChannel, UnknownChannelOnlyRefreshesAndBusyDocumentIsLeftAlone) {
  SplitFixture f;
  f.doc.SplitChannel(7, 100, 0, 0, 20);
  EXPECT_EQ(f.doc.m_ApList.size(), 2u);
  EXPECT_EQ(f.panes.calls, (std::vector<std::string>{"select 1", "images", "tree", "panel", "view"}));

  // While a worker rebuilds the channels nothing is touched.
  f.panes.calls.clear();
  ASSERT_TRUE(f.doc.TryBeginWorker());
  platform::ModalScript script;
  f.doc.SplitChannel(1, 40, 0, 0, 20);
  EXPECT_TRUE(script.Requests().empty());
  EXPECT_TRUE(f.panes.calls.empty());
  EXPECT_EQ(f.doc.m_ApList.size(), 2u);
  f.doc.EndWorker();
}
