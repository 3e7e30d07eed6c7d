// The Cortex-M3 SysTick timer: CTRL/LOAD/VAL/CALIB. It counts HCLK / 8
// (CLKSOURCE 0) or HCLK; enabled with VAL = 0 it loads LOAD on its first tick
// without setting COUNTFLAG, and sets COUNTFLAG when it steps from 1 to 0.
// COUNTFLAG clears on a CTRL read and on any VAL write. A LOAD of 0 never sets
// COUNTFLAG. The count is computed lazily from the clock.
#pragma once

#include <cstdint>

#include "board/clock.h"
#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/rcc_model.h"
#include "board/trace.h"

namespace board {

class SysTickModel : public Model {
 public:
  SysTickModel(Clock& clock, const RccModel& rcc, Trace& trace)
      : clock_(clock), rcc_(rcc), trace_(trace) {
    reset();
  }

  // Every register to its power-on value: stopped, LOAD and VAL 0.
  void reset();

  std::uint32_t read(std::uint32_t offset) override;
  // A debugger's read of CTRL leaves COUNTFLAG set, as ARMv7-M has it.
  std::uint32_t debug_read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  Ticks next_change(std::uint32_t offset) const override;
  bool has_events() const override { return false; }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  // True once the timer has counted to zero with TICKINT set.
  bool exception_raised() const { return exception_raised_; }

 private:
  bool enabled() const { return (ctrl_ & 1u) != 0; }
  Ticks tick_period() const;
  void catch_up();
  // The part of catch_up for a tick passed or a new period.
  void count_ticks(Ticks now, Ticks period);
  // Out of line and cold: the mark's string would otherwise give every
  // write a stack frame.
  [[gnu::cold, gnu::noinline]] void mark_exception();

  Clock& clock_;
  const RccModel& rcc_;
  Trace& trace_;
  std::uint32_t ctrl_ = 0;  // ENABLE, TICKINT, CLKSOURCE; COUNTFLAG kept apart
  bool countflag_ = false;
  std::uint32_t load_ = 0;
  std::uint32_t val_ = 0;
  Ticks synced_ = 0;  // the time the count was last brought up to
  // The tick period the two below are counted in (0: not counted yet), the
  // periods up to synced_, and the time the next one ends.
  Ticks counted_period_ = 0;
  std::uint64_t counted_ = 0;
  Ticks next_tick_ = 0;
  bool exception_raised_ = false;
};

}  // namespace board
