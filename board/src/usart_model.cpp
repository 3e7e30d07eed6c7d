#include "board/usart_model.h"

#include <algorithm>

#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

namespace {
namespace reg = chip::offsets::usart;

constexpr std::uint32_t kReceiveEnable = 1u << 2;
constexpr std::uint32_t kTransmitEnable = 1u << 3;
constexpr std::uint32_t kNineBits = 1u << 12;
constexpr std::uint32_t kOre = 1u << 3;
constexpr std::uint32_t kRxne = 1u << 5;
constexpr std::uint32_t kTc = 1u << 6;
constexpr std::uint32_t kTxe = 1u << 7;
constexpr std::uint32_t kEnable = 1u << 13;
constexpr std::uint32_t kStopBits = 3u << 12;
// Asynchronous 8- or 9-bit frames with their stop bits, sent and received.
// Not acted on: break, mute mode and wakeup, parity, the interrupts, the
// other modes of CR2 (synchronous clock, LIN) and CR3 (IrDA, smartcard,
// half duplex, DMA, flow control) and GTPR. The flags of what is not
// modelled (IDLE, PE, LBD, CTS; FE and NE, as the line is clean) read 0,
// as while the feature is off: the write enabling it is what gets logged.
constexpr ImplementedRegister kImplemented[] = {
    {reg::kSr, kAllBits, kAllBits},
    {reg::kDr, kAllBits, kAllBits},
    {reg::kBrr, kAllBits, kAllBits},
    {reg::kCr1, kAllBits, kReceiveEnable | kTransmitEnable | kNineBits | kEnable},
    {reg::kCr2, kAllBits, kStopBits},
    {reg::kCr3, kAllBits, 0},
    {reg::kGtpr, kAllBits, 0},
};
constexpr unsigned kTxPin = 9;
constexpr unsigned kRxPin = 10;
// Stop bits in halves: 1, 0.5, 2, 1.5.
constexpr unsigned kStopHalves[4] = {2, 1, 4, 3};

}  // namespace

ImplementedRegisters UsartModel::implemented() {
  return kImplemented;
}

void UsartModel::reset() {
  sr_ = chip::reset_value("USART1", reg::kSr);
  rx_ = static_cast<std::uint16_t>(chip::reset_value("USART1", reg::kDr));
  brr_ = chip::reset_value("USART1", reg::kBrr);
  cr1_ = chip::reset_value("USART1", reg::kCr1);
  cr2_ = chip::reset_value("USART1", reg::kCr2);
  cr3_ = chip::reset_value("USART1", reg::kCr3);
  gtpr_ = chip::reset_value("USART1", reg::kGtpr);
  tx_ = 0;
  shifting_ = false;
  shift_end_ = 0;
  status_read_ = false;
}

Ticks UsartModel::bit_ticks() const {
  // One bit lasts 16 x USARTDIV PCLK2 cycles, and BRR holds 16 x USARTDIV.
  const std::uint32_t divisor = std::max<std::uint32_t>(brr_, 16);
  return divisor * rcc_.pclk2_cycle();
}

std::uint32_t UsartModel::read(std::uint32_t offset) {
  if (!clocked()) return 0;
  // SR first: the console polls it for every character.
  if (offset == reg::kSr) [[likely]] {
    status_read_ = true;
    return sr_;
  }
  switch (offset) {
    case reg::kDr:
      sr_ &= ~(kRxne | kOre);
      return rx_;
    case reg::kBrr:
      return brr_;
    case reg::kCr1:
      return cr1_;
    case reg::kCr2:
      return cr2_;
    case reg::kCr3:
      return cr3_;
    case reg::kGtpr:
      return gtpr_;
    default:
      return 0;
  }
}

void UsartModel::write(std::uint32_t offset, std::uint32_t value) {
  if (!clocked()) return;
  switch (offset) {
    case reg::kSr:
      // TC and RXNE clear by writing 0; the other flags are read-only.
      sr_ &= value | ~(kTc | kRxne);
      break;
    case reg::kDr: {
      if (status_read_) sr_ &= ~kTc;
      status_read_ = false;
      const auto data = static_cast<std::uint16_t>(value & 0x1FF);
      if (!enabled() || !(cr1_ & kTransmitEnable)) break;
      if (shifting_) {
        tx_ = data;
        sr_ &= ~kTxe;
      } else {
        start_frame(data, clock_.now());
      }
      break;
    }
    case reg::kBrr:
      brr_ = value & 0xFFFF;
      break;
    case reg::kCr1:
      cr1_ = value & 0x3FFF;
      break;
    case reg::kCr2:
      cr2_ = value & 0x7F7F;
      break;
    case reg::kCr3:
      cr3_ = value & 0x07FF;
      break;
    case reg::kGtpr:
      gtpr_ = value & 0xFFFF;
      break;
    default:
      break;
  }
}

void UsartModel::start_frame(std::uint16_t data, Ticks start) {
  const unsigned data_bits = (cr1_ & kNineBits) ? 9 : 8;
  const unsigned halves = 2 * (1 + data_bits) + kStopHalves[(cr2_ >> 12) & 3u];
  const Ticks bit = bit_ticks();
  const Ticks end = start + (halves * bit) / 2;
  shifting_ = true;
  shift_end_ = end;
  const auto sent = static_cast<std::uint16_t>(data & ((1u << data_bits) - 1));
  trace_.uart(UartFrame{start, end, sent, static_cast<std::uint8_t>(data_bits), bit,
                        port_a_.carries_peripheral_output(kTxPin)});
}

Ticks UsartModel::next_event() const {
  const Ticks next_incoming = incoming_.empty() ? kNever : incoming_.front().at;
  return std::min(shifting_ ? shift_end_ : kNever, next_incoming);
}

void UsartModel::run_until(Ticks t) {
  while (!incoming_.empty() && incoming_.front().at <= t) {
    const Incoming frame = incoming_.front();
    incoming_.pop_front();
    if (!enabled() || !(cr1_ & kReceiveEnable) || !port_a_.passes_input(kRxPin)) continue;
    if (sr_ & kRxne) {
      sr_ |= kOre;  // the byte in DR stays; the new one is lost
    } else {
      rx_ = frame.byte;
      sr_ |= kRxne;
    }
  }
  while (shifting_ && shift_end_ <= t) {
    shifting_ = false;
    if (!(sr_ & kTxe)) {
      sr_ |= kTxe;
      start_frame(tx_, shift_end_);
    } else {
      sr_ |= kTc;
    }
  }
}

}  // namespace board
