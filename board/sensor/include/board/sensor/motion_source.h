// Where the sensor model's motion comes from: a scripted source in tests, a
// path over the surface in the simulator.
#pragma once

#include <cstdint>

#include "board/time.h"

namespace board {

struct MotionCounts {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
};

class MotionSource {
 public:
  virtual ~MotionSource() = default;
  // Whole counts of motion the sensor saw from `from` to `to`. A source that
  // works in finer units keeps the remainder for the next interval, so a
  // long run loses nothing.
  virtual MotionCounts motion_between(Ticks from, Ticks to) = 0;
};

}  // namespace board
