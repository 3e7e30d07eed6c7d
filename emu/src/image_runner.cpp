/*
 * Runs an image until it powers off, faults or is killed, and returns the report. ImageRunner
 * checks the layout and stack symbols once; each run() builds a new Emulation on the caller's
 * board. Emulation::run() alternates between Unicorn and resolve_hold(): hold() stops the
 * emulator, and what caused it is resolved outside before the core resumes. After held_, the
 * power-off flag or the fault text changes, note_ended() must follow, because ended() reads only
 * the flag it computes.
 */
#include "emu/image_runner.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "address_map.h"
#include "core_registers.h"
#include "emulation.h"
#include "emu/image_layout.h"
#include "image_loading.h"

namespace emu {

// code_ and the parts built on it refer to flash_ and sram_, so those vectors are declared first
// and must not be resized.
Emulation::Emulation(const ElfImage& image, std::uint32_t stack_start, std::uint32_t initial_sp,
                     board::Board& board, const ImageRunOptions& options)
    : image_(image),
      board_(board),
      options_(options),
      flash_(kFlashBytes, kErasedFlash),
      sram_(kSramBytes, kPowerOnSram),
      code_{CodeMemory{kFlashBase, flash_, true}, CodeMemory{kBootAlias, flash_, true},
            CodeMemory{kSramBase, sram_, false}},
      costs_(code_),
      sram_window_(kSramBase, sram_),
      timing_(board.clock(), report_),
      windows_(board, sram_window_, sram_, engine_),
      traps_(*this, engine_, board.scb(), code_, sram_window_, options.on_fault),
      divisions_(engine_, traps_, timing_),
      stack_start_(stack_start),
      initial_sp_(initial_sp) {
  report_.stack_size_bytes = initial_sp_ - stack_start_;
  report_.stack_lowest_address = initial_sp_;
  // Comes before setup_engine(), which hands flash_ to the division hooks.
  load_segments(image_, flash_, sram_, report_);
  pokes_ = TestPokes(image_, options_.pokes);
  if (options_.max_instructions != 0) instruction_limit_ = options_.max_instructions;
  setup_engine();
}

ImageReport Emulation::run() {
  const auto wall_start = std::chrono::steady_clock::now();
  update_core_clock();
  if (options_.observer != nullptr) {
    options_.observer->on_start(report_.cycles);
    options_.observer->on_stack_watch(report_.stack_high_water_bytes);
  }
  core_reset();
  uc_err err = UC_ERR_OK;
  // With a debugger the core runs in stretches between halts; faults,
  // exception returns and resets are taken between two stretches too.
  bool serve = true;
  while (true) {
    if (serve && hooks_ && !hooks_->serve()) {
      report_.killed = true;
      break;
    }
    if (!traps_.enter_due()) break;
    // Bit 0 of the start address selects Thumb state; the two zeros mean no time limit and no
    // instruction count.
    err = uc_emu_start(engine_.get(), pc() | 1u, 0xFFFFFFFFu, 0, 0);
    // Done before held_ is tested, so that a hold raised here is resolved in this same pass.
    if (err == UC_ERR_INSN_INVALID && !ended()) traps_.undefined_instruction(pc());
    if (held_) {
      if (!resolve_hold()) break;
      serve = hooks_ && hooks_->halted();
      continue;
    }
    serve = true;
    // A stop without a hold goes round again only when the debugger halted the core.
    if (!hooks_ || ended() || !hooks_->halted()) break;
  }
  if (report_.killed) err = UC_ERR_OK;
  // An end without power-off, fault or kill is itself recorded as a fault.
  if (err == UC_ERR_INSN_INVALID && !ended()) {
    set_fault("undefined instruction", pc(), 0);
  } else if (err != UC_ERR_OK && !ended()) {
    set_fault(std::string("emulator stopped: ") + uc_strerror(err), pc(), 0);
  } else if (!ended() && !report_.killed) {
    set_fault("emulation stopped before power-off", pc(), 0);
  }
  if (!report_.fault.empty()) keep_fault_state();
  const board::SystemControlBlock& scb = board_.scb();
  report_.fault_status = {scb.value(board::scb::kCfsr), scb.value(board::scb::kHfsr),
                          scb.value(board::scb::kMmfar), scb.value(board::scb::kBfar)};
  // on_end() sees the fault details, but end_time and wall_seconds are not filled in yet.
  if (hooks_) hooks_->on_end(report_);
  report_.end_time = board_.clock().now();
  report_.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  return report_;
}

// `offset` counts from the start of flash and is not checked: four bytes must remain there.
std::uint32_t Emulation::word_at(std::uint32_t offset) const {
  std::uint32_t word = 0;
  std::memcpy(&word, flash_.data() + offset, sizeof word);
  return word;
}

void Emulation::power_off() {
  report_.powered_off = true;
  note_ended();
  stop();
}

bool Emulation::resolve_hold() {
  // Cleared before the traps resolve; while it is set, set_fault() would drop a fault they end the
  // run with.
  held_ = false;
  note_ended();
  return traps_.resolve();
}

void Emulation::hold() {
  held_ = true;
  note_ended();
  stop();
}

void Emulation::end_with_fault(const std::string& what, std::uint32_t at_pc,
                               std::uint32_t address) {
  set_fault(what, at_pc, address);
}

// Resets the board, pending traps and clock before the core restarts. flash_ and sram_ are not
// reloaded here.
void Emulation::chip_reset() {
  board_.system_reset();
  traps_.clear();
  ++report_.system_resets;
  update_core_clock();
  systick_watch_ = SysTickWatch{};
  held_ = false;
  note_ended();
  core_reset();
}

// Words 0 and 1 of the vector table are the initial SP and the reset handler. SP jumps, so the
// next block has to look at it again.
void Emulation::core_reset() {
  reset_core_registers(engine_, word_at(0), word_at(4));
  sp_may_have_dropped_ = true;
}

// hooks_ also exists for a profile alone, hence the second test; false means no debugger took the
// stop.
bool Emulation::stop_debugger(int signal) {
  if (!hooks_ || !hooks_->debugging()) return false;
  hooks_->stop_at_fault(signal);
  return true;
}

void Emulation::exception_cycles(unsigned cycles) {
  timing_.add(cycles);
  sp_may_have_dropped_ = true;
}

ImageRunner::ImageRunner(const std::filesystem::path& elf) : ImageRunner(ElfImage::load(elf)) {}

ImageRunner::ImageRunner(ElfImage image) : image_(std::move(image)) {
  check_image_layout(image_);
  const auto bottom = image_.symbol("__stack_start");
  const auto top = image_.symbol("__initial_sp");
  // `top` is one past the stack's last byte, so it may equal the end of SRAM while `bottom` must
  // lie inside.
  if (!bottom || !top || *top <= *bottom || !in_range(*bottom, kSramBase, kSramBytes) ||
      *top > kSramBase + kSramBytes) {
    throw std::runtime_error("image has no stack region (__stack_start, __initial_sp) in SRAM");
  }
  stack_start_ = *bottom;
  initial_sp_ = *top;
}

ImageReport ImageRunner::run(board::Board& board, const ImageRunOptions& options) const {
  Emulation emulation(image_, stack_start_, initial_sp_, board, options);
  return emulation.run();
}

}  // namespace emu
