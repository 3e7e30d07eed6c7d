#include "veltor_view/live_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace veltor::view {

namespace {

std::atomic<bool> g_resized{false};

extern "C" void note_resize(int) {
  g_resized = true;
}

// Alternate screen, cursor hidden, no wrap at the right margin.
constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr const char* kLeave = "\x1b[?7h\x1b[?25h\x1b[?1049l";

void put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

LiveScreen::LiveScreen(bool wanted) : enabled_(wanted && ::isatty(STDOUT_FILENO) == 1) {
  if (!enabled_) return;
  struct sigaction action {};
  action.sa_handler = note_resize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  put(kEnter);
}

LiveScreen::~LiveScreen() {
  stop();
}

bool LiveScreen::due(Clock::time_point now) const {
  return enabled_ && (g_resized || now - last_ >= std::chrono::milliseconds(100));
}

ScreenSize LiveScreen::size() const {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {ws.ws_col, ws.ws_row};
  }
  return {};
}

void LiveScreen::draw(const std::vector<std::string>& lines, Clock::time_point now) {
  if (!enabled_) return;
  if (g_resized.exchange(false)) put("\x1b[2J");
  const auto columns = static_cast<std::size_t>(size().columns);
  std::string out = "\x1b[H";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    // Without wrap the cursor stays on the last column of a full line, where
    // erasing to the end would take the line's last character.
    if (display_width(lines[i]) < columns) out += "\x1b[K";
    if (i + 1 < lines.size()) out += "\r\n";
  }
  out += "\x1b[J";
  put(out);
  last_ = now;
}

void LiveScreen::stop() {
  if (!enabled_) return;
  put(kLeave);
  enabled_ = false;
  signal(SIGWINCH, SIG_DFL);
}

}  // namespace veltor::view
