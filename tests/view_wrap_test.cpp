// veltor-view across the places where the figures jump: the board's 32-bit
// totals wrapping (one poll's motion, told exactly from the figures printed
// just inside the two limits), a board reset and lines lost while it moved
// (gaps, whose jumps add no distance).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

#include "veltor_view/board_figures.h"
#include "veltor_view/distance_outputs.h"
#include "veltor_view/gap_detector.h"
#include "veltor_view/track.h"

using namespace veltor::view;

namespace {

constexpr std::int64_t kWrap = std::int64_t{1} << 32;

// A total as the board's 32-bit register holds it.
std::int32_t wrapped(std::int64_t total) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(total & (kWrap - 1)));
}

TEST(ViewWrap, TheFiguresAtTheLimitsAreThoseWorkedOut) {
  struct Case {
    std::int64_t total;
    int figure;
  };
  const Case cases[] = {
      {INT_MAX, 568188381},
      {INT_MAX - 63, 568188381},
      {INT_MAX - 64, 568188348},
      {INT_MAX - 190, 568188348},
      {INT_MAX - 191, 568188314},
      {INT_MIN, -568188381},
      {INT_MIN + 64, -568188381},
      {INT_MIN + 65, -568188348},
      {INT_MIN + 191, -568188348},
      {INT_MIN + 192, -568188314},
      {0, 0},
      {-3, 0},
      {-4, -1},
      {127, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(board_figure(static_cast<std::int32_t>(c.total)), c.figure);
  }
  ASSERT_TRUE(totals_of(568188381));
  EXPECT_EQ(totals_of(568188381)->low, INT_MAX - 63);
  EXPECT_EQ(totals_of(568188381)->high, INT_MAX);
  EXPECT_EQ(totals_of(-568188381)->low, INT_MIN);
  EXPECT_EQ(totals_of(-568188381)->high, INT_MIN + 64);
  EXPECT_FALSE(totals_of(568188382));  // past the top: never printed
  EXPECT_FALSE(totals_of(568188380));  // between two floats: never printed
}

// Every pair of figures one poll (1 ... 127 counts) can print across a
// limit is a wrap and nothing else is: the detector is exact.
TEST(ViewWrap, AWrapIsExactlyWhatOnePollCanPrintAcrossALimit) {
  std::set<std::pair<int, int>> up, down;
  std::set<int> tops, bottoms;
  for (std::int64_t total = INT_MAX - 400; total <= INT_MAX; ++total) {
    tops.insert(board_figure(static_cast<std::int32_t>(total)));
    bottoms.insert(board_figure(static_cast<std::int32_t>(total - kWrap + 1)));
    for (std::int64_t counts = 1; counts <= 127; ++counts) {
      if (total + counts <= INT_MAX) continue;
      const int before = board_figure(static_cast<std::int32_t>(total));
      const int after = board_figure(wrapped(total + counts));
      up.insert({before, after});
      down.insert({after, before});
    }
  }
  // 568188348 to -568188381, 568188381 to either; not 568188348 to -568188348.
  EXPECT_EQ(up.size(), 3u);
  for (const int top : tops) {
    for (const int bottom : bottoms) {
      SCOPED_TRACE(std::to_string(top) + " and " + std::to_string(bottom));
      EXPECT_EQ(wrap_between(top, bottom), up.count({top, bottom}) ? 1 : 0);
      EXPECT_EQ(wrap_between(bottom, top), down.count({bottom, top}) ? -1 : 0);
    }
  }
  EXPECT_EQ(wrap_between(568188348, -568188348), 0);
  EXPECT_EQ(wrap_between(0, 0), 0);
}

// A motion of `counts` per poll on each axis from the totals `x0`, `y0`,
// for `lines` lines, as the board prints it.
std::vector<DistanceLine> printed(std::int64_t x0, std::int64_t y0, int dx, int dy, int lines) {
  std::vector<DistanceLine> out;
  for (int n = 0; n < lines; ++n) {
    out.push_back({board_figure(wrapped(x0 + std::int64_t{n} * dx)),
                   board_figure(wrapped(y0 + std::int64_t{n} * dy))});
  }
  return out;
}

Track track_through_detector(const std::vector<DistanceLine>& lines) {
  Track track;
  GapDetector detector;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    track.add(lines[n], SteadyTime{} + std::chrono::milliseconds(10 * n), detector.step(lines[n]));
  }
  return track;
}

TEST(ViewWrap, ATotalWrappingIsNoGapAndAddsOnlyItsMotion) {
  struct Case {
    const char* name;
    std::int64_t x0, y0;
    int dx, dy;
    std::uint64_t wraps;
  };
  const Case cases[] = {
      {"x past the top", INT_MAX - 5000, 0, 100, 0, 1},
      {"x past the bottom", INT_MIN + 5000, 7, -100, 0, 1},
      {"both axes at once", INT_MAX - 4000, INT_MAX - 4000, 90, 90, 1},
      {"by a single count", INT_MAX - 50, -20, 1, 1, 1},
      {"far from the limits", 1000, 1000, 127, -127, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int lines = 101;
    const Track track = track_through_detector(printed(c.x0, c.y0, c.dx, c.dy, lines));
    EXPECT_EQ(track.gaps(), 0u);
    EXPECT_EQ(track.wraps(), c.wraps);
    EXPECT_EQ(track.jumped(), 0);
    // The plots break their path at the wrap, where the figures jump.
    const auto& points = track.points();
    EXPECT_EQ(static_cast<std::uint64_t>(std::count_if(
                  points.begin(), points.end(), [](const TrackPoint& p) { return p.gap_before; })),
              c.wraps);
    // The straight line in figures, to one step of the figures at the
    // limits (a float there holds multiples of 128 counts, 34 figures).
    const double truth = std::hypot(c.dx, c.dy) * (lines - 1) * 127.0 / 480.0;
    EXPECT_NEAR(track.travelled(), truth, kMaxFigureStep);
  }
}

TEST(ViewWrap, AGapsJumpAddsNoDistance) {
  struct Case {
    const char* name;
    std::vector<DistanceLine> lines;
    std::uint64_t gaps;
    double travelled;
    double jumped;
  };
  // 1000 figures along x, five at a time.
  const auto along_x = [](int from, int to) {
    std::vector<DistanceLine> out;
    for (int x = from; x <= to; x += 5) out.push_back({x, 3});
    return out;
  };
  const auto joined = [](std::vector<DistanceLine> a, const std::vector<DistanceLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"a board reset", joined(along_x(0, 1000), along_x(0, 1000)), 1, 2000, 1000},
      {"a reset at once after the last line", joined(along_x(0, 1000), {{0, 3}}), 1, 1000, 1000},
      {"lines lost while it moved", joined(along_x(0, 500), along_x(800, 1000)), 1, 700, 300},
      {"back and forth across two resets",
       joined(joined(along_x(0, 1000), along_x(0, 1000)), along_x(0, 500)), 2, 2500, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Track track = track_through_detector(c.lines);
    EXPECT_EQ(track.gaps(), c.gaps);
    EXPECT_DOUBLE_EQ(track.travelled(), c.travelled);
    EXPECT_DOUBLE_EQ(track.jumped(), c.jumped);
  }
  // The summary gives the jumps beside the distance.
  const Track reset = track_through_detector(joined(along_x(0, 1000), along_x(0, 1000)));
  EXPECT_NE(distance_summary(DistanceStatus{}, reset, Units())
                .find("480.0 mm travelled in 4.01 s (not counting 240.0 mm jumped at gaps)"),
            std::string::npos)
      << distance_summary(DistanceStatus{}, reset, Units());
}

}  // namespace
