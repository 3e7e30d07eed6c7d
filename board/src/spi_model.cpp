#include "board/spi_model.h"

#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

namespace {
namespace reg = chip::offsets::spi;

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

// Full-duplex master transfers of 8-bit frames. Kept but not acted on:
// receive-only and bidirectional modes, 16-bit frames, the CRC, CR2 (DMA,
// interrupts, SS output) and the I2S registers; RXCRCR and TXCRCR are not
// implemented.
constexpr std::uint32_t kBaudRate = 7u << 3;
constexpr std::uint32_t kCr1Modelled =
    kCpha | kCpol | kMaster | kBaudRate | kEnable | kLsbFirst | kSsi | kSsm;
constexpr ImplementedRegister kImplemented[] = {
    {reg::kCr1, kAllBits, kCr1Modelled}, {reg::kCr2, kAllBits, 0},   {reg::kSr, kAllBits, kAllBits},
    {reg::kDr, kAllBits, kAllBits},      {reg::kCrcpr, kAllBits, 0}, {reg::kI2sCfgr, kAllBits, 0},
    {reg::kI2sPr, kAllBits, 0},
};

constexpr unsigned kSck = 5;
constexpr unsigned kMiso = 6;
constexpr unsigned kMosi = 7;

}  // namespace

ImplementedRegisters SpiModel::implemented() {
  return kImplemented;
}

void SpiModel::reset() {
  cr1_ = chip::reset_value("SPI1", reg::kCr1);
  cr2_ = chip::reset_value("SPI1", reg::kCr2);
  sr_ = chip::reset_value("SPI1", reg::kSr);
  rx_ = static_cast<std::uint16_t>(chip::reset_value("SPI1", reg::kDr));
  crcpr_ = chip::reset_value("SPI1", reg::kCrcpr);
  i2scfgr_ = chip::reset_value("SPI1", reg::kI2sCfgr);
  i2spr_ = chip::reset_value("SPI1", reg::kI2sPr);
  overrun_armed_ = false;
  tx_ = 0;
  shifting_ = false;
  shift_miso_ = 0;
  shift_end_ = 0;
}

bool SpiModel::running() const {
  return (cr1_ & kEnable) && (cr1_ & kMaster);
}

std::uint32_t SpiModel::status() const {
  // Busy while a byte shifts or waits in the buffer (TXE clear).
  const bool busy = shifting_ || !(sr_ & kTxe);
  return busy ? sr_ | kBsy : sr_;
}

std::uint32_t SpiModel::read(std::uint32_t offset) {
  if (!clocked()) return 0;
  // SR first: every byte's transfer polls it.
  if (offset == reg::kSr) [[likely]] {
    const std::uint32_t sr = status();
    if (overrun_armed_) {
      sr_ &= ~kOvr;
      overrun_armed_ = false;
    }
    return sr;
  }
  switch (offset) {
    case reg::kCr1:
      return cr1_;
    case reg::kCr2:
      return cr2_;
    case reg::kDr:
      sr_ &= ~kRxne;
      overrun_armed_ = (sr_ & kOvr) != 0;
      return rx_;
    case reg::kCrcpr:
      return crcpr_;
    case reg::kI2sCfgr:
      return i2scfgr_;
    case reg::kI2sPr:
      return i2spr_;
    default:
      return 0;
  }
}

void SpiModel::write(std::uint32_t offset, std::uint32_t value) {
  if (!clocked()) return;
  switch (offset) {
    case reg::kCr1:
      cr1_ = value & 0xFFFF;
      // Master with software slave select and SSI low: mode fault, the port
      // leaves master mode and disables itself.
      if ((cr1_ & kMaster) && (cr1_ & kSsm) && !(cr1_ & kSsi)) {
        sr_ |= kModf;
        cr1_ &= ~(kMaster | kEnable);
      }
      if (running() && !(sr_ & kTxe) && !shifting_) {
        sr_ |= kTxe;
        start_byte(tx_, clock_.now());
      }
      break;
    case reg::kCr2:
      cr2_ = value & 0xF7;
      break;
    case reg::kDr:
      if (shifting_ || !running()) {
        tx_ = static_cast<std::uint8_t>(value);
        sr_ &= ~kTxe;
      } else {
        start_byte(static_cast<std::uint8_t>(value), clock_.now());
      }
      break;
    case reg::kCrcpr:
      crcpr_ = value & 0xFFFF;
      break;
    case reg::kI2sCfgr:
      i2scfgr_ = value & 0x0FBF;
      break;
    case reg::kI2sPr:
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
    if (sr_ & kRxne) {
      sr_ |= kOvr;
    } else {
      rx_ = shift_miso_;
      sr_ |= kRxne;
    }
    if (!(sr_ & kTxe) && running()) {
      sr_ |= kTxe;
      // The buffered byte starts when the previous one ends.
      start_byte(tx_, shift_end_);
    }
  }
}

}  // namespace board
