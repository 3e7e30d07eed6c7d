/*
 * Chooses round tick positions for a plot's axes and draws the grid, frame, labels and names with
 * cairo. A spacing is derived from the range and the room on the page, the ticks are its multiples
 * inside the range, and the labels take their decimals from it. The small drawing helpers here
 * change the context's colour, font or clip and leave it changed.
 */
#include "veltor_view/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltor::view {

namespace {

constexpr double kLabelSize = 11;
constexpr double kNameSize = 12;
constexpr Colour kGrid{0.88, 0.88, 0.88};
constexpr Colour kFrame{0.3, 0.3, 0.3};

// Rounds the raw spacing up to 1, 2, 5 or 10 times a power of ten. For 0 to 37 with at most 5
// intervals, raw is 7.4 and the result 10. The limit is on intervals, so there can be one more
// tick than that.
double tick_spacing(double low, double high, int at_most) {
  const double raw = (high - low) / std::max(1, at_most);
  // An empty, reversed or non-finite range falls back to 1, since log10 needs a positive number.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * magnitude >= raw) return step * magnitude;
  }
  return 10 * magnitude;
}

std::vector<double> ticks_at(double low, double high, double spacing) {
  std::vector<double> ticks;
  // The tolerance keeps a tick that rounding puts just outside either end of the range.
  for (double k = std::ceil(low / spacing - 1e-9); k * spacing <= high + spacing * 1e-9; k += 1) {
    const double value = k * spacing;
    // A value that is zero but for rounding becomes plain 0, so no label reads "-0".
    ticks.push_back(std::abs(value) < spacing * 1e-9 ? 0.0 : value);
    if (ticks.size() > 1000) break;
  }
  return ticks;
}

}  // namespace

std::vector<double> nice_ticks(double low, double high, int at_most) {
  return ticks_at(low, high, tick_spacing(low, high, at_most));
}

AxisTicks axis_ticks(const PlotArea& area, bool same_spacing) {
  double x_spacing = tick_spacing(area.x0, area.x1, std::max(2, static_cast<int>(area.width / 80)));
  double y_spacing =
      tick_spacing(area.y0, area.y1, std::max(2, static_cast<int>(area.height / 35)));
  // The wider spacing serves both axes, so neither gets more ticks than its length allows.
  if (same_spacing) x_spacing = y_spacing = std::max(x_spacing, y_spacing);
  return {ticks_at(area.x0, area.x1, x_spacing), ticks_at(area.y0, area.y1, y_spacing)};
}

std::string tick_label(double value, double spacing) {
  // A spacing of 0.05 gives 1.3, rounded up to 2 decimals. The small subtraction stops rounding in
  // log10 from adding a decimal at exact powers of ten.
  const int decimals = spacing >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9));
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), value);
  return text;
}

void pad_range(double& low, double& high, double fraction, double minimum) {
  const double span = high - low;
  low -= span * fraction;
  high += span * fraction;
  // A range of a single value has no span to pad: 5 to 5 with a minimum of 2 becomes 4 to 6.
  if (high - low < minimum) {
    const double middle = (low + high) / 2;
    low = middle - minimum / 2;
    high = middle + minimum / 2;
  }
}

// The clip stays in force until the caller restores a state saved before it.
void clip_to(cairo_t* cr, const PlotArea& area) {
  cairo_rectangle(cr, area.left, area.top, area.width, area.height);
  cairo_clip(cr);
}

void set_colour(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void draw_text(cairo_t* cr, double x, double y, const std::string& text, double size,
               Anchor anchor) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // The bearing is taken off so that the ink, not the pen position, is aligned to x.
  double start = x - extents.x_bearing;
  if (anchor == Anchor::kCentre) start = x - extents.x_bearing - extents.width / 2;
  if (anchor == Anchor::kRight) start = x - extents.x_bearing - extents.width;
  cairo_move_to(cr, start, y);
  cairo_show_text(cr, text.c_str());
}

void draw_line_key(cairo_t* cr, double x, double baseline, const std::string& name, Colour colour) {
  set_colour(cr, colour);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, x, baseline - 4);
  cairo_line_to(cr, x + 24, baseline - 4);
  cairo_stroke(cr);
  set_colour(cr, kText);
  draw_text(cr, x + 30, baseline, name, 12);
}

void draw_axes(cairo_t* cr, const PlotArea& area, const std::string& x_name,
               const std::string& y_name, bool same_spacing) {
  const auto [xs, ys] = axis_ticks(area, same_spacing);
  // Recovers the spacing from the ticks for tick_label; a lone tick is labelled without decimals.
  const double x_spacing = xs.size() > 1 ? xs[1] - xs[0] : 1;
  const double y_spacing = ys.size() > 1 ? ys[1] - ys[0] : 1;
  const double right = area.left + area.width;
  const double bottom = area.top + area.height;

  cairo_save(cr);
  cairo_set_line_width(cr, 1);
  set_colour(cr, kGrid);
  for (const double x : xs) {
    cairo_move_to(cr, area.page_x(x), area.top);
    cairo_line_to(cr, area.page_x(x), bottom);
  }
  for (const double y : ys) {
    cairo_move_to(cr, area.left, area.page_y(y));
    cairo_line_to(cr, right, area.page_y(y));
  }
  cairo_stroke(cr);

  set_colour(cr, kFrame);
  cairo_rectangle(cr, area.left, area.top, area.width, area.height);
  for (const double x : xs) {
    cairo_move_to(cr, area.page_x(x), bottom);
    cairo_line_to(cr, area.page_x(x), bottom + 5);
  }
  for (const double y : ys) {
    cairo_move_to(cr, area.left - 5, area.page_y(y));
    cairo_line_to(cr, area.left, area.page_y(y));
  }
  cairo_stroke(cr);

  set_colour(cr, kText);
  for (const double x : xs) {
    draw_text(cr, area.page_x(x), bottom + 18, tick_label(x, x_spacing), kLabelSize,
              Anchor::kCentre);
  }
  for (const double y : ys) {
    draw_text(cr, area.left - 8, area.page_y(y) + 4, tick_label(y, y_spacing), kLabelSize,
              Anchor::kRight);
  }
  draw_text(cr, area.left + area.width / 2, bottom + 36, x_name, kNameSize, Anchor::kCentre);
  // This inner save confines the shift and the quarter turn, which makes the name read upwards, to
  // the y name.
  cairo_save(cr);
  cairo_translate(cr, area.left - 52, area.top + area.height / 2);
  cairo_rotate(cr, -M_PI / 2);
  draw_text(cr, 0, 0, y_name, kNameSize, Anchor::kCentre);
  cairo_restore(cr);
  cairo_restore(cr);
}

void clear_page(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
}

}  // namespace veltor::view
