// The track against time, as a serial plotter shows it: x and y in
// millimetres in one panel, the speed in mm/s in a second one below, both
// over the seconds since the first line arrived.
#pragma once

#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "veltor_view/plot_axes.h"
#include "veltor_view/plot_output.h"
#include "veltor_view/track.h"
#include "veltor_view/units.h"

namespace veltor::view {

inline constexpr int kTimePlotWidth = 900;
inline constexpr int kTimePlotHeight = 640;

inline constexpr Colour kXColour{0.08, 0.24, 0.78};
inline constexpr Colour kYColour{0.90, 0.45, 0.0};
inline constexpr Colour kSpeedColour{0.0, 0.55, 0.25};

struct TimeSample {
  double t = 0;  // seconds since the first line; for an untimed track its line number
  double x_mm = 0;
  double y_mm = 0;
  double speed = 0;         // mm/s
  bool gap_before = false;  // lines were lost before it: the curves break
};

// The speed of a sample is the path length (see PathLength) since the
// latest line at least kSpeedSpan seconds before it, per second: the half
// second of the live display. The lines within the first span show the
// speed of the first full one. An untimed track (see Track::timed) gives
// its lines against their numbers, with no speed.
inline constexpr double kSpeedSpan = std::chrono::duration<double>(Track::kSpeedWindow).count();
std::vector<TimeSample> time_samples(const Track& track, const Units& units);

struct TimePlotLayout {
  PlotArea position;  // x and y in mm
  PlotArea speed;     // mm/s
};
TimePlotLayout time_plot_layout(const std::vector<TimeSample>& samples, int width, int height);

void draw_time_plot(cairo_t* cr, const Track& track, const Units& units, int width, int height);

// Throws std::runtime_error naming the file when it cannot be written.
void write_time_plot(const std::filesystem::path& path, PlotFormat format, const Track& track,
                     const Units& units);

}  // namespace veltor::view
