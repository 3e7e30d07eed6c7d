// The engine's memory map and the hooks installed on it.
#include <memory>

#include "address_map.h"
#include "emulation.h"

namespace emu {

void Emulation::setup_engine() {
  constexpr std::uint32_t code = UC_PROT_READ | UC_PROT_EXEC;
  engine_.map(kFlashBase, flash_, code);
  engine_.map(kBootAlias, flash_, code);
  sram_window_.map(engine_);
  map_registers();
  const bool hooked = options_.debug.transport != nullptr || options_.profile != nullptr;
  install_block_hook(hooked);
  // No memory read or write hook: with one installed, Unicorn sends every
  // load and store of the image through its slow path. The stack is
  // watched through SP at each block instead. SRAM's stores come to the
  // write-protect hook, one of the invalid-access hooks.
  engine_.add_hook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Emulation::on_invalid), this);
  engine_.add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&Emulation::on_exception), this);
  if (hooked) {
    const CoreView core{engine_,
                        flash_,
                        sram_,
                        board_,
                        windows_,
                        report_,
                        [this] {
                          update_core_clock();
                          if (traps_.scb_needs_core()) traps_.serve_scb();
                        },
                        [this] { flash_written(); },
                        [this] { chip_reset(); }};
    hooks_ = std::make_unique<RunHooks>(core, image_, options_);
  }
  divisions_.install(flash_);
}

void Emulation::flash_written() {
  divisions_.reinstall(flash_);
  costs_.clear();
  engine_.flush_code();
}

// --- C callbacks from the emulator; no exception may cross them -----------

bool Emulation::on_invalid(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                           std::int64_t value, void* user) {
  auto* self = static_cast<Emulation*>(user);
  const auto at = static_cast<std::uint32_t>(address);
  if (type == UC_MEM_WRITE_PROT && self->sram_window_.store(uc, at, static_cast<unsigned>(size),
                                                            static_cast<std::uint64_t>(value))) {
    if (self->hooks_) self->hooks_->on_access(at, static_cast<unsigned>(size), true);
    return true;
  }
  self->invalid(type, at);
  return false;
}

void Emulation::on_exception(uc_engine*, std::uint32_t number, void* user) {
  auto* self = static_cast<Emulation*>(user);
  self->traps_.exception(number, self->pc());
}

}  // namespace emu
