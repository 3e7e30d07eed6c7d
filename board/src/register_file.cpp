/*
 * Holds a peripheral's register values, built from the chip description with optional reset
 * overrides. entries_ and values_ run in parallel, so an index found in one serves the other.
 * write() changes writable bits only, while at() gives direct access for the model's own updates.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "board/register_table.h"
#include "chip/chip.h"

namespace board {

RegisterFile::RegisterFile(std::string_view peripheral, std::span<const ResetOverride> overrides) {
  const chip::Peripheral* p = chip::find_peripheral(peripheral);
  if (p == nullptr) throw std::logic_error("the chip has no " + std::string(peripheral));
  for (const chip::NamedRegister& r : chip::registers_of(*p)) {
    Entry entry{r.offset, r.reg->reset, chip::writable_bits(*r.reg)};
    for (const ResetOverride& o : overrides) {
      if (o.offset == r.offset) entry.reset = o.value;
    }
    entries_.push_back(entry);
  }
  values_.resize(entries_.size());
  reset();
}

void RegisterFile::reset() {
  for (std::size_t i = 0; i < entries_.size(); ++i) values_[i] = entries_[i].reset;
}

std::size_t RegisterFile::index(std::uint32_t offset) const {
  // The binary search needs entries_ in rising offset order, which is the order registers_of
  // supplied. A missing offset returns the table size.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                   [](const Entry& e, std::uint32_t o) { return e.offset < o; });
  return it != entries_.end() && it->offset == offset
             ? static_cast<std::size_t>(it - entries_.begin())
             : entries_.size();
}

void RegisterFile::write(std::uint32_t offset, std::uint32_t value) {
  const std::size_t i = index(offset);
  if (i == entries_.size()) return;
  values_[i] = (values_[i] & ~entries_[i].writable) | (value & entries_[i].writable);
}

std::uint32_t& RegisterFile::at(std::uint32_t offset) {
  const std::size_t i = index(offset);
  // An unknown offset yields scratch_, so the reference is always valid and no register changes.
  return i < entries_.size() ? values_[i] : scratch_;
}

}  // namespace board
