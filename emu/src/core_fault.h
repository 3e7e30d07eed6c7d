// A fault as the Cortex-M3 classifies it, with the instruction it happened
// at, and what a debugger's stop reply calls it.
#pragma once

#include <cstdint>
#include <string>

#include "chip/chip.h"
#include "gdb/target.h"

namespace emu {

struct CoreFault {
  enum class Kind {
    DataBus,         // precise data bus error: BusFault, PRECISERR, BFAR
    FetchBus,        // instruction fetch bus error: BusFault, IBUSERR
    FetchNoExecute,  // fetch from a no-execute region: MemManage, IACCVIOL
    Undefined,       // UsageFault, UNDEFINSTR
    InvalidState,    // a branch to an even address: UsageFault, INVSTATE
    Coprocessor,     // UsageFault, NOCP
    Unaligned,       // UsageFault, UNALIGNED
    DivideByZero,    // UsageFault, DIVBYZERO (CCR.DIV_0_TRP)
  };
  Kind kind;
  std::uint32_t pc;       // the faulting instruction: the return address stacked
  std::uint32_t address;  // the data or fetch address, where there is one
  std::string what;       // for people: the run's fault when it ends there
};

// Instruction fetches from the peripheral, device and system regions fault
// (the default memory map marks them execute-never).
inline bool is_execute_never(std::uint32_t address) {
  return address - chip::map::kPeripheralRegion.base < chip::map::kPeripheralRegion.size ||
         address - chip::map::kDeviceAndSystemRegion.base < chip::map::kDeviceAndSystemRegion.size;
}

// The signal a debugger is told of when the core stops at the fault.
inline int stop_signal(CoreFault::Kind kind) {
  switch (kind) {
    case CoreFault::Kind::DataBus:
    case CoreFault::Kind::FetchBus:
    case CoreFault::Kind::Unaligned:
      return gdb::kSigBus;
    case CoreFault::Kind::FetchNoExecute:
      return gdb::kSigSegv;
    case CoreFault::Kind::DivideByZero:
      return gdb::kSigFpe;
    default:
      return gdb::kSigIll;
  }
}

}  // namespace emu
