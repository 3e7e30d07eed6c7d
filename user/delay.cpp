#include "delay.h"

u8 fac_us = 0;
u16 fac_ms = 0;

namespace {

// One timer run of 1 to 0xFFFFFF ticks. The counter takes LOAD on its first
// tick after the enable and sets COUNTFLAG on the step from 1 to 0, so the
// wait lasts `ticks` to `ticks` + 1 ticks and never less.
void wait_one_reload(u32 ticks) {
  SysTick->LOAD = ticks;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_ENABLE;
  u32 temp = 0;
  do {
    // Test the value just read: the read itself clears COUNTFLAG.
    temp = SysTick->CTRL;
  } while ((temp & SysTick_CTRL_ENABLE) && !(temp & SysTick_CTRL_COUNTFLAG));
  SysTick->CTRL = 0;
  SysTick->VAL = 0;
}

// A wait longer than the 24-bit reload runs as several reloads, so it never
// ends early; a wait of no ticks returns at once instead of never.
void wait_ticks(std::uint64_t ticks) {
  while (ticks > 0) {
    const u32 run = ticks > SysTick_LOAD_RELOAD ? SysTick_LOAD_RELOAD : static_cast<u32>(ticks);
    wait_one_reload(run);
    ticks -= run;
  }
}

}  // namespace

void delay_init(u8 SYSCLK) {
  SysTick->CTRL &= ~SysTick_CTRL_CLKSOURCE;
  fac_us = SYSCLK / 8;
  fac_ms = static_cast<u16>(fac_us * 1000);
}

void delay_us(u32 nus) {
  wait_ticks(static_cast<std::uint64_t>(nus) * fac_us);
}

void delay_ms(u16 nms) {
  wait_ticks(static_cast<std::uint64_t>(nms) * fac_ms);
}
