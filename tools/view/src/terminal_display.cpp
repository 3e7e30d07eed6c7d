#include "veltor_view/terminal_display.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace veltor::view {

namespace {

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

}  // namespace

std::string_view shade_of(std::uint8_t dump_byte) {
  static constexpr std::array<std::string_view, 5> kShades = {"  ", "░░", "▒▒", "▓▓", "██"};
  return kShades[static_cast<std::size_t>(dump_byte) * kShades.size() / 256];
}

FrameFigures frame_figures(const Frame& frame) {
  FrameFigures figures;
  figures.min = 255;
  double sum = 0;
  double squares = 0;
  int pairs = 0;
  for (int row = 0; row < kFrameSide; ++row) {
    for (int column = 0; column < kFrameSide; ++column) {
      const int v = frame.at(row, column);
      sum += v;
      figures.min = std::min(figures.min, v);
      figures.max = std::max(figures.max, v);
      if (column + 1 < kFrameSide) {
        const int d = v - frame.at(row, column + 1);
        squares += d * d;
        ++pairs;
      }
      if (row + 1 < kFrameSide) {
        const int d = v - frame.at(row + 1, column);
        squares += d * d;
        ++pairs;
      }
    }
  }
  figures.mean = sum / static_cast<double>(kFramePixels);
  figures.sharpness = squares / pairs;
  return figures;
}

std::string render_distance_screen(const DistanceStatus& status, const Track& track, int plot_width,
                                   int plot_height) {
  std::string screen = "veltor-view  " + status.source + "\n";
  const auto last = track.last();
  if (last) {
    screen += format("x %11d   y %11d\n", last->x, last->y);
  } else {
    screen += "x           -   y           -\n";
  }
  screen +=
      format("lines %llu   bad %llu   rate %.1f/s\n", static_cast<unsigned long long>(status.lines),
             static_cast<unsigned long long>(status.bad_lines), status.rate);
  const Extent e = track.extent();
  screen += format("x %d .. %d   y %d .. %d\n", e.min_x, e.max_x, e.min_y, e.max_y);

  std::vector<std::string> grid(static_cast<std::size_t>(plot_height),
                                std::string(static_cast<std::size_t>(plot_width), ' '));
  // Cells are about twice as tall as wide: half the scale across.
  const PlotMapping map(e, plot_width / 2.0, plot_height, 0.5);
  auto mark = [&](const DistanceLine& p, char c) {
    const auto column = static_cast<long>(std::floor(map.column(p.x) * 2));
    const auto row = static_cast<long>(std::floor(map.row(p.y)));
    if (column >= 0 && column < plot_width && row >= 0 && row < plot_height) {
      grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = c;
    }
  };
  mark({0, 0}, '+');
  for (const auto& p : track.points()) mark(p, '.');
  if (last) {
    mark(track.points().front(), 'o');
    mark(*last, '@');
  }
  std::string border(static_cast<std::size_t>(plot_width) + 3, '-');
  border.front() = '+';
  border[border.size() - 2] = '+';
  border.back() = '\n';
  screen += border;
  for (const auto& row : grid) screen += "|" + row + "|\n";
  screen += border;
  screen += "last bad: " + (status.last_bad.empty() ? std::string("-") : status.last_bad) + "\n";
  return screen;
}

std::string render_frame_screen(const FrameStatus& status, const std::optional<Frame>& frame) {
  std::string screen = "veltor-view --frames  " + status.source + "\n";
  screen += "board: " + (status.identity.empty() ? std::string("-") : status.identity) + "\n";
  screen += format("frames %llu   cut %llu   pixel fail %llu   bad %llu   rate %.1f/s\n",
                   static_cast<unsigned long long>(status.frames),
                   static_cast<unsigned long long>(status.cut_frames),
                   static_cast<unsigned long long>(status.pixel_fails),
                   static_cast<unsigned long long>(status.bad_lines), status.rate);
  if (!frame) {
    screen += "waiting for a frame\n";
    return screen;
  }
  const FrameFigures f = frame_figures(*frame);
  screen += format("frame %d   mean %.1f   min %d   max %d   sharpness %.1f\n", frame->number,
                   f.mean, f.min, f.max, f.sharpness);
  for (int row = 0; row < kFrameSide; ++row) {
    screen += "|";
    for (int column = 0; column < kFrameSide; ++column) {
      screen += shade_of(frame->at(row, column));
    }
    screen += "|\n";
  }
  return screen;
}

}  // namespace veltor::view
