/*
 * Runs a distance session from the first byte to the exit status. pump passes bytes to handle,
 * which parses them and sends each good line through the gap detector, then to the track and the
 * CSV, while maybe_draw refreshes the screen when it is due. After the pump, run flushes the
 * parser, stops the screen, settles the CSV and only then writes pictures and the summary, so
 * these cover the last line too.
 */
#include "veltor_view/distance_session.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <variant>

#include "veltor_view/distance_outputs.h"
#include "veltor_view/plot_output.h"

namespace veltor::view {

DistanceSession::DistanceSession(const ViewOptions& options, ByteSource& source)
    : options_(options),
      source_(source),
      units_(options.cpi),
      parser_(source.start()),
      screen_(!options.quiet) {
  if (options.outputs.csv) csv_.emplace(*options.outputs.csv, units_);
  status_.source = source.name();
  track_.set_timed(source.timed());
}

int DistanceSession::run() {
  const RunEnd end = pump(
      source_, [&](std::span<const std::uint8_t> bytes) { handle(bytes, false); },
      [&] { maybe_draw(); });
  // Lets the parser give up what it still holds; this can add events, so it comes before the CSV
  // is finished.
  handle({}, true);
  screen_.stop();
  // Must come before the status is worked out, as finishing can itself set csv_error_.
  const int kept = finish_csv();
  const int lost = std::max({end_status(end), csv_error_.empty() ? 0 : 1, kept});
  if (!csv_error_.empty()) {
    std::cerr << "veltor-view: " << csv_error_ << "; the CSV holds the lines before\n";
  }
  const int pictures = write_pictures(options_.pictures, track_, units_, std::cerr);
  const int summary = print_summary(distance_summary(status_, track_, units_));
  return std::max({lost, pictures, summary});
}

void DistanceSession::handle(std::span<const std::uint8_t> bytes, bool finish) {
  parse_into(parser_, bytes, finish, events_);
  // The events of one batch share these two times: the session clock for the track, the wall clock
  // for the CSV.
  const auto now = SessionClock::now();
  const auto wall = std::chrono::system_clock::now();
  for (const auto& event : events_) {
    if (const auto* line = std::get_if<DistanceLine>(&event)) {
      // The detector compares with the line before it, so it must see each line once and in order.
      const LineStep step = gaps_.step(*line);
      track_.add(*line, now, step);
      if (csv_) log(wall, *line, step.gap);
    } else if (const auto& bad = std::get<BadLine>(event); bad.fault != LineFault::kPartialStart) {
      status_.last_bad = std::string(to_string(bad.fault)) + ": " + bad.excerpt;
    }
  }
  status_.lines = parser_.good_lines();
  status_.bad_lines = parser_.bad_lines();
  status_.gaps = track_.gaps();
  status_.first_line_skipped = parser_.skipped_lines() != 0;
}

// A failed write ends the session but does not throw. With csv_ empty, the rest of the batch still
// reaches the track, finish_csv has nothing to do, and csv_error_ makes the exit status at least
// 1.
void DistanceSession::log(WallTime at, const DistanceLine& line, bool gap) {
  try {
    csv_->log(at, line, gap);
  } catch (const std::exception& e) {
    csv_error_ = e.what();
    csv_.reset();
    stop_requested() = true;
  }
}

int DistanceSession::finish_csv() {
  if (!csv_) return 0;
  try {
    if (csv_->finish()) return 0;
    std::cerr << "veltor-view: no distance lines arrived; " << options_.csv << " left as it was\n";
    return 1;
  } catch (const std::exception& e) {
    csv_error_ = e.what();
    return 1;
  }
}

void DistanceSession::maybe_draw() {
  const auto now = SessionClock::now();
  if (screen_.due(now)) draw(now);
}

void DistanceSession::draw(SessionClock::time_point now) {
  status_.rate = track_.rate(now);
  status_.speed_mm_s = units_.mm(track_.speed(now));
  screen_.draw(render_distance_screen(status_, track_, units_, screen_.size()), now);
}

}  // namespace veltor::view
