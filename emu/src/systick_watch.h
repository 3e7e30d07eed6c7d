// Tells an image run's observer when the firmware starts SysTick, and the
// shortest count it set: the stores to SysTick's LOAD and CTRL as they go by.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "chip/chip.h"
#include "chip/offsets.h"
#include "emu/image_runner.h"

namespace emu {

class SysTickWatch {
 public:
  // A store of `value` to the register at `address` (word aligned) has
  // reached the board.
  void on_store(std::uint32_t address, std::uint32_t value, board::Board& board,
                ImageObserver& observer) {
    if (address == kLoad) load_ = value & 0x00FFFFFFu;
    if (address != kCtrl) return;
    const bool starts = (value & kEnable) != 0 && (ctrl_ & kEnable) == 0;
    ctrl_ = value;
    if (!starts || load_ == 0) return;
    const std::uint32_t hclk = board.rcc().hclk_hz();
    const std::uint32_t hz = (value & kCoreClock) != 0 ? hclk : hclk / 8;
    observer.on_systick_start(board.clock().now(), load_ * board::ticks_per_cycle(hz));
  }

 private:
  // CTRL and LOAD, and CTRL's ENABLE and CLKSOURCE bits.
  static constexpr std::uint32_t kCtrl =
      chip::blocks::kSysTick.base + chip::offsets::systick::kCtrl;
  static constexpr std::uint32_t kLoad =
      chip::blocks::kSysTick.base + chip::offsets::systick::kLoad;
  static constexpr std::uint32_t kEnable = 1u << 0;
  static constexpr std::uint32_t kCoreClock = 1u << 2;

  std::uint32_t ctrl_ = 0;  // as last written
  std::uint32_t load_ = 0;
};

}  // namespace emu
