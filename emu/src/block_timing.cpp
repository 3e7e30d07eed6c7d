/*
 * Turns clock movement beyond the charges into skipped cycles, and finds which of a block's
 * remaining loads or stores formed a bus address, from the registers at the access.
 */
#include "block_timing.h"

#include "core_registers.h"

namespace emu {

void BlockTiming::count_skipped_since_charge() {
  const board::Ticks now = clock_.now();
  // Leftover ticks carry over: at 3 ticks per cycle, 7 skipped ticks count 2 cycles and leave 1
  // for the next call.
  const board::Ticks skipped = now - charged_until_ + skipped_remainder_;
  report_.skipped_cycles += skipped / ticks_per_cycle_;
  skipped_remainder_ = skipped % ticks_per_cycle_;
  charged_until_ = now;
}

bool BlockTiming::matches(const BlockAccess& access, std::uint32_t address,
                          const UnicornEngine& engine) const {
  const std::uint32_t base = engine.reg(kCoreRegisters[access.rn]);
  switch (access.form) {
    case BlockAccess::Form::Offset:
      return address == base + static_cast<std::uint32_t>(access.imm);
    case BlockAccess::Form::Register:
      return address == base + (engine.reg(kCoreRegisters[access.rm]) << access.shift);
    case BlockAccess::Form::Multiple:
      // Unsigned subtraction checks both ends at once: count 3 matches offsets 0 to 11, and an
      // address below the start wraps past the limit.
      return address - (base + static_cast<std::uint32_t>(access.imm)) < 4u * access.count;
  }
  return false;
}

std::size_t BlockTiming::match(std::size_t first, std::uint32_t address, bool store,
                               const UnicornEngine& engine) const {
  const auto& accesses = current_->accesses;
  for (std::size_t i = first; i < accesses.size(); ++i) {
    if (accesses[i].store == store && matches(accesses[i], address, engine)) return i;
  }
  return first;
}

}  // namespace emu
