// The data watchpoint and trace unit (DWT, 0xE0001000): CYCCNT counts core
// cycles (HCLK) while DEMCR.TRCENA and CTRL.CYCCNTENA are both set, the
// count taken from the board's clock as the core's cycles move it. The
// comparators and the other counters take writes and read back; the
// debugger's watchpoints are not made of them.
#pragma once

#include <cstdint>

#include "board/clock.h"
#include "board/model.h"
#include "board/rcc_model.h"
#include "board/register_table.h"
#include "board/system_control_block.h"

namespace board {

namespace dwt {
constexpr std::uint32_t kBase = 0xE0001000;
constexpr std::uint32_t kBytes = 0x1000;
constexpr std::uint32_t kCtrl = 0x00;
constexpr std::uint32_t kCyccnt = 0x04;
constexpr std::uint32_t kCycCntEna = 1u << 0;

inline constexpr RegisterInfo kRegisters[] = {
    // NUMCOMP 4 in bits 31:28.
    {"DWT_CTRL", kCtrl, 0x40000000, 0x007F1FFF},
    {"DWT_CYCCNT", kCyccnt, 0, 0xFFFFFFFF},
    {"DWT_CPICNT", 0x08, 0, 0xFF},
    {"DWT_EXCCNT", 0x0C, 0, 0xFF},
    {"DWT_SLEEPCNT", 0x10, 0, 0xFF},
    {"DWT_LSUCNT", 0x14, 0, 0xFF},
    {"DWT_FOLDCNT", 0x18, 0, 0xFF},
    {"DWT_PCSR", 0x1C, 0, 0},
    {"DWT_COMP0", 0x20, 0, 0xFFFFFFFF},
    {"DWT_MASK0", 0x24, 0, 0x1F},
    {"DWT_FUNCTION0", 0x28, 0, 0x000FFFAF},
    {"DWT_COMP1", 0x30, 0, 0xFFFFFFFF},
    {"DWT_MASK1", 0x34, 0, 0x1F},
    {"DWT_FUNCTION1", 0x38, 0, 0x000FFFAF},
    {"DWT_COMP2", 0x40, 0, 0xFFFFFFFF},
    {"DWT_MASK2", 0x44, 0, 0x1F},
    {"DWT_FUNCTION2", 0x48, 0, 0x000FFFAF},
    {"DWT_COMP3", 0x50, 0, 0xFFFFFFFF},
    {"DWT_MASK3", 0x54, 0, 0x1F},
    {"DWT_FUNCTION3", 0x58, 0, 0x000FFFAF},
    {"PID4", 0xFD0, 0x04, 0},
    {"PID0", 0xFE0, 0x02, 0},
    {"PID1", 0xFE4, 0xB0, 0},
    {"PID2", 0xFE8, 0x1B, 0},
    {"PID3", 0xFEC, 0x00, 0},
    {"CID0", 0xFF0, 0x0D, 0},
    {"CID1", 0xFF4, 0xE0, 0},
    {"CID2", 0xFF8, 0x05, 0},
    {"CID3", 0xFFC, 0xB1, 0},
};
}  // namespace dwt

class DwtModel final : public Model {
 public:
  DwtModel(const Clock& clock, const RccModel& rcc, const SystemControlBlock& scb)
      : clock_(clock), rcc_(rcc), scb_(scb), registers_(dwt::kRegisters) {}

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }
  // CYCCNT changes every cycle while it counts.
  Ticks next_change(std::uint32_t offset) const override;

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
