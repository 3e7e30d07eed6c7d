// Reset and clock control: internal oscillator, crystal start-up (present
// or absent), PLL lock, clock switch, bus prescalers and clock enables. The
// frequencies every other model times itself by come from here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/clock.h"
#include "board/implemented_registers.h"
#include "board/model.h"

namespace board {

class RccModel : public Model {
 public:
  static constexpr std::uint32_t kCrystalHz = 8'000'000;
  static constexpr std::uint32_t kInternalHz = 8'000'000;
  // Well inside SystemInit's bounded ready poll (0x500 reads, at least
  // 640 us at 8 MHz with four cycles a read), as on a working board.
  static constexpr Ticks kCrystalStartup = 500 * kTicksPerMicrosecond;
  static constexpr Ticks kPllLock = 100 * kTicksPerMicrosecond;

  RccModel(Clock& clock, bool crystal_present) : clock_(clock), crystal_present_(crystal_present) {
    reset();
  }

  // Every register to its power-on value: running on the internal
  // oscillator, crystal and PLL off, no clock enabled but SRAM and flash.
  void reset();
  // A system reset: as reset(), but the reset flags in CSR are kept and
  // SFTRSTF set, and the backup domain's BDCR keeps its value.
  void system_reset();

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  Ticks next_event() const override;
  void run_until(Ticks t) override;
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  std::uint32_t sysclk_hz() const { return sysclk_hz_; }
  std::uint32_t hclk_hz() const { return hclk_hz_; }
  std::uint32_t pclk1_hz() const { return pclk1_hz_; }
  std::uint32_t pclk2_hz() const { return pclk2_hz_; }
  // Ticks of one HCLK / PCLK2 cycle, kept with the frequencies.
  Ticks hclk_cycle() const { return hclk_cycle_; }
  Ticks pclk2_cycle() const { return pclk2_cycle_; }
  bool apb2_enabled(std::uint32_t bit) const { return (apb2enr_ & bit) != 0; }

  // Called after every change of the bus clocks' frequencies.
  void on_clock_change(std::function<void()> listener) {
    clock_listeners_.push_back(std::move(listener));
  }

  // APB2 clock-enable bits of the modelled peripherals.
  static constexpr std::uint32_t kAfio = 1u << 0;
  static constexpr std::uint32_t kPortA = 1u << 2;
  static constexpr std::uint32_t kSpi1 = 1u << 12;
  static constexpr std::uint32_t kUsart1 = 1u << 14;

 private:
  std::uint32_t pll_hz() const;
  bool source_ready(std::uint32_t sw) const;
  void update_switch();
  // Every model times itself by these on each access: kept up to date on
  // each change of CFGR instead of decoded per access.
  void update_frequencies();

  Clock& clock_;
  bool crystal_present_;
  // Set by reset(); see kResetValues in rcc_model.cpp.
  std::uint32_t cr_ = 0;
  std::uint32_t cfgr_ = 0;
  std::uint32_t cir_ = 0;
  std::uint32_t apb2rstr_ = 0;
  std::uint32_t apb1rstr_ = 0;
  std::uint32_t ahbenr_ = 0;
  std::uint32_t apb2enr_ = 0;
  std::uint32_t apb1enr_ = 0;
  std::uint32_t bdcr_ = 0;
  std::uint32_t csr_ = 0;
  std::uint32_t sysclk_hz_ = kInternalHz;
  std::vector<std::function<void()>> clock_listeners_;
  std::uint32_t hclk_hz_ = kInternalHz;
  std::uint32_t pclk1_hz_ = kInternalHz;
  std::uint32_t pclk2_hz_ = kInternalHz;
  Ticks hclk_cycle_ = ticks_per_cycle(kInternalHz);
  Ticks pclk2_cycle_ = ticks_per_cycle(kInternalHz);
  Ticks crystal_ready_at_ = kNever;
  Ticks pll_ready_at_ = kNever;
};

}  // namespace board
