// The instructions of flash that an IT block makes conditional, and how
// many instructions of a block are not among them.
//
// The emulator calls no code hook for an instruction an IT block skips, so
// the instruction count (which a hook on every instruction keeps while it
// must stop at a given count) leaves those out. Counting a block whole as it
// starts takes its other instructions at once and the conditional ones
// through a hook on each, which is called only when the instruction runs.
//
// Found from every halfword that encodes an IT: one that is data or the
// second half of a wide instruction may mark instructions that are not
// conditional; their hook is called each time they run, and they are counted
// through it, so the count is the same.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace emu {

class ConditionalSites {
 public:
  // Finds the sites in `code` at `base`, and forgets every block counted.
  void find(std::span<const std::uint8_t> code, std::uint32_t base);

  // The sites, in ranges of consecutive instructions [first, last].
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

  // The instructions of the block at `address` (its bytes at `code`) that
  // are not sites, before `end` (the whole block: ~0).
  std::uint32_t unconditional(std::span<const std::uint8_t> code, std::uint32_t address,
                              std::uint32_t end = ~std::uint32_t{0}) const;

  // The same for a whole block, remembered by its address.
  std::uint32_t unconditional_of_block(std::span<const std::uint8_t> code, std::uint32_t address);

 private:
  bool is_site(std::uint32_t address) const;

  static constexpr std::size_t kSlots = 4096;  // a power of two
  struct Slot {
    std::uint32_t address = ~std::uint32_t{0};
    std::uint32_t bytes = 0;
    std::uint32_t count = 0;
  };

  std::uint32_t base_ = 0;
  std::vector<bool> sites_;  // by halfword of the code
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace emu
