// SPI1: CR1 mode and prescaler, TXE/RXNE/OVR/MODF/BSY, full duplex with the
// attached device. A byte takes 8 x prescaler PCLK2 cycles; the byte written
// while one shifts waits in the transmit buffer.
#pragma once

#include <cstdint>

#include "board/clock.h"
#include "board/gpio_model.h"
#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/rcc_model.h"
#include "board/spi_device.h"
#include "board/trace.h"

namespace board {

class SpiModel final : public Model {
 public:
  SpiModel(Clock& clock, const RccModel& rcc, const GpioPort& port_a, Trace& trace)
      : clock_(clock), rcc_(rcc), port_a_(port_a), trace_(trace) {
    reset();
  }

  // Every register to its power-on value; a byte being shifted is dropped.
  void reset();

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  Ticks next_event() const override { return shifting_ ? shift_end_ : kNever; }
  void run_until(Ticks t) override;
  bool reads_keep_schedule() const override { return true; }
  // Every register changes only with the model's own events (or a write):
  // the default, here without a second virtual call for a poll's skip.
  Ticks next_change(std::uint32_t) const override { return next_event(); }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  void attach(SpiDevice* device) { device_ = device; }
  std::uint32_t cr1() const { return cr1_; }
  // PCLK2 cycles per serial clock period, from the BR field.
  unsigned prescaler() const { return 2u << ((cr1_ >> 3) & 7u); }

 private:
  bool clocked() const { return rcc_.apb2_enabled(RccModel::kSpi1); }
  bool running() const;
  void start_byte(std::uint8_t mosi, Ticks start);
  std::uint32_t status() const;

  Clock& clock_;
  const RccModel& rcc_;
  const GpioPort& port_a_;
  Trace& trace_;
  SpiDevice* device_ = nullptr;

  // Set by reset().
  std::uint32_t cr1_ = 0;
  std::uint32_t cr2_ = 0;
  std::uint32_t crcpr_ = 0;
  std::uint32_t i2scfgr_ = 0;
  std::uint32_t i2spr_ = 0;
  std::uint16_t rx_ = 0;
  // SR's flags but BSY, as they read: RXNE, TXE (set while the transmit
  // buffer is empty), MODF, OVR; a word, as every byte's poll reads it.
  std::uint32_t sr_ = 0;
  bool overrun_armed_ = false;  // OVR clears on a DR read followed by an SR read
  std::uint8_t tx_ = 0;
  bool shifting_ = false;
  std::uint8_t shift_miso_ = 0;
  Ticks shift_end_ = 0;
};

}  // namespace board
