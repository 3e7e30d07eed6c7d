#include "block_costs.h"

namespace emu {

namespace {

constexpr std::uint32_t kFlashLineBytes = 8;

// A halfword starting with 0b11101, 0b11110 or 0b11111 opens a 32-bit
// Thumb-2 instruction.
bool opens_wide_instruction(std::uint16_t halfword) {
  return (halfword >> 11) >= 0x1D;
}

}  // namespace

BlockCost BlockCosts::measure(std::span<const std::uint8_t> code, std::uint32_t address,
                              bool is_flash) {
  BlockCost cost;
  cost.bytes = static_cast<std::uint32_t>(code.size());
  std::size_t at = 0;
  while (at + 1 < code.size()) {
    const auto halfword = static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
    at += opens_wide_instruction(halfword) ? 4 : 2;
    ++cost.instructions;
  }
  if (cost.instructions == 0) cost.instructions = 1;
  if (is_flash && cost.bytes > 0) {
    cost.flash_lines = (address + cost.bytes - 1) / kFlashLineBytes - address / kFlashLineBytes + 1;
  }
  return cost;
}

const BlockCost& BlockCosts::of(std::uint32_t address, std::uint32_t bytes) {
  auto it = cache_.find(address);
  if (it != cache_.end() && it->second.bytes == bytes) return it->second;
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
  return cache_.insert_or_assign(address, cost).first->second;
}

}  // namespace emu
