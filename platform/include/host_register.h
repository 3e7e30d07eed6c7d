// Host build: a register is a proxy object placed in a host array laid out
// like the chip's address space, so its position gives its bus address.
// Reading or writing it performs the bus access on the virtual board, with the
// same side effects as on the chip (a CTRL read clears COUNTFLAG, ...).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::host {

// Address windows the firmware reaches: the peripherals (APB1, APB2, AHB up to
// the flash interface) and the Cortex-M3 system control space (SysTick).
constexpr std::uint32_t kPeripheralBase = 0x40000000;
constexpr std::uint32_t kPeripheralSize = 0x00030000;
constexpr std::uint32_t kSystemBase = 0xE000E000;
constexpr std::uint32_t kSystemSize = 0x00001000;

std::uint32_t bus_read(std::uint32_t address);
void bus_write(std::uint32_t address, std::uint32_t value);

// Storage of the windows. Register blocks live in it as implicitly created
// objects; nothing is ever stored in them.
alignas(8) extern unsigned char peripheral_window[kPeripheralSize];
alignas(8) extern unsigned char system_window[kSystemSize];

struct Reg {
  // Never read: it only gives the proxy a register's size.
  std::uint32_t placeholder_;

  // Inline: every register access of the firmware asks for it.
  std::uint32_t address() const {
    const auto self = reinterpret_cast<std::uintptr_t>(this);
    const auto system = reinterpret_cast<std::uintptr_t>(system_window);
    if (self - system < kSystemSize) return kSystemBase + static_cast<std::uint32_t>(self - system);
    const auto peripherals = reinterpret_cast<std::uintptr_t>(peripheral_window);
    return kPeripheralBase + static_cast<std::uint32_t>(self - peripherals);
  }

  operator std::uint32_t() const { return bus_read(address()); }
  Reg& operator=(std::uint32_t value) {
    bus_write(address(), value);
    return *this;
  }
  Reg& operator=(const Reg& other) { return *this = static_cast<std::uint32_t>(other); }
  Reg& operator|=(std::uint32_t bits) { return *this = static_cast<std::uint32_t>(*this) | bits; }
  Reg& operator&=(std::uint32_t bits) { return *this = static_cast<std::uint32_t>(*this) & bits; }
  Reg& operator^=(std::uint32_t bits) { return *this = static_cast<std::uint32_t>(*this) ^ bits; }
};
static_assert(sizeof(Reg) == 4);

template <class Block>
Block* block_at(std::uint32_t address) {
  unsigned char* cell = address >= kSystemBase ? &system_window[address - kSystemBase]
                                               : &peripheral_window[address - kPeripheralBase];
  return reinterpret_cast<Block*>(cell);
}

}  // namespace platform::host
