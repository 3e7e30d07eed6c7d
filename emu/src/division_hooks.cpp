/*
 * Hooks the address of each division found in flash; when the core reaches one, the callback first
 * asks the trap logic whether it traps, and otherwise adds the cycles its operand values cost.
 */
#include "division_hooks.h"

#include "address_map.h"
#include "core_registers.h"

namespace emu {

void DivisionHooks::install(std::span<const std::uint8_t> flash) {
  for (const DivisionSite& site : find_divisions(flash, kFlashBase)) {
    hooks_.push_back({this, site, {}});
  }
  // The emulator gets each element's address, so hooking waits until the vector has stopped
  // growing: a reallocation would leave earlier hooks with dangling pointers.
  for (Hook& hook : hooks_) {
    hook.handle = engine_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&on_division), &hook,
                                   hook.site.address, hook.site.address);
  }
}

void DivisionHooks::reinstall(std::span<const std::uint8_t> flash) {
  for (const Hook& hook : hooks_) engine_.remove_hook(hook.handle);
  hooks_.clear();
  install(flash);
}

void DivisionHooks::on_division(uc_engine*, std::uint64_t, std::uint32_t, void* user) {
  const Hook& hook = *static_cast<Hook*>(user);
  const DivisionHooks& self = *hook.owner;
  const UnicornEngine& engine = self.engine_;
  // Stopped before the division runs, as the chip's trap is.
  if (self.traps_.traps_division(hook.site.address, engine.reg(kCoreRegisters[hook.site.rm]))) {
    return;
  }
  // Runs ahead of the division, so both operands are intact even where the result overwrites one.
  self.timing_.add(division_cycles(engine.reg(kCoreRegisters[hook.site.rn]),
                                   engine.reg(kCoreRegisters[hook.site.rm]), hook.site.is_signed));
}

}  // namespace emu
