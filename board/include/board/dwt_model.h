// The data watchpoint and trace unit (DWT, 0xE0001000): CYCCNT counts core
// cycles (HCLK) while DEMCR.TRCENA and CTRL.CYCCNTENA are both set, the
// count taken from the board's clock as the core's cycles move it. The
// comparators and the other counters take writes and read back; the
// debugger's watchpoints are not made of them.
#pragma once

#include <cstdint>

#include "board/clock.h"
#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/rcc_model.h"
#include "board/register_table.h"
#include "board/system_control_block.h"
#include "chip/offsets.h"

namespace board {

namespace dwt {
using namespace chip::offsets::dwt;
constexpr std::uint32_t kCycCntEna = 1u << 0;
}  // namespace dwt

class DwtModel final : public Model {
 public:
  DwtModel(const Clock& clock, const RccModel& rcc, const SystemControlBlock& scb)
      : clock_(clock), rcc_(rcc), scb_(scb), registers_("DWT") {}

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }
  // CYCCNT changes every cycle while it counts.
  Ticks next_change(std::uint32_t offset) const override;
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  void reset();
  // HCLK is about to change or just changed: the cycles so far are counted
  // at the old rate.
  void on_clock_change();

 private:
  bool counting() const;
  // Brings CYCCNT up to the clock.
  void catch_up();

  const Clock& clock_;
  const RccModel& rcc_;
  const SystemControlBlock& scb_;
  RegisterFile registers_;
  Ticks counted_to_ = 0;  // the time CYCCNT was last brought up to
  Ticks cycle_ = 0;       // ticks of one HCLK cycle at that time
};

}  // namespace board
