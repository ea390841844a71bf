// Reliability and confidence of local means: a local mean of N readings is
// taken as normal around the true local level with a deviation of
// kLocalMeanSpreadDb / sqrt(N).

#include <cmath>

#include "analyzer/document/plenvardoc.h"

namespace {
// The square root of two to the precision the stored figures were made with.
constexpr double kSqrt2 = 1.414;
}  // namespace

void CPlenvarDoc::ComputeReliability(int apIndex) {
  if (apIndex < 0 || static_cast<size_t>(apIndex) >= m_ApList.size()) return;
  CDataList& means = m_ApList[static_cast<size_t>(apIndex)].m_LocalMeans;
  for (size_t i = 0; i < means.size(); ++i) {
    const double n = means[i].m_nCount;
    means.SetStat(i, 1 - Erfc(std::sqrt(n) * m_dReliabilityWindow / kLocalMeanSpreadDb / kSqrt2));
  }
}

void CPlenvarDoc::ComputeConfidence(int apIndex, double z) {
  if (apIndex < 0 || static_cast<size_t>(apIndex) >= m_ApList.size()) return;
  CDataList& means = m_ApList[static_cast<size_t>(apIndex)].m_LocalMeans;
  for (size_t i = 0; i < means.size(); ++i) {
    const double n = means[i].m_nCount;
    means.SetStat(i, z * kLocalMeanSpreadDb / std::sqrt(n));
  }
}
