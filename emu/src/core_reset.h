// The core as a reset leaves it: SP from the vector table's word 0, PC from
// word 1, xPSR with only the Thumb bit, LR 0xFFFFFFFF, the masks and
// CONTROL clear. Used at power-on and by a debugger's reset alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "core_registers.h"
#include "unicorn_engine.h"

namespace emu {

inline void reset_core_registers(UnicornEngine& engine, std::span<const std::uint8_t> flash) {
  constexpr std::uint32_t kResetXpsr = 0x01000000;
  constexpr std::uint32_t kResetLr = 0xFFFFFFFF;
  std::uint32_t sp = 0;
  std::uint32_t reset = 0;
  std::memcpy(&sp, flash.data(), sizeof sp);
  std::memcpy(&reset, flash.data() + 4, sizeof reset);
  for (const int id :
       {UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL}) {
    engine.set_reg(id, 0);
  }
  engine.set_reg(UC_ARM_REG_SP, sp);
  engine.set_reg(UC_ARM_REG_LR, kResetLr);
  engine.set_reg(UC_ARM_REG_XPSR, kResetXpsr);
  set_pc(engine, reset);
}

}  // namespace emu
