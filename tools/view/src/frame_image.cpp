/*
 * Writes a frame as a PNG in which each pixel becomes a grey square of scale by scale; a scale
 * below 1 counts as 1.
 */
#include "veltor_view/frame_image.h"

#include <algorithm>

#include "veltor_view/plot_output.h"

namespace veltor::view {

void write_frame_png(const std::filesystem::path& path, const Frame& frame, int scale) {
  scale = std::max(1, scale);
  const int side = kFrameSide * scale;
  write_plot(path, PlotFormat::kPng, side, side, [&](cairo_t* cr) {
    // Without this the edges of neighbouring squares could blend.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int row = 0; row < kFrameSide; ++row) {
      for (int column = 0; column < kFrameSide; ++column) {
        const double grey = frame.at(row, column) / 255.0;
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_rectangle(cr, column * scale, row * scale, scale, scale);
        cairo_fill(cr);
      }
    }
  });
}

}  // namespace veltor::view
