// veltor-view's session on VELTOR-focus frame dumps: the latest frame shown
// live, each written as PNG, and summed up on standard output.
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
#include "veltor_view/frame_image.h"
#include "veltor_view/frame_parser.h"
#include "veltor_view/live_screen.h"
#include "veltor_view/session_run.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/view_options.h"

namespace veltor::view {

class FrameSession {
 public:
  FrameSession(const ViewOptions& options, ByteSource& source)
      : options_(options), source_(source), parser_(source.start()), screen_(!options.quiet) {
    status_.source = source.name();
    if (!options.png_dir.empty()) std::filesystem::create_directories(options.png_dir);
  }

  int run() {
    const RunEnd end = pump(
        source_, [&](std::span<const std::uint8_t> bytes) { handle(bytes, false); },
        [&] {
          const auto now = SessionClock::now();
          if (screen_.due(now)) draw(now);
        });
    handle({}, true);
    screen_.stop();
    const int status = std::max(end_status(end), write_failed_ ? 1 : 0);
    std::string summary = "veltor-view: " + std::to_string(status_.frames) + " frames, " +
                          std::to_string(status_.cut_frames) + " cut short, " +
                          std::to_string(status_.bad_lines) + " bad lines";
    if (parser_.skipped_lines() != 0) summary += ", first line skipped";
    if (last_) {
      char best[48];
      std::snprintf(best, sizeof best, ", sharpest %.1f", status_.best_sharpness);
      summary += best;
    }
    return std::max(status, print_summary(summary));
  }

 private:
  void handle(std::span<const std::uint8_t> bytes, bool finish) {
    parse_into(parser_, bytes, finish, events_);
    for (const auto& event : events_) {
      if (const auto* frame = std::get_if<Frame>(&event)) {
        if (frame->pixel_fail) ++status_.pixel_fails;
        save(*frame, saved_++);
        recent_.push_back(SessionClock::now());
        status_.best_sharpness = std::max(status_.best_sharpness, frame_figures(*frame).sharpness);
        last_ = *frame;
      } else if (const auto* text = std::get_if<TextLine>(&event)) {
        status_.identity = text->text;
      }
    }
    status_.frames = parser_.frames();
    status_.cut_frames = parser_.cut_frames();
    status_.bad_lines = parser_.bad_lines();
  }

  void save(const Frame& frame, std::uint64_t index) {
    if (options_.png_dir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(index));
    try {
      write_frame_png(std::filesystem::path(options_.png_dir) / name, frame, options_.scale);
    } catch (const std::exception& e) {
      if (!write_failed_) std::cerr << "veltor-view: " << e.what() << '\n';
      write_failed_ = true;
    }
  }

  void draw(SessionClock::time_point now) {
    while (!recent_.empty() && now - recent_.front() > std::chrono::seconds(2)) {
      recent_.erase(recent_.begin());
    }
    status_.rate = static_cast<double>(recent_.size()) / 2.0;
    screen_.draw(render_frame_screen(status_, last_, screen_.size()), now);
  }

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
