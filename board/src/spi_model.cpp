#include "board/spi_model.h"

namespace board {

namespace {
constexpr std::uint32_t kCpha = 1u << 0;
constexpr std::uint32_t kCpol = 1u << 1;
constexpr std::uint32_t kMaster = 1u << 2;
constexpr std::uint32_t kEnable = 1u << 6;
constexpr std::uint32_t kLsbFirst = 1u << 7;
constexpr std::uint32_t kSsi = 1u << 8;
constexpr std::uint32_t kSsm = 1u << 9;

constexpr std::uint32_t kRxne = 1u << 0;
constexpr std::uint32_t kTxe = 1u << 1;
constexpr std::uint32_t kModf = 1u << 5;
constexpr std::uint32_t kOvr = 1u << 6;
constexpr std::uint32_t kBsy = 1u << 7;

constexpr unsigned kSck = 5;
constexpr unsigned kMiso = 6;
constexpr unsigned kMosi = 7;
}  // namespace

bool SpiModel::running() const {
  return (cr1_ & kEnable) && (cr1_ & kMaster);
}

std::uint32_t SpiModel::status() const {
  std::uint32_t sr = 0;
  if (rxne_) sr |= kRxne;
  if (!tx_full_) sr |= kTxe;
  if (mode_fault_) sr |= kModf;
  if (overrun_) sr |= kOvr;
  if (shifting_ || tx_full_) sr |= kBsy;
  return sr;
}

std::uint32_t SpiModel::read(std::uint32_t offset) {
  if (!clocked()) return 0;
  switch (offset) {
    case 0x00:
      return cr1_;
    case 0x04:
      return cr2_;
    case 0x08: {
      const std::uint32_t sr = status();
      if (overrun_armed_) overrun_ = overrun_armed_ = false;
      return sr;
    }
    case 0x0C:
      rxne_ = false;
      overrun_armed_ = overrun_;
      return rx_;
    case 0x10:
      return crcpr_;
    case 0x1C:
      return i2scfgr_;
    case 0x20:
      return i2spr_;
    default:
      return 0;
  }
}

void SpiModel::write(std::uint32_t offset, std::uint32_t value) {
  if (!clocked()) return;
  switch (offset) {
    case 0x00:
      cr1_ = value & 0xFFFF;
      // Master with software slave select and SSI low: mode fault, the port
      // leaves master mode and disables itself.
      if ((cr1_ & kMaster) && (cr1_ & kSsm) && !(cr1_ & kSsi)) {
        mode_fault_ = true;
        cr1_ &= ~(kMaster | kEnable);
      }
      if (running() && tx_full_ && !shifting_) {
        tx_full_ = false;
        start_byte(tx_, clock_.now());
      }
      break;
    case 0x04:
      cr2_ = value & 0xF7;
      break;
    case 0x0C:
      if (shifting_ || !running()) {
        tx_ = static_cast<std::uint8_t>(value);
        tx_full_ = true;
      } else {
        start_byte(static_cast<std::uint8_t>(value), clock_.now());
      }
      break;
    case 0x10:
      crcpr_ = value & 0xFFFF;
      break;
    case 0x1C:
      i2scfgr_ = value & 0x0FBF;
      break;
    case 0x20:
      i2spr_ = value & 0x03FF;
      break;
    default:
      break;
  }
}

void SpiModel::start_byte(std::uint8_t mosi, Ticks start) {
  const Ticks end = start + 8ull * prescaler() * rcc_.pclk2_cycle();
  const bool routed =
      port_a_.carries_peripheral_output(kSck) && port_a_.carries_peripheral_output(kMosi);
  const SpiFrame frame{
      mosi, start, end, (cr1_ & kCpol) != 0, (cr1_ & kCpha) != 0, (cr1_ & kLsbFirst) != 0};
  std::uint8_t miso = 0;
  if (routed && device_ != nullptr) miso = device_->exchange(frame);
  if (!port_a_.passes_input(kMiso)) miso = 0;
  shifting_ = true;
  shift_miso_ = miso;
  shift_end_ = end;
  trace_.spi(SpiByte{start, end, mosi, miso, frame.cpol, frame.cpha, frame.lsb_first, routed});
}

void SpiModel::run_until(Ticks t) {
  while (shifting_ && shift_end_ <= t) {
    shifting_ = false;
    // On overrun the byte just received is lost; the buffer keeps the old one.
    if (rxne_) {
      overrun_ = true;
    } else {
      rx_ = shift_miso_;
      rxne_ = true;
    }
    if (tx_full_ && running()) {
      tx_full_ = false;
      // The buffered byte starts when the previous one ends.
      start_byte(tx_, shift_end_);
    }
  }
}

}  // namespace board
