// The motion report as the sensor and the serial line see it: the burst's
// span and wait, the status rule, the first lines of a run (these on both
// back-ends), the scaling of the totals (the image's figures against the
// host build's), and the sensor's clamping of large motion.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/backend.h"
#include "support/firmware_api.h"
#include "support/sensor_rig.h"
#include "support/sensor_seam.h"

void Read_Data_burst(void);

using namespace board;
using veltor_test::Backend;
using veltor_test::hex;
using veltor_test::SensorRig;

namespace {

// A run of the driver alone: the link started and `bursts` polls, 10 ms apart.
RunOutcome run_polls(SensorRig& rig, int bursts) {
  return rig.run_driver([bursts] {
    SPI_init(256);
    for (int i = 0; i < bursts; ++i) {
      Read_Data_burst();
      delay_ms(10);
    }
  });
}

// Runs of the whole firmware, on both back-ends: the same spans and bytes.
class SensorMotionRun : public testing::TestWithParam<Backend> {};

TEST_P(SensorMotionRun, BurstSpanAndWait) {
  VELTOR_REQUIRE_BACKEND(GetParam());
  SensorRig rig;
  rig.motion.counts(3, -2);
  const RunOutcome run = rig.run_main(0.40, GetParam());
  ASSERT_TRUE(run.powered_off) << run.error;
  const std::vector<CsSpan> bursts = veltor_test::spans_starting(run.trace, 0x50);
  ASSERT_GE(bursts.size(), 8u);
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (bursts[i].end == kNever) continue;  // cut short by the power-off
    EXPECT_EQ(hex(bursts[i].mosi()), "50 FF FF FF") << "burst " << i;
    EXPECT_GE(veltor_test::byte_gap_us(bursts[i], 0, 1), 75.0) << "burst " << i;
    if (i > 0) {
      EXPECT_GE(gap_us(bursts[i - 1].end, bursts[i].begin), 10000.0) << "burst " << i;
      // The 10 ms wait and the software around it, nothing more.
      EXPECT_LT(gap_us(bursts[i - 1].end, bursts[i].begin), 10500.0) << "burst " << i;
    }
  }
  // The first burst after the power-up reports the motion; the rest none.
  EXPECT_EQ(hex(bursts[0].miso()), "00 81 03 FE");
  EXPECT_EQ(hex(bursts[1].miso()), "00 01 00 00");
  EXPECT_EQ(run.trace.serial_text(), "0,0\n");
  EXPECT_TRUE(run.trace.violations.empty());
}

// The bytes that left on the serial line in frames started from `from` to `to`.
std::string serial_between(const RecordedTrace& trace, Ticks from, Ticks to) {
  std::string text;
  for (const UartFrame& frame : trace.uart) {
    if (frame.on_line && frame.start >= from && frame.start < to) {
      text.push_back(static_cast<char>(frame.data));
    }
  }
  return text;
}

struct PollCase {
  std::uint8_t status;
  std::uint8_t dx;
  std::uint8_t dy;
  const char* line;  // what the poll prints
};

TEST_P(SensorMotionRun, StatusBitsZeroAndSevenDecideTheLine) {
  VELTOR_REQUIRE_BACKEND(GetParam());
  // One burst per row, as the sensor sends it. The counts reach the totals
  // whatever the status; a line only when bits 0 and 7 are both set.
  const PollCase rows[] = {
      {0x81, 0x10, 0xF0, "4,-4\n"},    // totals 16, -16
      {0xFF, 0x10, 0xF0, "8,-8\n"},    // 32, -32
      {0x80, 0x10, 0xF0, ""},          // 48, -48
      {0x01, 0x10, 0xF0, ""},          // 64, -64
      {0x00, 0x10, 0xF0, ""},          // 80, -80
      {0x7F, 0x10, 0xF0, ""},          // 96, -96
      {0xFE, 0x10, 0xF0, ""},          // 112, -112
      {0x81, 0x00, 0x00, "29,-29\n"},  // 112, -112
  };
  SensorRig rig;
  for (const PollCase& row : rows) rig.motion.burst(row.status, row.dx, row.dy);
  const RunOutcome run = rig.run_main(0.38, GetParam());
  ASSERT_TRUE(run.powered_off) << run.error;
  const std::vector<CsSpan> bursts = veltor_test::spans_starting(run.trace, 0x50);
  ASSERT_GT(bursts.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const PollCase& row = rows[i];
    const std::string what = "poll " + std::to_string(i) + ", status " + hex({row.status});
    EXPECT_EQ(hex(bursts[i].miso()), hex({0x00, row.status, row.dx, row.dy})) << what;
    EXPECT_EQ(serial_between(run.trace, bursts[i].end, bursts[i + 1].begin), row.line) << what;
  }
  // The sensor's own bursts that follow report no motion (status 01).
  std::string all;
  for (const PollCase& row : rows) all += row.line;
  EXPECT_EQ(run.trace.serial_text(), all);
  EXPECT_TRUE(run.trace.violations.empty());
}

struct FirstLinesCase {
  const char* name;
  std::vector<RawBurst> bursts;
  std::vector<std::uint8_t> serial;
};

TEST_P(SensorMotionRun, FirstLinesOfARun) {
  VELTOR_REQUIRE_BACKEND(GetParam());
  const FirstLinesCase rows[] = {
      {"status 81, counts 10 F0", {{0x81, 0x10, 0xF0}}, {0x34, 0x2C, 0x2D, 0x34, 0x0A}},
      {"silent 5 then 81 with no motion",
       {{0x00, 0x05, 0x00}, {0x81, 0x00, 0x00}},
       {0x31, 0x2C, 0x30, 0x0A}},
  };
  for (const FirstLinesCase& row : rows) {
    SensorRig rig;
    for (const RawBurst& b : row.bursts) rig.motion.burst(b.status, b.dx, b.dy);
    // The sensor's own bursts that follow report no motion (status 01).
    const RunOutcome run = rig.run_main(0.36, GetParam());
    ASSERT_TRUE(run.powered_off) << row.name << ": " << run.error;
    EXPECT_EQ(hex(run.trace.serial_bytes()), hex(row.serial)) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SensorMotionRun, veltor_test::all_backends(),
                         veltor_test::backend_name);

struct CountCase {
  std::uint8_t byte;
  const char* line;  // the same byte as X and Y count
};

TEST(SensorMotion, CountBytesAreSigned) {
  // 0x7F adds 127 (figure 33), 0x80 adds -128 (figure -33), 0xFF adds -1.
  const CountCase rows[] = {
      {0x00, "0,0\n"}, {0x7F, "33,33\n"}, {0x80, "-33,-33\n"}, {0xFF, "0,0\n"}};
  for (const CountCase& row : rows) {
    SensorRig rig;
    rig.motion.burst(0x81, row.byte, row.byte);
    const RunOutcome run = run_polls(rig, 1);
    EXPECT_EQ(run.trace.serial_text(), row.line) << "count byte " << hex({row.byte});
  }
}

// Totals reached through the sensor: silent bursts of at most 127 counts,
// then one that prints.
TEST(SensorMotion, TotalsReachedThroughTheSensor) {
  struct Row {
    int total;
    const char* line;
  };
  const Row rows[] = {{4, "1,-1\n"},       {5, "1,-1\n"},     {3, "0,0\n"},
                      {127, "33,-33\n"},   {128, "33,-33\n"}, {480, "127,-127\n"},
                      {960, "254,-254\n"}, {-5, "-1,1\n"}};
  for (const Row& row : rows) {
    SensorRig rig;
    int left = row.total;
    int bursts = 0;
    while (left != 0) {
      const int step = left > 127 ? 127 : left < -127 ? -127 : left;
      left -= step;
      rig.motion.burst(0x00, static_cast<std::uint8_t>(step & 0xFF),
                       static_cast<std::uint8_t>(-step & 0xFF));
      ++bursts;
    }
    rig.motion.burst(0x81, 0x00, 0x00);
    const RunOutcome run = run_polls(rig, bursts + 1);
    EXPECT_EQ(run.trace.serial_text(), row.line) << "total " << row.total;
  }
}

// Motion over 127 counts between two bursts: the sensor reports 127 and
// keeps the rest for the next bursts (status bit 4 while it holds some back).
TEST(SensorMotion, LargeMotionIsClampedAndCarried) {
  SensorRig rig;
  rig.motion.counts(300, -5).counts(0, -200);
  const RunOutcome run = rig.run_main(0.36);
  ASSERT_TRUE(run.powered_off) << run.error;
  const std::vector<CsSpan> bursts = veltor_test::spans_starting(run.trace, 0x50);
  ASSERT_GE(bursts.size(), 5u);
  const char* expected[] = {"00 91 7F FB", "00 91 7F 81", "00 81 2E B7", "00 01 00 00"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(hex(bursts[i].miso()), expected[i]) << "burst " << i;
  }
  // Totals 127/-5, 254/-132, 300/-205: figures 33/-1, 67/-34, 79/-54.
  EXPECT_EQ(run.trace.serial_text(), "33,-1\n67,-34\n79,-54\n");
}

struct ScalingCase {
  int total;
  int figure;
};

// Totals and their figures: the small ones around each step, the sensor's
// one-burst limits, the fourteen totals of +-200000 whose figure falls one
// short of 127 * total / 480 (25.4 is a little less than itself in double),
// totals past float's 24-bit mantissa and the 32-bit limits.
constexpr ScalingCase kScalingRows[] = {
    {0, 0},
    {1, 0},
    {2, 0},
    {3, 0},
    {4, 1},
    {5, 1},
    {-1, 0},
    {-2, 0},
    {-3, 0},
    {-4, -1},
    {-5, -1},
    {127, 33},
    {128, 33},
    {480, 127},
    {-480, -127},
    {960, 254},
    {20640, 5460},
    {-20640, -5460},
    {41280, 10921},
    {-41280, -10921},
    {82080, 21716},
    {-82080, -21716},
    {82560, 21843},
    {-82560, -21843},
    {164160, 43433},
    {-164160, -43433},
    {164640, 43560},
    {-164640, -43560},
    {165120, 43687},
    {-165120, -43687},
    {16777221, 4438972},
    {16777235, 4438977},
    {2147483647, 568188381},
    {-2147483647 - 1, -568188381},
};

TEST(SensorScaling, FiguresOfTotals) {
  for (const ScalingCase& row : kScalingRows) {
    EXPECT_EQ(veltor_host_distance_of(row.total), row.figure) << "total " << row.total;
  }
}

#if defined(VELTOR_HAS_EMU)

// The image's figures (libgcc's soft float) against the host build's: the
// totals are written into Read_Data_burst's statics between polls that add
// nothing and print (status 81, counts 0), one row in X and another in Y.
TEST(SensorScaling, ImageFiguresEqualTheHostBuilds) {
  VELTOR_REQUIRE_BACKEND(Backend::Image);
  constexpr std::size_t kRows = std::size(kScalingRows);
  constexpr std::size_t kSlots = (kRows + 1) / 2;
  // Each slot writes its totals twice, 1 ms apart: a write that lands
  // between a poll's read of a total and its write-back is lost, but a poll
  // gets from one to the other in far less than 1 ms, so the other write
  // lands outside, and a poll that loses one has read the other's total.
  // The slot's line is that of its last poll that began after both writes
  // and at least 1 ms before the next slot; a poll with the longest line
  // takes under 12.5 ms, so every slot has one.
  const Ticks first = from_seconds(0.30);
  const Ticks slot = from_microseconds(16000);
  const Ticks again = from_microseconds(1000);
  SensorRig rig;
  for (std::size_t i = 0; i < 60; ++i) rig.motion.burst(0x81, 0x00, 0x00);
  emu::ImageRunOptions options;
  for (std::size_t i = 0; i < kSlots; ++i) {
    const int x = kScalingRows[i].total;
    const int y = kScalingRows[(i + kSlots) % kRows].total;
    for (const Ticks at : {first + i * slot, first + i * slot + again}) {
      options.pokes.push_back({"_ZZ15Read_Data_burstvE4SumX", static_cast<std::uint32_t>(x), at});
      options.pokes.push_back({"_ZZ15Read_Data_burstvE4SumY", static_cast<std::uint32_t>(y), at});
    }
  }
  const Ticks end = first + (kSlots + 1) * slot;  // the last slot's line, whole
  const veltor_test::ImageRun run = rig.run_image(to_microseconds(end) / 1e6, options);
  ASSERT_TRUE(run.report.powered_off) << run.report.summary();
  const RecordedTrace& t = run.outcome.trace;
  const std::vector<CsSpan> bursts = veltor_test::spans_starting(t, 0x50);
  ASSERT_LT(bursts.front().begin, first) << "the power-up ended after the first write";
  for (std::size_t i = 0; i < kSlots; ++i) {
    const ScalingCase& x = kScalingRows[i];
    const ScalingCase& y = kScalingRows[(i + kSlots) % kRows];
    const std::string what = "totals " + std::to_string(x.total) + ", " + std::to_string(y.total);
    const Ticks next_slot = first + (i + 1) * slot;
    std::size_t k = bursts.size();
    for (std::size_t j = 0; j < bursts.size(); ++j) {
      if (bursts[j].begin + again < next_slot) k = j;
    }
    ASSERT_LT(k + 1, bursts.size()) << what;
    ASSERT_GT(bursts[k].begin, first + i * slot + again) << what << ": no poll in the slot";
    EXPECT_EQ(hex(bursts[k].miso()), "00 81 00 00") << what;
    // The host build's figures are the table's.
    EXPECT_EQ(veltor_host_distance_of(x.total), x.figure) << "total " << x.total;
    EXPECT_EQ(veltor_host_distance_of(y.total), y.figure) << "total " << y.total;
    const std::string line = std::to_string(x.figure) + "," + std::to_string(y.figure) + "\n";
    EXPECT_EQ(serial_between(t, bursts[k].end, bursts[k + 1].begin), line) << what;
  }
  EXPECT_TRUE(t.violations.empty());
}

#endif

TEST(SensorScaling, OnlyFourteenTotalsFallShortOfTheExactQuotient) {
  std::vector<int> short_totals;
  for (int total = -200000; total <= 200000; ++total) {
    const long long exact = 127LL * total / 480;  // truncates toward zero
    const int figure = veltor_host_distance_of(total);
    if (figure != exact) {
      EXPECT_EQ(figure, total > 0 ? exact - 1 : exact + 1) << "total " << total;
      short_totals.push_back(total);
    }
  }
  const std::vector<int> expected = {-165120, -164640, -164160, -82560, -82080, -41280, -20640,
                                     20640,   41280,   82080,   82560,  164160, 164640, 165120};
  EXPECT_EQ(short_totals, expected);
}

TEST(SensorScaling, TotalsWrapAtThe32BitLimits) {
  struct Row {
    int total;
    int count;
    int sum;
    int figure;
  };
  const Row rows[] = {
      {2147483647, 0, 2147483647, 568188381},
      {2147483647, 1, -2147483647 - 1, -568188381},
      {2147483647, 127, -2147483647 - 1 + 126, -568188348},
      {-2147483647 - 1, -1, 2147483647, 568188381},
      {-2147483647 - 1, -128, 2147483647 - 127, 568188348},
  };
  for (const Row& row : rows) {
    const int sum = veltor_host_wrapping_add(row.total, row.count);
    EXPECT_EQ(sum, row.sum) << row.total << " + " << row.count;
    EXPECT_EQ(veltor_host_distance_of(sum), row.figure) << row.total << " + " << row.count;
  }
}

}  // namespace
