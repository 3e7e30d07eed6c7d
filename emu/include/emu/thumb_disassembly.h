// The text of one Thumb-2 instruction, for people: what the fault dump
// shows of the faulting instruction. The image runner's one decoder
// (src/thumb_decoder.cpp, on Capstone) writes it.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

struct ThumbText {
  std::uint8_t bytes = 2;  // 2 or 4, as `first` opens a 16- or 32-bit instruction
  std::string text;        // "" when the halfwords are no instruction
};

// The instruction at `address` that starts with `first` ("ldr r1, [r0]",
// branch targets as absolute addresses); `second` is read only when `first`
// opens a 32-bit instruction.
ThumbText disassemble_thumb(std::uint32_t address, std::uint16_t first, std::uint16_t second);

}  // namespace emu
