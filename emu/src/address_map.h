// The STM32F103's address map as the image runner builds it: flash (and its
// boot alias at 0), SRAM, and the two ranges that go to the board's bus.
#pragma once

#include <cstdint>

namespace emu {

constexpr std::uint32_t kBootAlias = 0x00000000;
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kFlashBytes = 256 * 1024;
constexpr std::uint32_t kFlashPageBytes = 2 * 1024;  // what one erase clears
constexpr std::uint32_t kSramBase = 0x20000000;
constexpr std::uint32_t kSramBytes = 48 * 1024;
constexpr std::uint32_t kPeripheralBase = 0x40000000;
constexpr std::uint32_t kPeripheralBytes = 0x30000;
constexpr std::uint32_t kSystemControlBase = 0xE000E000;
constexpr std::uint32_t kSystemControlBytes = 0x1000;

constexpr std::uint8_t kErasedFlash = 0xFF;
// SRAM content at power-on is undefined; a pattern shows data the start-up
// code failed to initialise.
constexpr std::uint8_t kPowerOnSram = 0xA5;

inline bool in_range(std::uint32_t address, std::uint32_t base, std::uint32_t bytes) {
  return address - base < bytes;
}

// The ranges whose accesses go to the board's bus.
inline bool is_register_window(std::uint32_t address) {
  return in_range(address, kPeripheralBase, kPeripheralBytes) ||
         in_range(address, kSystemControlBase, kSystemControlBytes);
}

}  // namespace emu
