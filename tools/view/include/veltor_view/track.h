// The measured track: every distance line with its host arrival time, the
// figures' extent, and the recent line rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "veltor_view/line_parser.h"

namespace veltor::view {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Extent {
  int min_x = 0;
  int max_x = 0;
  int min_y = 0;
  int max_y = 0;
};

class Track {
 public:
  // Lines within this window make up the rate.
  static constexpr std::chrono::seconds kRateWindow{2};

  void add(const DistanceLine& line, SteadyTime at);

  const std::vector<DistanceLine>& points() const { return points_; }
  std::size_t size() const { return points_.size(); }
  std::optional<DistanceLine> last() const;
  // Spans every point and the origin, where the figures start.
  Extent extent() const { return extent_; }
  // Lines per second over the last kRateWindow before `now`.
  double rate(SteadyTime now) const;

 private:
  std::vector<DistanceLine> points_;
  Extent extent_;
  std::deque<SteadyTime> recent_;
};

// Maps figures to a width x height box with the same scale on both axes,
// y pointing up, centred, `margin` units kept free at every side.
class PlotMapping {
 public:
  PlotMapping(const Extent& extent, double width, double height, double margin);
  double column(int x) const {
    return offset_x_ + (static_cast<double>(x) - extent_.min_x) * scale_;
  }
  double row(int y) const { return offset_y_ + (static_cast<double>(extent_.max_y) - y) * scale_; }

 private:
  Extent extent_;
  double scale_;
  double offset_x_;
  double offset_y_;
};

}  // namespace veltor::view
