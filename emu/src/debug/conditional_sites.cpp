/*
 * Marks the halfwords where instructions covered by an IT begin, then counts a block's unmarked
 * instructions by walking it forward, width by width. find() must run before the counts and again
 * when the code changes, since the sites and the remembered counts would be stale.
 */
#include "debug/conditional_sites.h"

namespace emu {

namespace {

std::uint16_t halfword_at(std::span<const std::uint8_t> code, std::size_t at) {
  return static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
}

// A first halfword of 0b11101, 0b11110 or 0b11111 starts a 32-bit instruction.
std::uint32_t instruction_bytes(std::uint16_t first) {
  return (first >> 11) >= 0x1D ? 4 : 2;
}

}  // namespace

void ConditionalSites::find(std::span<const std::uint8_t> code, std::uint32_t base) {
  base_ = base;
  sites_.assign(code.size() / 2, false);
  ranges_.clear();
  // Code addresses are even, so ~0 matches no block and empties the slot.
  for (Slot& slot : slots_) slot.address = ~std::uint32_t{0};
  for (std::size_t at = 0; at + 1 < code.size(); at += 2) {
    const std::uint16_t it = halfword_at(code, at);
    // A mask of 0x8 gives one instruction, 0x4 two, 0x2 three and 0x1 four. 0xBF with a zero mask
    // is a hint such as NOP, not an IT.
    const unsigned mask = it & 0xFu;
    if ((it & 0xFF00u) != 0xBF00u || mask == 0) continue;
    // The mask's lowest set bit says how many instructions follow: 1 to 4.
    unsigned count = 4;
    while ((mask & (1u << (4 - count))) == 0) --count;
    std::size_t next = at + 2;
    const std::uint32_t first = base + static_cast<std::uint32_t>(next);
    std::uint32_t last = first;
    for (unsigned n = 0; n < count && next + 1 < code.size(); ++n) {
      sites_[next / 2] = true;
      // Where the last instruction starts, not ends: a 2-byte one at 0x102 and a 4-byte one at
      // 0x104 give [0x102, 0x104].
      last = base + static_cast<std::uint32_t>(next);
      next += instruction_bytes(halfword_at(code, next));
    }
    ranges_.emplace_back(first, last);
  }
}

bool ConditionalSites::is_site(std::uint32_t address) const {
  // Below base_ this wraps, which is why the address itself is compared as well.
  const std::uint32_t offset = address - base_;
  return address >= base_ && offset / 2 < sites_.size() && sites_[offset / 2];
}

std::uint32_t ConditionalSites::unconditional(std::span<const std::uint8_t> code,
                                              std::uint32_t address, std::uint32_t end) const {
  std::uint32_t count = 0;
  std::size_t at = 0;
  while (at + 1 < code.size() && address + at < end) {
    if (!is_site(address + static_cast<std::uint32_t>(at))) ++count;
    at += instruction_bytes(halfword_at(code, at));
  }
  return count;
}

std::uint32_t ConditionalSites::unconditional_of_block(std::span<const std::uint8_t> code,
                                                       std::uint32_t address) {
  // Blocks 8192 bytes apart, such as 0x08000100 and 0x08002100, share a slot and replace each
  // other, so address and length are both checked.
  Slot& slot = slots_[(address >> 1) & (kSlots - 1)];
  const auto bytes = static_cast<std::uint32_t>(code.size());
  if (slot.address != address || slot.bytes != bytes) {
    slot = {address, bytes, unconditional(code, address)};
  }
  return slot.count;
}

}  // namespace emu
