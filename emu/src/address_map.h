// The STM32F103's address map as the image runner builds it: flash (and its
// boot alias at 0), SRAM, and the two ranges that go to the board's bus.
#pragma once

#include <cstdint>

#include "chip/chip.h"

namespace emu {

constexpr std::uint32_t kBootAlias = chip::map::kBootAlias.base;
constexpr std::uint32_t kFlashBase = chip::map::kFlash.base;
constexpr std::uint32_t kFlashBytes = chip::map::kFlash.size;
constexpr std::uint32_t kFlashPageBytes = chip::map::kFlashPageBytes;  // what one erase clears
constexpr std::uint32_t kSramBase = chip::map::kSram.base;
constexpr std::uint32_t kSramBytes = chip::map::kSram.size;
// The board's bus window: every peripheral block from TIM2 up to and past CRC.
constexpr std::uint32_t kPeripheralBase = chip::map::kPeripherals.base;
constexpr std::uint32_t kPeripheralBytes = 0x30000;
constexpr std::uint32_t kSystemControlBase = chip::map::kSystemControlSpace.base;
constexpr std::uint32_t kSystemControlBytes = chip::map::kSystemControlSpace.size;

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
