// A small portable generator, so that a seed gives the same run on every
// machine and library.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace board::scenario {

// SplitMix64.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  // Standard normal (Box-Muller).
  double normal() {
    const double u = uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
  }

 private:
  std::uint64_t state_;
};

// A hash of lattice coordinates and a seed, uniform in [0, 1).
inline double lattice_value(std::int64_t x, std::int64_t y, std::uint64_t seed) {
  Random r(seed ^ (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^
           (static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full));
  return static_cast<double>(r.next() >> 11) * 0x1.0p-53;
}

}  // namespace board::scenario
