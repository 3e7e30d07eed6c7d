#include "block_costs.h"

namespace emu {

namespace {

constexpr std::uint32_t kFlashLineBytes = 8;

// A halfword starting with 0b11101, 0b11110 or 0b11111 opens a 32-bit
// Thumb-2 instruction.
bool opens_wide_instruction(std::uint16_t halfword) {
  return (halfword >> 11) >= 0x1D;
}

constexpr std::uint32_t kSp = 13;

// A 16-bit instruction that writes SP: PUSH, POP, ADD/SUB SP, #imm, and
// ADD/MOV with a high destination register of SP.
bool narrow_writes_sp(std::uint16_t op) {
  if ((op & 0xFE00) == 0xB400 || (op & 0xFE00) == 0xBC00) return true;  // PUSH, POP
  if ((op & 0xFF00) == 0xB000) return true;                             // ADD/SUB SP, #imm
  if ((op & 0xFD00) == 0x4400) {                                        // ADD, MOV (high)
    return (((op >> 4) & 0x8u) | (op & 0x7u)) == kSp;
  }
  return false;
}

// A 32-bit instruction that may write SP, erring towards yes: any register
// field naming SP (destination, base with write-back, second destination),
// the load/store multiple, dual and exclusive group (register lists) and the
// system-register moves (MSR writes MSP and PSP).
bool wide_may_write_sp(std::uint16_t first, std::uint16_t second) {
  if ((first & 0xFE00) == 0xE800) return true;  // LDM/STM, LDRD/STRD, LDREX/STREX, TBB
  if ((first & 0xFF00) == 0xF300) return true;  // MSR, MRS and other control
  return (first & 0xFu) == kSp || ((second >> 12) & 0xFu) == kSp || ((second >> 8) & 0xFu) == kSp ||
         (second & 0xFu) == kSp;
}

}  // namespace

BlockCost BlockCosts::measure(std::span<const std::uint8_t> code, std::uint32_t address,
                              bool is_flash) {
  BlockCost cost;
  cost.bytes = static_cast<std::uint32_t>(code.size());
  cost.may_move_sp = false;
  std::size_t at = 0;
  while (at + 1 < code.size()) {
    const auto halfword = static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
    if (opens_wide_instruction(halfword)) {
      // A wide instruction cut off at the block's end counts as one that may.
      const auto second = static_cast<std::uint16_t>(
          at + 3 < code.size() ? code[at + 2] | (code[at + 3] << 8) : 0xFFFF);
      if (wide_may_write_sp(halfword, second)) cost.may_move_sp = true;
      at += 4;
    } else {
      if (narrow_writes_sp(halfword)) cost.may_move_sp = true;
      at += 2;
    }
    ++cost.instructions;
  }
  // A trailing odd byte is not an instruction the count understands.
  if (at != code.size()) cost.may_move_sp = true;
  if (cost.instructions == 0) cost.instructions = 1;
  if (is_flash && cost.bytes > 0) {
    cost.flash_lines = (address + cost.bytes - 1) / kFlashLineBytes - address / kFlashLineBytes + 1;
  }
  return cost;
}

const BlockCost& BlockCosts::fill(Slot& slot, std::uint32_t address, std::uint32_t bytes) {
  BlockCost cost;
  cost.bytes = bytes;
  cost.instructions = 1;
  for (const CodeMemory& memory : memories_) {
    const std::uint32_t offset = address - memory.base;
    if (offset < memory.bytes.size() && bytes <= memory.bytes.size() - offset) {
      cost = measure(memory.bytes.subspan(offset, bytes), address, memory.is_flash);
      break;
    }
  }
  slot.address = address;
  slot.cost = cost;
  return slot.cost;
}

}  // namespace emu
