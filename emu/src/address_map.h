// The STM32F103's address map as the image runner builds it: flash (and its
// boot alias at 0), SRAM, the ranges that go to the board's bus (the
// peripherals, the core's system blocks, the device ID) and the bit-band
// aliases of SRAM and the peripherals.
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
// ITM, DWT and FPB, 4 KB each.
constexpr std::uint32_t kDebugUnitsBase = 0xE0000000;
constexpr std::uint32_t kDebugUnitsBytes = 0x3000;
constexpr std::uint32_t kItmPortsBytes = 0x80;  // the 32 stimulus ports at its start
// The emulator maps 1 KB pages: the page of DBGMCU, and the one of the flash
// size and unique ID at the end of the system memory.
constexpr std::uint32_t kDbgmcuPage = 0xE0042000;
constexpr std::uint32_t kDeviceIdPage = 0x1FFFF400;
constexpr std::uint32_t kPageBytes = 0x400;
// One word in an alias for each bit of the region it mirrors.
constexpr std::uint32_t kSramAliasBase = 0x22000000;
constexpr std::uint32_t kSramAliasBytes = kSramBytes * 32;
constexpr std::uint32_t kPeripheralAliasBase = 0x42000000;
constexpr std::uint32_t kPeripheralAliasBytes = kPeripheralBytes * 32;

constexpr std::uint8_t kErasedFlash = 0xFF;
// SRAM content at power-on is undefined; a pattern shows data the start-up
// code failed to initialise.
constexpr std::uint8_t kPowerOnSram = 0xA5;

inline bool in_range(std::uint32_t address, std::uint32_t base, std::uint32_t bytes) {
  return address - base < bytes;
}

inline bool is_bit_band_alias(std::uint32_t address) {
  return in_range(address, kSramAliasBase, kSramAliasBytes) ||
         in_range(address, kPeripheralAliasBase, kPeripheralAliasBytes);
}

// The ranges whose accesses are register accesses (RegisterWindows): the
// board's bus, and the bit-band aliases.
inline bool is_register_window(std::uint32_t address) {
  return in_range(address, kPeripheralBase, kPeripheralBytes) ||
         in_range(address, kSystemControlBase, kSystemControlBytes) ||
         in_range(address, kDebugUnitsBase, kDebugUnitsBytes) ||
         in_range(address, kDbgmcuPage, kPageBytes) ||
         in_range(address, kDeviceIdPage, kPageBytes) || is_bit_band_alias(address);
}

}  // namespace emu
