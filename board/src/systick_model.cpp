#include "board/systick_model.h"

#include <bit>

#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

namespace {
namespace reg = chip::offsets::systick;

constexpr std::uint32_t kTickInt = 1u << 1;
constexpr std::uint32_t kClockSource = 1u << 2;
constexpr std::uint32_t kCountFlag = 1u << 16;
constexpr std::uint32_t kReload = 0x00FFFFFF;
// The counter, its reload and clock source and COUNTFLAG; TICKINT is kept
// and the trace marks where the exception would be raised, but the
// exception is not taken.
constexpr std::uint32_t kEnableBit = 1u << 0;
constexpr ImplementedRegister kImplemented[] = {
    {reg::kCtrl, kAllBits, kEnableBit | kClockSource},
    {reg::kLoad, kAllBits, kAllBits},
    {reg::kVal, kAllBits, kAllBits},
    {reg::kCalib, kAllBits, 0},
};

// Catch-ups that step over up to this many tick periods instead of dividing.
constexpr Ticks kSteppedPeriods = 4;

// t / period; a shift for the usual periods (HCLK and HCLK / 8 at 72 MHz are
// 1 and 8 ticks), as a poll loop asks on every read.
Ticks periods_in(Ticks t, Ticks period) {
  if ((period & (period - 1)) == 0) return t >> std::countr_zero(period);
  return t / period;
}
}  // namespace

ImplementedRegisters SysTickModel::implemented() {
  return kImplemented;
}

void SysTickModel::reset() {
  ctrl_ = 0;
  countflag_ = false;
  load_ = 0;
  val_ = 0;
  synced_ = clock_.now();
  counted_period_ = 0;
  counted_ = 0;
  next_tick_ = 0;
  exception_raised_ = false;
}

Ticks SysTickModel::tick_period() const {
  const Ticks hclk_cycle = rcc_.hclk_cycle();
  return (ctrl_ & kClockSource) ? hclk_cycle : 8 * hclk_cycle;
}

inline void SysTickModel::catch_up() {
  const Ticks now = clock_.now();
  if (!enabled()) {
    synced_ = now;
    counted_period_ = 0;
    return;
  }
  // Whole tick periods since the last catch-up: none while the clock is
  // still short of the next tick, the common case between two accesses.
  const Ticks period = tick_period();
  if (period == counted_period_ && now < next_tick_) {
    synced_ = now;
    return;
  }
  count_ticks(now, period);
}

void SysTickModel::count_ticks(Ticks now, Ticks period) {
  if (period != counted_period_) {
    counted_period_ = period;
    counted_ = periods_in(synced_, period);
    next_tick_ = (counted_ + 1) * period;
  }
  synced_ = now;
  if (now < next_tick_) return;
  // A poll comes a few cycles after the last access: step over the periods
  // then, rather than dividing.
  Ticks index = counted_ + 1;
  if (now - next_tick_ < kSteppedPeriods * period) {
    for (next_tick_ += period; next_tick_ <= now; next_tick_ += period) ++index;
  } else {
    index = periods_in(now, period);
    next_tick_ = (index + 1) * period;
  }
  std::uint64_t ticks = index - counted_;
  counted_ = index;
  while (ticks > 0) {
    if (val_ == 0) {
      if (load_ == 0) return;  // reloads 0 for ever: no step from 1 to 0
      val_ = load_;
      --ticks;
      continue;
    }
    if (ticks < val_) {
      val_ -= static_cast<std::uint32_t>(ticks);
      return;
    }
    ticks -= val_;
    val_ = 0;
    countflag_ = true;
    if (ctrl_ & kTickInt) exception_raised_ = true;
    // Whole further periods change nothing new.
    if (ticks > load_) ticks %= static_cast<std::uint64_t>(load_) + 1;
  }
}

std::uint32_t SysTickModel::read(std::uint32_t offset) {
  catch_up();
  // CTRL first: a delay polls it for COUNTFLAG.
  if (offset == reg::kCtrl) [[likely]] {
    const std::uint32_t value = ctrl_ | (countflag_ ? kCountFlag : 0);
    countflag_ = false;
    return value;
  }
  switch (offset) {
    case reg::kLoad:
      return load_;
    case reg::kVal:
      return val_;
    case reg::kCalib: {
      // 10 ms at the 9 MHz reference clock, exact.
      static const std::uint32_t calibration = chip::reset_value("SysTick", reg::kCalib);
      return calibration;
    }
    default:
      return 0;
  }
}

std::uint32_t SysTickModel::debug_read(std::uint32_t offset) {
  if (offset != reg::kCtrl) return read(offset);
  catch_up();
  return ctrl_ | (countflag_ ? kCountFlag : 0);
}

void SysTickModel::write(std::uint32_t offset, std::uint32_t value) {
  catch_up();
  switch (offset) {
    case reg::kCtrl: {
      ctrl_ = value & (1u | kTickInt | kClockSource);
      break;
    }
    case reg::kLoad:
      load_ = value & kReload;
      break;
    case reg::kVal:
      val_ = 0;
      countflag_ = false;
      break;
    default:
      break;
  }
  if (exception_raised_ && (ctrl_ & kTickInt)) [[unlikely]]
    mark_exception();
}

void SysTickModel::mark_exception() {
  trace_.mark(Mark{clock_.now(), "systick-exception", 1});
}

Ticks SysTickModel::next_change(std::uint32_t offset) const {
  if (!enabled()) return kNever;
  const Ticks period = tick_period();
  if (synced_ != clock_.now() || counted_period_ != period) {
    // Bring the lazy count up to now without changing state.
    SysTickModel copy = *this;
    copy.catch_up();
    return copy.next_change(offset);
  }
  // Counted up to now (the poll asking has just read): now lies in tick
  // period counted_. Ticks fall on multiples of the period: the prescaler
  // runs freely.
  if (offset == reg::kVal) {
    if (val_ == 0 && load_ == 0) return kNever;
    return (counted_ + 1) * period;
  }
  if (offset == reg::kCtrl) {
    if (countflag_) return synced_;  // the next read shows it
    if (load_ == 0 && val_ == 0) return kNever;
    const std::uint64_t to_zero = val_ == 0 ? 1ull + load_ : val_;
    return (counted_ + to_zero) * period;
  }
  return kNever;
}

}  // namespace board
