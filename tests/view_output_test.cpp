// veltor-view's outputs: units, CSV log, track and time plots (PNG and SVG
// read back), frame PNGs, terminal screens.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/picture_reader.h"
#include "support/view_harness.h"
#include "veltor_view/csv_logger.h"
#include "veltor_view/distance_outputs.h"
#include "veltor_view/frame_image.h"
#include "veltor_view/plot_axes.h"
#include "veltor_view/plot_output.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/time_plot.h"
#include "veltor_view/track_plot.h"
#include "veltor_view/units.h"

using namespace veltor::view;
using picture_reader::Png;
using picture_reader::Rgb;
using picture_reader::Svg;
using view_harness::read_text;
using view_harness::ScratchDir;

namespace {

// cairo's and fontconfig's caches live as long as the process; they are let
// go after the last test, as veltor-view does before it exits.
class PlotCaches : public ::testing::Environment {
 public:
  void TearDown() override { release_plot_caches(); }
};
// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialisation, before main starts the tests.
[[maybe_unused]] const auto* const g_plot_caches =
    ::testing::AddGlobalTestEnvironment(new PlotCaches);

// Lines 10 ms apart.
Track track_of(const std::vector<DistanceLine>& points) {
  Track track;
  // Point i lies exactly i x 10 ms after the clock's epoch, so the tests below can work out
  // durations and speeds by hand without reading a real clock.
  auto t = SteadyTime{};
  for (const auto& p : points) {
    track.add(p, t);
    t += std::chrono::milliseconds(10);
  }
  return track;
}

Rgb rgb_of(Colour c) {
  // Colour components are fractions from 0 to 1. Rounding matters because some tests compare
  // pixels exactly: 0.08 x 255 = 20.4 gives 20.
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255))};
}

// cairo's SVG writes colours as percentages: "stroke:rgb(8%,24%,78%)".
std::string svg_stroke(Colour c) {
  char text[64];
  // %g drops trailing zeros, so 0.08 is written as 8 and not 8.000000, and %% prints one percent
  // sign. The text has to be spelled as cairo spells it, or the search by style finds no path.
  std::snprintf(text, sizeof text, "stroke:rgb(%g%%,%g%%,%g%%)", c.r * 100, c.g * 100, c.b * 100);
  return text;
}

TEST(ViewUnits, OneFigureIs96OverCpiMillimetres) {
  // The firmware prints trunc(total x 25.4 x 200 / 19200): 480 counts give
  // 127 figures, and 480 counts are 480 x 25.4 / cpi mm.
  for (const double cpi : {400.0, 800.0, 1600.0, 125.0}) {
    SCOPED_TRACE(cpi);
    const Units units(cpi);
    // The 96 follows from 480 x 25.4 / 127, so 400 cpi gives 0.24 mm per figure and 800 cpi gives
    // 0.12.
    EXPECT_DOUBLE_EQ(units.mm_per_figure(), 96 / cpi);
    EXPECT_NEAR(units.mm(127), 480 * 25.4 / cpi, 1e-9);
  }
  // Default units act as 400 cpi (96 / 400 = 0.24); many expected figures further down rest on
  // this.
  EXPECT_DOUBLE_EQ(Units().mm(1), 0.24);
}

TEST(ViewCsv, IsoTimestamps) {
  struct Case {
    std::int64_t micros;
    const char* text;
  };
  // The negative case checks that seconds round down, not towards zero: one microsecond before the
  // epoch belongs to second 59 of the previous day with the fraction .999999.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {1'798'511'651'123'456, "2026-12-29T02:34:11.123456Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iso_utc(WallTime{std::chrono::microseconds(c.micros)}), c.text);
  }
}

TEST(ViewCsv, HeaderThenOneRowPerLineWithMillimetresFlushedAtOnce) {
  ScratchDir dir;
  CsvLogger log(dir / "track.csv", Units(800));
  const WallTime t0{std::chrono::seconds(1'800'000'000)};
  log.log(t0, {4, -4});
  // The third argument marks a gap and becomes the 1 in the last column; left out, it writes 0. At
  // 800 cpi each figure is 0.12 mm, so 2147483647 gives 257698037.640, beyond what a 32-bit
  // integer or a float could carry exactly.
  log.log(t0 + std::chrono::milliseconds(10), {-568188381, 2147483647}, true);
  // Read while the logger is still open: the rows are already on disk.
  EXPECT_EQ(read_text(dir / "track.csv"),
            "host_time,x,y,x_mm,y_mm,gap\n"
            "2027-01-15T08:00:00.000000Z,4,-4,0.480,-0.480,0\n"
            "2027-01-15T08:00:00.010000Z,-568188381,2147483647,-68182605.720,257698037.640,1\n");
}

TEST(ViewCsv, UnwritablePathThrows) {
  // The constructor itself has to throw, so a bad path comes to light before any line is logged.
  EXPECT_THROW(CsvLogger("/nonexistent-dir/x.csv", Units()), std::runtime_error);
}

TEST(ViewTrack, TravelledSpeedAndDuration) {
  // 3-4-5 steps: 5 figures every 10 ms.
  const Track track = track_of({{0, 0}, {3, 4}, {6, 8}, {9, 12}, {12, 16}});
  // Five points make four steps of length 5, hence 20 figures, and four intervals of 10 ms, hence
  // 0.04 s.
  EXPECT_DOUBLE_EQ(track.travelled(), 20.0);
  EXPECT_DOUBLE_EQ(track.duration_s(), 0.04);
  // Speed is divided by the whole half-second window even when the track is shorter: 20 / 0.5 = 40
  // figures a second, not 20 / 0.04 = 500. It also depends on the time passed in, which is how it
  // can fall to 0 with no new line.
  const SteadyTime last = track.points().back().at;
  // Within the half-second window: 20 figures.
  EXPECT_DOUBLE_EQ(track.speed(last), 20.0 / 0.5);
  // Lines stop: the speed falls to 0.
  EXPECT_DOUBLE_EQ(track.speed(last + std::chrono::seconds(1)), 0.0);
}

TEST(ViewAxes, TicksAreRoundAndCoverTheRange) {
  struct Case {
    double low, high;
    int at_most;
    std::vector<double> ticks;
  };
  // The third number limits the steps, not the ticks: 0 to 10 with 5 gives a step of 2 and six
  // ticks. In these cases the step is the range over that number, raised to a round value, as 19.9
  // / 4 = 4.975 becomes 5. Ticks stay inside the range, so -17.5 starts at -15.
  const Case cases[] = {
      {0, 10, 5, {0, 2, 4, 6, 8, 10}},
      {-0.3, 0.3, 3, {-0.2, 0, 0.2}},
      {-17.5, 2.4, 4, {-15, -10, -5, 0}},
      {1000, 1001, 1, {1000, 1001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.low);
    const auto ticks = nice_ticks(c.low, c.high, c.at_most);
    // A wrong count must stop the test here, since the loop indexes both vectors by the same i.
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
  }
  // The second argument sets the decimals: 0.2 gives one, 5 gives none and 0.05 gives two.
  EXPECT_EQ(tick_label(-0.2, 0.2), "-0.2");
  EXPECT_EQ(tick_label(15, 5), "15");
  EXPECT_EQ(tick_label(0.25, 0.05), "0.25");
}

TEST(ViewFramePng, ComesBackPixelForPixelScaledRowZeroOnTop) {
  Frame frame;
  // Values climb from 0 to 252 in steps of 4 and start again after 64 pixels. A row is 30 pixels,
  // so row 0 starts at 0 and row 1 at 120, and a flipped or transposed picture cannot pass.
  for (std::size_t i = 0; i < kFramePixels; ++i)
    frame.pixels[i] = static_cast<std::uint8_t>((i % 64) * 4);
  ScratchDir dir;
  for (const int scale : {1, 3, 8}) {
    SCOPED_TRACE(scale);
    const auto path = dir / ("f" + std::to_string(scale) + ".png");
    write_frame_png(path, frame, scale);
    const Png back(path);
    ASSERT_EQ(back.width(), kFrameSide * scale);
    ASSERT_EQ(back.height(), kFrameSide * scale);
    for (int y = 0; y < back.height(); ++y) {
      for (int x = 0; x < back.width(); ++x) {
        // Whole-number division maps each scale x scale block back to its one pixel: at scale 3,
        // picture rows 3 to 5 all come from frame row 1. Mind the order of arguments: Frame::at
        // takes the row first, Png::at the column.
        const int v = frame.at(y / scale, x / scale);
        ASSERT_EQ(back.at(x, y), (Rgb{v, v, v})) << x << "," << y;
      }
    }
  }
}

TEST(ViewTrackPlot, PngHasEqualScaleAxesMarkedEndsOnWhite) {
  const Units units;
  // With 0.24 mm per figure the corners lie at (0, 0), (24, 0), (24, 12) and (-24, 12) mm; the
  // positions probed below come from these.
  const Track track = track_of({{0, 0}, {100, 0}, {100, 50}, {-100, 50}});
  ScratchDir dir;
  write_track_plot(dir / "t.png", PlotFormat::kPng, track, units);
  const Png back(dir / "t.png");
  ASSERT_EQ(back.width(), kTrackPlotWidth);
  ASSERT_EQ(back.height(), kTrackPlotHeight);
  const PlotArea area = track_plot_area(track, units, kTrackPlotWidth, kTrackPlotHeight);
  // Millimetres per page unit must agree on both axes, or the track's shape would be stretched.
  EXPECT_NEAR((area.x1 - area.x0) / area.width, (area.y1 - area.y0) / area.height, 1e-12);
  EXPECT_LE(area.x0, -24.0);
  EXPECT_GE(area.x1, 24.0);
  const auto at = [&](double x_mm, double y_mm) {
    return back.at(area.page_x(x_mm), area.page_y(y_mm));
  };
  // Equal scale, equal tick spacing: the grid is square.
  const AxisTicks ticks = axis_ticks(area, true);
  ASSERT_GE(ticks.x.size(), 2u);
  ASSERT_GE(ticks.y.size(), 2u);
  EXPECT_DOUBLE_EQ(ticks.x[1] - ticks.x[0], ticks.y[1] - ticks.y[0]);
  // The path also passes through its first point, so finding the start colour here shows that the
  // mark is drawn over the line.
  EXPECT_EQ(at(0, 0), rgb_of(kStartColour));
  EXPECT_EQ(at(-24, 12), rgb_of(kEndColour));
  // Halfway up the leg from (24, 0) to (24, 12), far from both end marks, so the bare path shows.
  EXPECT_EQ(at(24, 6), rgb_of(kPathColour));
  EXPECT_EQ(back.at(2, 2), (Rgb{255, 255, 255}));
  // Title and tick labels are drawn: dark pixels above the area and left of it.
  const auto dark_in = [&](int x0, int y0, int x1, int y1) {
    int dark = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) dark += back.at(x, y).r < 100;
    return dark;
  };
  // Stopping 20 pixels above the area, and 6 left of it in the next check, keeps whatever is drawn
  // at its edge out of the count. The thresholds are only lower bounds that show text is present.
  EXPECT_GT(dark_in(0, 0, kTrackPlotWidth, static_cast<int>(area.top) - 20), 200);
  EXPECT_GT(dark_in(0, static_cast<int>(area.top), static_cast<int>(area.left) - 6,
                    static_cast<int>(area.top + area.height)),
            100);
}

TEST(ViewTrackPlot, TitleCountsTheGaps) {
  Track track;
  track.add({0, 0}, SteadyTime{});
  track.add({1, 0}, SteadyTime{} + std::chrono::seconds(1));
  EXPECT_EQ(track_summary(track, Units()), "2 lines, 1.00 s, 0.2 mm travelled");
  // The jump over a gap is not counted as travel: 99 figures would add 23.8 mm, yet the summary
  // stays at 0.2 mm. The line and its time still count, and the gap part appears only once there
  // is a gap.
  track.add({100, 0}, SteadyTime{} + std::chrono::seconds(2), true);
  EXPECT_EQ(track_summary(track, Units()), "3 lines, 2.00 s, 0.2 mm travelled, 1 gaps");
}

TEST(ViewTrackPlot, SvgParsesAndItsPathHoldsEveryPointInOrder) {
  const Units units(800);
  // No two successive steps go the same way. cairo joins segments that continue in one direction,
  // so a point in the middle of a straight run could vanish and break the count of points below.
  const std::vector<DistanceLine> points = {{0, 0}, {3, 4}, {-2, 7}, {-2, -7}};
  const Track track = track_of(points);
  ScratchDir dir;
  write_track_plot(dir / "t.svg", PlotFormat::kSvg, track, units);
  const Svg svg(dir / "t.svg");
  ASSERT_TRUE(svg.ok()) << read_text(dir / "t.svg").substr(0, 200);
  EXPECT_EQ(svg.root_name(), "svg");
  EXPECT_EQ(svg.root_attribute("viewBox"), "0 0 800 800");
  // Text is there, as glyphs placed on the page.
  EXPECT_GT(svg.count("//svg:use"), 40u);
  const auto paths = svg.paths_styled("stroke-linejoin:round;" + svg_stroke(kPathColour));
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), points.size());
  const PlotArea area = track_plot_area(track, units, kTrackPlotWidth, kTrackPlotHeight);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // cairo keeps path coordinates in steps of 1/256, about 0.004, so 0.01 allows for that
    // rounding and little more.
    EXPECT_NEAR(paths[0][i].first, area.page_x(units.mm(points[i].x)), 0.01) << i;
    EXPECT_NEAR(paths[0][i].second, area.page_y(units.mm(points[i].y)), 0.01) << i;
  }
}

TEST(ViewTrackPlot, ExtremeFiguresStayFinite) {
  // 2147483648 does not fit a 32-bit int, so the lowest value is written as -2147483647 - 1. Each
  // axis moves by 4294967295 between the points, a difference that a 32-bit subtraction would
  // overflow.
  const Track track = track_of({{-2147483647 - 1, 2147483647}, {2147483647, -2147483647 - 1}});
  ScratchDir dir;
  write_track_plot(dir / "t.svg", PlotFormat::kSvg, track, Units());
  const std::string text = read_text(dir / "t.svg");
  EXPECT_TRUE(Svg(dir / "t.svg").ok());
  // A file with non-finite coordinates can still be well-formed XML, so parsing it is not enough
  // and the text is searched as well.
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST(ViewPictures, EmptyTrackWritesNothingAndSaysSo) {
  ScratchDir dir;
  std::ostringstream errors;
  const PictureRequests requests{(dir / "t.png").string(), (dir / "t.svg").string(),
                                 (dir / "time.svg").string()};
  // Three pictures are asked for, but the result is a single 1 and a single message, not one for
  // each.
  EXPECT_EQ(write_pictures(requests, Track{}, Units(), errors), 1);
  EXPECT_EQ(errors.str(), "veltor-view: no distance lines arrived; no picture written\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ViewPictures, UnwritablePlaceSaysWhichAndLeavesNoPartialFile) {
  ScratchDir dir;
  std::ostringstream errors;
  const Track track = track_of({{0, 0}, {1, 1}});
  const PictureRequests requests{
      (dir / "missing" / "t.png").string(), (dir / "t.svg").string(), {}};
  // One failed picture makes the result 1 but does not stop the others: the SVG after it is still
  // written in full.
  EXPECT_EQ(write_pictures(requests, track, Units(), errors), 1);
  EXPECT_NE(errors.str().find("missing/t.png"), std::string::npos) << errors.str();
  EXPECT_TRUE(Svg(dir / "t.svg").ok());
  // This would also catch a temporary file left behind, or a "missing" directory made on the way.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "t.svg");
}

// The mean row of the pixels in column x that are near `colour` (the
// curves are drawn antialiased), or -1 without any.
double curve_row(const Png& png, double x, Colour colour) {
  const Rgb want = rgb_of(colour);
  double rows = 0;
  int found = 0;
  for (int y = 0; y < png.height(); ++y) {
    const Rgb p = png.at(static_cast<int>(x), y);
    // The differences of the three channels are summed, so antialiased pixels that are only partly
    // blended with the background still count.
    if (std::abs(p.r - want.r) + std::abs(p.g - want.g) + std::abs(p.b - want.b) < 100) {
      // Row y covers page positions y to y + 1, so its centre is y + 0.5. A curve filling rows 10
      // and 11 gives 11.0, the line between them.
      rows += y + 0.5;
      ++found;
    }
  }
  // No page position in the plot comes near -1, so a missing curve fails the comparison instead of
  // passing unnoticed.
  return found == 0 ? -1 : rows / found;
}

// A known track: x rises 4 figures every 10 ms (0.96 mm, 96 mm/s), y stays.
Track steady_line(int lines) {
  std::vector<DistanceLine> points;
  for (int i = 0; i < lines; ++i) points.push_back({4 * i, 0});
  return track_of(points);
}

TEST(ViewTimePlot, SamplesFollowTheTrack) {
  const auto samples = time_samples(steady_line(50), Units());
  ASSERT_EQ(samples.size(), 50u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(samples[i].t, 0.01 * static_cast<double>(i), 1e-9);
    EXPECT_NEAR(samples[i].x_mm, 0.96 * static_cast<double>(i), 1e-9);
    EXPECT_DOUBLE_EQ(samples[i].y_mm, 0.0);
    // The speed is right from the first sample on: 0.96 mm / 0.01 s = 96. Unlike Track::speed, the
    // plot does not divide a short beginning by the full half second.
    EXPECT_NEAR(samples[i].speed, 96.0, 1e-6);
  }
}

TEST(ViewTimePlot, CurvesLieWhereTheTrackSaysInPngAndSvg) {
  const Units units;
  const Track track = steady_line(101);  // 1 s, x from 0 to 96 mm
  ScratchDir dir;
  write_time_plot(dir / "t.png", PlotFormat::kPng, track, units);
  write_time_plot(dir / "t.svg", PlotFormat::kSvg, track, units);
  // The expected positions come from the same layout function and page size that the plots should
  // use, so changes to margins or scales need no new numbers here.
  const auto layout = time_plot_layout(time_samples(track, units), kTimePlotWidth, kTimePlotHeight);

  const Png png(dir / "t.png");
  ASSERT_EQ(png.width(), kTimePlotWidth);
  // Off the grid lines, which would tint the curves; at 0.97 s the curves
  // pass where a key inside the panel would hide them.
  for (const double t : {0.23, 0.51, 0.77, 0.97}) {
    SCOPED_TRACE(t);
    const double x = layout.position.page_x(t);
    EXPECT_NEAR(curve_row(png, x, kXColour), layout.position.page_y(96 * t), 1.0);
    EXPECT_NEAR(curve_row(png, x, kYColour), layout.position.page_y(0), 1.0);
    // Speed has a panel and a vertical scale of its own, so its row must come from layout.speed.
    EXPECT_NEAR(curve_row(png, x, kSpeedColour), layout.speed.page_y(96), 1.0);
  }

  const Svg svg(dir / "t.svg");
  ASSERT_TRUE(svg.ok());
  struct Curve {
    Colour colour;
    // Held by reference, so layout has to outlive the curves. The lambdas below capture nothing,
    // which is what lets them convert to plain function pointers.
    const PlotArea& area;
    double (*value)(double t);
  };
  const Curve curves[] = {{kXColour, layout.position, [](double t) { return 96 * t; }},
                          {kYColour, layout.position, [](double) { return 0.0; }},
                          {kSpeedColour, layout.speed, [](double) { return 96.0; }}};
  for (const auto& curve : curves) {
    const auto paths = svg.paths_styled("stroke-width:1.5;" + std::string("stroke-linecap:butt;") +
                                        "stroke-linejoin:round;" + svg_stroke(curve.colour));
    ASSERT_EQ(paths.size(), 1u) << svg_stroke(curve.colour);
    // cairo joins segments that continue in the same direction: each point
    // left lies on the curve, and the curve spans the whole second.
    ASSERT_GE(paths[0].size(), 2u);
    EXPECT_NEAR(paths[0].front().first, curve.area.page_x(0), 0.01);
    EXPECT_NEAR(paths[0].back().first, curve.area.page_x(1), 0.01);
    for (const auto& [x, y] : paths[0]) {
      // This is page_x turned round: a point halfway across the panel gives the time halfway
      // between x0 and x1. The time has to be recovered from the position because, with joined
      // segments, a point's index no longer tells which line it came from.
      const double t = curve.area.x0 +
                       (x - curve.area.left) / curve.area.width * (curve.area.x1 - curve.area.x0);
      EXPECT_NEAR(y, curve.area.page_y(curve.value(t)), 0.01) << t;
    }
  }
}

TEST(ViewTimePlot, LinesThatArriveTogetherStillHaveATimeAxisFromZero) {
  Track track;
  // All ten lines share one instant, so the time range has no width. The layout has to widen it,
  // or placing a point would divide zero by zero.
  for (int x = 0; x < 10; ++x) track.add({x, 0}, SteadyTime{});
  const auto layout =
      time_plot_layout(time_samples(track, Units()), kTimePlotWidth, kTimePlotHeight);
  const auto ticks = nice_ticks(layout.position.x0, layout.position.x1, 10);
  EXPECT_EQ(ticks.front(), 0.0);
  EXPECT_GE(ticks.back(), 1.0);
}

// A recording read from a file arrives in a few chunks: its lines are
// plotted against their numbers, with no speed and no duration.
TEST(ViewTimePlot, AnUntimedTrackIsAgainstLineNumbersWithNoSpeed) {
  Track track;
  track.set_timed(false);
  for (int x = 0; x < 10; ++x) {
    // Six lines come at 0 and four come 300 microseconds later, like two chunks of a file. Read as
    // real times, the step between them would be 0.96 mm in 0.3 ms, a meaningless 3200 mm/s.
    track.add({4 * x, 0}, SteadyTime{} + std::chrono::microseconds(x < 6 ? 0 : 300));
  }
  const auto samples = time_samples(track, Units());
  ASSERT_EQ(samples.size(), 10u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].t, static_cast<double>(i));
    EXPECT_EQ(samples[i].speed, 0.0);
  }
  EXPECT_EQ(track.duration_s(), 0.0);
  // Nine steps of 0.96 mm make 8.64 mm, and the duration is left out instead of shown as 0.00 s.
  EXPECT_EQ(track_summary(track, Units()), "10 lines, 8.6 mm travelled");
  ScratchDir dir;
  write_time_plot(dir / "t.svg", PlotFormat::kSvg, track, Units());
  const Svg svg(dir / "t.svg");
  ASSERT_TRUE(svg.ok());
  EXPECT_EQ(svg.path_data_styled("stroke-linejoin:round;" + svg_stroke(kXColour)).size(), 1u);
  // The samples hold speed 0, but the curve must be absent, not drawn flat along zero.
  EXPECT_TRUE(svg.path_data_styled("stroke-linejoin:round;" + svg_stroke(kSpeedColour)).empty());
}

TEST(ViewTimePlot, CurvesBreakAtAGap) {
  Track track;
  const SteadyTime t0{};
  track.add({0, 0}, t0);
  track.add({4, 0}, t0 + std::chrono::milliseconds(10));
  track.add({400, 0}, t0 + std::chrono::milliseconds(500), true);
  track.add({404, 0}, t0 + std::chrono::milliseconds(510));
  ScratchDir dir;
  write_time_plot(dir / "t.svg", PlotFormat::kSvg, track, Units());
  const Svg svg(dir / "t.svg");
  ASSERT_TRUE(svg.ok());
  for (const Colour colour : {kXColour, kYColour, kSpeedColour}) {
    const auto data = svg.path_data_styled("stroke-linejoin:round;" + svg_stroke(colour));
    ASSERT_EQ(data.size(), 1u) << svg_stroke(colour);
    // Each M starts a new subpath. The curve stays one path element with two pieces, points 1-2
    // and 3-4; a line drawn across the gap would leave only one M.
    EXPECT_EQ(std::count(data[0].begin(), data[0].end(), 'M'), 2) << data[0];
  }
}

void expect_fits(const std::vector<std::string>& lines, ScreenSize size) {
  EXPECT_LE(lines.size(), static_cast<std::size_t>(size.rows));
  for (const auto& line : lines) {
    // Width is counted in terminal columns, not bytes: a block character takes three bytes in
    // UTF-8 but one column.
    EXPECT_LE(display_width(line), static_cast<std::size_t>(size.columns)) << line;
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  // The line feed keeps the end of one line and the start of the next from matching as one text.
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(ViewScreen, DistanceScreenFitsEverySizeAndShowsMillimetres) {
  const Track track = track_of({{0, 0}, {100, 0}, {100, 100}});
  // Speed, rate and counts on the screen come from this status, not from the track: 12.34 is shown
  // as 12.3, and 7 gaps appear although the track has none. Position and travel do come from the
  // track: 200 figures make 48.0 mm.
  DistanceStatus status{"/dev/ttyUSB0", 3, 2, 7, 100.0, 12.34, "not a distance line: hello"};
  for (const ScreenSize size : {ScreenSize{80, 24}, ScreenSize{40, 12}, ScreenSize{120, 50}}) {
    SCOPED_TRACE(size.columns);
    const auto lines = render_distance_screen(status, track, Units(), size);
    expect_fits(lines, size);
    const std::string screen = joined(lines);
    for (const char* part : {"x 24.00 mm (100)", "y 24.00 mm (100)", "travelled 48.0 mm",
                             "speed 12.3 mm/s", "lines 3", "rate 100.0/s", "bad 2", "gaps 7",
                             "o start", "@ now", "1 figure = 0.24 mm", "last bad: not a"}) {
      EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
    }
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '@'), 2) << screen;  // mark and legend
  }
  // An unknown number of gaps is shown as a dash, so it cannot be mistaken for a count of 0.
  status.gaps.reset();
  EXPECT_NE(joined(render_distance_screen(status, track, Units(), {80, 24})).find("gaps -"),
            std::string::npos);
  // A file's lines have no arrival times: neither speed nor rate.
  Track untimed = track;
  untimed.set_timed(false);
  const std::string screen = joined(render_distance_screen(status, untimed, Units(), {80, 24}));
  EXPECT_NE(screen.find("speed -"), std::string::npos) << screen;
  EXPECT_NE(screen.find("rate -"), std::string::npos) << screen;
}

TEST(ViewScreen, FrameScreenFitsEverySizeOnTheSensorsScale) {
  struct Case {
    int pixel;
    const char* shade;
  };
  // The cases sit on both sides of each change of shade. They agree with pixel x 5 / 64 in whole
  // numbers: 12 gives 0, 13 gives 1, 51 gives 3 and 52 gives 4.
  const Case cases[] = {{0, " "},  {12, " "}, {13, "░"}, {25, "░"}, {26, "▒"},
                        {38, "▒"}, {39, "▓"}, {51, "▓"}, {52, "█"}, {63, "█"}};
  for (const auto& c : cases) EXPECT_EQ(shade_of(c.pixel), c.shade) << c.pixel;

  Frame frame;
  frame.number = 42;
  // Dump bytes are four times the sensor's value, so 252 is shown as 63.
  frame.pixels.fill(252);
  // One dark pixel gives the frame some contrast. A flat frame has sharpness 0, and its share of a
  // best that is also 0 would be undefined.
  frame.pixels[0] = 0;
  FrameStatus status{"pty", 5, 1, 0, 2, 9.5, "VELTOR-focus Product_ID=0x17", 0};
  status.best_sharpness = 2 * frame_figures(frame).sharpness;
  for (const ScreenSize size : {ScreenSize{80, 24}, ScreenSize{40, 12}, ScreenSize{70, 45}}) {
    SCOPED_TRACE(size.columns);
    const auto lines = render_frame_screen(status, frame, size);
    expect_fits(lines, size);
    const std::string screen = joined(lines);
    for (const char* part : {"frame 42", "max 63", "min 0", "50% of best", "[###"}) {
      EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
    }
  }
  // Room for the whole frame: 30 rows, two characters a pixel.
  const auto big = render_frame_screen(status, frame, {70, 45});
  // Thirty pixels of two characters each plus the two borders make 62 columns.
  EXPECT_EQ(
      std::count_if(big.begin(), big.end(),
                    [](const std::string& l) { return display_width(l) == 62 && l[0] == '|'; }),
      30);
  // The dark first pixel shows as two blanks after the border, followed by the full blocks of its
  // bright neighbour.
  EXPECT_NE(joined(big).find("|  " + std::string("██")), std::string::npos);
}

TEST(ViewScreen, FigureOfFocusInPixelUnits) {
  Frame flat;
  flat.pixels.fill(128);
  Frame stripes;
  // A row has an even 30 pixels, so i % 2 repeats the same pattern in each row: upright stripes
  // whose neighbours differ by the full 63.
  for (std::size_t i = 0; i < kFramePixels; ++i) stripes.pixels[i] = (i % 2) ? 252 : 0;
  EXPECT_DOUBLE_EQ(frame_figures(flat).sharpness, 0.0);
  EXPECT_DOUBLE_EQ(frame_figures(flat).mean, 32.0);
  EXPECT_GT(frame_figures(stripes).sharpness, 1000.0);
  EXPECT_EQ(frame_figures(stripes).min, 0);
  EXPECT_EQ(frame_figures(stripes).max, 63);
}

}  // namespace
