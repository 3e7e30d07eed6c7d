// Words tests write into SRAM at a symbol once the clock reaches a time
// (ImageRunOptions::pokes), for states the firmware reaches only after long.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "board/time.h"
#include "emu/elf_image.h"
#include "emu/image_runner.h"

namespace emu {

class TestPokes {
 public:
  TestPokes() = default;
  // Throws std::runtime_error for a symbol that is not a word in SRAM.
  TestPokes(const ElfImage& image, std::span<const ImageRunOptions::Poke> pokes);

  bool empty() const { return pending_.empty(); }
  // When the next one is due; kNever when none is left. Inline: the block
  // hook reads it at every block.
  board::Ticks next_at() const { return next_at_; }
  // Writes into `sram` those due at `now`.
  void apply(board::Ticks now, std::span<std::uint8_t> sram);

 private:
  struct Pending {
    std::uint32_t address;
    std::uint32_t value;
    board::Ticks at;
  };

  void note_next() { next_at_ = pending_.empty() ? board::kNever : pending_.back().at; }

  std::vector<Pending> pending_;  // latest first, so the next one is at the back
  board::Ticks next_at_ = board::kNever;
};

}  // namespace emu
