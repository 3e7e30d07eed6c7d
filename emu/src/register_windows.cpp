/*
 * Routes an access by address: the SRAM bit-band alias, the peripheral alias, the ITM's stimulus
 * ports (writes only), and otherwise the board's bus. Both alias paths turn the address into a
 * byte and a bit through bit_of, then read that byte and, for a write, put it back with the one
 * bit changed. SRAM bytes are read straight from host memory but written through SramWindow, while
 * peripheral bytes go over the bus both ways with the caller's Door.
 */
#include "register_windows.h"

#include <cstdio>

#include "address_map.h"
#include "board/power_off.h"
#include "bus_access.h"

namespace emu {

RegisterWindows::Bit RegisterWindows::bit_of(std::uint32_t alias, std::uint32_t alias_base,
                                             std::uint32_t base) {
  // One alias word per bit: offset 0x2C gives index 11, so byte 1, bit 3.
  const std::uint32_t index = (alias - alias_base) / 4;
  return {base + index / 8, index % 8};
}

std::uint8_t& RegisterWindows::sram_byte(std::uint32_t address) {
  // On an alias write this check comes before the store, so an address outside SRAM throws with
  // nothing changed.
  if (!in_range(address, kSramBase, kSramBytes)) {
    char text[64];
    std::snprintf(text, sizeof text, "bit-band access beyond SRAM at 0x%08X",
                  static_cast<unsigned>(address));
    throw board::BusError(text);
  }
  return sram_[address - kSramBase];
}

template <class Door>
std::uint32_t RegisterWindows::read(std::uint32_t address, unsigned size) {
  if (in_range(address, kSramAliasBase, kSramAliasBytes)) {
    const Bit at = bit_of(address, kSramAliasBase, kSramBase);
    return (sram_byte(at.byte_address) >> at.bit) & 1u;
  }
  if (in_range(address, kPeripheralAliasBase, kPeripheralAliasBytes)) {
    const Bit at = bit_of(address, kPeripheralAliasBase, kPeripheralBase);
    return (read_bus<Door>(board_.bus(), at.byte_address, 1) >> at.bit) & 1u;
  }
  return read_bus<Door>(board_.bus(), address, size);
}

template <class Door>
std::uint32_t RegisterWindows::write(std::uint32_t address, unsigned size, std::uint32_t value) {
  // For an alias only bit 0 of the value counts: writing 2 clears the bit.
  const bool set = (value & 1u) != 0;
  if (in_range(address, kSramAliasBase, kSramAliasBytes)) {
    const Bit at = bit_of(address, kSramAliasBase, kSramBase);
    const std::uint8_t before = sram_byte(at.byte_address);
    const auto after =
        static_cast<std::uint8_t>(set ? before | (1u << at.bit) : before & ~(1u << at.bit));
    // Through the store path, which drops code translated from there.
    sram_window_.store(engine_.get(), at.byte_address, 1, after);
    return after;
  }
  if (in_range(address, kPeripheralAliasBase, kPeripheralAliasBytes)) {
    const Bit at = bit_of(address, kPeripheralAliasBase, kPeripheralBase);
    const std::uint32_t before = read_bus<Door>(board_.bus(), at.byte_address, 1);
    const std::uint32_t after = set ? before | (1u << at.bit) : before & ~(1u << at.bit);
    return write_bus<Door>(board_.bus(), at.byte_address, 1, after);
  }
  if (in_range(address, kDebugUnitsBase, kItmPortsBytes)) {
    board_.itm().stimulus((address - kDebugUnitsBase) / 4, value, size);
    return value;
  }
  return write_bus<Door>(board_.bus(), address, size, value);
}

// The templates are defined in this source file, so another Door needs its own instantiations here
// for other sources to link.
template std::uint32_t RegisterWindows::read<CoreAccess>(std::uint32_t, unsigned);
template std::uint32_t RegisterWindows::read<DebuggerAccess>(std::uint32_t, unsigned);
template std::uint32_t RegisterWindows::write<CoreAccess>(std::uint32_t, unsigned, std::uint32_t);
template std::uint32_t RegisterWindows::write<DebuggerAccess>(std::uint32_t, unsigned,
                                                              std::uint32_t);

}  // namespace emu
