// What --report adds for a run of the ARM image: the footprint, the stack
// (measured beside the static worst case), the boot against its wire
// minimum, and one poll's software time beside the wire time it sits in.
//
// Boot: power-on to the start of the first motion burst's command byte (the
// report's boot_to_first_poll_ms). Its wire minimum is
//   the sum of (end - start) over every SPI byte that ends by then, plus
//   the sum of the SysTick counts the firmware starts before then, each at
//   its shortest (LOAD ticks of the timer clock; the last one cut at the
//   first poll).
// The firmware never shifts a byte while it counts, so nothing is counted
// twice; what the boot takes beyond the minimum is software, register polls
// and the crystal's start-up.
//
// One poll: from the chip-select fall of a motion burst to the start of the
// SysTick count that follows its printed line (the wait to the next poll).
// Its software time is the core's executed cycles in that window (fast-
// forwarded poll loops are not executed, so a wait costs only the few loop
// rounds before its skip). Its wire time is the burst span's SPI bytes, the
// SysTick counts inside the window at their shortest (75 us after the
// command, 4 us after the span) and the line's serial frames, up to the end
// of its last frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "board/trace.h"
#include "emu/image_runner.h"

namespace sim {

class ImageStats : public board::TraceSink, public emu::ImageObserver {
 public:
  void on_pin(const board::PinChange& e) override;
  void on_spi(const board::SpiByte& e) override;
  void on_uart(const board::UartFrame& e) override;
  void on_start(const std::uint64_t& executed_cycles) override { cycles_ = &executed_cycles; }
  void on_systick_start(board::Ticks at, board::Ticks shortest) override;
  void on_stack_watch(const std::uint32_t& high_water_bytes) override {
    stack_ = &high_water_bytes;
  }
  // The stack's high-water mark so far (0 before the run).
  std::uint32_t stack_high_water() const { return stack_ != nullptr ? *stack_ : 0; }

  // The "image" section of the report: `run` from the emulator, the static
  // depth from tools/stack_depth/stack_depth.py on `elf` ("unknown" when it
  // cannot run).
  nlohmann::json report(const emu::ImageReport& run, const std::filesystem::path& elf) const;

 private:
  struct Poll {
    board::Ticks start = 0;
    std::uint64_t start_cycles = 0;
    board::Ticks burst_bytes = 0;
    board::Ticks waits = 0;
    board::Ticks line_frames = 0;
    board::Ticks line_end = 0;
    std::uint64_t cycles = 0;
    int line_bytes = 0;
    bool in_span = false;
    bool line_done = false;
  };

  std::uint64_t cycles() const { return cycles_ != nullptr ? *cycles_ : 0; }
  void end_boot(board::Ticks at);

  const std::uint64_t* cycles_ = nullptr;
  const std::uint32_t* stack_ = nullptr;

  // Boot, until the first poll.
  bool booted_ = false;
  board::Ticks boot_end_ = 0;
  board::Ticks boot_spi_ = 0;
  std::uint64_t boot_spi_bytes_ = 0;
  board::Ticks boot_waits_ = 0;
  std::optional<std::pair<board::Ticks, board::Ticks>> last_wait_;  // start, shortest

  // Polls.
  bool span_fresh_ = false;
  board::Ticks cs_fall_ = 0;
  std::uint64_t cs_fall_cycles_ = 0;
  std::optional<Poll> poll_;  // the one under way
  std::optional<Poll> last_;  // the last one with a line
  std::uint64_t polls_with_line_ = 0;
  std::uint64_t max_cycles_ = 0;
  std::uint64_t min_cycles_ = 0;
};

}  // namespace sim
