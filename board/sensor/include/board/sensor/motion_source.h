// Where the sensor model's motion comes from: a scripted source in tests, a
// path over the surface in the simulator.
#pragma once

#include <cstdint>
#include <optional>

#include "board/time.h"

namespace board {

struct MotionCounts {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
};

// The three bytes of a motion burst exactly as the sensor sends them.
struct RawBurst {
  std::uint8_t status = 0;
  std::uint8_t dx = 0;
  std::uint8_t dy = 0;
};

class MotionSource {
 public:
  virtual ~MotionSource() = default;
  // Whole counts of motion the sensor saw from `from` to `to`. A source that
  // works in finer units keeps the remainder for the next interval, so a
  // long run loses nothing.
  virtual MotionCounts motion_between(Ticks from, Ticks to) = 0;
  // A source may dictate the next motion burst's bytes outright (test
  // scripts); the sensor then sends them as they are, whatever its mode, and
  // asks motion_between nothing for that burst.
  virtual std::optional<RawBurst> raw_burst(Ticks at) {
    static_cast<void>(at);
    return std::nullopt;
  }
};

}  // namespace board
