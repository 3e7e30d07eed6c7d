/*
 * Switches APB2 peripheral clocks and derives the bus frequencies from RCC_CFGR. RCC_GetClocksFreq
 * follows the clock tree downwards, from system clock to HCLK and then to both APB clocks.
 * USART_Init relies on the result for its baud rate divider.
 */
#include "stm32f10x_rcc.h"

#include "stm32f10x_map.h"

namespace {

// Right shifts of the AHB (HPRE) and APB (PPRE1/PPRE2) prescaler fields.
constexpr u8 kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr u8 kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};

u32 system_clock(u32 cfgr) {
  switch ((cfgr & RCC_CFGR_SWS) >> 2) {
    case 1:
      return HSE_VALUE;
    case 2: {
      const u32 field = (cfgr & RCC_CFGR_PLLMULL) >> 18;
      // Field 7 gives x9, so an 8 MHz source yields 72 MHz; 14 and 15 both mean x16.
      const u32 multiplier = field >= 14 ? 16 : field + 2;
      u32 source = HSI_VALUE / 2;
      if (cfgr & RCC_CFGR_PLLSRC) {
        source = (cfgr & RCC_CFGR_PLLXTPRE) ? HSE_VALUE / 2 : HSE_VALUE;
      }
      return source * multiplier;
    }
    default:
      return HSI_VALUE;
  }
}

}  // namespace

void RCC_APB2PeriphClockCmd(u32 RCC_APB2Periph, FunctionalState NewState) {
  if (NewState != DISABLE) {
    RCC->APB2ENR |= RCC_APB2Periph;
  } else {
    RCC->APB2ENR &= ~RCC_APB2Periph;
  }
}

void RCC_GetClocksFreq(RCC_ClocksTypeDef* RCC_Clocks) {
  // One read serves all four results, so they describe the same register state.
  const u32 cfgr = RCC->CFGR;
  RCC_Clocks->SYSCLK_Frequency = system_clock(cfgr);
  RCC_Clocks->HCLK_Frequency = RCC_Clocks->SYSCLK_Frequency >> kAhbShift[(cfgr >> 4) & 0xF];
  RCC_Clocks->PCLK1_Frequency = RCC_Clocks->HCLK_Frequency >> kApbShift[(cfgr >> 8) & 0x7];
  RCC_Clocks->PCLK2_Frequency = RCC_Clocks->HCLK_Frequency >> kApbShift[(cfgr >> 11) & 0x7];
}
