#include <gtest/gtest.h>

#include <cmath>

#include "analyzer/document/plenvardoc.h"

namespace {

CPlenvarDoc& WithCounts(CPlenvarDoc& doc, std::initializer_list<int> counts) {
  doc.m_ApList.resize(1);
  for (int n : counts) {
    CData m;
    m.m_nCount = n;
    m.m_dStat = -1;
    doc.m_ApList[0].m_LocalMeans.push_back(m);
  }
  return doc;
}

}  // namespace

TEST(Reliability, SpreadIsTheDeviationOfARayleighFadedLevel) {
  // The level in dB of an exponentially distributed power has the
  // deviation (10 / ln 10) * pi / sqrt(6).
  const double closedForm = 10 / std::log(10.0) * M_PI / std::sqrt(6.0);
  EXPECT_NEAR(CPlenvarDoc::kLocalMeanSpreadDb, closedForm, 0.005);
}

TEST(Reliability, ProbabilityOfLyingWithinTheWindow) {
  CPlenvarDoc doc;
  WithCounts(doc, {1, 4, 100});
  doc.ComputeReliability(0);
  const auto& means = doc.m_ApList[0].m_LocalMeans;
  EXPECT_NEAR(means[0].m_dStat, 0.14, 0.005);
  EXPECT_NEAR(means[2].m_dStat, 0.93, 0.005);
  // The normal probability of |error| < window for a deviation of
  // 5.57 / sqrt(N); the integration is coarse, the figures close.
  for (const CData& m : means) {
    const double exact = std::erf(std::sqrt(double(m.m_nCount)) / (5.57 * std::sqrt(2.0)));
    EXPECT_NEAR(m.m_dStat, exact, 2e-3) << m.m_nCount;
  }

  doc.m_dReliabilityWindow = 3.0;
  doc.ComputeReliability(0);
  EXPECT_NEAR(means[1].m_dStat, std::erf(6 / (5.57 * std::sqrt(2.0))), 2e-3);
}

TEST(Reliability, ConfidenceHalfWidthFollowsTheNormalQuantile) {
  CPlenvarDoc doc;
  WithCounts(doc, {1, 4, 25});
  // The factor the control panel passes for a probability of 0.9: the
  // two-sided 90 % normal quantile, 1.6448536.
  const double z = CPlenvarDoc::InverseErf(0.9) * 1.414;
  EXPECT_NEAR(z, 1.6448536, 2e-3);
  doc.ComputeConfidence(0, z);
  const auto& means = doc.m_ApList[0].m_LocalMeans;
  EXPECT_NEAR(means[1].m_dStat, 4.58, 0.01);
  for (const CData& m : means) {
    // The interval holds the true level with probability 0.9.
    const double sigma = 5.57 / std::sqrt(double(m.m_nCount));
    EXPECT_NEAR(std::erf(m.m_dStat / (sigma * std::sqrt(2.0))), 0.9, 1e-3) << m.m_nCount;
  }
}

TEST(Reliability, ChannelIndexOutsideTheListChangesNothing) {
  CPlenvarDoc doc;
  WithCounts(doc, {4});
  for (int index : {-1, 1}) {
    doc.ComputeReliability(index);
    doc.ComputeConfidence(index, 1.645);
  }
  EXPECT_EQ(doc.m_ApList[0].m_LocalMeans[0].m_dStat, -1);
}
