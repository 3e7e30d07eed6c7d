/*
 * Models a GPIO port, from register writes to pin levels and the listeners on them. A write that
 * can move a pin notes the driven levels first, changes the configuration or ODR, recomputes the
 * levels, and lets publish_changes() report the difference. The pin masks built by update_modes()
 * must follow every configuration change. While the port has no clock, reads give 0 and writes are
 * dropped.
 */
#include "board/gpio_model.h"

#include <bit>

#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

namespace {
namespace reg = chip::offsets::gpio;

// Every register but the lock: LCKR keeps what is written and locks nothing.
constexpr ImplementedRegister kImplemented[] = {
    {reg::kCrl, kAllBits, kAllBits},  {reg::kCrh, kAllBits, kAllBits},
    {reg::kIdr, kAllBits, 0},         {reg::kOdr, kAllBits, kAllBits},
    {reg::kBsrr, kAllBits, kAllBits}, {reg::kBrr, kAllBits, kAllBits},
    {reg::kLckr, kAllBits, 0},
};
}  // namespace

ImplementedRegisters GpioPort::implemented() {
  return kImplemented;
}

// Four bits per pin, pins 0 to 7 in CRL and 8 to 15 in CRH: pin 10 is CRH shifted right by 8.
std::uint8_t GpioPort::config(unsigned pin) const {
  const std::uint32_t cr = pin < 8 ? crl_ : crh_;
  return static_cast<std::uint8_t>((cr >> ((pin % 8) * 4)) & 0xF);
}

void GpioPort::update_modes() {
  general_output_ = peripheral_output_ = pulled_ = analog_ = 0;
  for (unsigned pin = 0; pin < 16; ++pin) {
    const std::uint8_t c = config(pin);
    const auto bit = static_cast<std::uint16_t>(1u << pin);
    // Nonzero low bits mean output, and bit 3 then picks the peripheral: 0xB is a peripheral
    // output, 0x3 a general one. Of the inputs, 0x0 is analog and 0x8 pulled; 0x4, floating,
    // enters no mask.
    if ((c & 3u) != 0) {
      // An alternate-function output shows its peripheral's idle level,
      // high for SCK (CPOL 1), MOSI and TX.
      (c & 8u ? peripheral_output_ : general_output_) |= bit;
    } else if ((c >> 2) == 0) {
      analog_ |= bit;  // the input reads 0
    } else if ((c >> 2) == 2) {
      pulled_ |= bit;  // undriven, ODR picks pull-up or pull-down
    }
  }
  update_levels();
}

std::uint32_t GpioPort::read(std::uint32_t offset) {
  if (!clocked()) return 0;
  switch (offset) {
    case reg::kCrl:
      return crl_;
    case reg::kCrh:
      return crh_;
    case reg::kIdr:
      return driven_levels();
    case reg::kOdr:
      return odr_;
    case reg::kLckr:
      return lckr_;
    default:
      return 0;  // BSRR and BRR read as 0
  }
}

void GpioPort::write(std::uint32_t offset, std::uint32_t value) {
  if (!clocked()) return;
  switch (offset) {
    case reg::kCrl:
    case reg::kCrh:
      set_config(offset, value);
      break;
    case reg::kOdr:
      set_odr(value & 0xFFFF);
      break;
    case reg::kBsrr: {
      // Set bits win over reset bits of the same pin.
      const std::uint32_t set = value & 0xFFFF;
      // For 0x00030001, set is 1 and reset is 3 & ~1 = 2: pin 0 goes high and pin 1 low.
      const std::uint32_t reset = (value >> 16) & ~set;
      set_odr((odr_ | set) & ~reset & 0xFFFF);
      break;
    }
    case reg::kBrr:
      set_odr(odr_ & ~(value & 0xFFFF));
      break;
    case reg::kLckr:
      lckr_ = value & 0x1FFFF;
      break;
    default:
      break;
  }
}

void GpioPort::reset() {
  const std::uint16_t before = driven_levels();
  take_config(reg::kCrl, chip::reset_value("GPIOA", reg::kCrl));
  take_config(reg::kCrh, chip::reset_value("GPIOA", reg::kCrh));
  odr_ = chip::reset_value("GPIOA", reg::kOdr);
  lckr_ = chip::reset_value("GPIOA", reg::kLckr);
  // Run once after both halves and ODR are in place, so listeners see no half-reset port.
  update_modes();
  publish_changes(before);
}

void GpioPort::set_config(std::uint32_t offset, std::uint32_t value) {
  const std::uint16_t before = driven_levels();
  take_config(offset, value);
  update_modes();
  publish_changes(before);
}

// Stores and traces the fields only; the caller must run update_modes() afterwards, or the masks
// stay old.
void GpioPort::take_config(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t& cr = offset == reg::kCrl ? crl_ : crh_;
  const unsigned first = offset == reg::kCrl ? 0 : 8;
  const std::uint32_t old = cr;
  cr = value;
  for (unsigned i = 0; i < 8; ++i) {
    const auto field = static_cast<std::uint8_t>((value >> (i * 4)) & 0xF);
    // Only changed fields are traced: going from 0x44444444 to 0x44444443 in CRH reports pin 8
    // alone.
    if (((old >> (i * 4)) & 0xF) != field) {
      trace_.pin_config(
          PinConfig{clock_.now(), name_, static_cast<std::uint8_t>(first + i), field});
    }
  }
}

void GpioPort::set_odr(std::uint32_t value) {
  const std::uint16_t before = driven_levels();
  odr_ = value;
  update_levels();
  publish_changes(before);
}

void GpioPort::publish_changes(std::uint16_t before) {
  const std::uint16_t after = driven_levels();
  // Each round clears the lowest set bit, so pins are reported in rising order. From 0x5 to 0x6,
  // changed is 0x3: pin 0 goes low, then pin 1 high.
  for (unsigned changed = before ^ after; changed != 0; changed &= changed - 1) {
    const auto pin = static_cast<unsigned>(std::countr_zero(changed));
    const bool high = (after >> pin) & 1u;
    // Traced before the listeners run, so the pin change precedes whatever they add to the trace.
    trace_.pin(PinChange{clock_.now(), name_, static_cast<std::uint8_t>(pin), high});
    for (const Listener& listener : listeners_[pin]) listener(high, clock_.now());
  }
}

}  // namespace board
