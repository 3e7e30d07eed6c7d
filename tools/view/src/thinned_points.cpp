#include "veltor_view/thinned_points.h"

#include <algorithm>

namespace veltor::view {

ThinnedPoints::ThinnedPoints(std::size_t capacity)
    : capacity_(std::max<std::size_t>(2, capacity + capacity % 2)) {}

void ThinnedPoints::add(TrackPoint point) {
  if (latest_extra_) {
    kept_.pop_back();  // its gap is in carried_gap_ already
    latest_extra_ = false;
  }
  point.gap_before = point.gap_before || carried_gap_;
  const bool on_stride = seen_++ % stride_ == 0;
  kept_.push_back(point);
  latest_extra_ = !on_stride;
  carried_gap_ = !on_stride && point.gap_before;
  if (on_stride && kept_.size() > capacity_) halve();
}

// Keeps the points at even positions, now those on twice the stride. With
// an even capacity the last point is at an even position, so every dropped
// point has a kept successor to take its gap.
void ThinnedPoints::halve() {
  std::size_t out = 0;
  bool gap = false;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    gap = gap || kept_[i].gap_before;
    if (i % 2 != 0) continue;
    kept_[out] = kept_[i];
    kept_[out].gap_before = gap;
    gap = false;
    ++out;
  }
  kept_.resize(out);
  stride_ *= 2;
}

}  // namespace veltor::view
