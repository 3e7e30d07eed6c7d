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
// The board's bus window: every peripheral block, TIM2 to CRC.
constexpr std::uint32_t kPeripheralBase = chip::map::kPeripherals.base;
constexpr std::uint32_t kPeripheralBytes = chip::map::kPeripherals.size;
constexpr std::uint32_t kSystemControlBase = chip::map::kSystemControlSpace.base;
constexpr std::uint32_t kSystemControlBytes = chip::map::kSystemControlSpace.size;
// ITM, DWT and FPB, one after the other.
constexpr std::uint32_t kDebugUnitsBase = chip::blocks::kItm.base;
constexpr std::uint32_t kDebugUnitsBytes =
    chip::blocks::kFpb.base + chip::blocks::kFpb.size - kDebugUnitsBase;
constexpr std::uint32_t kItmPortsBytes = 0x80;  // the 32 stimulus ports at its start
// The emulator maps 1 KB pages: the page of DBGMCU, and the one of the flash
// size and unique ID at the end of the system memory.
constexpr std::uint32_t kPageBytes = 0x400;
constexpr std::uint32_t kDbgmcuPage = chip::blocks::kDbgmcu.base & ~(kPageBytes - 1);
constexpr std::uint32_t kDeviceIdPage = chip::map::kDeviceSignature.base & ~(kPageBytes - 1);
static_assert(chip::blocks::kDbgmcu.base + chip::blocks::kDbgmcu.size <= kDbgmcuPage + kPageBytes);
static_assert(chip::map::kDeviceSignature.base + chip::map::kDeviceSignature.size <=
              kDeviceIdPage + kPageBytes);
static_assert(chip::blocks::kItm.base + chip::blocks::kItm.size == chip::blocks::kDwt.base &&
              chip::blocks::kDwt.base + chip::blocks::kDwt.size == chip::blocks::kFpb.base);
// One word in an alias for each bit of the region it mirrors.
constexpr std::uint32_t kSramAliasBase = chip::map::kSramBitBand.base;
constexpr std::uint32_t kSramAliasBytes = chip::map::bit_band_alias_bytes(kSramBytes);
constexpr std::uint32_t kPeripheralAliasBase = chip::map::kPeripheralBitBand.base;
constexpr std::uint32_t kPeripheralAliasBytes = chip::map::bit_band_alias_bytes(kPeripheralBytes);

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
