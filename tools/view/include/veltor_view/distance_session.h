// veltor-view's session on distance lines: the track shown live, logged to
// the CSV, drawn when it stops, and summed up on standard output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veltor_view/byte_source.h"
#include "veltor_view/csv_logger.h"
#include "veltor_view/distance_outputs.h"
#include "veltor_view/gap_detector.h"
#include "veltor_view/line_parser.h"
#include "veltor_view/live_screen.h"
#include "veltor_view/plot_output.h"
#include "veltor_view/session_run.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/track.h"
#include "veltor_view/view_options.h"

namespace veltor::view {

class DistanceSession {
 public:
  DistanceSession(const ViewOptions& options, ByteSource& source)
      : options_(options),
        source_(source),
        units_(options.cpi),
        parser_(source.start()),
        screen_(!options.quiet) {
    if (options.outputs.csv) csv_.emplace(*options.outputs.csv, units_);
    status_.source = source.name();
    track_.set_timed(source.timed());
  }

  int run() {
    const RunEnd end = pump(
        source_, [&](std::span<const std::uint8_t> bytes) { handle(bytes, false); },
        [&] { maybe_draw(); });
    handle({}, true);
    screen_.stop();
    const int kept = finish_csv();
    const int lost = std::max({end_status(end), csv_error_.empty() ? 0 : 1, kept});
    if (!csv_error_.empty()) {
      std::cerr << "veltor-view: " << csv_error_ << "; the CSV holds the lines before\n";
    }
    const int pictures = write_pictures(options_.pictures, track_, units_, std::cerr);
    const int summary = print_summary(distance_summary(status_, track_, units_));
    return std::max({lost, pictures, summary});
  }

 private:
  void handle(std::span<const std::uint8_t> bytes, bool finish) {
    parse_into(parser_, bytes, finish, events_);
    const auto now = SessionClock::now();
    const auto wall = std::chrono::system_clock::now();
    for (const auto& event : events_) {
      if (const auto* line = std::get_if<DistanceLine>(&event)) {
        const LineStep step = gaps_.step(*line);
        track_.add(*line, now, step);
        if (csv_) log(wall, *line, step.gap);
      } else if (const auto& bad = std::get<BadLine>(event);
                 bad.fault != LineFault::kPartialStart) {
        status_.last_bad = std::string(to_string(bad.fault)) + ": " + bad.excerpt;
      }
    }
    status_.lines = parser_.good_lines();
    status_.bad_lines = parser_.bad_lines();
    status_.gaps = track_.gaps();
    status_.first_line_skipped = parser_.skipped_lines() != 0;
  }

  // A CSV that cannot take a row ends the session as a stop request does:
  // the pictures and the summary follow, and the status is 1.
  void log(WallTime at, const DistanceLine& line, bool gap) {
    try {
      csv_->log(at, line, gap);
    } catch (const std::exception& e) {
      csv_error_ = e.what();
      csv_.reset();
      stop_requested() = true;
    }
  }

  // 1 when no line came to replace an earlier CSV, which is left as it was.
  int finish_csv() {
    if (!csv_) return 0;
    try {
      if (csv_->finish()) return 0;
      std::cerr << "veltor-view: no distance lines arrived; " << options_.csv
                << " left as it was\n";
      return 1;
    } catch (const std::exception& e) {
      csv_error_ = e.what();
      return 1;
    }
  }

  void maybe_draw() {
    const auto now = SessionClock::now();
    if (screen_.due(now)) draw(now);
  }
  void draw(SessionClock::time_point now) {
    status_.rate = track_.rate(now);
    status_.speed_mm_s = units_.mm(track_.speed(now));
    screen_.draw(render_distance_screen(status_, track_, units_, screen_.size()), now);
  }

  const ViewOptions& options_;
  ByteSource& source_;
  Units units_;
  LineParser parser_;
  GapDetector gaps_;
  Track track_;
  std::optional<CsvLogger> csv_;
  std::string csv_error_;
  LiveScreen screen_;
  DistanceStatus status_;
  std::vector<LineEvent> events_;
};

}  // namespace veltor::view
