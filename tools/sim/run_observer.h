// Watches a run as it streams by: polls (motion bursts), printed lines,
// serial bytes and sensor timing violations, with the true path beside each
// printed line. Keeps only running totals, so memory does not grow with the
// run's length; each line can go to a track file as it is printed:
//   time_s            start of the motion burst behind the line
//   line_x, line_y    the printed figures
//   sensor_count_*    counts the path handed the sensor up to that burst
//   (and then, after the columns below)
//   path_count_*      the path's own counts since the sensor began tracking
//   path_*_mm         the path's position since then, in millimetres (empty
//                     while the sensor has not begun tracking)
//   reported_count_*  the totals the sensor reported in its bursts up to
//                     that one: each printed figure is the firmware's
//                     scaling of these (empty without a sensor model, or
//                     with an absent one)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/clock.h"
#include "board/scenario/path_motion.h"
#include "board/trace.h"
#include "board/output_file.h"

namespace sim {

// The firmware's figure for a count total: total as single precision, then
// x 25.4 x 200 / 19200 in double precision, truncated.
int distance_figure(std::int64_t total);

// The last printed line beside the true position (since the sensor began
// tracking) at the burst behind it.
struct LinePosition {
  std::string line;
  int figure_x = 0;
  int figure_y = 0;
  double line_x_mm = 0;
  double line_y_mm = 0;
  double true_x_mm = 0;
  double true_y_mm = 0;
};

class RunObserver : public board::TraceSink {
 public:
  RunObserver(board::Clock& clock, const board::scenario::Path& path,
              const board::scenario::PathMotion& motion, board::OutputFile* track);

  void on_pin(const board::PinChange& e) override;
  void on_spi(const board::SpiByte& e) override;
  void on_uart(const board::UartFrame& e) override;
  void on_violation(const board::Violation& e) override;
  void on_end(board::Ticks end) override { end_ = end; }

  // Where the sensor's reported totals come from, read at each burst's end.
  void set_reported_totals(std::function<board::MotionCounts()> source) {
    reported_totals_ = std::move(source);
  }

  std::uint64_t lines() const { return lines_; }
  // The summary for --report.
  nlohmann::json report() const;
  // nullopt before the first line, when the last is not "x,y", or when
  // the sensor had not begun tracking at its poll.
  std::optional<LinePosition> last_line_position() const;

 private:
  struct Truth {
    board::Ticks at = 0;
    board::MotionCounts counts;       // handed to the sensor up to the burst
    board::MotionCounts path_counts;  // the path's counts since the sensor began looking
    board::scenario::Position position;
    std::optional<board::MotionCounts> reported;  // the sensor's own totals
    bool tracking = false;                        // the sensor had begun tracking
  };

  void check_stop();
  board::scenario::Position position_since_start(board::Ticks t) const;
  void end_burst();
  // The poll with the path's counts and position since tracking began:
  // worked out only for what is written, as it costs the path's arithmetic.
  Truth with_path(Truth t) const;
  void end_line();

  board::Clock& clock_;
  const board::scenario::Path& path_;
  const board::scenario::PathMotion& motion_;
  board::OutputFile* track_;
  std::function<board::MotionCounts()> reported_totals_;
  mutable std::optional<board::scenario::Position> start_position_;
  bool interrupted_ = false;

  bool span_fresh_ = false;  // chip select just fell: the next byte opens a transaction
  bool in_burst_ = false;
  int burst_byte_ = 0;
  board::Ticks burst_at_ = 0;
  std::optional<board::Ticks> first_poll_;
  std::uint64_t polls_ = 0;
  Truth last_poll_;
  std::optional<Truth> truth_of_last_line_;

  std::array<char, 256> line_{};  // the line being received, up to its first 256 bytes
  std::size_t line_length_ = 0;
  std::string last_line_;
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t violations_ = 0;
  std::map<std::string, std::uint64_t> violation_rules_;
  board::Ticks end_ = 0;
};

}  // namespace sim
