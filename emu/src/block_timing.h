// Turns the blocks the core executes into board time, instruction by
// instruction: a block's cycles (block_costs.h) are charged as it runs, so a
// register access sees the clock at its own instruction's cycle, and the
// executed-cycle count read by reports and profiles is the same quantity.
//
// When a block starts, the rest of the one before it is charged, then its
// pipeline refill if the new block does not follow it in memory. An access
// to a peripheral register is matched to its load or store in the current
// block (by kind, and by the address its registers form when more than one
// is left), and the clock moves to that instruction's first cycle. If the
// board moves the clock further during the access (a poll loop skipped
// ahead), the rest of the block runs from there.
#pragma once

#include <cstdint>

#include "address_map.h"
#include "block_costs.h"
#include "board/clock.h"
#include "emu/image_runner.h"
#include "unicorn_engine.h"

namespace emu {

class BlockTiming {
 public:
  // Charges `report`'s cycles (executed) and skipped_cycles.
  BlockTiming(board::Clock& clock, ImageReport& report) : clock_(clock), report_(report) {}

  // HCLK and flash wait states as now set.
  void set_core_clock(board::Ticks ticks_per_cycle, unsigned wait_states) {
    ticks_per_cycle_ = ticks_per_cycle;
    wait_states_ = wait_states;
  }

  // A block at `address` is about to run: finishes the one before it. Call
  // before looking up the new block's cost (the lookup may reuse its slot).
  // kCounted: count_skipped() ran after the clock last moved, so the charge
  // need not look again. Inline: it runs for every block.
  template <bool kCounted>
  void leave_block(std::uint32_t address) {
    if (current_ == nullptr) [[unlikely]]
      return;  // the first block: none before it
    const std::uint64_t total = current_->cycles(wait_states_) + extra_;
    std::uint64_t due = total > charged_ ? total - charged_ : 0;
    if (address != end_) {
      const bool in_flash =
          in_range(address, kFlashBase, kFlashBytes) || in_range(address, kBootAlias, kFlashBytes);
      due += 1 + (in_flash ? wait_states_ : 0);
    }
    if (due != 0) {
      if constexpr (!kCounted) count_skipped();
      charge_counted(due);
    }
    current_ = nullptr;
  }
  // The block now running; `cost` stays valid until the next leave_block.
  void enter_block(std::uint32_t address, const BlockCost& cost) {
    current_ = &cost;
    end_ = address + cost.bytes;
    charged_ = 0;
    extra_ = 0;
    next_access_ = 0;
  }

  // Cycles an instruction of the current block costs beyond its block's
  // charge (a division), charged from this point on.
  void add(unsigned cycles) { extra_ += cycles; }

  // The clock moved beyond the charges (a poll loop the bus fast-forwarded):
  // counts that as the core cycles it stands for.
  void count_skipped() {
    if (clock_.now() > charged_until_) [[unlikely]]
      count_skipped_since_charge();
  }

  // An access to a peripheral register at `address` by the current block:
  // advances the clock to its instruction.
  // Inline: it runs for every such access; registers are read only when
  // more than one access of the kind is left.
  void at_access(std::uint32_t address, bool store, const UnicornEngine& engine) {
    if (current_ == nullptr) return;
    const auto& accesses = current_->accesses;
    // The first access of the right kind from here on; with more than one
    // such left, the one whose registers form this address.
    std::size_t first = next_access_;
    while (first < accesses.size() && accesses[first].store != store) ++first;
    if (first == accesses.size()) return;  // not an access the model knows: the block's start
    const std::size_t found =
        accesses[first].kind_again ? match(first, address, store, engine) : first;
    // A multiple transfer may access again; a single one is done.
    next_access_ = accesses[found].form == BlockAccess::Form::Multiple ? found : found + 1;
    const std::uint64_t at = offset_of(accesses[found]) + extra_;
    if (at > charged_) {
      charge(at - charged_);
      charged_ = at;
    }
  }

 private:
  void count_skipped_since_charge();
  void charge(std::uint64_t cycles) {
    count_skipped();
    charge_counted(cycles);
  }
  void charge_counted(std::uint64_t cycles) {
    report_.cycles += cycles;
    clock_.advance(cycles * ticks_per_cycle_);
    charged_until_ = clock_.now();
  }
  std::uint64_t offset_of(const BlockAccess& access) const {
    return access.offset_cycles +
           static_cast<std::uint64_t>(wait_states_) * access.offset_flash_loads;
  }
  bool matches(const BlockAccess& access, std::uint32_t address, const UnicornEngine& engine) const;
  // The access of the kind from `first` on whose registers form `address`;
  // `first` if none does.
  std::size_t match(std::size_t first, std::uint32_t address, bool store,
                    const UnicornEngine& engine) const;

  static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

  board::Clock& clock_;
  ImageReport& report_;
  board::Ticks charged_until_ = 0;      // the clock after the last charge
  board::Ticks skipped_remainder_ = 0;  // skipped ticks short of a whole cycle
  board::Ticks ticks_per_cycle_ = 1;
  unsigned wait_states_ = 0;
  const BlockCost* current_ = nullptr;
  std::uint32_t end_ = kNoBlock;  // where the current block ends
  std::uint64_t charged_ = 0;     // cycles of the current block on the clock
  std::uint64_t extra_ = 0;       // division cycles of the current block so far
  std::size_t next_access_ = 0;   // accesses before it have happened
};

}  // namespace emu
