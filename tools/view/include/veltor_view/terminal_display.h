// The live terminal pictures: lines of text (UTF-8) laid out for a
// terminal of a given size, every line at most its width, at most its
// height of lines. Rendering is pure, so tests compare the text directly;
// LiveScreen puts the lines on the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltor_view/frame_parser.h"
#include "veltor_view/track.h"
#include "veltor_view/units.h"

namespace veltor::view {

struct ScreenSize {
  int columns = 80;
  int rows = 24;
};

// The smallest terminal the screens are laid out for; smaller ones get the
// first lines cut to fit.
inline constexpr ScreenSize kSmallestScreen{40, 12};

struct DistanceStatus {
  std::string source;
  std::uint64_t lines = 0;
  std::uint64_t bad_lines = 0;
  // Jumps between lines larger than one poll (see GapDetector); "-" when
  // not counted.
  std::optional<std::uint64_t> gaps;
  double rate = 0;        // lines per second
  double speed_mm_s = 0;  // over the last half second
  std::string last_bad;
  bool first_line_skipped = false;  // a terminal's first line, see LineParser
};

struct FrameStatus {
  std::string source;
  std::uint64_t frames = 0;
  std::uint64_t cut_frames = 0;
  std::uint64_t pixel_fails = 0;
  std::uint64_t bad_lines = 0;
  double rate = 0;            // frames per second
  std::string identity;       // the last text line the board sent
  double best_sharpness = 0;  // the sharpest frame seen so far
};

// Mean and extremes of the pixel values (0 ... 63, the scale of the
// sensor's average_pixel), and a sharpness figure: the mean squared
// difference of neighbouring pixels, in the same units. The larger, the
// better the focus.
struct FrameFigures {
  double mean = 0;
  int min = 0;
  int max = 0;
  double sharpness = 0;
};
FrameFigures frame_figures(const Frame& frame);

// Title, figures in mm beside the raw ones, distance travelled, speed,
// line count, rate, bad lines and gaps; then the track plotted in a box
// ('.' the path, 'o' its start, '@' the latest point, '+' the origin), a
// legend and the last bad line.
std::vector<std::string> render_distance_screen(const DistanceStatus& status, const Track& track,
                                                const Units& units, ScreenSize size);

// Counts, the frame's figures, its sharpness as a bar against the sharpest
// frame so far, then the frame in shaded blocks (two characters a pixel
// when it fits, area-averaged to fit otherwise) and the shades' legend.
std::vector<std::string> render_frame_screen(const FrameStatus& status,
                                             const std::optional<Frame>& frame, ScreenSize size);

// The shade of one pixel value (0 ... 63): " ", "░", "▒", "▓", "█" from dark
// to bright, in steps of 13.
std::string_view shade_of(int pixel);

// Characters on the terminal (UTF-8 code points, all one column wide here).
std::size_t display_width(std::string_view text);

}  // namespace veltor::view
