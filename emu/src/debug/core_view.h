// The running image as a debugger or profiler sees it: the emulator, the
// memories it runs on, the board behind the register windows, and the
// runner's counts.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "board/board.h"
#include "emu/image_runner.h"
#include "register_windows.h"
#include "unicorn_engine.h"

namespace emu {

struct CoreView {
  UnicornEngine& engine;
  std::span<std::uint8_t> flash;
  std::span<std::uint8_t> sram;
  board::Board& board;
  // The register windows as the core reaches them (bus, bit-band aliases).
  RegisterWindows& windows;
  const ImageReport& report;
  // To be called after a write into a register window from outside the
  // core: the core's clock may have changed.
  std::function<void()> registers_written;
  // To be called after flash was written from outside the core: what the
  // runner knows of its code (cycle costs, division sites) is remeasured
  // and the emulator's translations are dropped.
  std::function<void()> flash_written;
  // A system reset: the board's chip to its reset values, the core through
  // its vector table.
  std::function<void()> reset_chip;
};

}  // namespace emu
