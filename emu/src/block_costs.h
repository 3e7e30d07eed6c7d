// The cycle model of the image runner, per translated basic block.
//
// Each instruction costs one CPU cycle at the current HCLK (the Cortex-M3
// issues at most one instruction a cycle, so this is a lower bound). Code
// fetched from flash adds the flash wait states once per 64-bit flash line
// the block spans: the flash interface reads 8 bytes at a time, and with the
// prefetch buffer a sequential run pays the wait once per line. Loads and
// stores, multiplies, divides and pipeline refills after a taken branch are
// not charged extra; the time of register accesses comes from the board.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace emu {

struct BlockCost {
  std::uint32_t bytes = 0;
  std::uint32_t instructions = 0;
  std::uint32_t flash_lines = 0;  // 0 for code outside flash
  // Whether an instruction of the block may write SP. False only when no
  // instruction can: the block leaves SP where it found it.
  bool may_move_sp = true;

  std::uint64_t cycles(unsigned wait_states) const {
    return instructions + static_cast<std::uint64_t>(wait_states) * flash_lines;
  }
};

// A memory range that code may run from.
struct CodeMemory {
  std::uint32_t base;
  std::span<const std::uint8_t> bytes;
  bool is_flash;
};

// Counts the Thumb-2 instructions of each block once and keeps the result in
// a direct-mapped table by block address: the emulator asks for the cost of
// every block it runs, so the lookup is one index and one compare. A block
// that shares its slot with another is counted again when it comes back;
// the count is the same either way.
class BlockCosts {
 public:
  explicit BlockCosts(std::span<const CodeMemory> memories) : memories_(memories), slots_(kSlots) {}

  const BlockCost& of(std::uint32_t address, std::uint32_t bytes) {
    Slot& slot = slots_[(address >> 1) & (kSlots - 1)];
    if (slot.address == address && slot.cost.bytes == bytes) return slot.cost;
    return fill(slot, address, bytes);
  }

  static BlockCost measure(std::span<const std::uint8_t> code, std::uint32_t address,
                           bool is_flash);

 private:
  static constexpr std::size_t kSlots = 8192;  // a power of two
  // Thumb code sits at even addresses, so an empty slot never matches.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  struct Slot {
    std::uint32_t address = kEmpty;
    BlockCost cost;
  };

  const BlockCost& fill(Slot& slot, std::uint32_t address, std::uint32_t bytes);

  std::span<const CodeMemory> memories_;
  std::vector<Slot> slots_;
};

}  // namespace emu
