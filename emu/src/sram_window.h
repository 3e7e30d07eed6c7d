// SRAM as the emulated core sees it.
//
// Unicorn 2.0.1 sends every store to writable RAM through its check for
// self-modifying code, which locks and allocates on each store (about
// 120 ns a store, a third of an image run's time); later releases track
// dirty pages instead, but Debian 12 carries this one. So SRAM is mapped
// over host memory and then write-protected: loads stay on the emulator's
// fast path, and each store ends in the write-protect hook (about 25 ns),
// which writes it here while the emulator drops its own copy. The emulator
// no longer sees stores into code it translated, so a store into SRAM that
// has run as code drops that code's translations here.
#pragma once

#include <cstdint>
#include <span>

#include "unicorn_engine.h"

namespace emu {

class SramWindow {
 public:
  SramWindow(std::uint32_t base, std::span<std::uint8_t> bytes) : base_(base), bytes_(bytes) {}

  void map(UnicornEngine& engine);

  // A store the write-protect hook reported; false if it is not SRAM's.
  bool store(uc_engine* uc, std::uint32_t address, unsigned size, std::uint64_t value);

  // A block of code about to run from SRAM.
  void note_code(std::uint32_t address, std::uint32_t size) {
    if (address < code_begin_) code_begin_ = address;
    if (address + size > code_end_) code_end_ = address + size;
  }

  bool contains(std::uint32_t address) const { return address - base_ < bytes_.size(); }

 private:
  std::uint32_t base_;
  std::span<std::uint8_t> bytes_;
  // Addresses that have run as code lie within [code_begin_, code_end_).
  std::uint32_t code_begin_ = 0xFFFFFFFFu;
  std::uint32_t code_end_ = 0;
};

}  // namespace emu
