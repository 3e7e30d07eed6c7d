// veltor-view's track of a distance stream: the gaps between lines that do
// not follow on from each other, the distance travelled and the speed, and
// the thinned record of long sessions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "support/view_harness.h"
#include "veltor_view/gap_detector.h"
#include "veltor_view/thinned_points.h"
#include "veltor_view/time_plot.h"
#include "veltor_view/track.h"
#include "veltor_view/track_plot.h"

using namespace veltor::view;

namespace {

// The board's scaling of a running total, step by step in its precisions.
int figure_of(int total) {
  return static_cast<int>(static_cast<double>(static_cast<float>(total)) * 25.4 * 200.0 / 19200.0);
}

// The largest figure step between totals in [from, from + span) and the
// same totals moved by one burst of 1 ... 127 counts either way.
int largest_step(int from, int span) {
  std::vector<int> figures;
  for (std::int64_t t = std::int64_t{from} - 127; t < std::int64_t{from} + span + 127; ++t) {
    figures.push_back(figure_of(static_cast<int>(t)));
  }
  int largest = 0;
  for (std::size_t i = 127; i + 127 < figures.size(); ++i) {
    for (std::size_t d = 1; d <= 127; ++d) {
      largest = std::max(
          {largest, std::abs(figures[i + d] - figures[i]), std::abs(figures[i - d] - figures[i])});
    }
  }
  return largest;
}

TEST(ViewGaps, OnePollMovesAFigureByAtMostTheBound) {
  struct Range {
    const char* name;
    int from;
  };
  const Range ranges[] = {
      {"around zero", -2048},
      {"below 2^24", (1 << 24) - 4096},
      {"across 2^24", (1 << 24) - 2048},
      {"step 4 past 2^25", (1 << 25) + 1000},
      {"step 64 past 2^29", (1 << 29) + 5000},
      {"step 128 past 2^30", (1 << 30) + 7000},
      {"at the top", INT_MAX - 127 - 4096},
      {"at the bottom", INT_MIN + 127},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.name);
    // Every range reaches the bound: it is no looser than it must be.
    EXPECT_EQ(largest_step(r.from, 4096), kMaxFigureStep);
  }
}

TEST(ViewGaps, TableOfStreams) {
  struct Case {
    const char* name;
    std::vector<DistanceLine> lines;
    std::vector<bool> gaps;
  };
  const Case cases[] = {
      {"steps of the bound", {{0, 0}, {34, -34}, {0, 0}, {-34, 34}}, {false, false, false, false}},
      {"one more on x", {{0, 0}, {35, 0}, {36, 0}}, {false, true, false}},
      {"one more on y", {{10, 10}, {10, -25}}, {false, true}},
      {"dropped digit (1915 read as 915)", {{1914, 5}, {915, 5}, {1916, 5}}, {false, true, true}},
      {"dropped minus", {{-20, 3}, {20, 3}}, {false, true}},
      {"ends of two lines joined",
       {{1203, 55950}, {55953, 610}, {1205, 55952}},
       {false, true, true}},
      {"extremes", {{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GapDetector detector;
    Track track;
    std::vector<bool> gaps;
    for (const auto& line : c.lines) {
      gaps.push_back(detector.gap_before(line));
      track.add(line, SteadyTime{}, gaps.back());
    }
    EXPECT_EQ(gaps, c.gaps);
    EXPECT_EQ(track.gaps(), static_cast<std::uint64_t>(std::count(gaps.begin(), gaps.end(), true)));
  }
}

SteadyTime at_line(std::uint64_t n) {
  return SteadyTime{} + std::chrono::milliseconds(10 * n);
}

// The lines the board prints for a motion (mm at a time in seconds), one
// every 10 ms at 400 counts per inch, through the gap detector as the
// viewer takes them.
Track printed_track(const std::function<std::pair<double, double>(double)>& mm_at, int lines) {
  const double counts_per_mm = 400 / 25.4;
  Track track;
  GapDetector gaps;
  for (int n = 0; n < lines; ++n) {
    const auto [x, y] = mm_at(0.01 * n);
    const DistanceLine line{figure_of(static_cast<int>(std::lround(x * counts_per_mm))),
                            figure_of(static_cast<int>(std::lround(y * counts_per_mm)))};
    track.add(line, at_line(static_cast<std::uint64_t>(n)), gaps.gap_before(line));
  }
  return track;
}

TEST(ViewTravelled, IsThePathNotTheStaircaseOfItsFigures) {
  struct Case {
    const char* name;
    std::function<std::pair<double, double>(double)> mm_at;
    double length_mm;  // in the 10 s
    double speed_mm_s;
  };
  const double pi = std::acos(-1.0);
  const Case cases[] = {
      {"along x at 20 mm/s",
       [](double t) {
         return std::pair{20 * t, 0.0};
       },
       200, 20},
      {"30 degrees at 20 mm/s",
       [&](double t) {
         return std::pair{20 * t * std::cos(pi / 6), 20 * t * std::sin(pi / 6)};
       },
       200, 20},
      {"10 degrees at 5 mm/s",
       [&](double t) {
         return std::pair{5 * t * std::cos(pi / 18), 5 * t * std::sin(pi / 18)};
       },
       50, 5},
      {"circle of 10 mm in 4 s",
       [&](double t) {
         return std::pair{10 * std::sin(pi * t / 2), 10 - 10 * std::cos(pi * t / 2)};
       },
       50 * pi, 5 * pi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Track track = printed_track(c.mm_at, 1001);
    const Units units;
    // Summing the steps between lines counts the staircase: +14 % at 30 degrees.
    EXPECT_NEAR(units.mm(track.travelled()), c.length_mm, 0.015 * c.length_mm);
    // 5 %, or a figure at each end of the half second when that is more.
    const double slack = std::max(0.05 * c.speed_mm_s, 2 * units.mm_per_figure() / kSpeedSpan);
    EXPECT_NEAR(units.mm(track.speed(at_line(1000))), c.speed_mm_s, slack);
    for (const auto& s : time_samples(track, units)) {
      EXPECT_NEAR(s.speed, c.speed_mm_s, slack) << s.t;
    }
  }
}

TEST(ViewTravelled, ACutLineAddsNothingOfItsJump) {
  // 1000 figures along x, one line with a digit lost (1915 read as 915):
  // a gap out to it and one back.
  Track track;
  GapDetector gaps;
  for (int x = 1000; x <= 2000; ++x) {
    const DistanceLine line{x == 1915 ? 915 : x, 7};
    track.add(line, at_line(static_cast<std::uint64_t>(x)), gaps.gap_before(line));
  }
  EXPECT_EQ(track.gaps(), 2u);
  EXPECT_DOUBLE_EQ(track.travelled(), 1000);
}

TEST(ViewThinning, KeepsEveryStridePointTheLatestAndTheGaps) {
  struct Case {
    std::uint64_t added;
    std::vector<int> kept;  // arrival indices
    std::uint64_t stride;
  };
  // Capacity 4: all up to 4, then halved to every second, fourth, ...
  const Case cases[] = {
      {1, {0}, 1},       {4, {0, 1, 2, 3}, 1},   {5, {0, 2, 4}, 2},   {6, {0, 2, 4, 5}, 2},
      {9, {0, 4, 8}, 4}, {12, {0, 4, 8, 11}, 4}, {17, {0, 8, 16}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    ThinnedPoints points(4);
    for (std::uint64_t n = 0; n < c.added; ++n) {
      points.add({static_cast<int>(n), 0, at_line(n), false});
    }
    std::vector<int> kept;
    for (const auto& p : points.points()) {
      kept.push_back(p.x);
      EXPECT_EQ(p.at, at_line(static_cast<std::uint64_t>(p.x)));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(points.stride(), c.stride);
  }
}

TEST(ViewThinning, AGapOnADroppedPointMovesToTheNextKept) {
  for (const int gap_at : {1, 3, 5, 6, 7}) {
    SCOPED_TRACE(gap_at);
    ThinnedPoints points(4);
    for (int n = 0; n < 9; ++n)
      points.add({n, 0, at_line(static_cast<std::uint64_t>(n)), n == gap_at});
    // Kept: 0, 4, 8; the gap belongs to the first kept point after it.
    const int expected = gap_at <= 4 ? 4 : 8;
    for (const auto& p : points.points()) EXPECT_EQ(p.gap_before, p.x == expected) << p.x;
  }
}

TEST(ViewThinning, ADayAtOneHundredLinesASecondStaysSmall) {
  constexpr std::uint64_t kLines = 24ull * 3600 * 100;
  Track track;
  for (std::uint64_t n = 0; n < kLines; ++n) {
    // A slow square spiral, with a gap now and then.
    const auto k = static_cast<int>(n / 1000);
    track.add({k * ((n / 100) % 2 ? 1 : -1), static_cast<int>(n % 1000)}, at_line(n),
              n % 1'000'000 == 999'999);
  }
  EXPECT_EQ(track.size(), kLines);
  const auto& points = track.points();
  EXPECT_LE(points.size(), ThinnedPoints::kCapacity + 1);
  // Of the 64 MB the whole viewer may take on such a day.
  EXPECT_LT(points.capacity() * sizeof(TrackPoint), 12u << 20);
  EXPECT_EQ(points.front().at, at_line(0));
  EXPECT_EQ(points.back().at, at_line(kLines - 1));
  EXPECT_EQ(
      std::count_if(points.begin(), points.end(), [](const TrackPoint& p) { return p.gap_before; }),
      8);
  view_harness::ScratchDir dir;
  write_track_plot(dir / "track.svg", PlotFormat::kSvg, track, Units());
  write_time_plot(dir / "time.svg", PlotFormat::kSvg, track, Units());
  EXPECT_LT(std::filesystem::file_size(dir / "track.svg"), 10u << 20);
  EXPECT_LT(std::filesystem::file_size(dir / "time.svg"), 10u << 20);
}

}  // namespace

namespace {

TEST(ViewThinning, ARecordingReadAtOnceKeepsABoundedRateWindow) {
  // Every line in the same instant, as when a recording file is read.
  Track track;
  for (int n = 0; n < 3 * static_cast<int>(Track::kMaxRecent); ++n) {
    track.add({n % 30, 0}, SteadyTime{});
  }
  const double per_second = std::chrono::duration<double>(Track::kRateWindow).count();
  EXPECT_EQ(track.rate(SteadyTime{}), static_cast<double>(Track::kMaxRecent) / per_second);
}

}  // namespace
