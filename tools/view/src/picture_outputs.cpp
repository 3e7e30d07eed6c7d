/*
 * Holds the table of picture options, each row joining an option's name and help text to the
 * request field with its path and the routine that draws it. Callers loop over the table, so a new
 * picture needs a new row and a field.
 */
#include "veltor_view/picture_outputs.h"

#include "veltor_view/plot_output.h"
#include "veltor_view/time_plot.h"
#include "veltor_view/track_plot.h"

namespace veltor::view {

namespace {
const PictureOutput kPictures[] = {
    {"--png", "write the track as PNG when it stops", &PictureRequests::png, false,
     [](const std::string& path, const Track& track, const Units& units) {
       write_track_plot(path, PlotFormat::kPng, track, units);
     }},
    {"--svg", "write the track as SVG when it stops", &PictureRequests::svg, false,
     [](const std::string& path, const Track& track, const Units& units) {
       write_track_plot(path, PlotFormat::kSvg, track, units);
     }},
    {"--plot-time", "write x, y and speed against time when it stops (.png or .svg)",
     &PictureRequests::time_plot, true,
     [](const std::string& path, const Track& track, const Units& units) {
       // A path ending in neither .png nor .svg is written as PNG.
       write_time_plot(path, plot_format_of(path).value_or(PlotFormat::kPng), track, units);
     }},
};
}  // namespace

std::span<const PictureOutput> picture_outputs() {
  return kPictures;
}

}  // namespace veltor::view
