/*
 * Simulates the clock controller: oscillators and the PLL become ready after a delay, the system
 * clock switches to the selected source, and the bus frequencies follow. Writes to CR set
 * deadlines, next_event reports the nearest one that can take effect, and run_until raises the
 * ready bits once time reaches them. Changes to CR, CFGR or time end in update_switch, which
 * recomputes the frequencies and calls the clock listeners.
 */
#include "board/rcc_model.h"

#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

namespace {
namespace reg = chip::offsets::rcc;

constexpr std::uint32_t kHsiOn = 1u << 0;
constexpr std::uint32_t kHsiReady = 1u << 1;
constexpr std::uint32_t kHseOn = 1u << 16;
constexpr std::uint32_t kHseReady = 1u << 17;
constexpr std::uint32_t kPllOn = 1u << 24;
constexpr std::uint32_t kPllReady = 1u << 25;
constexpr std::uint32_t kCrWritable = 0x010D00F9;  // HSION, HSITRIM, HSEON, HSEBYP, CSSON, PLLON
constexpr std::uint32_t kPllConfig = 0x003F0000;   // PLLSRC, PLLXTPRE, PLLMUL
constexpr std::uint32_t kSws = 3u << 2;

constexpr std::uint32_t kSoftwareResetFlag = 1u << 28;  // CSR.SFTRSTF

// What the model does of each register: CR's oscillators and PLL, CFGR's
// clock tree; the clock enables gate the modelled peripherals. Kept and
// read back but not acted on: the clock security system, HSE bypass and
// trimming, the ADC and USB prescalers and MCO, the clock interrupts, the
// peripheral resets, the backup domain (LSE, RTC) and LSI, and RMVF.
constexpr std::uint32_t kHsiCal = 0xFFu << 8;         // a factory value on the chip; reads 0 here
constexpr std::uint32_t kCfgrClockTree = 0x003F3FF3;  // SW, HPRE, PPRE1/2, PLLSRC/XTPRE/MUL
constexpr std::uint32_t kCirClears = 0x009F0000;      // clearing flags that never set
constexpr std::uint32_t kResetFlags = 0xFC000000;
constexpr ImplementedRegister kImplemented[] = {
    {reg::kCr, ~kHsiCal, kHsiOn | kHseOn | kPllOn},
    {reg::kCfgr, kAllBits, kCfgrClockTree},
    {reg::kCir, kAllBits, kCirClears},
    {reg::kApb2Rstr, kAllBits, 0},
    {reg::kApb1Rstr, kAllBits, 0},
    {reg::kAhbEnr, kAllBits, kAllBits},
    {reg::kApb2Enr, kAllBits, kAllBits},
    {reg::kApb1Enr, kAllBits, kAllBits},
    {reg::kBdcr, kAllBits, 0},
    {reg::kCsr, kAllBits, kResetFlags},
};

// Indexed by the HPRE field, giving a right shift. There is no divide by 32: field 11 shifts by 4
// (divide by 16) and field 12 by 6 (divide by 64).
constexpr std::uint32_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
// Indexed by a PPRE field: values below 4 do not divide, 4 divides by 2 and 7 by 16.
constexpr std::uint32_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
}  // namespace

ImplementedRegisters RccModel::implemented() {
  return kImplemented;
}

void RccModel::reset() {
  cr_ = chip::reset_value("RCC", reg::kCr);
  cfgr_ = chip::reset_value("RCC", reg::kCfgr);
  cir_ = chip::reset_value("RCC", reg::kCir);
  apb2rstr_ = chip::reset_value("RCC", reg::kApb2Rstr);
  apb1rstr_ = chip::reset_value("RCC", reg::kApb1Rstr);
  ahbenr_ = chip::reset_value("RCC", reg::kAhbEnr);
  apb2enr_ = chip::reset_value("RCC", reg::kApb2Enr);
  apb1enr_ = chip::reset_value("RCC", reg::kApb1Enr);
  bdcr_ = chip::reset_value("RCC", reg::kBdcr);
  csr_ = chip::reset_value("RCC", reg::kCsr);
  crystal_ready_at_ = kNever;
  pll_ready_at_ = kNever;
  // Must come after CFGR is loaded, because the frequencies are worked out from it.
  update_frequencies();
}

// CSR and BDCR outlive a software reset, so they are saved before reset() overwrites them. The
// reset flags accumulate: earlier causes stay set beside the new one.
void RccModel::system_reset() {
  const std::uint32_t csr = csr_;
  const std::uint32_t bdcr = bdcr_;
  reset();
  csr_ = csr | kSoftwareResetFlag;
  bdcr_ = bdcr;
}

std::uint32_t RccModel::read(std::uint32_t offset) {
  switch (offset) {
    case reg::kCr:
      return cr_;
    case reg::kCfgr:
      return cfgr_;
    case reg::kCir:
      return cir_;
    case reg::kApb2Rstr:
      return apb2rstr_;
    case reg::kApb1Rstr:
      return apb1rstr_;
    case reg::kAhbEnr:
      return ahbenr_;
    case reg::kApb2Enr:
      return apb2enr_;
    case reg::kApb1Enr:
      return apb1enr_;
    case reg::kBdcr:
      return bdcr_;
    case reg::kCsr:
      return csr_;
    default:
      return 0;
  }
}

void RccModel::write(std::uint32_t offset, std::uint32_t value) {
  const Ticks now = clock_.now();
  switch (offset) {
    case reg::kCr: {
      const std::uint32_t before = cr_;
      // The ready bits are outside the mask, so a write cannot set them; only the model does.
      cr_ = (cr_ & ~kCrWritable) | (value & kCrWritable);
      if ((cr_ & kHsiOn) == 0) cr_ &= ~kHsiReady;  // the core keeps running on it regardless
      if ((cr_ & kHsiOn) != 0) cr_ |= kHsiReady;
      // Only switching from off to on starts the delay; writing CR again with HSEON still set
      // keeps the running deadline. Without a crystal the ready bit never comes, so firmware
      // waiting for it sees a failed start.
      if ((cr_ & kHseOn) && !(before & kHseOn)) {
        crystal_ready_at_ = crystal_present_ ? now + kCrystalStartup : kNever;
      }
      if (!(cr_ & kHseOn)) {
        cr_ &= ~kHseReady;
        crystal_ready_at_ = kNever;
      }
      if ((cr_ & kPllOn) && !(before & kPllOn)) pll_ready_at_ = now + kPllLock;
      if (!(cr_ & kPllOn)) {
        cr_ &= ~kPllReady;
        pll_ready_at_ = kNever;
      }
      // If the selected source was just switched off, SWS keeps its old value and so do the
      // frequencies.
      update_switch();
      break;
    }
    case reg::kCfgr: {
      // SWS is status, not a setting: the written value is dropped and update_switch decides it.
      std::uint32_t kept = cfgr_ & kSws;
      std::uint32_t next = (value & ~kSws) | kept;
      // The PLL configuration is frozen while the PLL runs.
      if (cr_ & kPllOn) next = (next & ~kPllConfig) | (cfgr_ & kPllConfig);
      cfgr_ = next;
      update_switch();
      break;
    }
    case reg::kCir:
      cir_ = value & 0x00001F00;  // interrupt enables; the clear bits read as 0
      break;
    case reg::kApb2Rstr:
      apb2rstr_ = value;
      break;
    case reg::kApb1Rstr:
      apb1rstr_ = value;
      break;
    case reg::kAhbEnr:
      ahbenr_ = value;
      break;
    case reg::kApb2Enr:
      apb2enr_ = value;
      break;
    case reg::kApb1Enr:
      apb1enr_ = value;
      break;
    case reg::kBdcr:
      bdcr_ = value;
      break;
    case reg::kCsr:
      csr_ = value;
      break;
    default:
      break;
  }
}

Ticks RccModel::next_event() const {
  Ticks next = kNever;
  if (!(cr_ & kHseReady) && crystal_ready_at_ < next) next = crystal_ready_at_;
  if (!(cr_ & kPllReady) && pll_ready_at_ != kNever) {
    // The PLL locks only once its source runs.
    const bool from_crystal = (cfgr_ & (1u << 16)) != 0;
    Ticks lock = pll_ready_at_;
    // While the crystal is not ready, its own deadline is the event to wait for, so the PLL
    // reports none.
    if (from_crystal) lock = (cr_ & kHseReady) ? lock : kNever;
    if (lock < next) next = lock;
  }
  return next;
}

void RccModel::run_until(Ticks t) {
  // The crystal comes before the PLL so that a PLL fed by it can see it become ready in the same
  // call.
  if (!(cr_ & kHseReady) && crystal_ready_at_ <= t) cr_ |= kHseReady;
  if (!(cr_ & kPllReady) && pll_ready_at_ <= t) {
    const bool from_crystal = (cfgr_ & (1u << 16)) != 0;
    if (!from_crystal || (cr_ & kHseReady)) {
      cr_ |= kPllReady;
    } else if (crystal_ready_at_ != kNever) {
      // The crystal is still starting, so the lock time is counted again from the moment it is
      // due.
      pll_ready_at_ = crystal_ready_at_ + kPllLock;
    } else {
      pll_ready_at_ = kNever;
    }
  }
  update_switch();
}

bool RccModel::source_ready(std::uint32_t sw) const {
  switch (sw) {
    case 0:
      return (cr_ & kHsiReady) != 0;
    case 1:
      return (cr_ & kHseReady) != 0;
    case 2:
      return (cr_ & kPllReady) != 0;
    default:
      // SW value 3 selects no source, so it is never ready and SWS stays where it was.
      return false;
  }
}

// SWS follows SW once the selected source is ready.
void RccModel::update_switch() {
  const std::uint32_t sw = cfgr_ & 3u;
  if (source_ready(sw)) cfgr_ = (cfgr_ & ~kSws) | (sw << 2);
  // Done even when SWS has not moved, since a CFGR write may have changed the prescalers alone.
  // For example, SW of 2 leaves SWS at 0 until the PLL locks; then run_until comes here and both
  // change.
  update_frequencies();
}

std::uint32_t RccModel::pll_hz() const {
  const std::uint32_t field = (cfgr_ >> 18) & 0xF;
  // Field 7 means times 9, so an 8 MHz source gives 72 MHz. Fields 14 and 15 both mean times 16.
  const std::uint32_t multiplier = field >= 14 ? 16 : field + 2;
  // The internal oscillator always enters the PLL halved; the crystal is halved only when bit 17
  // is set.
  std::uint32_t source = kInternalHz / 2;
  if (cfgr_ & (1u << 16)) source = (cfgr_ & (1u << 17)) ? kCrystalHz / 2 : kCrystalHz;
  return source * multiplier;
}

void RccModel::update_frequencies() {
  // Reads SWS rather than SW, so the frequencies describe the clock in use and not one still
  // awaited.
  switch ((cfgr_ >> 2) & 3u) {
    case 1:
      sysclk_hz_ = kCrystalHz;
      break;
    case 2:
      sysclk_hz_ = pll_hz();
      break;
    default:
      sysclk_hz_ = kInternalHz;
      break;
  }
  hclk_hz_ = sysclk_hz_ >> kAhbShift[(cfgr_ >> 4) & 0xF];
  // The APB prescalers divide the AHB clock, not the system clock: 72 MHz with HPRE 0 and PPRE1 4
  // gives 36 MHz here.
  pclk1_hz_ = hclk_hz_ >> kApbShift[(cfgr_ >> 8) & 7];
  pclk2_hz_ = hclk_hz_ >> kApbShift[(cfgr_ >> 11) & 7];
  hclk_cycle_ = ticks_per_cycle(hclk_hz_);
  pclk2_cycle_ = ticks_per_cycle(pclk2_hz_);
  // Called last, so that a listener reading the frequencies gets the new ones.
  for (const auto& listener : clock_listeners_) listener();
}

}  // namespace board
