#include "board/rcc_model.h"

namespace board {

namespace {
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

// The registers at power-on.
constexpr RegisterInfo kResetValues[] =
    {
        {"RCC_CR", 0x00, 0x00000083, 0},  // HSION, HSIRDY, HSITRIM = 16
        {"RCC_CFGR", 0x04, 0, 0},        {"RCC_CIR", 0x08, 0, 0},
        {"RCC_APB2RSTR", 0x0C, 0, 0},    {"RCC_APB1RSTR", 0x10, 0, 0},
        {"RCC_AHBENR", 0x14, 0x14, 0},  // SRAM and flash interface clocks
        {"RCC_APB2ENR", 0x18, 0, 0},     {"RCC_APB1ENR", 0x1C, 0, 0},
        {"RCC_BDCR", 0x20, 0, 0},        {"RCC_CSR", 0x24, 0x0C000000, 0},  // PINRSTF, PORRSTF
};

constexpr std::uint32_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::uint32_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
}  // namespace

void RccModel::reset() {
  std::uint32_t* const registers[] = {&cr_,     &cfgr_,    &cir_,     &apb2rstr_, &apb1rstr_,
                                      &ahbenr_, &apb2enr_, &apb1enr_, &bdcr_,     &csr_};
  for (const RegisterInfo& r : kResetValues) *registers[r.offset / 4] = r.reset;
  crystal_ready_at_ = kNever;
  pll_ready_at_ = kNever;
  update_frequencies();
}

void RccModel::system_reset() {
  const std::uint32_t csr = csr_;
  const std::uint32_t bdcr = bdcr_;
  reset();
  csr_ = csr | kSoftwareResetFlag;
  bdcr_ = bdcr;
}

std::uint32_t RccModel::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      return cr_;
    case 0x04:
      return cfgr_;
    case 0x08:
      return cir_;
    case 0x0C:
      return apb2rstr_;
    case 0x10:
      return apb1rstr_;
    case 0x14:
      return ahbenr_;
    case 0x18:
      return apb2enr_;
    case 0x1C:
      return apb1enr_;
    case 0x20:
      return bdcr_;
    case 0x24:
      return csr_;
    default:
      return 0;
  }
}

void RccModel::write(std::uint32_t offset, std::uint32_t value) {
  const Ticks now = clock_.now();
  switch (offset) {
    case 0x00: {
      const std::uint32_t before = cr_;
      cr_ = (cr_ & ~kCrWritable) | (value & kCrWritable);
      if ((cr_ & kHsiOn) == 0) cr_ &= ~kHsiReady;  // the core keeps running on it regardless
      if ((cr_ & kHsiOn) != 0) cr_ |= kHsiReady;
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
      update_switch();
      break;
    }
    case 0x04: {
      std::uint32_t kept = cfgr_ & kSws;
      std::uint32_t next = (value & ~kSws) | kept;
      // The PLL configuration is frozen while the PLL runs.
      if (cr_ & kPllOn) next = (next & ~kPllConfig) | (cfgr_ & kPllConfig);
      cfgr_ = next;
      update_switch();
      break;
    }
    case 0x08:
      cir_ = value & 0x00001F00;  // interrupt enables; the clear bits read as 0
      break;
    case 0x0C:
      apb2rstr_ = value;
      break;
    case 0x10:
      apb1rstr_ = value;
      break;
    case 0x14:
      ahbenr_ = value;
      break;
    case 0x18:
      apb2enr_ = value;
      break;
    case 0x1C:
      apb1enr_ = value;
      break;
    case 0x20:
      bdcr_ = value;
      break;
    case 0x24:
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
    if (from_crystal) lock = (cr_ & kHseReady) ? lock : kNever;
    if (lock < next) next = lock;
  }
  return next;
}

void RccModel::run_until(Ticks t) {
  if (!(cr_ & kHseReady) && crystal_ready_at_ <= t) cr_ |= kHseReady;
  if (!(cr_ & kPllReady) && pll_ready_at_ <= t) {
    const bool from_crystal = (cfgr_ & (1u << 16)) != 0;
    if (!from_crystal || (cr_ & kHseReady)) {
      cr_ |= kPllReady;
    } else if (crystal_ready_at_ != kNever) {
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
      return false;
  }
}

// SWS follows SW once the selected source is ready.
void RccModel::update_switch() {
  const std::uint32_t sw = cfgr_ & 3u;
  if (source_ready(sw)) cfgr_ = (cfgr_ & ~kSws) | (sw << 2);
  update_frequencies();
}

std::uint32_t RccModel::pll_hz() const {
  const std::uint32_t field = (cfgr_ >> 18) & 0xF;
  const std::uint32_t multiplier = field >= 14 ? 16 : field + 2;
  std::uint32_t source = kInternalHz / 2;
  if (cfgr_ & (1u << 16)) source = (cfgr_ & (1u << 17)) ? kCrystalHz / 2 : kCrystalHz;
  return source * multiplier;
}

void RccModel::update_frequencies() {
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
  pclk1_hz_ = hclk_hz_ >> kApbShift[(cfgr_ >> 8) & 7];
  pclk2_hz_ = hclk_hz_ >> kApbShift[(cfgr_ >> 11) & 7];
  hclk_cycle_ = ticks_per_cycle(hclk_hz_);
  pclk2_cycle_ = ticks_per_cycle(pclk2_hz_);
  for (const auto& listener : clock_listeners_) listener();
}

}  // namespace board
