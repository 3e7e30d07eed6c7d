// veltor-view's session on VELTOR-focus frame dumps: the latest frame shown
// live, each written as PNG, and summed up on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "veltor_view/byte_source.h"
#include "veltor_view/frame_parser.h"
#include "veltor_view/live_screen.h"
#include "veltor_view/session_run.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/view_options.h"

namespace veltor::view {

class FrameSession {
 public:
  FrameSession(const ViewOptions& options, ByteSource& source);

  int run();

 private:
  void handle(std::span<const std::uint8_t> bytes, bool finish);
  void save(const Frame& frame, std::uint64_t index);
  void draw(SessionClock::time_point now);

  const ViewOptions& options_;
  ByteSource& source_;
  FrameParser parser_;
  LiveScreen screen_;
  FrameStatus status_;
  std::optional<Frame> last_;
  std::vector<SessionClock::time_point> recent_;
  std::vector<FrameEvent> events_;
  std::uint64_t saved_ = 0;  // frames received, numbering the PNG files
  bool write_failed_ = false;
};

}  // namespace veltor::view
