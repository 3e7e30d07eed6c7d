// Accesses narrower than a word on the board's bus, which takes whole
// registers: a narrow read takes its bytes from the register's word, a
// narrow store is a read-modify-write of it. The core and the debugger
// reach the registers the same way, each through its own door of the bus:
// the core's accesses take part in timing (the poll skip-ahead, power-off),
// the debugger's only reach the register.
#pragma once

#include <cstdint>

#include "board/bus.h"

namespace emu {

struct CoreAccess {
  static std::uint32_t read(board::Bus& bus, std::uint32_t address) { return bus.read(address); }
  static void write(board::Bus& bus, std::uint32_t address, std::uint32_t value) {
    bus.write(address, value);
  }
};

struct DebuggerAccess {
  static std::uint32_t read(board::Bus& bus, std::uint32_t address) {
    return bus.debug_read(address);
  }
  static void write(board::Bus& bus, std::uint32_t address, std::uint32_t value) {
    bus.debug_write(address, value);
  }
};

template <class Door = CoreAccess>
inline std::uint32_t read_bus(board::Bus& bus, std::uint32_t address, unsigned size) {
  const std::uint32_t value = Door::read(bus, address & ~3u);
  const unsigned shift = (address & 3u) * 8;
  return size >= 4 ? value : (value >> shift) & ((1u << (size * 8)) - 1);
}

// Returns the whole word written.
template <class Door = CoreAccess>
inline std::uint32_t write_bus(board::Bus& bus, std::uint32_t address, unsigned size,
                               std::uint32_t value) {
  const std::uint32_t word = address & ~3u;
  std::uint32_t full = value;
  if (size < 4) {
    const unsigned shift = (address & 3u) * 8;
    const std::uint32_t mask = ((1u << (size * 8)) - 1) << shift;
    full = (Door::read(bus, word) & ~mask) | ((value << shift) & mask);
  }
  Door::write(bus, word, full);
  return full;
}

}  // namespace emu
