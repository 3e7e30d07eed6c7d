// veltor-view's session on distance lines: the track shown live, logged to
// the CSV, drawn when it stops, and summed up on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veltor_view/byte_source.h"
#include "veltor_view/csv_logger.h"
#include "veltor_view/gap_detector.h"
#include "veltor_view/line_parser.h"
#include "veltor_view/live_screen.h"
#include "veltor_view/session_run.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/track.h"
#include "veltor_view/units.h"
#include "veltor_view/view_options.h"

namespace veltor::view {

class DistanceSession {
 public:
  DistanceSession(const ViewOptions& options, ByteSource& source);

  int run();

 private:
  void handle(std::span<const std::uint8_t> bytes, bool finish);
  // A CSV that cannot take a row ends the session as a stop request does:
  // the pictures and the summary follow, and the status is 1.
  void log(WallTime at, const DistanceLine& line, bool gap);
  // 1 when no line came to replace an earlier CSV, which is left as it was.
  int finish_csv();
  void maybe_draw();
  void draw(SessionClock::time_point now);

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
