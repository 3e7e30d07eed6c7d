// Busy-wait delays on SysTick, measured in virtual time on the trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/active_board.h"
#include "support/firmware_api.h"
#include "support/service_run.h"

using board::Ticks;
using veltor_test::mark;
using veltor_test::marked_value;
using veltor_test::run_services;

namespace {

constexpr Ticks kUs = board::kTicksPerMicrosecond;
constexpr Ticks kMs = 1000 * kUs;
// The timer's period: 72 MHz / 9 MHz.
constexpr Ticks kTimerTick = 8;
constexpr std::uint64_t kReload = 0xFFFFFF;

struct DelayCase {
  bool in_ms;
  std::uint32_t count;

  std::string name() const {
    return std::string(in_ms ? "delay_ms(" : "delay_us(") + std::to_string(count) + ")";
  }
  // Timer ticks asked for: the count times 9 or 9000.
  std::uint64_t timer_ticks() const { return std::uint64_t{count} * (in_ms ? 9000u : 9u); }
  std::uint64_t reloads() const { return (timer_ticks() + kReload - 1) / kReload; }
  Ticks asked() const { return count * (in_ms ? kMs : kUs); }
};

// Runs every case back to back in one run; around each delay the trace gets
// a start and an end mark, then the timer registers as they read afterwards.
// Each case starts at another phase of the timer's 1/9 us tick. With
// `access_cycles` 0 register accesses take no time, so the marks measure
// the timer alone.
board::RunOutcome run_delays(const std::vector<DelayCase>& cases, double seconds = 10.0,
                             unsigned access_cycles = 4, bool skip_ahead = true) {
  board::BoardConfig config = veltor_test::service_config(seconds);
  config.host_access_cycles = access_cycles;
  return run_services(
      [&] {
        // The clock set-up before this keeps its skips: the crystal poll is
        // bounded by a count of reads.
        if (!skip_ahead) board::active_board().bus().set_fast_forward_after(0);
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const auto row = static_cast<std::int64_t>(i);
          board::active_board().clock().advance(i % kTimerTick);
          mark("start", row);
          if (cases[i].in_ms) {
            delay_ms(static_cast<u16>(cases[i].count));
          } else {
            delay_us(cases[i].count);
          }
          mark("end", row);
          mark("ctrl", static_cast<std::uint32_t>(SysTick->CTRL));
          mark("val", static_cast<std::uint32_t>(SysTick->VAL));
          mark("load", static_cast<std::uint32_t>(SysTick->LOAD));
        }
        mark("exception", board::active_board().systick().exception_raised() ? 1 : 0);
      },
      {}, config);
}

// The marks named `name`, in order: one per case.
std::vector<board::Mark> per_case(const board::RecordedTrace& trace, const char* name) {
  return trace.marks_named(name);
}

// Every case lasts at least its count. The timer alone waits LOAD to
// LOAD + 1 ticks per reload; each reload adds the time of its handful of
// register accesses, `access_cycles` each. Afterwards CTRL and VAL read 0
// and no SysTick exception was raised.
void expect_never_early(const std::vector<DelayCase>& cases, const board::RunOutcome& run,
                        unsigned access_cycles = 4) {
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_FALSE(run.powered_off);
  const auto starts = per_case(run.trace, "start");
  const auto ends = per_case(run.trace, "end");
  const auto ctrls = per_case(run.trace, "ctrl");
  const auto vals = per_case(run.trace, "val");
  ASSERT_EQ(starts.size(), cases.size());
  ASSERT_EQ(ends.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DelayCase& c = cases[i];
    const Ticks lasted = ends[i].time - starts[i].time;
    const Ticks slack = c.reloads() * (kTimerTick + 8 * access_cycles);
    EXPECT_GE(lasted, c.asked()) << c.name() << " ended early";
    EXPECT_LE(lasted, c.asked() + slack)
        << c.name() << " lasted " << board::to_microseconds(lasted) << " us";
    EXPECT_EQ(ctrls[i].value, 0) << c.name() << ": CTRL afterwards";
    EXPECT_EQ(vals[i].value, 0) << c.name() << ": VAL afterwards";
  }
  EXPECT_EQ(marked_value(run.trace, "exception"), 0) << "the SysTick exception was raised";
}

TEST(Delay, TheFirmwaresCountsNeverEndEarlyAndLeaveTheTimerOff) {
  // Every count the firmware uses, and the edges of one reload.
  const std::vector<DelayCase> cases = {
      {false, 1},  {false, 4},  {false, 11},  {false, 41},  {false, 50},      {false, 51},
      {false, 75}, {false, 76}, {false, 105}, {false, 340}, {false, 1010},    {true, 1},
      {true, 2},   {true, 3},   {true, 5},    {true, 10},   {false, 1864135}, {true, 1864},
  };
  expect_never_early(cases, run_delays(cases));
  // The timer alone: 1 us is 9 to 10 ticks, 75 us 675 to 676, 10 ms 90,000
  // to 90,001.
  expect_never_early(cases, run_delays(cases, 10.0, 0), 0);
  // Slow software: the counter has reloaded by the time it is stopped, and
  // the closing VAL write still leaves it at 0.
  expect_never_early(cases, run_delays(cases, 10.0, 40), 40);
}

// The board may skip a poll ahead to the timer's next change; a delay must
// end at the same tick as when every poll is read.
TEST(Delay, SkippingThePollAheadNeverChangesWhenADelayEnds) {
  const std::vector<DelayCase> cases = {
      {false, 1},   {false, 4},   {false, 11},   {false, 51}, {false, 75},
      {false, 105}, {false, 340}, {false, 1010}, {true, 1},   {true, 2},
  };
  const board::RunOutcome skipped = run_delays(cases, 10.0, 1, true);
  const board::RunOutcome polled = run_delays(cases, 10.0, 1, false);
  expect_never_early(cases, skipped, 1);
  expect_never_early(cases, polled, 1);
  const auto s_start = per_case(skipped.trace, "start");
  const auto s_end = per_case(skipped.trace, "end");
  const auto p_start = per_case(polled.trace, "start");
  const auto p_end = per_case(polled.trace, "end");
  ASSERT_EQ(s_end.size(), cases.size());
  ASSERT_EQ(p_end.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(s_end[i].time - s_start[i].time, p_end[i].time - p_start[i].time) << cases[i].name();
  }
}

TEST(Delay, NoMicrosecondCountUpToAMillisecondEndsEarly) {
  std::vector<DelayCase> cases;
  for (std::uint32_t n = 1; n <= 1100; ++n) cases.push_back({false, n});
  // Spread over the rest of the range of one reload.
  for (std::uint32_t n = 2048; n < 1864135; n = n * 3 + 1) cases.push_back({false, n});
  cases.push_back({false, 1864134});
  expect_never_early(cases, run_delays(cases, 60.0, 0), 0);
}

TEST(Delay, TheLongestSingleReloads) {
  struct Row {
    DelayCase delay;
    std::int64_t load;
  };
  const std::vector<Row> rows = {
      {{false, 1864135}, 0xFFFFFF},  // 9 x 1,864,135 is exactly 0xFFFFFF
      {{true, 1864}, 16776000},      // 1864 x 9000
      {{false, 1}, 9},
      {{true, 10}, 90000},
  };
  std::vector<DelayCase> cases;
  for (const Row& r : rows) cases.push_back(r.delay);
  const board::RunOutcome run = run_delays(cases);
  ASSERT_TRUE(run.error.empty()) << run.error;
  const auto loads = per_case(run.trace, "load");
  ASSERT_EQ(loads.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(loads[i].value, rows[i].load) << rows[i].delay.name();
  }
}

// Beyond the 24-bit reload the wait runs as several reloads; the last one
// holds what is left over.
TEST(Delay, CountsBeyondOneReloadAreSplitAndNeverEndEarly) {
  struct Row {
    DelayCase delay;
    std::int64_t last_load;
  };
  const std::vector<Row> rows = {
      {{false, 1864136}, 9},                    // one tick group past the limit
      {{false, 2000000}, 18000000 - 0xFFFFFF},  // 2 s
      {{true, 1865}, 16785000 - 0xFFFFFF},
      {{true, 65535}, 589815000 - 35 * 0xFFFFFF},  // the longest delay_ms, 65.5 s
  };
  std::vector<DelayCase> cases;
  for (const Row& r : rows) cases.push_back(r.delay);
  const board::RunOutcome run = run_delays(cases, 100.0);
  expect_never_early(cases, run);
  expect_never_early(cases, run_delays(cases, 100.0, 0), 0);
  const auto loads = per_case(run.trace, "load");
  ASSERT_EQ(loads.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(loads[i].value, rows[i].last_load) << rows[i].delay.name();
  }
}

// The product of the largest microsecond count and its factor needs more
// than 32 bits; the wait still lasts the whole 4294.97 s.
TEST(Delay, TheLargestMicrosecondCountDoesNotWrap) {
  const std::vector<DelayCase> cases = {{false, 0xFFFFFFFFu}};
  expect_never_early(cases, run_delays(cases, 4400.0));
}

TEST(Delay, ACountOfZeroReturnsAtOnceAndLeavesTheTimerAlone) {
  const std::vector<DelayCase> cases = {{false, 0}, {true, 0}};
  const board::RunOutcome run = run_delays(cases);
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_FALSE(run.powered_off);
  const auto starts = per_case(run.trace, "start");
  const auto ends = per_case(run.trace, "end");
  const auto loads = per_case(run.trace, "load");
  ASSERT_EQ(ends.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_LT(ends[i].time - starts[i].time, kUs) << cases[i].name();
    EXPECT_EQ(loads[i].value, 0) << cases[i].name() << " started the timer";
  }
}

TEST(Delay, BeforeDelayInitTheFactorsAreZeroAndADelayReturnsAtOnce) {
  const board::RunOutcome run = board::run_in_fresh_process(veltor_test::service_config(), {}, [] {
    RCC_Configuration();
    mark("fac_us", fac_us);
    mark("fac_ms", fac_ms);
    mark("start");
    delay_us(75);
    delay_ms(10);
    mark("end");
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  EXPECT_EQ(marked_value(run.trace, "fac_us"), 0);
  EXPECT_EQ(marked_value(run.trace, "fac_ms"), 0);
  const Ticks lasted = veltor_test::find_mark(run.trace, "end").time -
                       veltor_test::find_mark(run.trace, "start").time;
  EXPECT_LT(lasted, kUs);
}

TEST(Delay, InitComputesTheFactorsDroppingTheRemainder) {
  struct Row {
    u8 sysclk;
    std::int64_t fac_us;
    std::int64_t fac_ms;
  };
  const std::vector<Row> rows = {
      {72, 9, 9000}, {36, 4, 4000}, {8, 1, 1000}, {15, 1, 1000}, {7, 0, 0}, {255, 31, 31000},
  };
  const board::RunOutcome run = run_services([&] {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      delay_init(rows[i].sysclk);
      mark("fac_us", fac_us);
      mark("fac_ms", fac_ms);
    }
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  const auto us = run.trace.marks_named("fac_us");
  const auto ms = run.trace.marks_named("fac_ms");
  ASSERT_EQ(us.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string row = "delay_init(" + std::to_string(rows[i].sysclk) + ")";
    EXPECT_EQ(us[i].value, rows[i].fac_us) << row;
    EXPECT_EQ(ms[i].value, rows[i].fac_ms) << row;
  }
}

// Of the writable CTRL bits delay_init clears CLKSOURCE and keeps the rest;
// LOAD is not touched.
TEST(Delay, InitChangesOnlyTheClockSourceBit) {
  struct Row {
    std::uint32_t before;
    std::int64_t after;
  };
  const std::vector<Row> rows = {
      {0x0, 0x0},
      {0x4, 0x0},
      {0x2, 0x2},
      {0x6, 0x2},
  };
  const board::RunOutcome run = run_services([&] {
    SysTick->LOAD = 1234;
    for (const Row& r : rows) {
      SysTick->CTRL = r.before;
      delay_init(72);
      mark("ctrl", static_cast<std::uint32_t>(SysTick->CTRL));
    }
    mark("load", static_cast<std::uint32_t>(SysTick->LOAD));
    SysTick->CTRL = 0;
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  const auto ctrls = run.trace.marks_named("ctrl");
  ASSERT_EQ(ctrls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ctrls[i].value, rows[i].after) << "CTRL before delay_init: " << rows[i].before;
  }
  EXPECT_EQ(marked_value(run.trace, "load"), 1234);
}

// Whatever CTRL held, a delay counts the reference clock (HCLK / 8): its
// whole-register write clears CLKSOURCE.
TEST(Delay, ADelayCountsTheReferenceClockWhateverCtrlHeld) {
  const board::RunOutcome run = run_services([&] {
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE;
    mark("start");
    delay_us(75);
    mark("end");
    mark("ctrl", static_cast<std::uint32_t>(SysTick->CTRL));
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  const Ticks lasted = veltor_test::find_mark(run.trace, "end").time -
                       veltor_test::find_mark(run.trace, "start").time;
  EXPECT_GE(lasted, 75 * kUs);
  EXPECT_LE(lasted, 76 * kUs);
  EXPECT_EQ(marked_value(run.trace, "ctrl"), 0);
}

}  // namespace
