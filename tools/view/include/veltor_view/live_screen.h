// Puts a screen of lines on the terminal in place, at most ten times a
// second, and only when standard output is a terminal: then it works on the
// alternate screen with the cursor hidden and line wrap off, and gives the
// terminal back as it found it when it ends. A resize (SIGWINCH) redraws at
// once at the new size.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "veltor_view/terminal_display.h"

namespace veltor::view {

class LiveScreen {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LiveScreen(bool wanted);
  ~LiveScreen();
  LiveScreen(const LiveScreen&) = delete;
  LiveScreen& operator=(const LiveScreen&) = delete;

  bool enabled() const { return enabled_; }
  // Whether a redraw is due: a tenth of a second passed, or the terminal
  // changed its size.
  bool due(Clock::time_point now) const;
  // The terminal's size now (80 x 24 when it cannot tell).
  ScreenSize size() const;
  void draw(const std::vector<std::string>& lines, Clock::time_point now);
  // Leaves the alternate screen; later draws do nothing.
  void stop();

 private:
  bool enabled_;
  Clock::time_point last_{};
};

}  // namespace veltor::view
