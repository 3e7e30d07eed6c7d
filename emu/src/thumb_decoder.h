// The image runner's one Thumb-2 decoder (ARMv7-M, the Cortex-M3's
// instruction set): what an instruction is, how wide, and which memory it
// touches. The cycle costs, the profile's call detection and the fault
// locator all read instructions through it, so they agree on every encoding.
// Capstone (Thumb, M-class) decodes; this tells apart only what those three
// need, everything else is Other. Blocks are decoded once, when first run.
// The same decoder writes an instruction's text (emu/thumb_disassembly.h).
#pragma once

#include <cstdint>

namespace emu {

enum class ThumbKind : std::uint8_t {
  Other,               // data processing, moves, shifts, hints, system
  Branch,              // B, B<c>, CBZ/CBNZ, BX
  Call,                // BL, BLX Rm
  It,                  // IT
  Single,              // a load or store of one register, exclusives included
  Dual,                // LDRD/STRD
  Multiple,            // LDM/STM, PUSH/POP
  TableBranch,         // TBB/TBH
  Multiply,            // MUL
  MultiplyAccumulate,  // MLA, MLS
  LongMultiply,        // UMULL, SMULL, UMLAL, SMLAL
  Divide,              // UDIV, SDIV
};

// How a memory access forms its address from Rn.
enum class ThumbAddressing : std::uint8_t {
  None,             // not a memory access
  Offset,           // Rn + imm (PC: Align(PC, 4) + imm)
  PostIndexed,      // Rn, then Rn += imm
  Register,         // Rn + (Rm << shift)
  IncrementAfter,   // Rn .. Rn + 4 * count
  DecrementBefore,  // Rn - 4 * count .. Rn
};

struct ThumbInstruction {
  std::uint8_t bytes = 2;  // 2 or 4
  ThumbKind kind = ThumbKind::Other;
  ThumbAddressing addressing = ThumbAddressing::None;
  bool store = false;
  bool hint = false;       // PLD/PLI: decoded as a load, but it never faults
  bool is_signed = false;  // Divide: SDIV
  std::uint8_t rn = 0;     // base register; Divide: dividend
  std::uint8_t rm = 0;     // Register addressing: index; Divide: divisor
  std::uint8_t shift = 0;  // Register addressing
  std::uint8_t width = 0;  // bytes of each register transferred
  std::uint8_t count = 0;  // registers transferred
  std::int32_t imm = 0;    // Offset and PostIndexed
  bool may_lower_sp = true;
};

// A halfword starting with 0b11101, 0b11110 or 0b11111 opens a 32-bit
// instruction.
constexpr bool opens_wide_thumb(std::uint16_t first) {
  return (first >> 11) >= 0x1D;
}

// Whether `first` may open UDIV or SDIV: a quick test before decoding, for
// scans of whole memories.
constexpr bool may_open_division(std::uint16_t first) {
  return (first & 0xFFD0) == 0xFB90;
}

// Decodes the instruction that starts with `first`; `second` is read only
// when `first` opens a 32-bit instruction.
ThumbInstruction decode_thumb(std::uint16_t first, std::uint16_t second);

// The core registers (r0-r15 as bits 0-15) the instruction that starts
// with `first` writes, write-back bases and SP included; 0 for one Capstone
// does not decode. For the fault locator, which passes over a match whose
// address registers a later instruction writes.
std::uint16_t thumb_registers_written(std::uint16_t first, std::uint16_t second);

// Where the access of `instruction` starts, relative to Rn (or to
// Align(PC, 4) for a literal); not for Register addressing.
std::int32_t thumb_access_start(const ThumbInstruction& instruction);

// The bytes the access spans: width times count.
inline std::uint32_t thumb_access_bytes(const ThumbInstruction& instruction) {
  return static_cast<std::uint32_t>(instruction.width) * instruction.count;
}

}  // namespace emu
