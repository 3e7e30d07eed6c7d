// Calibrated busy-wait delays counted by the SysTick timer.
#pragma once

#include "stm32f10x.h"

// Timer ticks per microsecond and per millisecond; 0 until delay_init.
extern u8 fac_us;
extern u16 fac_ms;

// Selects the reference clock (HCLK / 8) and computes the factors from the
// core clock in MHz.
void delay_init(u8 SYSCLK);
// Wait at least the given time; a count of 0 returns at once.
void delay_us(u32 nus);
void delay_ms(u16 nms);
