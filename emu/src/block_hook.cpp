// The block hook, run before every block the core executes: the block
// before it charged in full and this one's cost looked up, the stack watched
// through SP, and the rare checks (pokes, the instruction limit, power-off,
// the periodic sync) under one test. The common path is inline here and
// calls nothing; what is rarely needed is out of line.
#include <algorithm>
#include <exception>
#include <string>

#include "address_map.h"
#include "board/power_off.h"
#include "emulation.h"
#include "fault_names.h"

namespace emu {

void Emulation::install_block_hook(bool hooked) {
  engine_.add_hook(UC_HOOK_BLOCK,
                   hooked ? reinterpret_cast<void*>(&Emulation::on_block<true>)
                          : reinterpret_cast<void*>(&Emulation::on_block<false>),
                   this);
}

// A C callback from the emulator; no exception may cross it.
template <bool kHooks>
inline void Emulation::on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
  auto* self = static_cast<Emulation*>(user);
  const bool running = !self->ended();
  self->block<kHooks>(static_cast<std::uint32_t>(address), size);
  if constexpr (kHooks) self->entered(static_cast<std::uint32_t>(address), size, running);
}

template <bool kHooks>
inline void Emulation::block(std::uint32_t address, std::uint32_t bytes) {
  if (ended()) [[unlikely]]
    return;
  timing_.count_skipped();
  bool charge = true;
  if constexpr (kHooks) {
    const ImageDebugger::Block what = hooks_->on_block(address);
    if (what == ImageDebugger::Block::Halt) {
      sp_may_have_dropped_ = true;  // the debugger may set SP
      return;
    }
    charge = what != ImageDebugger::Block::AlreadyCharged;
  }
  // A block resumed after a breakpoint inside it runs on its first part's
  // charge; SP is read after it as after any block that may move it.
  bool may_lower_sp = true;
  if (charge) {
    timing_.leave_block<!kHooks>(address);
    // The block before this one is charged in full: the profile takes its
    // cycles, and this block's are charged as it runs.
    if constexpr (kHooks) {
      hooks_->charged(address, bytes, report_.core_cycles());
    }
    const BlockCost& cost = costs_.of(address, bytes);
    timing_.enter_block(address, cost);
    report_.instructions += cost.instructions;
    may_lower_sp = cost.may_lower_sp;
  }
  if (sram_window_.contains(address)) [[unlikely]]
    sram_window_.note_code(address, bytes);

  // SP as a block starts is where the block before it left it: that block
  // pushed or reserved the frame. After a block that cannot lower SP it is
  // at or above where it was at that block's start, already seen; reading
  // it is a call into the emulator, so it is read only after a block that
  // may lower it.
  if (sp_may_have_dropped_) [[unlikely]] {
    watch_stack(address, bytes, may_lower_sp);
    return;
  }
  finish_block(address, bytes, may_lower_sp);
}

// The end of the block hook; inline, so that its common path calls nothing.
inline void Emulation::finish_block(std::uint32_t address, std::uint32_t bytes, bool may_lower_sp) {
  sp_may_have_dropped_ = may_lower_sp;
  previous_block_ = address;
  block_bytes_ = bytes;

  // Pokes due, the instruction limit, power-off and the periodic sync,
  // under one test: each is rarely due.
  const board::Clock& clock = board_.clock();
  if (clock.now() >= pokes_.next_at() || report_.instructions >= instruction_limit_ ||
      clock.powered_off() || sync_countdown_ == 1) [[unlikely]] {
    occasional(address);
    return;
  }
  --sync_countdown_;
}

// Reads SP as the block starts, then ends the block hook unless the stack
// overflowed. Out of line: the common path keeps no registers for it.
void Emulation::watch_stack(std::uint32_t address, std::uint32_t bytes, bool may_lower_sp) {
  const std::uint32_t sp = engine_.reg(UC_ARM_REG_SP);
  if (sp < stack_start_ && sp >= kSramBase) [[unlikely]] {
    stack_overflow(sp, previous_block_);
    return;
  }
  note_stack(sp, previous_block_);
  finish_block(address, bytes, may_lower_sp);
}

inline void Emulation::note_stack(std::uint32_t address, std::uint32_t at_pc) {
  if (address < report_.stack_lowest_address && address >= stack_start_) {
    report_.stack_lowest_address = address;
    report_.stack_high_water_bytes = initial_sp_ - address;
    report_.stack_high_water_pc = at_pc;
  }
}

void Emulation::stack_overflow(std::uint32_t address, std::uint32_t at_pc) {
  report_.stack_lowest_address = std::min(report_.stack_lowest_address, address);
  report_.stack_high_water_bytes = initial_sp_ - report_.stack_lowest_address;
  report_.stack_high_water_pc = at_pc;
  set_fault(
      "stack overflow: SP reached " + hex(address) + ", below __stack_start " + hex(stack_start_),
      at_pc, address);
}

// The rare part of a block's end checks, in their order.
void Emulation::occasional(std::uint32_t address) {
  if (!pokes_.empty()) pokes_.apply(board_.clock().now(), sram_);
  if (report_.instructions >= instruction_limit_) {
    set_fault("instruction limit of " + std::to_string(options_.max_instructions) + " reached",
              address, 0);
    return;
  }
  if (board_.clock().powered_off()) {
    power_off();
    return;
  }
  if (--sync_countdown_ == 0) {
    sync_countdown_ = kSyncEveryBlocks;
    try {
      board_.bus().sync();
    } catch (const board::PowerOff&) {
      power_off();
    } catch (const std::exception& e) {
      set_fault(e.what(), address, 0);
    }
  }
}

// A block is about to run, charged or not: the debugger counts its
// instructions. Not when the block hook ended the run: the block before
// it was the last to run.
inline void Emulation::entered(std::uint32_t address, std::uint32_t bytes, bool running) {
  if (!hooks_->debugging()) return;
  if (ended()) {
    if (running) hooks_->ended_between_blocks();
    return;
  }
  hooks_->entered(address, bytes, costs_.of(address, bytes).instructions);
}

}  // namespace emu
