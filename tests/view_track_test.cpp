// veltor-view's track of a distance stream: the gaps between lines that do
// not follow on from each other, and the thinned record of long sessions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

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
    std::vector<bool> gaps;
    for (const auto& line : c.lines) gaps.push_back(detector.gap_before(line));
    EXPECT_EQ(gaps, c.gaps);
    EXPECT_EQ(detector.gaps(),
              static_cast<std::uint64_t>(std::count(gaps.begin(), gaps.end(), true)));
  }
}

SteadyTime at_line(std::uint64_t n) {
  return SteadyTime{} + std::chrono::milliseconds(10 * n);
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
  EXPECT_LT(points.capacity() * sizeof(TrackPoint), 8u << 20);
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
