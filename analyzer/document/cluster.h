// One site cluster of a channel's samples.
#pragma once

#include <cstdint>
#include <vector>

struct Cluster {
  double m_dX = 0;  // centre, metres
  double m_dY = 0;
  int32_t m_nCount = 0;            // samples averaged into the centre
  std::vector<int32_t> m_Members;  // indices of the channel's samples
};
