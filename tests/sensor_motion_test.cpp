// The motion report as the sensor and the serial line see it: the burst's
// span and wait, the status rule, the first lines of a run, the scaling of
// the totals, and the sensor's clamping of large motion.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/firmware_api.h"
#include "support/sensor_rig.h"
#include "support/sensor_seam.h"

void Read_Data_burst(void);

using namespace board;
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

TEST(SensorMotion, BurstSpanAndWait) {
  SensorRig rig;
  rig.motion.counts(3, -2);
  const RunOutcome run = rig.run_main(0.40);
  ASSERT_TRUE(run.powered_off) << run.error;
  const std::vector<CsSpan> bursts = veltor_test::spans_starting(run.trace, 0x50);
  ASSERT_GE(bursts.size(), 8u);
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (bursts[i].end == kNever) continue;  // cut short by the power-off
    EXPECT_EQ(hex(bursts[i].mosi()), "50 FF FF FF") << "burst " << i;
    EXPECT_GE(veltor_test::byte_gap_us(bursts[i], 0, 1), 75.0) << "burst " << i;
    if (i > 0) {
      EXPECT_GE(gap_us(bursts[i - 1].end, bursts[i].begin), 10000.0) << "burst " << i;
    }
  }
  // The first burst after the power-up reports the motion; the rest none.
  EXPECT_EQ(hex(bursts[0].miso()), "00 81 03 FE");
  EXPECT_EQ(hex(bursts[1].miso()), "00 01 00 00");
  EXPECT_EQ(run.trace.serial_text(), "0,0\n");
  EXPECT_TRUE(run.trace.violations.empty());
}

struct StatusCase {
  std::uint8_t status;
  bool prints;
};

TEST(SensorMotion, StatusBitsZeroAndSevenDecideTheLine) {
  const StatusCase rows[] = {
      {0x81, true}, {0xFF, true}, {0x80, false}, {0x01, false}, {0x00, false}};
  for (const StatusCase& row : rows) {
    SensorRig rig;
    // The counts of the first burst reach the totals whatever its status.
    rig.motion.burst(row.status, 0x10, 0xF0).burst(0x81, 0x00, 0x00);
    const RunOutcome run = run_polls(rig, 2);
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.trace.serial_text(), row.prints ? "4,-4\n4,-4\n" : "4,-4\n")
        << "status " << hex({row.status});
  }
}

struct FirstLinesCase {
  const char* name;
  std::vector<RawBurst> bursts;
  std::vector<std::uint8_t> serial;
};

TEST(SensorMotion, FirstLinesOfARun) {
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
    const RunOutcome run = rig.run_main(0.36);
    ASSERT_TRUE(run.powered_off) << row.name << ": " << run.error;
    EXPECT_EQ(hex(run.trace.serial_bytes()), hex(row.serial)) << row.name;
  }
}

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

TEST(SensorScaling, FiguresOfTotals) {
  const ScalingCase rows[] = {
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
      {16777221, 4438972},
      {16777235, 4438977},
      {2147483647, 568188381},
      {-2147483647 - 1, -568188381},
  };
  for (const ScalingCase& row : rows) {
    EXPECT_EQ(veltor_host_distance_of(row.total), row.figure) << "total " << row.total;
  }
}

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
