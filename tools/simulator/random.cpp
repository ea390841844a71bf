/*
 * Produces a reproducible xoshiro256** stream seeded through SplitMix, with uniform, normal and
 * exponential draws built on it; Normal keeps the second Box-Muller value of each pair in m_spare
 * and returns it on its next call.
 */
#include "tools/simulator/random.h"

#include <cmath>

namespace simulator {

namespace {

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kTwoPi = 6.283185307179586476925;

}  // namespace

// The four state words are four successive SplitMix outputs, and seed is advanced in place between
// them.
Random::Random(uint64_t seed) {
  for (uint64_t& s : m_state) s = SplitMix(seed);
}

// xoshiro256**
uint64_t Random::Next() {
  const uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
  const uint64_t t = m_state[1] << 17;
  m_state[2] ^= m_state[0];
  m_state[3] ^= m_state[1];
  m_state[1] ^= m_state[2];
  m_state[0] ^= m_state[3];
  m_state[2] ^= t;
  m_state[3] = Rotl(m_state[3], 45);
  return result;
}

// The top 53 bits, scaled by 2^-53, give a multiple of 2^-53 in [0, 1).
double Random::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double Random::Normal() {
  if (m_hasSpare) {
    m_hasSpare = false;
    return m_spare;
  }
  const double u1 = 1.0 - Uniform();  // (0, 1]: the logarithm stays finite
  const double u2 = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  m_spare = r * std::sin(kTwoPi * u2);
  m_hasSpare = true;
  return r * std::cos(kTwoPi * u2);
}

// 1 - Uniform lies in (0, 1], so the result is finite and never negative.
double Random::Exponential() { return -std::log(1.0 - Uniform()); }

}  // namespace simulator
