// The words a fault report uses: addresses in hex, and what the emulator's
// exception numbers and invalid-access kinds mean.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>

namespace emu {

// "0x08000040"
std::string hex(std::uint32_t value);
// QEMU's exception number for ARM, as Unicorn passes it to interrupt hooks.
const char* exception_name(std::uint32_t number);
// A uc_mem_type of an invalid-access hook.
const char* access_fault_name(int type);

}  // namespace emu
