// The measured track: the distance lines with their host arrival times
// (thinned on long sessions, see ThinnedPoints), the count of lines, the
// figures' extent and the path length over every line (see PathLength),
// and the recent line rate and speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "veltor_view/gap_detector.h"
#include "veltor_view/line_parser.h"
#include "veltor_view/path_length.h"
#include "veltor_view/thinned_points.h"

namespace veltor::view {

struct Extent {
  int min_x = 0;
  int max_x = 0;
  int min_y = 0;
  int max_y = 0;
};

class Track {
 public:
  // Lines within this window make up the rate and the current speed.
  static constexpr std::chrono::seconds kRateWindow{2};
  static constexpr std::chrono::milliseconds kSpeedWindow{500};
  // At most this many recent lines are kept for them: more than a serial
  // line at 115200 baud can carry in kRateWindow (2880 lines a second), so
  // only a recording read faster than real time is cut short.
  static constexpr std::size_t kMaxRecent = 8192;

  // `step`: how the line follows the previous one (a gap: lines were lost
  // in between; a wrap of the board's totals: see GapDetector).
  void add(const DistanceLine& line, SteadyTime at, const LineStep& step);
  void add(const DistanceLine& line, SteadyTime at, bool gap_before = false) {
    add(line, at, LineStep{gap_before, 0, 0});
  }

  // Thinned on long sessions: the first, the latest, and evenly spaced ones
  // between.
  const std::vector<TrackPoint>& points() const { return points_.points(); }
  // Every line added.
  std::size_t size() const { return lines_; }
  bool empty() const { return lines_ == 0; }
  std::optional<DistanceLine> last() const;
  // Spans every point and the origin, where the figures start.
  Extent extent() const { return extent_; }
  // Lines per second over the last kRateWindow before `now`.
  double rate(SteadyTime now) const;
  // The length of the path through every line, in figures; a gap's jump
  // adds nothing, a wrap of the totals only the motion across it.
  double travelled() const { return path_.total(); }
  // Figures jumped across gaps, not in travelled().
  double jumped() const { return path_.jumped(); }
  // The path length over the lines within kSpeedWindow before `now`, per
  // second, in figures: 0 once the lines stop (the board prints only while
  // it moves).
  double speed(SteadyTime now) const;
  // From the first line to the last; 0 when untimed.
  double duration_s() const;
  // Whether the lines' arrival times are the board's: not so for a
  // recording read from a file, whose lines arrive in a few chunks as fast
  // as they are read, so that it has no duration and no speed.
  bool timed() const { return timed_; }
  void set_timed(bool timed) { timed_ = timed; }
  // Lines added with a gap before them.
  std::uint64_t gaps() const { return gaps_; }
  // Lines added with a wrap of the totals before them.
  std::uint64_t wraps() const { return wraps_; }

 private:
  struct Recent {
    SteadyTime at;
    double travelled;  // figures travelled up to the line
  };

  ThinnedPoints points_;
  std::size_t lines_ = 0;
  std::uint64_t gaps_ = 0;
  std::uint64_t wraps_ = 0;
  bool timed_ = true;
  // Figures added to each axis to undo the wraps of the board's totals.
  double unwrap_x_ = 0;
  double unwrap_y_ = 0;
  Extent extent_;
  PathLength path_;
  std::deque<Recent> recent_;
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
