/*
 * Judges each distance line against the one before it: an ordinary step, a wrap of a total, or a
 * gap.
 */
#include "veltor_view/gap_detector.h"

#include "veltor_view/board_figures.h"

namespace veltor::view {

namespace {

bool within_one_poll(int from, int to) {
  // Widened first, as the difference of two ints can overflow int.
  const std::int64_t step = std::int64_t{to} - from;
  return step >= -kMaxFigureStep && step <= kMaxFigureStep;
}

// 0 for an ordinary step, +1 or -1 for a wrap; nothing for a gap.
std::optional<int> axis_step(int from, int to) {
  if (within_one_poll(from, to)) return 0;
  if (const int wrap = wrap_between(from, to); wrap != 0) return wrap;
  return std::nullopt;
}

}  // namespace

LineStep GapDetector::step(const DistanceLine& line) {
  LineStep step;
  if (previous_) {
    const auto x = axis_step(previous_->x, line.x);
    const auto y = axis_step(previous_->y, line.y);
    // One unexplained axis makes the whole line a gap, and neither axis then reports a wrap.
    step.gap = !x || !y;
    if (!step.gap) {
      step.wrap_x = *x;
      step.wrap_y = *y;
    }
  }
  // Kept after a gap too, so the next step is measured from the new position.
  previous_ = line;
  return step;
}

}  // namespace veltor::view
