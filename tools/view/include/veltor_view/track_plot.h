// The track as a picture: x against y in millimetres on the same scale,
// round millimetre ticks, the path, its start and end marked, and a title
// with the line count, the duration and the distance travelled.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>

#include "veltor_view/plot_axes.h"
#include "veltor_view/plot_output.h"
#include "veltor_view/track.h"
#include "veltor_view/units.h"

namespace veltor::view {

inline constexpr int kTrackPlotWidth = 800;
inline constexpr int kTrackPlotHeight = 800;

inline constexpr Colour kPathColour{0.08, 0.24, 0.78};
inline constexpr Colour kStartColour{0.0, 0.63, 0.0};
inline constexpr Colour kEndColour{0.82, 0.0, 0.0};

// Where the data lands on a width x height page: every point and the
// origin, the same millimetres per point across and up.
PlotArea track_plot_area(const Track& track, const Units& units, int width, int height);

// "N lines, D s, T mm travelled", then ", G gaps" when there were any.
std::string track_summary(const Track& track, const Units& units);

void draw_track_plot(cairo_t* cr, const Track& track, const Units& units, int width, int height);

// Throws std::runtime_error naming the file when it cannot be written.
void write_track_plot(const std::filesystem::path& path, PlotFormat format, const Track& track,
                      const Units& units);

}  // namespace veltor::view
