/*
 * Resolves the pokes' symbols to SRAM addresses at construction, then copies each value into SRAM
 * once the clock reaches its time, refreshing next_at_ after both steps.
 */
#include "test_pokes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "address_map.h"

namespace emu {

TestPokes::TestPokes(const ElfImage& image, std::span<const ImageRunOptions::Poke> pokes) {
  for (const ImageRunOptions::Poke& poke : pokes) {
    const auto address = image.symbol(poke.symbol);
    // Less 3, so that all four bytes of the word fit in SRAM.
    if (!address || !in_range(*address, kSramBase, kSramBytes - 3)) {
      throw std::runtime_error("cannot poke " + poke.symbol + ": not a symbol in SRAM");
    }
    pending_.push_back({*address, poke.value, poke.at});
  }
  std::sort(pending_.begin(), pending_.end(),
            [](const Pending& a, const Pending& b) { return a.at > b.at; });
  note_next();
}

void TestPokes::apply(board::Ticks now, std::span<std::uint8_t> sram) {
  while (!pending_.empty() && pending_.back().at <= now) {
    // Refers into the vector, so the entry is popped only after the copy.
    const Pending& poke = pending_.back();
    std::memcpy(sram.data() + (poke.address - kSramBase), &poke.value, sizeof poke.value);
    pending_.pop_back();
  }
  note_next();
}

}  // namespace emu
