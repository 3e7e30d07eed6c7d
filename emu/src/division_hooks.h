// A code hook on exactly each division in flash, so that only those
// instructions pay for one: CCR.DIV_0_TRP's trap is taken before the
// division runs, as on the chip, and its cycles, which depend on the
// operands, are charged.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "block_costs.h"
#include "block_timing.h"
#include "core_traps.h"
#include "unicorn_engine.h"

namespace emu {

class DivisionHooks {
 public:
  DivisionHooks(UnicornEngine& engine, CoreTraps& traps, BlockTiming& timing)
      : engine_(engine), traps_(traps), timing_(timing) {}
  DivisionHooks(const DivisionHooks&) = delete;
  DivisionHooks& operator=(const DivisionHooks&) = delete;

  // Hooks each division in `flash` (at kFlashBase).
  void install(std::span<const std::uint8_t> flash);
  // Flash was reprogrammed: the old hooks go, new ones for what it holds.
  void reinstall(std::span<const std::uint8_t> flash);

 private:
  struct Hook {
    DivisionHooks* owner;
    DivisionSite site;
    uc_hook handle;
  };

  static void on_division(uc_engine*, std::uint64_t, std::uint32_t, void* user);

  UnicornEngine& engine_;
  CoreTraps& traps_;
  BlockTiming& timing_;
  std::vector<Hook> hooks_;  // the emulator points into it: refilled only unhooked
};

}  // namespace emu
