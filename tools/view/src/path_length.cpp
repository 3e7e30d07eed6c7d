#include "veltor_view/path_length.h"

#include <algorithm>
#include <cmath>

#include "veltor_view/gap_detector.h"

namespace veltor::view {

void PathLength::add(double x, double y, bool gap_before) {
  const Point point{x, y};
  if (!started_) {
    started_ = true;
    from_ = previous_ = point;
    return;
  }
  if (gap_before) {
    if (gap_lines_ == 0) before_gap_ = previous_;
    ++gap_lines_;
    previous_ = point;
    return;
  }
  if (gap_lines_ != 0) {
    // As far as the board can move in the polls since the line before.
    const double reach = static_cast<double>(kMaxFigureStep) * static_cast<double>(gap_lines_ + 1);
    const bool follows_on =
        std::abs(x - before_gap_.x) <= reach && std::abs(y - before_gap_.y) <= reach;
    gap_lines_ = 0;
    if (!follows_on) {
      // The jump is no travel: the path goes on from the line this one follows.
      jumped_ += std::hypot(previous_.x - before_gap_.x, previous_.y - before_gap_.y);
      chords_ += open_;
      open_ = 0;
      from_ = previous_;
    }
  }
  previous_ = point;
  measure(point);
}

double PathLength::jumped() const {
  if (gap_lines_ == 0) return jumped_;
  return jumped_ + std::hypot(previous_.x - before_gap_.x, previous_.y - before_gap_.y);
}

void PathLength::measure(Point to) {
  const double length = std::hypot(to.x - from_.x, to.y - from_.y);
  if (length >= kChord) {
    chords_ += length;
    open_ = 0;
    from_ = to;
  } else {
    // The farthest so far: the total never goes back.
    open_ = std::max(open_, length);
  }
}

}  // namespace veltor::view
