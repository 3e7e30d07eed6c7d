/*
 * Runs a session that receives frames, from the first byte to the exit status. pump passes bytes
 * to handle, which saves each parsed frame, notes when it came and keeps the newest one for the
 * screen. Counts are copied from the parser after each batch, so the final handle call must come
 * before the summary. A failed PNG does not stop the session but raises its exit status.
 */
#include "veltor_view/frame_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>

#include "veltor_view/frame_image.h"

namespace veltor::view {

FrameSession::FrameSession(const ViewOptions& options, ByteSource& source)
    : options_(options), source_(source), parser_(source.start()), screen_(!options.quiet) {
  status_.source = source.name();
  // Made before any byte is read, so a folder that cannot be created ends the session at the
  // start.
  if (!options.png_dir.empty()) std::filesystem::create_directories(options.png_dir);
}

int FrameSession::run() {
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
  // Without a frame there is no sharpness to report.
  if (last_) {
    char best[48];
    std::snprintf(best, sizeof best, ", sharpest %.1f", status_.best_sharpness);
    summary += best;
  }
  return std::max(status, print_summary(summary));
}

void FrameSession::handle(std::span<const std::uint8_t> bytes, bool finish) {
  parse_into(parser_, bytes, finish, events_);
  for (const auto& event : events_) {
    if (const auto* frame = std::get_if<Frame>(&event)) {
      if (frame->pixel_fail) ++status_.pixel_fails;
      // Files are numbered by arrival, not by the number the frame carries, so a repeated frame
      // number does not overwrite an earlier picture. The index moves on even when a save fails.
      save(*frame, saved_++);
      recent_.push_back(SessionClock::now());
      status_.best_sharpness = std::max(status_.best_sharpness, frame_figures(*frame).sharpness);
      last_ = *frame;
    } else if (const auto* text = std::get_if<TextLine>(&event)) {
      // The newest text line replaces the one before it.
      status_.identity = text->text;
    }
  }
  status_.frames = parser_.frames();
  status_.cut_frames = parser_.cut_frames();
  status_.bad_lines = parser_.bad_lines();
}

void FrameSession::save(const Frame& frame, std::uint64_t index) {
  if (options_.png_dir.empty()) return;
  char name[32];
  // Index 7 gives frame-00007.png; an index above 99999 simply gets more digits.
  std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(index));
  try {
    write_frame_png(std::filesystem::path(options_.png_dir) / name, frame, options_.scale);
  } catch (const std::exception& e) {
    // Only the first failure is printed, though later frames are still tried.
    if (!write_failed_) std::cerr << "veltor-view: " << e.what() << '\n';
    write_failed_ = true;
  }
}

void FrameSession::draw(SessionClock::time_point now) {
  // Times are added in order of arrival, so the oldest is in front. With 3 frames left in the
  // two-second window the rate is 1.5; during the first two seconds it reads low.
  while (!recent_.empty() && now - recent_.front() > std::chrono::seconds(2)) {
    recent_.erase(recent_.begin());
  }
  status_.rate = static_cast<double>(recent_.size()) / 2.0;
  screen_.draw(render_frame_screen(status_, last_, screen_.size()), now);
}

}  // namespace veltor::view
