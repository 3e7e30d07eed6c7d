/*
 * Folds each incoming distance line into running totals, a thinned list of points for plotting and
 * a short queue of recent arrivals. Adding a line updates all of them together; the queries only
 * read, with rate and speed taken from the queue and last line and duration from the points. The
 * mapping at the end fits an extent of figures into a drawing area.
 */
#include "veltor_view/track.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "veltor_view/board_figures.h"

namespace veltor::view {

// The order matters: the wrap offsets must be current before the path grows, and the path before
// its total is stored. The line number is taken before the count rises, so the first line is 0.
void Track::add(const DistanceLine& line, SteadyTime at, const LineStep& step) {
  unwrap_x_ += step.wrap_x * kWrapFigures;
  unwrap_y_ += step.wrap_y * kWrapFigures;
  path_.add(line.x + unwrap_x_, line.y + unwrap_y_, step.gap);
  // The plots break their path at a wrap too: the figures jump across them.
  points_.add({line.x, line.y, at, step.gap || step.wrapped(), path_.total(), lines_});
  ++lines_;
  if (step.gap) ++gaps_;
  if (step.wrapped()) ++wraps_;
  extent_.min_x = std::min(extent_.min_x, line.x);
  extent_.max_x = std::max(extent_.max_x, line.x);
  extent_.min_y = std::min(extent_.min_y, line.y);
  extent_.max_y = std::max(extent_.max_y, line.y);
  // Pruning from the front relies on arrival times that never go back.
  recent_.push_back({at, path_.total()});
  while (!recent_.empty() &&
         (at - recent_.front().at > kRateWindow || recent_.size() > kMaxRecent)) {
    recent_.pop_front();
  }
}

// The thinned list keeps the newest line even when it is off the stride, so its back is the last
// line added.
std::optional<DistanceLine> Track::last() const {
  if (empty()) return std::nullopt;
  return DistanceLine{points().back().x, points().back().y};
}

// Old entries leave the queue only when a line is added, so they are checked against `now` here;
// otherwise the rate would freeze when the lines stop.
double Track::rate(SteadyTime now) const {
  const auto count = std::count_if(recent_.begin(), recent_.end(),
                                   [&](const Recent& r) { return now - r.at <= kRateWindow; });
  return static_cast<double>(count) / std::chrono::duration<double>(kRateWindow).count();
}

// With totals 10, 14 and 20 queued and the last two inside the window, the distance is 20 - 10,
// which includes the step into the window.
double Track::speed(SteadyTime now) const {
  const auto inside = std::find_if(recent_.begin(), recent_.end(),
                                   [&](const Recent& r) { return now - r.at <= kSpeedWindow; });
  if (inside == recent_.end()) return 0;
  // From the line before the window (when kept) to the latest.
  const double from = inside == recent_.begin() ? inside->travelled : std::prev(inside)->travelled;
  return (recent_.back().travelled - from) / std::chrono::duration<double>(kSpeedWindow).count();
}

double Track::duration_s() const {
  if (!timed_ || points().size() < 2) return 0;
  return std::chrono::duration<double>(points().back().at - points().front().at).count();
}

PlotMapping::PlotMapping(const Extent& extent, double width, double height, double margin)
    : extent_(extent) {
  // Widen by 64-bit arithmetic: figures may span the whole int range.
  const double span_x =
      std::max(1.0, static_cast<double>(std::int64_t{extent.max_x} - extent.min_x));
  const double span_y =
      std::max(1.0, static_cast<double>(std::int64_t{extent.max_y} - extent.min_y));
  const double usable_w = std::max(1.0, width - 2 * margin);
  const double usable_h = std::max(1.0, height - 2 * margin);
  // The smaller scale fits both ways and the spare room is halved to centre the figure: a 100 x
  // 100 span in 400 x 300 gets scale 3 and is shifted 50 right.
  scale_ = std::min(usable_w / span_x, usable_h / span_y);
  offset_x_ = margin + (usable_w - span_x * scale_) / 2;
  offset_y_ = margin + (usable_h - span_y * scale_) / 2;
}

}  // namespace veltor::view
