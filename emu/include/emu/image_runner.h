// Runs the cross-compiled firmware image (VELTOR.elf) on a Cortex-M3
// emulator against a virtual board: flash and SRAM are the emulator's own
// memory, the peripheral and system-control ranges go to the board's bus, so
// the models and the trace are the ones the host back-end uses.
//
// Start as the core does: SP from vector word 0, PC from word 1 (Thumb).
// SRAM holds a garbage pattern at power-on and flash only the image, so the
// start-up code's own copy of .data and zero-fill are exercised.
//
// Time: executed instructions advance the board's clock by the Cortex-M3
// cycle model (src/block_costs.h), charged as each block runs, so a
// register access happens at its own instruction's cycle
// (src/block_timing.h). Poll loops fast-forward on the bus.
//
// A run ends at power-off (the board's duration), at a fault (unmapped
// access, undefined instruction, any exception the core would take), when the
// stack goes below its region, at the instruction limit, or when a debugger
// kills it. With OnFault::Handler the core takes its faults as the chip does
// (src/core_exceptions.h) and runs on in the handler; with a debugger it
// stops at the faulting instruction first, and enters the handler when
// resumed. A system reset (SYSRESETREQ, a debugger's reset) resets the
// board's chip and the core, and the run goes on from the reset vector.
//
// A debugger (ImageDebugOptions) or a profile (CycleProfile) hooks into the
// run only when asked for; without them no hook of theirs is installed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "emu/cycle_profile.h"
#include "emu/elf_image.h"
#include "emu/fault_status.h"
#include "gdb/target.h"
#include "gdb/tcp_transport.h"

namespace emu {

struct ImageReport {
  // A Cortex-M3 exception entry pushes 8 words.
  static constexpr std::uint32_t kExceptionFrameBytes = 32;

  bool powered_off = false;
  std::string fault;  // what ended the run if not power-off; "" otherwise
  std::uint32_t fault_pc = 0;
  std::uint32_t fault_address = 0;  // data address of a bad access
  std::string fault_handler;        // the handler the core would have entered
  // At the end of a faulted run: the core's registers (gdb/target.h's
  // order) and the stack words from SP up to __initial_sp.
  std::array<std::uint32_t, gdb::kRegisterCount> fault_registers{};
  std::vector<std::uint32_t> fault_stack;
  FaultStatus fault_status;    // the SCB's fault registers at the end
  unsigned system_resets = 0;  // SYSRESETREQ and debugger resets taken
  bool killed = false;         // a debugger ended the run

  std::uint32_t stack_size_bytes = 0;  // __initial_sp - __stack_start
  // The stack is watched through SP as each block starts: a frame pushed
  // and popped again inside one block (no branch between) is not seen.
  std::uint32_t stack_high_water_bytes = 0;  // deepest use below __initial_sp
  std::uint32_t stack_lowest_address = 0;
  std::uint32_t stack_high_water_pc = 0;  // the block that moved SP there

  std::uint64_t instructions = 0;
  std::uint64_t cycles = 0;          // executed, as the cycle model charges them
  std::uint64_t skipped_cycles = 0;  // the clock skipped ahead in poll loops
  board::Ticks end_time = 0;
  std::uint32_t flash_bytes = 0;  // image bytes in flash
  std::uint32_t ram_bytes = 0;    // SRAM taken by data, bss and stack
  double wall_seconds = 0;        // host time of the run, for speed figures

  std::int64_t stack_spare_bytes() const {
    return static_cast<std::int64_t>(stack_size_bytes) - stack_high_water_bytes;
  }
  bool exception_frame_fits() const { return stack_spare_bytes() >= kExceptionFrameBytes; }
  // Every cycle of the core's run: executed, and standing for a poll loop.
  std::uint64_t core_cycles() const { return cycles + skipped_cycles; }
  // Virtual seconds per wall second.
  double speed() const;
  // A few lines for people: how the run ended, stack, counts.
  std::string summary() const;
};

// Told, as the image runs, of what the trace does not show: for reports that
// set software time beside the time on the wires.
class ImageObserver {
 public:
  virtual ~ImageObserver() = default;
  // Once, before the first instruction: the core's count of executed cycles,
  // kept current at every block until the run ends.
  virtual void on_start(const std::uint64_t& executed_cycles) {
    static_cast<void>(executed_cycles);
  }
  // Once, before the first instruction: the stack's high-water mark in
  // bytes, kept current as the run goes.
  virtual void on_stack_watch(const std::uint32_t& high_water_bytes) {
    static_cast<void>(high_water_bytes);
  }
  // The firmware started SysTick counting (ENABLE written from 0 to 1 with a
  // nonzero LOAD) at `at`; the count lasts at least `shortest`: LOAD ticks of
  // the timer's clock (HCLK, or HCLK / 8 with CLKSOURCE 0).
  virtual void on_systick_start(board::Ticks at, board::Ticks shortest) {
    static_cast<void>(at);
    static_cast<void>(shortest);
  }
};

struct ImageRunOptions {
  // Ends the run (as a fault) after this many instructions; 0: no limit.
  std::uint64_t max_instructions = 0;

  // Writes a word into SRAM at a symbol once the clock reaches `at`, for
  // tests that need a state the firmware only reaches after a long time.
  struct Poke {
    std::string symbol;
    std::uint32_t value;
    board::Ticks at;
  };
  std::vector<Poke> pokes;

  ImageObserver* observer = nullptr;

  // What a fault does without a debugger: end the run there with its dump,
  // or enter the image's handler and run on, as the chip would.
  enum class OnFault { Stop, Handler };
  OnFault on_fault = OnFault::Stop;

  // A GDB server on `transport`: the core waits at its reset vector for a
  // client, and runs when it says so.
  struct Debug {
    gdb::TcpTransport* transport = nullptr;
    std::function<void(const std::string&)> note;  // messages for people
    std::function<bool()> should_stop;             // the simulation is being stopped
    // A debugger write in the past started a new history: a stream this
    // process writes itself is written again from here on.
    std::function<void()> new_history;
  };
  Debug debug;

  CycleProfile* profile = nullptr;
};

using ImageDebugOptions = ImageRunOptions::Debug;

class ImageRunner {
 public:
  // Throws std::runtime_error if the file is not a loadable ARM image with
  // the start-up symbols (__stack_start, __initial_sp).
  explicit ImageRunner(const std::filesystem::path& elf);
  explicit ImageRunner(ElfImage image);

  // One power-on run on `board` until it ends. The caller ends the trace
  // (board.trace().end(...)), as it does for the host back-end.
  ImageReport run(board::Board& board, const ImageRunOptions& options = {}) const;

  const ElfImage& image() const { return image_; }

 private:
  ElfImage image_;
  std::uint32_t stack_start_;
  std::uint32_t initial_sp_;
};

}  // namespace emu
