// veltor-view's outputs: CSV log, PNG and SVG pictures, terminal screens.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "support/view_harness.h"
#include "veltor_view/csv_logger.h"
#include "veltor_view/image_output.h"
#include "veltor_view/terminal_display.h"

using namespace veltor::view;
using view_harness::read_text;
using view_harness::ScratchDir;

namespace {

Track track_of(const std::vector<DistanceLine>& points) {
  Track track;
  auto t = SteadyTime{};
  for (const auto& p : points) {
    track.add(p, t);
    t += std::chrono::milliseconds(10);
  }
  return track;
}

TEST(ViewCsv, IsoTimestamps) {
  struct Case {
    std::int64_t micros;
    const char* text;
  };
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

TEST(ViewCsv, HeaderThenOneRowPerLineFlushedAtOnce) {
  ScratchDir dir;
  CsvLogger log(dir / "track.csv");
  const WallTime t0{std::chrono::seconds(1'800'000'000)};
  log.log(t0, {4, -4});
  log.log(t0 + std::chrono::milliseconds(10), {-568188381, 2147483647});
  // Read while the logger is still open: the rows are already on disk.
  EXPECT_EQ(read_text(dir / "track.csv"),
            "host_time,x,y\n"
            "2027-01-15T08:00:00.000000Z,4,-4\n"
            "2027-01-15T08:00:00.010000Z,-568188381,2147483647\n");
}

TEST(ViewCsv, UnwritablePathThrows) {
  EXPECT_THROW(CsvLogger("/nonexistent-dir/x.csv"), std::runtime_error);
}

TEST(ViewPng, FrameComesBackPixelForPixelScaled) {
  Frame frame;
  for (std::size_t i = 0; i < kFramePixels; ++i)
    frame.pixels[i] = static_cast<std::uint8_t>((i % 64) * 4);
  ScratchDir dir;
  for (const int scale : {1, 3, 8}) {
    SCOPED_TRACE(scale);
    const auto path = dir / ("f" + std::to_string(scale) + ".png");
    write_png(path, render_frame(frame, scale));
    const Image back = read_png(path, 1);
    ASSERT_EQ(back.width, kFrameSide * scale);
    ASSERT_EQ(back.height, kFrameSide * scale);
    for (int y = 0; y < back.height; ++y) {
      for (int x = 0; x < back.width; ++x) {
        ASSERT_EQ(*back.pixel(x, y), frame.at(y / scale, x / scale)) << x << "," << y;
      }
    }
  }
}

TEST(ViewPng, TrackStartsGreenEndsRedOnWhite) {
  const Track track = track_of({{0, 0}, {10, 0}, {10, 10}, {-10, 10}});
  ScratchDir dir;
  write_png(dir / "t.png", render_track(track, 200, 100));
  const Image back = read_png(dir / "t.png", 3);
  ASSERT_EQ(back.width, 200);
  ASSERT_EQ(back.height, 100);
  const PlotMapping map(track.extent(), 200, 100, 12);
  auto colour = [&](int x, int y) {
    const auto* p = back.pixel(static_cast<int>(std::lround(map.column(x))),
                               static_cast<int>(std::lround(map.row(y))));
    return std::vector<int>{int{p[0]}, int{p[1]}, int{p[2]}};
  };
  EXPECT_EQ(colour(0, 0), (std::vector<int>{0, 160, 0}));
  EXPECT_EQ(colour(-10, 10), (std::vector<int>{210, 0, 0}));
  EXPECT_EQ(colour(10, 5), (std::vector<int>{20, 60, 200}));
  EXPECT_EQ(std::vector<int>(back.pixel(0, 0), back.pixel(0, 0) + 3),
            (std::vector<int>{255, 255, 255}));
}

TEST(ViewPng, UnwritablePathThrows) {
  EXPECT_THROW(write_png("/nonexistent-dir/x.png", render_track(Track{}, 10, 10)),
               std::runtime_error);
}

TEST(ViewSvg, PolylineHoldsEveryPointInOrder) {
  const std::vector<DistanceLine> points = {{0, 0}, {3, 4}, {-2, 7}, {-2, -7}};
  const Track track = track_of(points);
  const std::string svg = track_svg(track, 300, 300);
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("points=\"([^\"]*)\"")));
  std::istringstream coordinates(m[1].str());
  const PlotMapping map(track.extent(), 300, 300, 12);
  for (const auto& p : points) {
    double x = 0;
    double y = 0;
    char comma = 0;
    ASSERT_TRUE(coordinates >> x >> comma >> y);
    EXPECT_NEAR(x, map.column(p.x), 0.01);
    EXPECT_NEAR(y, map.row(p.y), 0.01);
  }
  EXPECT_NE(svg.find("4 lines, last -2,-7"), std::string::npos);
}

TEST(ViewSvg, ExtremeFiguresStayFinite) {
  const Track track = track_of({{-2147483647 - 1, 2147483647}, {2147483647, -2147483647 - 1}});
  const std::string svg = track_svg(track, 100, 100);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(ViewScreen, DistanceScreenShowsFiguresCountsAndPlot) {
  const Track track = track_of({{0, 0}, {10, 0}, {10, 10}});
  DistanceStatus status{"/dev/ttyUSB0", 3, 2, 100.0, "not a distance line: hello"};
  const std::string screen = render_distance_screen(status, track, 20, 8);
  EXPECT_NE(screen.find("x          10   y          10"), std::string::npos) << screen;
  EXPECT_NE(screen.find("lines 3   bad 2   rate 100.0/s"), std::string::npos) << screen;
  EXPECT_NE(screen.find("last bad: not a distance line: hello"), std::string::npos);
  // Plot: bordered, one start, one latest point.
  EXPECT_NE(screen.find("+--------------------+"), std::string::npos) << screen;
  const std::size_t top = screen.find("+-");
  const std::string plot = screen.substr(top, screen.rfind("+-") - top);
  EXPECT_EQ(std::count(plot.begin(), plot.end(), '@'), 1) << screen;
  EXPECT_EQ(std::count(plot.begin(), plot.end(), 'o'), 1) << screen;
  EXPECT_EQ(std::count(plot.begin(), plot.end(), '.'), 1) << screen;
}

TEST(ViewScreen, FrameScreenShadesEachPixel) {
  struct Case {
    std::uint8_t dump;
    const char* shade;
  };
  const Case cases[] = {{0, "  "},   {48, "  "},  {52, "░░"},  {100, "░░"}, {104, "▒▒"},
                        {152, "▒▒"}, {156, "▓▓"}, {204, "▓▓"}, {208, "██"}, {252, "██"}};
  for (const auto& c : cases) EXPECT_EQ(shade_of(c.dump), c.shade) << int{c.dump};

  Frame frame;
  frame.number = 42;
  frame.pixels.fill(252);
  frame.pixels[0] = 0;
  FrameStatus status{"pty", 5, 1, 0, 2, 9.5, "VELTOR-focus Product_ID=0x17"};
  const std::string screen = render_frame_screen(status, frame);
  EXPECT_NE(screen.find("board: VELTOR-focus Product_ID=0x17"), std::string::npos) << screen;
  EXPECT_NE(screen.find("frames 5   cut 1   pixel fail 0   bad 2   rate 9.5/s"), std::string::npos);
  EXPECT_NE(screen.find("frame 42"), std::string::npos);
  EXPECT_NE(screen.find("|  " + std::string("██")), std::string::npos);
  std::size_t rows = 0;
  for (std::size_t at = screen.find("\n|"); at != std::string::npos;
       at = screen.find("\n|", at + 1))
    ++rows;
  EXPECT_EQ(rows, 30u);
}

TEST(ViewScreen, FigureOfFocus) {
  Frame flat;
  flat.pixels.fill(128);
  Frame stripes;
  for (std::size_t i = 0; i < kFramePixels; ++i) stripes.pixels[i] = (i % 2) ? 252 : 0;
  EXPECT_DOUBLE_EQ(frame_figures(flat).sharpness, 0.0);
  EXPECT_DOUBLE_EQ(frame_figures(flat).mean, 128.0);
  EXPECT_GT(frame_figures(stripes).sharpness, 10000.0);
  EXPECT_EQ(frame_figures(stripes).min, 0);
  EXPECT_EQ(frame_figures(stripes).max, 252);
}

}  // namespace
