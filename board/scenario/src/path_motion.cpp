/*
 * Turns path positions into whole counts and hands them out as differences between calls.
 * Positions are floored before subtracting, so a fraction left over in one interval shows up in a
 * later one and rounding never accumulates.
 */
#include "board/scenario/path_motion.h"

#include <cmath>

namespace board::scenario {

double to_seconds(Ticks t) {
  return static_cast<double>(t) / static_cast<double>(kTicksPerSecond);
}

MotionCounts PathMotion::counts_at(Ticks t) const {
  const Position p = path_.at(to_seconds(t));
  // Floor keeps all counts equally wide; truncation would merge the two around zero.
  return {static_cast<std::int64_t>(std::floor(p.x_mm * counts_per_mm_)),
          static_cast<std::int64_t>(std::floor(p.y_mm * counts_per_mm_))};
}

MotionCounts PathMotion::counts_since_start(Ticks t) const {
  const MotionCounts now = counts_at(t);
  return {now.dx - start_counts_.dx, now.dy - start_counts_.dy};
}

MotionCounts PathMotion::motion_between(Ticks from, Ticks to) {
  if (!started_) {
    started_ = true;
    start_time_ = from;
    start_counts_ = counts_at(from);
    base_ = start_counts_;
  } else if (from > last_to_) {
    // Motion in a gap between calls is dropped. When intervals touch or overlap, base_ stays, so
    // nothing is delivered twice.
    base_ = counts_at(from);
  }
  if (to < from) to = from;
  const MotionCounts total = counts_at(to);
  const MotionCounts step{total.dx - base_.dx, total.dy - base_.dy};
  base_ = total;
  last_to_ = to;
  delivered_.dx += step.dx;
  delivered_.dy += step.dy;
  return step;
}

}  // namespace board::scenario
