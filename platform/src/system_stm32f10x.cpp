#include "system_stm32f10x.h"

#include "stm32f10x_flash.h"
#include "stm32f10x_map.h"
#include "stm32f10x_rcc.h"

namespace {

// Back to the reset clock tree: internal oscillator on and selected, all
// prescalers 1, crystal, security system and PLL off, clock interrupts off.
void reset_clock_tree() {
  RCC->CR |= RCC_CR_HSION;
  RCC->CFGR &= ~(RCC_CFGR_SW | RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 | RCC_CFGR_ADCPRE |
                 RCC_CFGR_MCO);
  RCC->CR &= ~(RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON);
  RCC->CR &= ~RCC_CR_HSEBYP;
  RCC->CFGR &= ~(RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL | RCC_CFGR_USBPRE);
  RCC->CIR = RCC_CIR_CLEAR_ALL_FLAGS;
}

bool crystal_started() {
  RCC->CR |= RCC_CR_HSEON;
  u32 ready = 0;
  unsigned polls = 0;
  do {
    ready = RCC->CR & RCC_CR_HSERDY;
    ++polls;
  } while (ready == 0 && polls != HSE_STARTUP_TIMEOUT);
  return ready != 0;
}

[[noreturn]] void halt_without_clock() {
  // The board stays here until a hardware reset. Reading a register keeps
  // the loop observable, so a simulated board can power off inside it.
  for (;;) {
    const u32 cr = RCC->CR;
    static_cast<void>(cr);
  }
}

}  // namespace

void SystemInit() {
  reset_clock_tree();
  if (!crystal_started()) {
    halt_without_clock();
  }

  // Two wait states and the prefetch buffer: flash at 72 MHz needs both.
  FLASH->ACR |= FLASH_ACR_PRFTBE;
  FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | FLASH_ACR_LATENCY_2;

  RCC->CFGR |= RCC_CFGR_HPRE_DIV1 | RCC_CFGR_PPRE2_DIV1 | RCC_CFGR_PPRE1_DIV2;
  RCC->CFGR &= ~(RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL);
  RCC->CFGR |= RCC_CFGR_PLLSRC_HSE | RCC_CFGR_PLLMULL9;

  RCC->CR |= RCC_CR_PLLON;
  while ((RCC->CR & RCC_CR_PLLRDY) == 0) {
  }
  RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW) | RCC_CFGR_SW_PLL;
  while ((RCC->CFGR & RCC_CFGR_SWS) != RCC_CFGR_SWS_PLL) {
  }
}
