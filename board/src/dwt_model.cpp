#include "board/dwt_model.h"

namespace board {

namespace {
// The cycle counter. The other counters and the comparators keep what is
// written; no event is counted, traced or matched, and PCSR is not
// implemented (it reads 0).
constexpr ImplementedRegister kImplemented[] = {
    {dwt::kCtrl, kAllBits, dwt::kCycCntEna},
    {dwt::kCyccnt, kAllBits, kAllBits},
    {dwt::kCpicnt, kAllBits, kAllBits, 5},  // CPICNT to FOLDCNT
    {dwt::kComp0, kAllBits, kAllBits, 4, dwt::kComparatorStride},
    {dwt::kMask0, kAllBits, kAllBits, 4, dwt::kComparatorStride},
    {dwt::kFunction0, kAllBits, 0, 4, dwt::kComparatorStride},
    {chip::offsets::coresight::kPid4, kAllBits, 0},
    {chip::offsets::coresight::kPid0, kAllBits, 0, 4},
    {chip::offsets::coresight::kCid0, kAllBits, 0, 4},
};
}  // namespace

ImplementedRegisters DwtModel::implemented() {
  return kImplemented;
}

bool DwtModel::counting() const {
  return scb_.trace_enabled() && (registers_.read(dwt::kCtrl) & dwt::kCycCntEna) != 0;
}

void DwtModel::catch_up() {
  const Ticks now = clock_.now();
  if (counting() && cycle_ != 0 && now > counted_to_) {
    const Ticks cycles = (now - counted_to_) / cycle_;
    registers_.at(dwt::kCyccnt) += static_cast<std::uint32_t>(cycles);
    counted_to_ += cycles * cycle_;
  } else if (!counting()) {
    counted_to_ = now;
  }
  cycle_ = rcc_.hclk_cycle();
}

std::uint32_t DwtModel::read(std::uint32_t offset) {
  if (offset == dwt::kCyccnt) catch_up();
  return registers_.read(offset);
}

void DwtModel::write(std::uint32_t offset, std::uint32_t value) {
  // Counted up to now under the old settings, then from now under the new.
  catch_up();
  registers_.write(offset, value);
  counted_to_ = clock_.now();
}

Ticks DwtModel::next_change(std::uint32_t offset) const {
  if (offset != dwt::kCyccnt || !counting()) return kNever;
  return clock_.now() + 1;
}

void DwtModel::reset() {
  registers_.reset();
  counted_to_ = clock_.now();
  cycle_ = rcc_.hclk_cycle();
}

void DwtModel::on_clock_change() {
  catch_up();
  counted_to_ = clock_.now();
}

}  // namespace board
