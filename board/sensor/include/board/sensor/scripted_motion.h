// A motion source for tests: a queue, one entry per motion burst the sensor
// answers while it tracks. An entry holds either counts (the motion seen
// since the previous burst; the sensor clamps and carries as usual) or the
// burst's raw bytes (sent as they are, in any mode). When the queue is
// empty there is no motion.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "board/sensor/motion_source.h"

namespace board {

class ScriptedMotion : public MotionSource {
 public:
  ScriptedMotion& counts(std::int64_t dx, std::int64_t dy);
  ScriptedMotion& burst(std::uint8_t status, std::uint8_t dx, std::uint8_t dy);

  MotionCounts motion_between(Ticks from, Ticks to) override;
  std::optional<RawBurst> raw_burst(Ticks at) override;

  std::size_t remaining() const { return entries_.size(); }

 private:
  struct Entry {
    bool raw;
    MotionCounts counts;
    RawBurst bytes;
  };
  std::deque<Entry> entries_;
};

}  // namespace board
