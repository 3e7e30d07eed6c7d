#include "unicorn_engine.h"

#include <stdexcept>

namespace emu {

void check(uc_err err, const std::string& what) {
  if (err != UC_ERR_OK) throw std::runtime_error(what + ": " + uc_strerror(err));
}

UnicornEngine::UnicornEngine() {
  // Not UC_MODE_MCLASS: Unicorn 2.0.1 then always builds a Cortex-M33 and
  // ignores the model asked for. The M3 model alone makes an M-profile core
  // (ARMv7-M: no TT, no stack limits, and a return is a plain branch where
  // the M33's security extension ends the translated block).
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "cannot open the ARM emulator");
  const uc_err model = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3);
  if (model != UC_ERR_OK) {
    uc_close(uc_);
    check(model, "cannot select the Cortex-M3 model");
  }
}

UnicornEngine::~UnicornEngine() {
  uc_close(uc_);
}

void UnicornEngine::map(std::uint32_t address, std::span<std::uint8_t> memory,
                        std::uint32_t permissions) {
  check(uc_mem_map_ptr(uc_, address, memory.size(), permissions, memory.data()),
        "cannot map memory at " + std::to_string(address));
  if ((permissions & UC_PROT_EXEC) != 0)
    code_ranges_.emplace_back(address, address + memory.size());
}

void UnicornEngine::protect(std::uint32_t address, std::uint32_t size, std::uint32_t permissions) {
  check(uc_mem_protect(uc_, address, size, permissions),
        "cannot protect memory at " + std::to_string(address));
}

void UnicornEngine::map_mmio(std::uint32_t address, std::uint32_t size, uc_cb_mmio_read_t read,
                             uc_cb_mmio_write_t write, void* user) {
  check(uc_mmio_map(uc_, address, size, read, user, write, user),
        "cannot map peripherals at " + std::to_string(address));
}

uc_hook UnicornEngine::add_hook(int type, void* callback, void* user, std::uint64_t begin,
                                std::uint64_t end) {
  uc_hook handle;
  check(uc_hook_add(uc_, &handle, type, callback, user, begin, end), "cannot add an emulator hook");
  return handle;
}

void UnicornEngine::remove_hook(uc_hook hook) {
  uc_hook_del(uc_, hook);
}

void UnicornEngine::flush_code() {
  for (const auto& [begin, end] : code_ranges_) uc_ctl_remove_cache(uc_, begin, end);
}

std::uint32_t UnicornEngine::reg(int id) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void UnicornEngine::set_reg(int id, std::uint32_t value) {
  check(uc_reg_write(uc_, id, &value), "cannot set a register");
}

}  // namespace emu
