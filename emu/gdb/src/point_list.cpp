/*
 * Keeps points in one vector with the watch kinds in front, so the first watches_ entries are the
 * watchpoints. add ignores a duplicate, and add and remove keep both counts in step with the
 * vector.
 */
#include "gdb/point_list.h"

#include <algorithm>

namespace gdb {

bool PointList::contains(const Point& point) const {
  return std::find(points_.begin(), points_.end(), point) != points_.end();
}

void PointList::add(const Point& point) {
  if (contains(point)) return;
  if (is_watch(point.kind)) {
    // Goes after the older watches and ahead of the breakpoints.
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(watches_), point);
    ++watches_;
    return;
  }
  points_.push_back(point);
  if (point.kind == PointKind::Hardware) ++hardware_;
}

void PointList::remove(const Point& point) {
  const auto it = std::find(points_.begin(), points_.end(), point);
  if (it == points_.end()) return;
  if (is_watch(point.kind)) --watches_;
  if (point.kind == PointKind::Hardware) --hardware_;
  points_.erase(it);
}

void PointList::clear() {
  points_.clear();
  watches_ = 0;
  hardware_ = 0;
}

}  // namespace gdb
