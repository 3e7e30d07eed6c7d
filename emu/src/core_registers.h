// The Unicorn register of each row of gdb/target.h's register table, in
// its order: r0-r12, sp, lr, pc, xpsr, msp, psp, primask, basepri,
// faultmask, control.
#pragma once

#include <unicorn/unicorn.h>

#include <iterator>

#include "gdb/target.h"
#include "unicorn_engine.h"

namespace emu {

inline constexpr int kCoreRegisters[] = {
    UC_ARM_REG_R0,      UC_ARM_REG_R1,        UC_ARM_REG_R2,     UC_ARM_REG_R3,  UC_ARM_REG_R4,
    UC_ARM_REG_R5,      UC_ARM_REG_R6,        UC_ARM_REG_R7,     UC_ARM_REG_R8,  UC_ARM_REG_R9,
    UC_ARM_REG_R10,     UC_ARM_REG_R11,       UC_ARM_REG_R12,    UC_ARM_REG_SP,  UC_ARM_REG_LR,
    UC_ARM_REG_PC,      UC_ARM_REG_XPSR,      UC_ARM_REG_MSP,    UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK,
    UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL};
static_assert(std::size(kCoreRegisters) == gdb::kRegisterCount, "one Unicorn register per row");

// Moves the core to `address`. Unicorn takes the Thumb state from bit 0 of
// a PC write and shows it as xPSR's T bit; a Cortex-M is always in Thumb
// state, so the bit is always set, as a debugger expects to read it.
inline void set_pc(UnicornEngine& engine, std::uint32_t address) {
  engine.set_reg(UC_ARM_REG_PC, address | 1u);
}

// The core as a reset leaves it: thread mode on MSP, no mask, SP and PC
// from the vector table's first two words, LR 0xFFFFFFFF, xPSR only Thumb.
inline void reset_core_registers(UnicornEngine& engine, std::uint32_t sp, std::uint32_t pc) {
  engine.set_reg(UC_ARM_REG_XPSR, 0x01000000);
  for (const int id :
       {UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL}) {
    engine.set_reg(id, 0);
  }
  engine.set_reg(UC_ARM_REG_SP, sp & ~3u);
  engine.set_reg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  set_pc(engine, pc);
}

}  // namespace emu
