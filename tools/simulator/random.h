// A small pseudo-random generator whose sequence is fixed by its seed on
// every platform and library version (the standard distributions are not),
// so a scenario always produces the same survey files.
#pragma once

#include <cstdint>

namespace simulator {

class Random {
 public:
  explicit Random(uint64_t seed);

  uint64_t Next();
  // Uniform in [0, 1).
  double Uniform();
  // Standard normal (Box-Muller; the second value of a pair is kept).
  double Normal();
  // Exponential with mean 1: the power of a Rayleigh-faded envelope.
  double Exponential();

 private:
  uint64_t m_state[4];
  bool m_hasSpare = false;
  double m_spare = 0;
};

}  // namespace simulator
