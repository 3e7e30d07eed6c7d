// The live terminal pictures: plain text lines (UTF-8), redrawn in place by
// the caller. Rendering is pure, so tests compare the text directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "veltor_view/frame_parser.h"
#include "veltor_view/track.h"

namespace veltor::view {

struct DistanceStatus {
  std::string source;
  std::uint64_t lines = 0;
  std::uint64_t bad_lines = 0;
  double rate = 0;  // lines per second
  std::string last_bad;
};

struct FrameStatus {
  std::string source;
  std::uint64_t frames = 0;
  std::uint64_t cut_frames = 0;
  std::uint64_t pixel_fails = 0;
  std::uint64_t bad_lines = 0;
  double rate = 0;       // frames per second
  std::string identity;  // the last text line the board sent
};

// Mean, extremes and a sharpness figure (mean squared difference of
// neighbouring pixels, in dump units): the larger, the better the focus.
struct FrameFigures {
  double mean = 0;
  int min = 0;
  int max = 0;
  double sharpness = 0;
};
FrameFigures frame_figures(const Frame& frame);

// Figures and counts, then a plot_width x plot_height character plot of the
// track: '.' the path, 'o' its start, '@' the latest point, '+' the origin.
std::string render_distance_screen(const DistanceStatus& status, const Track& track,
                                   int plot_width = 60, int plot_height = 16);

// Counts and figures, then the frame as 30 rows of shaded blocks, two
// characters a pixel (" ", "░", "▒", "▓", "█" from dark to bright).
std::string render_frame_screen(const FrameStatus& status, const std::optional<Frame>& frame);

// The shade of one dump byte, as used by render_frame_screen.
std::string_view shade_of(std::uint8_t dump_byte);

}  // namespace veltor::view
