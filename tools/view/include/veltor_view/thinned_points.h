// A bounded record of a long stream of track points, for the plots: every
// point until it holds `capacity`, then every second one, every fourth and
// so on, always with the first and the latest point. At the default
// capacity a 24-hour stream at 100 lines a second keeps at most 131 073
// points (about 3 MB, and an SVG polyline of about 2 MB). A gap on a point
// that is dropped passes to the next point kept, so plots still break there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltor::view {

using SteadyTime = std::chrono::steady_clock::time_point;

// A distance line, when it arrived, whether the path breaks before it
// (lines were lost, or the board's totals wrapped), and the figures
// travelled up to it (see PathLength).
struct TrackPoint {
  int x = 0;
  int y = 0;
  SteadyTime at{};
  bool gap_before = false;
  double travelled = 0;
  std::uint64_t line = 0;  // its place in the stream, from 0
};

class ThinnedPoints {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 17;

  // `capacity` is rounded up to an even number of at least 2.
  explicit ThinnedPoints(std::size_t capacity = kCapacity);

  void add(TrackPoint point);
  // In arrival order; empty or ending with the latest point.
  const std::vector<TrackPoint>& points() const { return kept_; }
  // Points kept: those whose arrival index is a multiple of this.
  std::uint64_t stride() const { return stride_; }

 private:
  void halve();

  std::size_t capacity_;
  std::vector<TrackPoint> kept_;
  bool latest_extra_ = false;  // kept_.back() is the latest, off the stride
  bool carried_gap_ = false;   // a gap of a dropped point, for the next kept
  std::uint64_t seen_ = 0;
  std::uint64_t stride_ = 1;
};

}  // namespace veltor::view
