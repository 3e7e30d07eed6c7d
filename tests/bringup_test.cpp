// The main sequence on the virtual board: pin states through bring-up, the
// first polls, a board whose crystal never starts, and power-on state.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/active_board.h"
#include "board/scripted_spi_device.h"
#include "support/firmware_api.h"
#include "support/firmware_entry.h"
#include "support/service_run.h"

using board::Ticks;
using veltor_test::mark;
using veltor_test::marked_value;

namespace {

constexpr Ticks kMs = 1000 * board::kTicksPerMicrosecond;
constexpr std::uint8_t kMotionBurst = 0x50;
// CNF 00, MODE 11: general-purpose push-pull output, 50 MHz.
constexpr std::uint8_t kOutPushPull50 = 0x3;

// One run of main, long enough for the sensor bring-up and a few polls,
// against a device that answers every byte with 0xFF.
class MainSequence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board::BoardConfig config;
    config.duration = board::from_seconds(0.36);
    board::ScriptedSpiDevice device;
    run_ = board::run_in_fresh_process(
        config, [&](board::Board& b) { b.spi1().attach(&device); }, [] { veltor_firmware_main(); });
  }
  static void TearDownTestSuite() { run_.reset(); }
  static const board::RecordedTrace& trace() { return run_->trace; }

  // Chip-select spans that carry a motion burst read.
  static std::vector<std::size_t> burst_spans(const std::vector<board::CsSpan>& spans) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (!spans[i].bytes.empty() && spans[i].bytes[0].mosi == kMotionBurst) out.push_back(i);
    }
    return out;
  }

  static std::optional<board::RunOutcome> run_;
};

std::optional<board::RunOutcome> MainSequence::run_;

TEST_F(MainSequence, RunsUntilPowerOff) {
  EXPECT_TRUE(run_->powered_off) << run_->error;
  EXPECT_TRUE(run_->error.empty()) << run_->error;
}

// PA8 and PD2 become push-pull outputs once and are never driven again.
TEST_F(MainSequence, Pa8AndPd2ArePushPullOutputsHeldLow) {
  struct Row {
    char port;
    std::uint8_t pin;
  };
  for (const Row& row : {Row{'A', 8}, Row{'D', 2}}) {
    const std::string name = std::string("P") + row.port + std::to_string(row.pin);
    const auto configs = trace().configs_of(row.port, row.pin);
    ASSERT_EQ(configs.size(), 1u) << name;
    EXPECT_EQ(configs[0].field, kOutPushPull50) << name;
    EXPECT_TRUE(trace().changes_of(row.port, row.pin).empty()) << name << " was driven high";
  }
}

// PA4 drives low from GPIO_Configuration, through the sensor's reset pulse,
// until the end of the first register write.
TEST_F(MainSequence, ChipSelectIsLowFromPinSetUpUntilTheFirstWriteEnds) {
  const auto configs = trace().configs_of('A', 4);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].field, kOutPushPull50);
  // Set up after PD2.
  EXPECT_LE(trace().configs_of('D', 2).at(0).time, configs[0].time);

  const auto spans = trace().cs_spans();
  ASSERT_FALSE(spans.empty());
  const board::CsSpan& first = spans[0];
  EXPECT_EQ(first.begin, configs[0].time) << "PA4 was not low from its set-up";
  // The span holds exactly the first register write: a command with the
  // write bit, then its value; PA4 rises once the value has been received.
  ASSERT_EQ(first.bytes.size(), 2u);
  EXPECT_NE(first.bytes[0].mosi & 0x80, 0) << "the first transaction is not a write";
  EXPECT_GE(first.end, first.bytes[1].end);
  const auto pa4 = trace().changes_of('A', 4);
  ASSERT_FALSE(pa4.empty());
  EXPECT_TRUE(pa4[0].level);
  EXPECT_EQ(pa4[0].time, first.end);
  // The reset pulse on PC7 lies inside the span.
  const auto pc7 = trace().changes_of('C', 7);
  ASSERT_GE(pc7.size(), 2u);
  EXPECT_TRUE(pc7[0].level);
  EXPECT_GT(pc7[0].time, first.begin);
  EXPECT_LT(pc7[1].time, first.end);
}

// The first poll comes at least 10 ms after the last transaction of the
// sensor bring-up; between two polls there is one 10 ms wait plus the line
// the poll printed.
TEST_F(MainSequence, PollsFollowTheBringUpAndEachOtherByTenMilliseconds) {
  const auto spans = trace().cs_spans();
  const auto bursts = burst_spans(spans);
  ASSERT_GE(bursts.size(), 3u);
  ASSERT_GT(bursts[0], 0u);
  for (std::size_t i = 0; i < bursts[0]; ++i) {
    EXPECT_NE(spans[i].bytes.at(0).mosi, kMotionBurst) << "span " << i;
  }
  const board::CsSpan& last_init = spans[bursts[0] - 1];
  const board::CsSpan& first_poll = spans[bursts[0]];
  EXPECT_GE(first_poll.begin - last_init.end, 10 * kMs);
  EXPECT_LT(first_poll.begin - last_init.end, 11 * kMs);
  for (std::size_t k = 1; k < bursts.size(); ++k) {
    ASSERT_EQ(bursts[k], bursts[k - 1] + 1)
        << "a transaction between polls " << k - 1 << " and " << k;
    const Ticks gap = spans[bursts[k]].begin - spans[bursts[k - 1]].end;
    EXPECT_GE(gap, 10 * kMs) << "poll " << k;
    EXPECT_LT(gap, 12 * kMs) << "poll " << k;
  }
}

TEST_F(MainSequence, EveryPollOfAnAnsweringDevicePrintsOneLine) {
  const auto bursts = burst_spans(trace().cs_spans());
  const std::string text = trace().serial_text();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  // The last poll's line may still be on its way at power-off.
  EXPECT_GE(lines + 1, bursts.size()) << text;
  EXPECT_LE(lines, bursts.size()) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// SystemInit never returns without the crystal: no pin is configured, no
// pin changes and nothing leaves on the serial line or the sensor link.
TEST(BringUp, WithoutTheCrystalNothingHappens) {
  board::BoardConfig config;
  config.crystal_present = false;
  config.duration = board::from_seconds(0.05);
  const board::RunOutcome run =
      board::run_in_fresh_process(config, {}, [] { veltor_firmware_main(); });
  EXPECT_TRUE(run.powered_off) << run.error;
  EXPECT_TRUE(run.trace.configs.empty());
  EXPECT_TRUE(run.trace.pins.empty());
  EXPECT_TRUE(run.trace.uart.empty());
  EXPECT_TRUE(run.trace.spi.empty());
}

// The crystal must start within SystemInit's bounded poll of 0x500 reads
// when every read is charged as software time, not only when the board
// skips the poll ahead.
TEST(BringUp, TheCrystalStartsWithinTheBoundedPoll) {
  const board::RunOutcome run = board::run_in_fresh_process(
      veltor_test::service_config(0.05), [](board::Board& b) { b.bus().set_fast_forward_after(0); },
      [] {
        RCC_Configuration();
        mark("sysclk", board::active_board().rcc().sysclk_hz());
        mark("pclk2", board::active_board().rcc().pclk2_hz());
        mark("pclk1", board::active_board().rcc().pclk1_hz());
      });
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_FALSE(run.powered_off) << "SystemInit did not return";
  EXPECT_EQ(marked_value(run.trace, "sysclk"), 72'000'000);
  EXPECT_EQ(marked_value(run.trace, "pclk2"), 72'000'000);
  EXPECT_EQ(marked_value(run.trace, "pclk1"), 36'000'000);
}

// Every run is a power-on: the delay factors and the timer read their start
// values although the run before, in the same test process, set them.
TEST(BringUp, EveryRunStartsFromPowerOnState) {
  for (int run_number = 0; run_number < 2; ++run_number) {
    const std::string name = "run " + std::to_string(run_number);
    const board::RunOutcome run =
        board::run_in_fresh_process(veltor_test::service_config(), {}, [] {
          mark("fac_us", fac_us);
          mark("fac_ms", fac_ms);
          mark("ctrl", static_cast<std::uint32_t>(SysTick->CTRL));
          RCC_Configuration();
          delay_init(72);
          mark("fac_us after", fac_us);
        });
    ASSERT_TRUE(run.error.empty()) << name << ": " << run.error;
    EXPECT_EQ(marked_value(run.trace, "fac_us"), 0) << name;
    EXPECT_EQ(marked_value(run.trace, "fac_ms"), 0) << name;
    EXPECT_EQ(marked_value(run.trace, "ctrl"), 0) << name;
    EXPECT_EQ(marked_value(run.trace, "fac_us after"), 9) << name;
  }
  // The test process itself never ran the firmware.
  EXPECT_EQ(fac_us, 0);
  EXPECT_EQ(fac_ms, 0);
}

}  // namespace
