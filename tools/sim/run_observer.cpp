/*
 * Follows the board's pin, SPI, UART and violation events and pairs each line the firmware prints
 * with what the sensor had delivered by then. A low PA4 opens a span whose first byte tells
 * whether it is a motion burst; the rise of PA4 stores that burst in last_poll_, and the next
 * newline on the serial line copies it to truth_of_last_line_. From there it feeds a CSV row, if a
 * track is given, as well as report() and last_line_position(). Path values are added only where
 * they are read.
 */
#include "run_observer.h"

#include <algorithm>
#include <cstdio>

#include "stop_signals.h"

namespace sim {

namespace {

constexpr std::uint8_t kMotionBurst = 0x50;

double seconds(board::Ticks t) {
  return board::scenario::to_seconds(t);
}

nlohmann::json xy(double x, double y) {
  return {{"x", x}, {"y", y}};
}

}  // namespace

// Goes through 32 bits and single precision before the scaling, so totals beyond 2^24 may be
// rounded, and the final cast drops the fraction: 1000 counts give 264.58 and return 264.
int distance_figure(std::int64_t total) {
  const auto single = static_cast<float>(static_cast<std::int32_t>(total));
  return static_cast<int>(static_cast<double>(single) * 25.4 * 200 / 19200);
}

// The start position is looked up once, on the first call after tracking began, and kept. Before
// that a default Position is subtracted, so callers use the result only when tracking has started.
board::scenario::Position RunObserver::position_since_start(board::Ticks t) const {
  if (motion_.started() && !start_position_)
    start_position_ = path_.at(seconds(motion_.start_time()));
  const board::scenario::Position p = path_.at(seconds(t));
  const board::scenario::Position start = start_position_.value_or(board::scenario::Position{});
  return {p.x_mm - start.x_mm, p.y_mm - start.y_mm};
}

RunObserver::RunObserver(board::Clock& clock, const board::scenario::Path& path,
                         const board::scenario::PathMotion& motion, board::OutputFile* track)
    : clock_(clock), path_(path), motion_(motion), track_(track) {
  if (track_ != nullptr) {
    // The eleven columns must stay in the order in which end_line writes its pieces.
    track_->write(
        "time_s,line_x,line_y,sensor_count_x,sensor_count_y,path_count_x,path_count_y,"
        "path_x_mm,path_y_mm,reported_count_x,reported_count_y\n");
  }
}

// Called from the pin, SPI and UART handlers, so a stop takes effect at the next such event.
// interrupted_ lets it set the power-off time only once.
void RunObserver::check_stop() {
  // A stop asked for (a signal, a closed standard output) powers off now.
  if (stop_reason() == 0 || interrupted_) return;
  interrupted_ = true;
  clock_.set_power_off_at(clock_.now());
}

void RunObserver::on_pin(const board::PinChange& e) {
  check_stop();
  if (e.port != 'A' || e.pin != 4) return;
  if (!e.level) {
    // Arms on_spi to judge the next byte as the first of a new span.
    span_fresh_ = true;
  } else if (in_burst_) {
    end_burst();
  }
}

void RunObserver::end_burst() {
  in_burst_ = false;
  // By the end of the span the sensor has taken the motion of this burst.
  // The path's side follows in with_path, where it is written.
  last_poll_ = Truth{burst_at_,
                     motion_.delivered(),
                     {},
                     {},
                     reported_totals_ ? std::optional(reported_totals_()) : std::nullopt,
                     motion_.started()};
}

// Works on a copy, so the stored polls stay without path data. Everything is computed for t.at,
// the start of the burst, not for the moment of the call.
RunObserver::Truth RunObserver::with_path(Truth t) const {
  // Only from where the sensor began tracking: before, there is nothing to
  // compare with (path counts 0, no position).
  if (t.tracking) {
    t.path_counts = motion_.counts_since_start(t.at);
    t.position = position_since_start(t.at);
  }
  return t;
}

void RunObserver::on_spi(const board::SpiByte& e) {
  check_stop();
  if (span_fresh_) {
    span_fresh_ = false;
    // Only the first byte of a span is judged: a 0x50 later in it is data and does not count as
    // another poll.
    in_burst_ = e.mosi == kMotionBurst;
    burst_byte_ = 0;
    if (in_burst_) {
      ++polls_;
      burst_at_ = e.start;
      if (!first_poll_) first_poll_ = e.start;
    }
  }
  if (in_burst_) ++burst_byte_;
}

void RunObserver::on_uart(const board::UartFrame& e) {
  check_stop();
  if (!e.on_line) return;
  ++bytes_;
  const char c = static_cast<char>(e.data & 0xFF);
  if (c == '\n') {
    end_line();
  } else if (line_length_ < line_.size()) {
    line_[line_length_++] = c;
  }
}

void RunObserver::end_line() {
  ++lines_;
  last_line_.assign(line_.data(), line_length_);
  line_length_ = 0;
  // Set before the test for a track, because the report needs this pairing even when no CSV is
  // written.
  truth_of_last_line_ = last_poll_;
  if (track_ == nullptr) return;
  int x = 0;
  int y = 0;
  char text[256];
  const Truth t = with_path(last_poll_);
  // Text that does not begin with two integers, such as a message, gets no row, though it still
  // counts as a line. "12,-7" gives x 12 and y -7.
  if (std::sscanf(last_line_.c_str(), "%d,%d", &x, &y) == 2) {
    std::snprintf(text, sizeof text, "%.6f,%d,%d,%lld,%lld,%lld,%lld,", seconds(t.at), x, y,
                  static_cast<long long>(t.counts.dx), static_cast<long long>(t.counts.dy),
                  static_cast<long long>(t.path_counts.dx),
                  static_cast<long long>(t.path_counts.dy));
    track_->write(text);
    // Before the sensor tracks there is no position to compare with.
    if (t.tracking) {
      std::snprintf(text, sizeof text, "%.4f,%.4f,", t.position.x_mm, t.position.y_mm);
      track_->write(text);
    } else {
      // Leaves both millimetre fields empty and keeps the separator after them, so the reported
      // counts stay in their columns.
      track_->write(",,");
    }
    if (t.reported) {
      std::snprintf(text, sizeof text, "%lld,%lld", static_cast<long long>(t.reported->dx),
                    static_cast<long long>(t.reported->dy));
      track_->write(text);
    } else {
      track_->write(",");
    }
    track_->write("\n");
  }
}

void RunObserver::on_violation(const board::Violation& e) {
  ++violations_;
  ++violation_rules_[e.rule];
}

nlohmann::json RunObserver::report() const {
  using nlohmann::json;
  json r;
  // A power-off before end_ is the real end of the run, as after a stop request.
  r["end_s"] = seconds(std::min(end_, clock_.power_off_at()));
  r["interrupted"] = interrupted_;
  r["boot_to_first_poll_ms"] = first_poll_ ? json(seconds(*first_poll_) * 1000) : json(nullptr);
  r["polls"] = polls_;
  r["lines"] = lines_;
  r["serial_bytes"] = bytes_;
  r["violations"] = violations_;
  r["violation_rules"] = violation_rules_;
  const double per_mm = motion_.counts_per_mm();
  // Positions are taken from where the sensor began tracking, as the
  // firmware's totals are.
  const board::scenario::Position end_position = position_since_start(end_);
  json truth;
  truth["tracking_from_s"] =
      motion_.started() ? json(seconds(motion_.start_time())) : json(nullptr);
  // A sensor that never tracked has no position to compare with.
  truth["end_mm"] = motion_.started() ? xy(end_position.x_mm, end_position.y_mm) : json(nullptr);
  truth["counts_per_mm"] = per_mm;
  if (truth_of_last_line_) {
    const Truth t = with_path(*truth_of_last_line_);
    truth["last_line_time_s"] = seconds(t.at);
    truth["last_line_mm"] = t.tracking ? xy(t.position.x_mm, t.position.y_mm) : json(nullptr);
    truth["last_line_counts"] = {{"x", t.counts.dx}, {"y", t.counts.dy}};
    truth["last_line_path_counts"] = {{"x", t.path_counts.dx}, {"y", t.path_counts.dy}};
    // The sensor's own counts put through the firmware's scaling, to be held against
    // reported.figure.
    truth["last_line_figure"] = {{"x", distance_figure(t.counts.dx)},
                                 {"y", distance_figure(t.counts.dy)}};
  }
  r["true"] = truth;
  json reported;
  reported["last_line"] = lines_ > 0 ? json(last_line_) : json(nullptr);
  // Without a usable position, "figure" and "mm" are absent rather than null.
  if (const auto p = last_line_position()) {
    reported["figure"] = {{"x", p->figure_x}, {"y", p->figure_y}};
    reported["mm"] = xy(p->line_x_mm, p->line_y_mm);
  }
  r["reported"] = reported;
  return r;
}

std::optional<LinePosition> RunObserver::last_line_position() const {
  LinePosition p;
  // The scan comes last, and on success has already filled both figures of p. Lines printed before
  // tracking began are turned down, having no true position to compare with.
  if (lines_ == 0 || !truth_of_last_line_ || !truth_of_last_line_->tracking ||
      std::sscanf(last_line_.c_str(), "%d,%d", &p.figure_x, &p.figure_y) != 2) {
    return std::nullopt;
  }
  const Truth t = with_path(*truth_of_last_line_);
  // A figure is total x 25.4 x 200 / 19200: back to counts, then millimetres.
  constexpr double kFigurePerCount = 25.4 * 200 / 19200;
  const double per_mm = motion_.counts_per_mm();
  p.line = last_line_;
  // The fraction cut from the figure is not recovered: 264 comes back as about 997.8 counts, where
  // 1000 were counted. Dividing by per_mm then gives millimetres.
  p.line_x_mm = p.figure_x / kFigurePerCount / per_mm;
  p.line_y_mm = p.figure_y / kFigurePerCount / per_mm;
  p.true_x_mm = t.position.x_mm;
  p.true_y_mm = t.position.y_mm;
  return p;
}

}  // namespace sim
