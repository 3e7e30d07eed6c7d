// The client's break- and watchpoints: one list, keyed by kind, address and
// length. The dispatcher keeps it (duplicates, the debug unit's limits,
// removal); the target reads it (which access a watchpoint catches, whether
// a breakpoint stands where the core resumes) and keeps beside it only what
// its engine needs per point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gdb/target.h"

namespace gdb {

struct Point {
  PointKind kind;
  std::uint32_t address;
  std::uint32_t length;
  friend bool operator==(const Point&, const Point&) = default;
};

constexpr bool is_breakpoint(PointKind kind) {
  return kind == PointKind::Software || kind == PointKind::Hardware;
}
constexpr bool is_watch(PointKind kind) {
  return !is_breakpoint(kind);
}

// The most points a client may have set at once, software breakpoints
// included: a reverse-execution worker that takes over is handed them all
// in a slot of this size, so one past it is refused rather than lost.
inline constexpr std::size_t kMaxPoints = 64;

class PointList {
 public:
  bool contains(const Point& point) const;
  // Each point is there once: adding one already there changes nothing.
  void add(const Point& point);
  void remove(const Point& point);
  void clear();

  unsigned hardware_breakpoints() const { return hardware_; }
  bool has_watchpoints() const { return watches_ != 0; }
  // The watchpoints come first, each part in the order set: a watched
  // access looks through the watchpoints alone.
  std::span<const Point> watchpoints() const { return {points_.data(), watches_}; }
  std::span<const Point> breakpoints() const {
    return std::span<const Point>(points_).subspan(watches_);
  }
  const std::vector<Point>& all() const { return points_; }

 private:
  std::vector<Point> points_;
  std::size_t watches_ = 0;
  unsigned hardware_ = 0;
};

}  // namespace gdb
