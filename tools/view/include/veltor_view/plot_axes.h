// What the plots share: round tick values, a rectangle of the page that maps
// data values to page points, and the drawing of its frame, grid, tick
// labels and axis names with cairo.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace veltor::view {

// Values 1, 2 or 5 x 10^k apart covering [low, high], at most about
// `at_most` of them.
std::vector<double> nice_ticks(double low, double high, int at_most);
// A tick value with as many decimals as the ticks' spacing needs.
std::string tick_label(double value, double spacing);

// A box on the page (points, y down) showing data from (x0, y0) at its
// bottom left to (x1, y1) at its top right.
struct PlotArea {
  double left = 0, top = 0, width = 1, height = 1;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;

  double page_x(double x) const { return left + (x - x0) / (x1 - x0) * width; }
  double page_y(double y) const { return top + (y1 - y) / (y1 - y0) * height; }
};

// Widens [low, high] by `fraction` of its span at each end, and to at least
// `minimum` in all.
void pad_range(double& low, double& high, double fraction, double minimum);

struct Colour {
  double r, g, b;
};
void set_colour(cairo_t* cr, Colour c);
// The colour of titles, tick labels and axis names.
inline constexpr Colour kText{0.1, 0.1, 0.1};

// Limits drawing to the area's rectangle (within a cairo_save/restore).
void clip_to(cairo_t* cr, const PlotArea& area);

// A point of a path on the page; a gap before it starts a new stroke.
struct PagePoint {
  double x, y;
  bool gap_before;
};
// Strokes the path through `points`, each taken to the page by `to_page`,
// broken at every gap: where the board was in between is unknown.
template <typename Points, typename ToPage>
void stroke_broken_path(cairo_t* cr, const Points& points, ToPage to_page, double width,
                        Colour colour) {
  set_colour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  for (const auto& point : points) {
    const PagePoint p = to_page(point);
    if (p.gap_before) {
      cairo_move_to(cr, p.x, p.y);
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
  }
  cairo_stroke(cr);
}

enum class Anchor { kLeft, kCentre, kRight };
// Text with its baseline at y, placed against x as `anchor` says.
void draw_text(cairo_t* cr, double x, double y, const std::string& text, double size,
               Anchor anchor = Anchor::kLeft);

// A legend entry: a short stroke in `colour`, then `name`, on `baseline`
// from x on.
void draw_line_key(cairo_t* cr, double x, double baseline, const std::string& name, Colour colour);

// The round values for the grid of `area`: at most one about every 80
// points across and 35 up; with `same_spacing` both axes get the larger
// spacing, so that on an area of equal scale the grid is square.
struct AxisTicks {
  std::vector<double> x, y;
};
AxisTicks axis_ticks(const PlotArea& area, bool same_spacing);

// Grid lines and labels at axis_ticks, the frame round the area, and the
// axis names below and beside it.
void draw_axes(cairo_t* cr, const PlotArea& area, const std::string& x_name,
               const std::string& y_name, bool same_spacing = false);

// A white page.
void clear_page(cairo_t* cr);

}  // namespace veltor::view
