// Register accesses of the core and the debugger outside plain memory: the
// board's bus (through bus_access.h's narrow-access rules), the ITM's
// stimulus ports (whose stores keep their width, as a SWO packet does), and
// the bit-band aliases, where each word stands for one bit of SRAM or of a
// peripheral register. An alias read gives the bit as 0 or 1; an alias
// write sets or clears it, in SRAM directly and in a register by a
// read-modify-write through its model, as the chip's bus matrix does.
#pragma once

#include <cstdint>
#include <span>

#include "board/board.h"
#include "sram_window.h"
#include "unicorn_engine.h"

namespace emu {

class RegisterWindows {
 public:
  RegisterWindows(board::Board& board, SramWindow& sram_window, std::span<std::uint8_t> sram,
                  UnicornEngine& engine)
      : board_(board), sram_window_(sram_window), sram_(sram), engine_(engine) {}

  // Throw board::BusError where nothing answers, and board::PowerOff. Door
  // is CoreAccess for the core's accesses, DebuggerAccess for a debugger's
  // (which reach the registers but take no part in timing).
  template <class Door>
  std::uint32_t read(std::uint32_t address, unsigned size);
  // Returns the whole word the bus took (for an alias: the register's).
  template <class Door>
  std::uint32_t write(std::uint32_t address, unsigned size, std::uint32_t value);

 private:
  // The byte an alias address stands for, and its bit.
  struct Bit {
    std::uint32_t byte_address;
    unsigned bit;
  };
  static Bit bit_of(std::uint32_t alias, std::uint32_t alias_base, std::uint32_t base);
  std::uint8_t& sram_byte(std::uint32_t address);

  board::Board& board_;
  SramWindow& sram_window_;
  std::span<std::uint8_t> sram_;
  UnicornEngine& engine_;
};

}  // namespace emu
