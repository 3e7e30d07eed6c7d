/*
 * Draws the path of a track in the plane, in millimetres and with the same scale both ways, so
 * shapes and angles are true. The plot area is worked out first from the track's extent and the
 * page size; axes, path and end marks all map through it. The summary text serves as part of the
 * heading and depends on whether the track has arrival times.
 */
#include "veltor_view/track_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace veltor::view {

namespace {

constexpr double kLeft = 80, kRight = 30, kTop = 70, kBottom = 60;

void mark_start(cairo_t* cr, double x, double y) {
  set_colour(cr, kStartColour);
  cairo_arc(cr, x, y, 6, 0, 2 * M_PI);
  cairo_fill(cr);
}

// cairo places a rectangle by its corner, so half the side is taken off to centre it on the point.
void mark_end(cairo_t* cr, double x, double y) {
  set_colour(cr, kEndColour);
  cairo_rectangle(cr, x - 5, y - 5, 10, 10);
  cairo_fill(cr);
}

// Three entries 80 apart, starting 230 left of `right`: with right at 1000 they begin at 770, 850
// and 930. Each mark sets its own colour, so the text colour must be set again before each label.
void draw_legend(cairo_t* cr, double right, double baseline) {
  double x = right - 230;
  draw_line_key(cr, x, baseline, "path", kPathColour);
  x += 80;
  mark_start(cr, x + 6, baseline - 4);
  set_colour(cr, kText);
  draw_text(cr, x + 16, baseline, "start", 12);
  x += 80;
  mark_end(cr, x + 6, baseline - 4);
  set_colour(cr, kText);
  draw_text(cr, x + 16, baseline, "end", 12);
}

}  // namespace

PlotArea track_plot_area(const Track& track, const Units& units, int width, int height) {
  PlotArea area;
  area.left = kLeft;
  area.top = kTop;
  area.width = std::max(1.0, width - kLeft - kRight);
  area.height = std::max(1.0, height - kTop - kBottom);
  const Extent e = track.extent();
  area.x0 = units.mm(e.min_x);
  area.x1 = units.mm(e.max_x);
  area.y0 = units.mm(e.min_y);
  area.y1 = units.mm(e.max_y);
  // Padding comes before the scales are made equal; done afterwards, it could stretch the two
  // ranges by different amounts and distort the path.
  pad_range(area.x0, area.x1, 0.05, 1.0);
  pad_range(area.y0, area.y1, 0.05, 1.0);
  // The same millimetres per point both ways: widen the tighter range.
  const double per_point =
      std::max((area.x1 - area.x0) / area.width, (area.y1 - area.y0) / area.height);
  // The range that already needs the most millimetres per point grows by 0. For 100 x 100 mm in an
  // area of 800 x 400, per_point is 0.25, so x grows by 50 on each side to 200 mm and y stays.
  const double grow_x = (per_point * area.width - (area.x1 - area.x0)) / 2;
  const double grow_y = (per_point * area.height - (area.y1 - area.y0)) / 2;
  area.x0 -= grow_x;
  area.x1 += grow_x;
  area.y0 -= grow_y;
  area.y1 += grow_y;
  return area;
}

// The duration appears only for a timed track, and gaps only when there are some.
std::string track_summary(const Track& track, const Units& units) {
  char text[160];
  if (track.timed()) {
    std::snprintf(text, sizeof text, "%zu lines, %.2f s, %.1f mm travelled", track.size(),
                  track.duration_s(), units.mm(track.travelled()));
  } else {
    std::snprintf(text, sizeof text, "%zu lines, %.1f mm travelled", track.size(),
                  units.mm(track.travelled()));
  }
  if (track.gaps() == 0) return text;
  return text + (", " + std::to_string(track.gaps()) + " gaps");
}

void draw_track_plot(cairo_t* cr, const Track& track, const Units& units, int width, int height) {
  clear_page(cr);
  const PlotArea area = track_plot_area(track, units, width, height);
  set_colour(cr, kText);
  draw_text(cr, kLeft, 30, "veltor-view track: " + track_summary(track, units), 16);
  char scale[96];
  std::snprintf(scale, sizeof scale, "1 figure = %.4g mm at %g counts per inch",
                units.mm_per_figure(), units.counts_per_inch());
  draw_text(cr, kLeft, 54, scale, 12);
  draw_legend(cr, width - kRight, 54);
  draw_axes(cr, area, "x (mm)", "y (mm)", true);

  // The clip comes after the axes and legend, which reach outside the area and would be cut off by
  // it.
  cairo_save(cr);
  clip_to(cr, area);
  const auto& points = track.points();
  // An empty track has no front or back point to mark; it still gets its heading and axes.
  if (!points.empty()) {
    stroke_broken_path(
        cr, points,
        [&](const auto& p) {
          return PagePoint{area.page_x(units.mm(p.x)), area.page_y(units.mm(p.y)), p.gap_before};
        },
        2, kPathColour);
    mark_start(cr, area.page_x(units.mm(points.front().x)),
               area.page_y(units.mm(points.front().y)));
    // Drawn last, so it lies on top: where a path ends at its start, the square reaches 5 from the
    // centre and the start disc of radius 6 still shows at its sides.
    mark_end(cr, area.page_x(units.mm(points.back().x)), area.page_y(units.mm(points.back().y)));
  }
  cairo_restore(cr);
}

// The page and the drawing must get the same size, as the layout is computed from it.
void write_track_plot(const std::filesystem::path& path, PlotFormat format, const Track& track,
                      const Units& units) {
  write_plot(path, format, kTrackPlotWidth, kTrackPlotHeight, [&](cairo_t* cr) {
    draw_track_plot(cr, track, units, kTrackPlotWidth, kTrackPlotHeight);
  });
}

}  // namespace veltor::view
