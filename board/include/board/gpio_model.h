// One GPIO port: CRL/CRH modes, IDR/ODR/BSRR/BRR. An output pin carries its
// peripheral's signal only in an alternate-function mode; an input signal
// reaches its peripheral in every mode but analog. Pin changes go to the
// trace and to listeners (the devices wired to the pin).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "board/clock.h"
#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/rcc_model.h"
#include "board/trace.h"
#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

class GpioPort : public Model {
 public:
  using Listener = std::function<void(bool level, Ticks time)>;

  GpioPort(char name, std::uint32_t enable_bit, Clock& clock, const RccModel& rcc, Trace& trace)
      : name_(name), enable_bit_(enable_bit), clock_(clock), rcc_(rcc), trace_(trace) {
    reset();
  }

  // Every register to its power-on value: all pins floating inputs. The
  // devices on the pins see their lines as they then are.
  void reset();

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  char name() const { return name_; }
  std::uint8_t config(unsigned pin) const;
  bool carries_peripheral_output(unsigned pin) const { return has(peripheral_output_, pin); }
  bool passes_input(unsigned pin) const { return !has(analog_, pin); }
  // The level the pin shows: the latch for a general-purpose output, else
  // the external level (inputs) or the peripheral's idle level (AF outputs).
  bool level(unsigned pin) const { return has(driven_levels(), pin); }

  void set_external_level(unsigned pin, bool level) {
    const auto bit = static_cast<std::uint16_t>(1u << pin);
    external_ = level ? external_ | bit : external_ & ~bit;
    update_levels();
  }
  void on_change(unsigned pin, Listener listener) {
    listeners_[pin].push_back(std::move(listener));
  }

 private:
  bool clocked() const { return rcc_.apb2_enabled(enable_bit_); }
  void set_config(std::uint32_t offset, std::uint32_t value);
  // Takes a CR value and traces the pins whose field changed.
  void take_config(std::uint32_t offset, std::uint32_t value);
  void set_odr(std::uint32_t value);
  void publish_changes(std::uint16_t before);
  // Every pin's level at once.
  std::uint16_t driven_levels() const { return levels_; }
  // Takes the levels again from the mode masks, ODR and the external levels
  // after a change of any of them.
  void update_levels() {
    const std::uint16_t odr = static_cast<std::uint16_t>(odr_);
    const auto floating =
        static_cast<std::uint16_t>(~(general_output_ | peripheral_output_ | pulled_ | analog_));
    levels_ = static_cast<std::uint16_t>((odr & general_output_) | peripheral_output_ |
                                         (pulled_ & (external_ | odr)) | (floating & external_));
  }
  // Sorts the pins by mode after a CRL/CRH change.
  void update_modes();
  static bool has(std::uint16_t mask, unsigned pin) { return ((mask >> pin) & 1u) != 0; }

  char name_;
  std::uint32_t enable_bit_;
  Clock& clock_;
  const RccModel& rcc_;
  Trace& trace_;
  // CRL, CRH at power-up (floating inputs), so that the first reset sees no change.
  std::uint32_t crl_ = chip::reset_value("GPIOA", chip::offsets::gpio::kCrl);
  std::uint32_t crh_ = chip::reset_value("GPIOA", chip::offsets::gpio::kCrh);
  std::uint32_t odr_ = 0;
  std::uint32_t lckr_ = 0;
  std::uint16_t external_ = 0;  // the levels driven onto the pins from outside
  // Pins by mode: output (general purpose or the peripheral's), input with
  // pull-up/down, analog; the other inputs float.
  std::uint16_t general_output_ = 0;
  std::uint16_t peripheral_output_ = 0;
  std::uint16_t pulled_ = 0;
  std::uint16_t analog_ = 0;
  // The pins' levels, kept as they change: the sensor asks for its chip
  // select on every byte.
  std::uint16_t levels_ = 0;
  std::array<std::vector<Listener>, 16> listeners_;
};

}  // namespace board
