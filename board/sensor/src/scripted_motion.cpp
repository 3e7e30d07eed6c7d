/*
 * Serves a test's queued entries strictly in the order they were added: an entry leaves the queue
 * only through the call that matches its kind, so counts wait behind a raw burst and a raw burst
 * waits behind counts.
 */
#include "board/sensor/scripted_motion.h"

namespace board {

ScriptedMotion& ScriptedMotion::counts(std::int64_t dx, std::int64_t dy) {
  entries_.push_back(Entry{false, MotionCounts{dx, dy}, RawBurst{}});
  return *this;
}

ScriptedMotion& ScriptedMotion::burst(std::uint8_t status, std::uint8_t dx, std::uint8_t dy) {
  entries_.push_back(Entry{true, MotionCounts{}, RawBurst{status, dx, dy}});
  return *this;
}

MotionCounts ScriptedMotion::motion_between(Ticks from, Ticks to) {
  // An empty interval only marks where tracking starts: it takes no entry.
  if (from == to || entries_.empty() || entries_.front().raw) return {};
  const MotionCounts counts = entries_.front().counts;
  entries_.pop_front();
  return counts;
}

// The sensor asks here first for each burst; nullopt leaves a counts entry in place for
// motion_between.
std::optional<RawBurst> ScriptedMotion::raw_burst(Ticks at) {
  static_cast<void>(at);
  if (entries_.empty() || !entries_.front().raw) return std::nullopt;
  const RawBurst bytes = entries_.front().bytes;
  entries_.pop_front();
  return bytes;
}

}  // namespace board
