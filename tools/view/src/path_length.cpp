#include "veltor_view/path_length.h"

#include <algorithm>
#include <cmath>

namespace veltor::view {

void PathLength::add(int x, int y, bool gap_before) {
  if (!started_) {
    started_ = true;
    from_x_ = x;
    from_y_ = y;
    return;
  }
  if (gap_before) return;
  // In double: figures may span the whole int range.
  const double length = std::hypot(x - from_x_, y - from_y_);
  if (length >= kChord) {
    chords_ += length;
    open_ = 0;
    from_x_ = x;
    from_y_ = y;
  } else {
    // The farthest so far: the total never goes back.
    open_ = std::max(open_, length);
  }
}

}  // namespace veltor::view
