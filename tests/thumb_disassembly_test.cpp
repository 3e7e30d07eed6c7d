// The text the fault dump shows of an instruction: Capstone's spelling,
// branch targets from the instruction's own address, the width the first
// halfword gives, and nothing for halfwords that are no instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#if defined(VELTOR_HAS_EMU)

#include "emu/thumb_disassembly.h"

namespace {

TEST(ThumbDisassembly, SpellsEachInstructionAtItsAddress) {
  struct Row {
    std::uint32_t address;
    std::uint16_t first;
    std::uint16_t second;
    unsigned bytes;
    const char* text;
  };
  const Row rows[] = {
      {0x08000056, 0x6801, 0x0000, 2, "ldr r1, [r0]"},
      {0x08000054, 0xF8D0, 0x2004, 4, "ldr.w r2, [r0, #4]"},
      {0x08000052, 0x4802, 0xFFFF, 2, "ldr r0, [pc, #8]"},
      // The target is the address plus 4 plus the offset.
      {0x08000040, 0xF000, 0xF806, 4, "bl #0x8000050"},
      {0x20000100, 0xE7FE, 0x0000, 2, "b #0x20000100"},
      {0x08000058, 0xFBB1, 0xF3F2, 4, "udiv r3, r1, r2"},
      {0x08000056, 0xDE2A, 0x0000, 2, "udf #0x2a"},
      {0x08000060, 0xB510, 0x0000, 2, "push {r4, lr}"},
      // A 32-bit opener whose second halfword makes no instruction.
      {0x08000060, 0xF7F0, 0x0000, 4, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const emu::ThumbText text = emu::disassemble_thumb(row.address, row.first, row.second);
    EXPECT_EQ(text.bytes, row.bytes);
    EXPECT_EQ(text.text, row.text);
  }
}

}  // namespace

#endif
