// Fault exceptions as the Cortex-M3 takes them (ARMv7-M B1.5): the fault's
// status goes into the SCB, the fault escalates to HardFault (HFSR.FORCED)
// when its handler is disabled in SHCSR or cannot preempt what runs, the
// exception frame (r0-r3, r12, lr, return address, xPSR; 8-byte aligned
// with CCR.STKALIGN) is pushed and the handler entered from the vector
// table at VTOR with EXC_RETURN in LR. A branch to EXC_RETURN in handler
// mode unstacks the frame again.
//
// The emulator's own exception logic is not used: Unicorn has no NVIC, so
// the frame and the mode are written here, between two runs of the
// emulator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board/system_control_block.h"
#include "core_fault.h"
#include "unicorn_engine.h"

namespace emu {

class CoreExceptions {
 public:
  // Words of the core's memory: `load` from flash or SRAM, `store` to SRAM;
  // nothing (false) where there is no such memory.
  struct Memory {
    std::function<std::optional<std::uint32_t>(std::uint32_t)> load;
    std::function<bool(std::uint32_t, std::uint32_t)> store;
  };

  static constexpr unsigned kHardFault = 3;
  // Cycles from the fault to the handler's first instruction.
  static constexpr unsigned kEntryCycles = 12;
  static constexpr unsigned kReturnCycles = 10;

  CoreExceptions(UnicornEngine& engine, board::SystemControlBlock& scb, Memory memory)
      : engine_(engine), scb_(scb), memory_(std::move(memory)) {}

  // Where a fault goes: its exception, or a lockup (a fault while HardFault
  // or NMI runs, or with FAULTMASK set) that ends the run.
  struct Taking {
    unsigned exception = kHardFault;
    bool lockup = false;
  };
  // Records `fault` in CFSR, HFSR, MMFAR and BFAR, and decides where it goes.
  Taking record(const CoreFault& fault);
  // Stacks the frame, returning to `return_pc`, and enters `exception`'s
  // handler. "" when done, else why the core could not (the run ends).
  std::string enter(unsigned exception, std::uint32_t return_pc);
  // The core branched to `exc_return` in handler mode. "" when done, else why
  // it could not return.
  std::string exception_return(std::uint32_t exc_return);
  // True when the core runs a handler: a branch to 0xFFFFFFFx returns.
  bool in_handler() const { return (engine_.reg(UC_ARM_REG_XPSR) & kIpsr) != 0; }

 private:
  static constexpr std::uint32_t kIpsr = 0x1FF;
  // Execution priority now: 256 in thread mode with no mask.
  int execution_priority() const;

  UnicornEngine& engine_;
  board::SystemControlBlock& scb_;
  Memory memory_;
};

}  // namespace emu
