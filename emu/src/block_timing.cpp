#include "block_timing.h"

#include "core_registers.h"

namespace emu {

void BlockTiming::count_skipped_since_charge() {
  const board::Ticks now = clock_.now();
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
      return address - (base + static_cast<std::uint32_t>(access.imm)) < 4u * access.count;
  }
  return false;
}

void BlockTiming::at_access(std::uint32_t address, bool store, const UnicornEngine& engine) {
  if (current_ == nullptr) return;
  const auto& accesses = current_->accesses;
  // The first access of the right kind from here on; with more than one
  // such left, the one whose registers form this address.
  std::size_t first = next_access_;
  while (first < accesses.size() && accesses[first].store != store) ++first;
  if (first == accesses.size()) return;  // not an access the model knows: the block's start
  std::size_t found = first;
  if (accesses[first].kind_again) {
    for (std::size_t i = first; i < accesses.size(); ++i) {
      if (accesses[i].store == store && matches(accesses[i], address, engine)) {
        found = i;
        break;
      }
    }
  }
  // A multiple transfer may access again; a single one is done.
  next_access_ = accesses[found].form == BlockAccess::Form::Multiple ? found : found + 1;
  const std::uint64_t at = offset_of(accesses[found]) + extra_;
  if (at > charged_) {
    charge(at - charged_);
    charged_ = at;
  }
}

}  // namespace emu
