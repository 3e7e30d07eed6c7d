/*
 * Plots a track against time in two stacked panels, position above and speed below, that share one
 * horizontal axis. Data runs one way: track points become samples in millimetres and seconds, the
 * samples set the value ranges of the layout, and the drawing maps the samples through that
 * layout. The layout must therefore come after the samples are complete, speeds included. A track
 * without arrival times goes the same way, with line numbers in place of seconds and no speed
 * curve.
 */
#include "veltor_view/time_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "veltor_view/track_plot.h"

namespace veltor::view {

namespace {

// kGap parts the two panels and also holds the speed key, which sits 8 above the lower panel.
constexpr double kLeft = 80, kRight = 30, kTop = 60, kBottom = 60, kGap = 60;

// `value` picks the quantity to plot. The sample's gap flag goes along with each point, so every
// curve breaks at the same places as the track.
template <typename Value>
void draw_curve(cairo_t* cr, const PlotArea& area, const std::vector<TimeSample>& samples,
                Value value, Colour colour) {
  stroke_broken_path(
      cr, samples,
      [&](const TimeSample& s) {
        return PagePoint{area.page_x(s.t), area.page_y(value(s)), s.gap_before};
      },
      1.5, colour);
}

// Key `slot` of `count`, in a row above the panel's right end: outside the
// panel, so it never hides a curve.
void draw_key(cairo_t* cr, const PlotArea& area, int slot, int count, const char* name,
              Colour colour) {
  // Slots are 70 wide and counted back from the right edge: of two keys, slot 0 starts 140 before
  // it and slot 1 starts 70 before it.
  const double x = area.left + area.width - 70.0 * (count - slot);
  draw_line_key(cr, x, area.top - 8, name, colour);
}

}  // namespace

std::vector<TimeSample> time_samples(const Track& track, const Units& units) {
  const auto& points = track.points();
  std::vector<TimeSample> samples;
  samples.reserve(points.size());
  if (!track.timed()) {
    // Against the line number, with no speed.
    for (const auto& point : points) {
      samples.push_back({static_cast<double>(point.line), units.mm(point.x), units.mm(point.y), 0,
                         point.gap_before});
    }
    return samples;
  }
  std::size_t from = 0;  // the latest line at least kSpeedSpan before the current one
  for (std::size_t i = 0; i < points.size(); ++i) {
    TimeSample s;
    // Measured from the first point, so the first sample of a timed track is at exactly 0.
    s.t = std::chrono::duration<double>(points[i].at - points.front().at).count();
    s.x_mm = units.mm(points[i].x);
    s.y_mm = units.mm(points[i].y);
    s.gap_before = points[i].gap_before;
    // `from` only moves forward, so the whole pass stays linear in the number of points. It stops
    // short of i, so the base is always an earlier sample; until a full span has passed it stays
    // at 0.
    if (i > 0) {
      while (from + 1 < i && s.t - samples[from + 1].t >= kSpeedSpan) ++from;
      // `travelled` was totalled over every line before thinning, so the difference includes the
      // distance through points that were dropped between the two.
      const double dt = s.t - samples[from].t;
      // Lines that arrived together (a burst from the port) keep the last speed.
      s.speed = dt > 0 ? units.mm(points[i].travelled - points[from].travelled) / dt
                       : samples[i - 1].speed;
    }
    samples.push_back(s);
  }
  // The lines of the first span have too short a base for a speed: they
  // show the first full span's (the next line's, in a shorter track).
  const auto full = std::find_if(samples.begin(), samples.end(),
                                 [](const TimeSample& s) { return s.t >= kSpeedSpan; });
  // Sample 0 lies at t = 0, so the first sample at or past kSpeedSpan is also the first whose base
  // can be a full span long.
  if (full != samples.end()) {
    for (auto s = samples.begin(); s != full; ++s) s->speed = full->speed;
  } else if (samples.size() > 1) {
    samples[0].speed = samples[1].speed;
  }
  return samples;
}

TimePlotLayout time_plot_layout(const std::vector<TimeSample>& samples, int width, int height) {
  TimePlotLayout layout;
  // At a height of 700 each panel gets (700 - 60 - 60 - 60) / 2 = 260. The floor of 1 keeps a tiny
  // page from giving a zero or negative height.
  const double panel = std::max(1.0, (height - kTop - kBottom - kGap) / 2);
  // Lines read from a file arrive together: the axis still starts at 0.
  double t1 = samples.empty() || samples.back().t <= 0 ? 1 : samples.back().t;
  double t0 = 0;
  pad_range(t0, t1, 0.01, 0.01);
  // Starting from 0 keeps the origin on the position axis even when all figures lie to one side of
  // it. x and y share the one range, so their curves can be compared directly.
  double low = 0, high = 0, fastest = 0;
  for (const auto& s : samples) {
    low = std::min({low, s.x_mm, s.y_mm});
    high = std::max({high, s.x_mm, s.y_mm});
    fastest = std::max(fastest, s.speed);
  }
  pad_range(low, high, 0.05, 1.0);
  // Equal left edge, width and time range put any moment at the same horizontal place in both
  // panels.
  for (PlotArea* area : {&layout.position, &layout.speed}) {
    area->left = kLeft;
    area->width = std::max(1.0, width - kLeft - kRight);
    area->height = panel;
    area->x0 = t0;
    area->x1 = t1;
  }
  layout.position.top = kTop;
  layout.position.y0 = low;
  layout.position.y1 = high;
  layout.speed.top = kTop + panel + kGap;
  layout.speed.y0 = 0;
  // A tenth of headroom: 200 mm/s gives an axis up to 220. The floor of 1 serves a track that
  // never moved and an untimed one, whose speeds are all 0.
  layout.speed.y1 = std::max(1.0, fastest * 1.1);
  return layout;
}

void draw_time_plot(cairo_t* cr, const Track& track, const Units& units, int width, int height) {
  clear_page(cr);
  const auto samples = time_samples(track, units);
  const TimePlotLayout layout = time_plot_layout(samples, width, height);
  set_colour(cr, kText);
  draw_text(cr, kLeft, 30, "veltor-view against time: " + track_summary(track, units), 16);
  const char* across = track.timed()
                           ? "time since the first line (s)"
                           : "line number (a recording read from a file has no arrival times)";
  draw_axes(cr, layout.position, across, "position (mm)");
  draw_axes(cr, layout.speed, across, "speed (mm/s)");
  // The second note needs more than one sample, because a lone line is at time 0 in any track.
  if (!track.timed()) {
    draw_text(cr, layout.speed.left + 30, layout.speed.top + 20,
              "no speed: the lines of a file have no arrival times", 12);
  } else if (samples.size() > 1 && samples.back().t <= 0) {
    draw_text(cr, layout.position.left + 30, layout.position.top + 20,
              "every line arrived at once (a recording read from a file): no times to plot", 12);
  }

  // Each panel has its own save and restore because a cairo clip can only shrink: without the
  // restore, the speed clip would be cut by the position panel's and leave nothing to draw on.
  cairo_save(cr);
  clip_to(cr, layout.position);
  draw_curve(
      cr, layout.position, samples, [](const TimeSample& s) { return s.x_mm; }, kXColour);
  draw_curve(
      cr, layout.position, samples, [](const TimeSample& s) { return s.y_mm; }, kYColour);
  cairo_restore(cr);
  cairo_save(cr);
  clip_to(cr, layout.speed);
  // The speeds of an untimed track are placeholder zeros; drawn, they would look like a measured
  // standstill.
  if (track.timed()) {
    draw_curve(
        cr, layout.speed, samples, [](const TimeSample& s) { return s.speed; }, kSpeedColour);
  }
  cairo_restore(cr);
  // The keys lie above their panels, so they have to wait until the clips are gone.
  draw_key(cr, layout.position, 0, 2, "x", kXColour);
  draw_key(cr, layout.position, 1, 2, "y", kYColour);
  if (track.timed()) draw_key(cr, layout.speed, 0, 1, "speed", kSpeedColour);
}

void write_time_plot(const std::filesystem::path& path, PlotFormat format, const Track& track,
                     const Units& units) {
  write_plot(path, format, kTimePlotWidth, kTimePlotHeight, [&](cairo_t* cr) {
    draw_time_plot(cr, track, units, kTimePlotWidth, kTimePlotHeight);
  });
}

}  // namespace veltor::view
