// What stops the core between two runs of the emulator, and what the chip
// does about it: a fault (recorded and taken as core_exceptions.h says, or
// ending the run, or halting a debugger first, as a vector catch does), a
// branch to EXC_RETURN, a reset AIRCR asked for, CCR's alignment trap
// turned on or off. The emulator's callbacks raise them; the runner stops
// the emulator and calls resolve() once it has.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "block_costs.h"
#include "board/system_control_block.h"
#include "core_exceptions.h"
#include "core_fault.h"
#include "emu/image_runner.h"
#include "sram_window.h"
#include "unicorn_engine.h"

namespace emu {

class CoreTraps {
 public:
  // What the runner does for the traps.
  class Runner {
   public:
    virtual ~Runner() = default;
    virtual bool ended() const = 0;
    // Stops the emulator; resolve() follows once it has.
    virtual void hold() = 0;
    virtual void end_with_fault(const std::string& what, std::uint32_t pc,
                                std::uint32_t address) = 0;
    virtual void chip_reset() = 0;  // the board's chip and the core
    virtual void core_reset() = 0;  // the core alone
    // Halts an attached debugger at the fault; false without one.
    virtual bool stop_debugger(int signal) = 0;
    // The core entered or left a handler: these cycles, and SP moved.
    virtual void exception_cycles(unsigned cycles) = 0;
  };

  CoreTraps(Runner& runner, UnicornEngine& engine, board::SystemControlBlock& scb,
            std::span<const CodeMemory> code, SramWindow& sram, ImageRunOptions::OnFault on_fault);
  CoreTraps(const CoreTraps&) = delete;
  CoreTraps& operator=(const CoreTraps&) = delete;

  // --- from the emulator's callbacks ----------------------------------------
  void raise(CoreFault fault);
  void fetch_fault(const std::string& what, std::uint32_t address);
  // Unicorn's UC_ERR_INSN_INVALID at `pc`.
  void undefined_instruction(std::uint32_t pc);
  // Unicorn's interrupt hook; what the core does not take as a fault ends
  // the run.
  void exception(std::uint32_t number, std::uint32_t pc);
  // A division about to run: true when CCR.DIV_0_TRP traps it.
  bool traps_division(std::uint32_t pc, std::uint32_t divisor);

  // A write reached the SCB: whether it asks the core for something.
  bool scb_needs_core() const;
  // Takes it (a reset, the alignment trap) while the emulator is stopped.
  void serve_scb();

  // --- between two runs of the emulator -------------------------------------
  // What stopped the emulator: false when the run ends there.
  bool resolve();
  // A debugger was stopped at a fault and resumes: enters the handler.
  // False when the run ends there.
  bool enter_due();
  // After a reset: nothing pending, no trap.
  void clear();
  // The exception the last fault recorded goes to (HardFault by default).
  unsigned fault_exception() const { return taking_.exception; }

 private:
  bool take_fault();
  void check_alignment(std::uint32_t address, std::uint32_t size);
  std::optional<std::uint32_t> load_word(std::uint32_t address) const;
  bool store_word(std::uint32_t address, std::uint32_t word);
  static void on_alignment_check(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);

  Runner& runner_;
  UnicornEngine& engine_;
  board::SystemControlBlock& scb_;
  std::span<const CodeMemory> code_;
  SramWindow& sram_;
  ImageRunOptions::OnFault on_fault_;
  CoreExceptions exceptions_;
  std::optional<CoreFault> pending_fault_;         // raised, not yet taken
  CoreExceptions::Taking taking_;                  // where the pending fault goes
  bool entry_due_ = false;                         // a debugger saw the fault: enter on resume
  std::optional<std::uint32_t> exception_return_;  // EXC_RETURN branched to
  std::optional<uc_hook> alignment_hook_;          // while CCR.UNALIGN_TRP is set
};

}  // namespace emu
