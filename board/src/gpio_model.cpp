#include "board/gpio_model.h"

namespace board {

std::uint8_t GpioPort::config(unsigned pin) const {
  const std::uint32_t cr = pin < 8 ? crl_ : crh_;
  return static_cast<std::uint8_t>((cr >> ((pin % 8) * 4)) & 0xF);
}

bool GpioPort::level(unsigned pin) const {
  if (is_general_output(pin)) return ((odr_ >> pin) & 1u) != 0;
  if (carries_peripheral_output(pin)) return true;  // SCK (CPOL 1), MOSI and TX idle high
  const std::uint8_t cnf = config(pin) >> 2;
  if (cnf == 0) return false;                                         // analog: the input reads 0
  if (cnf == 2 && !external_[pin]) return ((odr_ >> pin) & 1u) != 0;  // pulled
  return external_[pin];
}

std::uint16_t GpioPort::driven_levels() const {
  std::uint16_t levels = 0;
  for (unsigned pin = 0; pin < 16; ++pin) {
    if (level(pin)) levels |= static_cast<std::uint16_t>(1u << pin);
  }
  return levels;
}

std::uint32_t GpioPort::read(std::uint32_t offset) {
  if (!clocked()) return 0;
  switch (offset) {
    case 0x00:
      return crl_;
    case 0x04:
      return crh_;
    case 0x08:
      return driven_levels();
    case 0x0C:
      return odr_;
    case 0x18:
      return lckr_;
    default:
      return 0;  // BSRR and BRR read as 0
  }
}

void GpioPort::write(std::uint32_t offset, std::uint32_t value) {
  if (!clocked()) return;
  switch (offset) {
    case 0x00:
    case 0x04:
      set_config(offset, value);
      break;
    case 0x0C:
      set_odr(value & 0xFFFF);
      break;
    case 0x10: {
      // Set bits win over reset bits of the same pin.
      const std::uint32_t set = value & 0xFFFF;
      const std::uint32_t reset = (value >> 16) & ~set;
      set_odr((odr_ | set) & ~reset & 0xFFFF);
      break;
    }
    case 0x14:
      set_odr(odr_ & ~(value & 0xFFFF));
      break;
    case 0x18:
      lckr_ = value & 0x1FFFF;
      break;
    default:
      break;
  }
}

void GpioPort::set_config(std::uint32_t offset, std::uint32_t value) {
  const std::uint16_t before = driven_levels();
  std::uint32_t& cr = offset == 0 ? crl_ : crh_;
  const unsigned first = offset == 0 ? 0 : 8;
  const std::uint32_t old = cr;
  cr = value;
  for (unsigned i = 0; i < 8; ++i) {
    const auto field = static_cast<std::uint8_t>((value >> (i * 4)) & 0xF);
    if (((old >> (i * 4)) & 0xF) != field) {
      trace_.pin_config(
          PinConfig{clock_.now(), name_, static_cast<std::uint8_t>(first + i), field});
    }
  }
  publish_changes(before);
}

void GpioPort::set_odr(std::uint32_t value) {
  const std::uint16_t before = driven_levels();
  odr_ = value;
  publish_changes(before);
}

void GpioPort::publish_changes(std::uint16_t before) {
  const std::uint16_t after = driven_levels();
  const std::uint16_t changed = before ^ after;
  for (unsigned pin = 0; pin < 16; ++pin) {
    if (!(changed & (1u << pin))) continue;
    const bool high = (after >> pin) & 1u;
    trace_.pin(PinChange{clock_.now(), name_, static_cast<std::uint8_t>(pin), high});
    for (const Listener& listener : listeners_[pin]) listener(high, clock_.now());
  }
}

}  // namespace board
