// The sensor's motion along a path: the path's position, in millimetres,
// turned into whole counts at the sensor's resolution. The count total up to
// a time is the position then, times counts per millimetre, rounded down;
// an interval's motion is the step in that total, so the sub-count remainder
// carries into the next interval and a long run loses nothing. Motion in a
// gap between intervals (the sensor was not looking) is not handed out.
#pragma once

#include "board/scenario/path.h"
#include "board/sensor/motion_source.h"

namespace board::scenario {

// 400 counts per inch: 400 / 25.4 = 15.748 counts per millimetre; one count
// is 63.5 um of surface, the pitch of one sensor pixel (see surface_pixels.h).
constexpr double kCountsPerInch = 400.0;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kCountsPerMillimetre = kCountsPerInch / kMillimetresPerInch;

double to_seconds(Ticks t);

class PathMotion : public MotionSource {
 public:
  explicit PathMotion(const Path& path, double counts_per_mm = kCountsPerMillimetre)
      : path_(path), counts_per_mm_(counts_per_mm) {}

  MotionCounts motion_between(Ticks from, Ticks to) override;

  // The path's count total from its start to `t`.
  MotionCounts counts_at(Ticks t) const;
  // What motion_between has handed out so far.
  MotionCounts delivered() const { return delivered_; }
  // The path's counts from the start of the first interval asked for to
  // `t`: what the sensor would have seen by then looking all the time.
  MotionCounts counts_since_start(Ticks t) const;
  bool started() const { return started_; }
  // The start of the first interval asked for.
  Ticks start_time() const { return start_time_; }
  double counts_per_mm() const { return counts_per_mm_; }

 private:
  const Path& path_;
  double counts_per_mm_;
  bool started_ = false;
  Ticks start_time_ = 0;
  MotionCounts start_counts_;
  Ticks last_to_ = 0;
  MotionCounts base_;  // the count total at last_to_
  MotionCounts delivered_;
};

}  // namespace board::scenario
