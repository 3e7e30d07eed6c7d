// USART1: BRR, TE/RE/UE, TXE/TC/RXNE with their clearing rules, frame timing
// from BRR and PCLK2. A frame reaches the TX line only while PA9 is in an
// alternate-function output mode; received frames come from the scenario.
#pragma once

#include <cstdint>
#include <deque>

#include "board/clock.h"
#include "board/gpio_model.h"
#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/rcc_model.h"
#include "board/trace.h"

namespace board {

class UsartModel final : public Model {
 public:
  UsartModel(Clock& clock, const RccModel& rcc, const GpioPort& port_a, Trace& trace)
      : clock_(clock), rcc_(rcc), port_a_(port_a), trace_(trace) {
    reset();
  }

  // Every register to its power-on value; a frame being sent is dropped.
  // Frames on their way in keep coming: they are the outside world's.
  void reset();

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  Ticks next_event() const override;
  void run_until(Ticks t) override;
  bool reads_keep_schedule() const override { return true; }
  // Every register changes only with the model's own events (or a write):
  // the default, here without a second virtual call for a poll's skip.
  Ticks next_change(std::uint32_t) const override { return next_event(); }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  // A frame carrying `byte` arrives on RX, its stop bit ending at `at`.
  // Queue frames before the run starts, or call the bus's reschedule().
  void receive(std::uint8_t byte, Ticks at) { incoming_.push_back({byte, at}); }
  // Ticks of one bit at the current BRR and PCLK2.
  Ticks bit_ticks() const;
  std::uint32_t brr() const { return brr_; }

 private:
  struct Incoming {
    std::uint8_t byte;
    Ticks at;
  };

  bool clocked() const { return rcc_.apb2_enabled(RccModel::kUsart1); }
  bool enabled() const { return (cr1_ & (1u << 13)) != 0; }
  void start_frame(std::uint16_t data, Ticks start);

  Clock& clock_;
  const RccModel& rcc_;
  const GpioPort& port_a_;
  Trace& trace_;

  std::uint32_t brr_ = 0;
  std::uint32_t cr1_ = 0;
  std::uint32_t cr2_ = 0;
  std::uint32_t cr3_ = 0;
  std::uint32_t gtpr_ = 0;
  // SR's flags as they read: ORE, RXNE, TC, TXE (set while DR's buffer is
  // empty), kept as a word since every character's poll reads it.
  std::uint32_t sr_ = 0;
  std::uint16_t tx_ = 0;
  bool shifting_ = false;
  Ticks shift_end_ = 0;
  bool status_read_ = false;  // SR read since the last DR write: the next DR write clears TC
  std::uint16_t rx_ = 0;
  std::deque<Incoming> incoming_;
};

}  // namespace board
