#include "stm32f10x_gpio.h"

namespace {

constexpr u8 kOutputFlag = 0x10;
constexpr u8 kPullDownFlag = 0x20;
constexpr u8 kPullUpFlag = 0x40;

// Replaces the 4-bit configuration field of each selected pin of one half.
u32 configure_half(u32 cr, u32 half_pins, u32 field) {
  for (u32 pin = 0; pin < 8; ++pin) {
    if (half_pins & (1u << pin)) {
      cr = (cr & ~(0xFu << (pin * 4))) | (field << (pin * 4));
    }
  }
  return cr;
}

}  // namespace

void GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* GPIO_InitStruct) {
  const u32 mode = GPIO_InitStruct->GPIO_Mode;
  const u32 cnf = (mode >> 2) & 0x3;
  const u32 speed = (mode & kOutputFlag) ? GPIO_InitStruct->GPIO_Speed : 0;
  const u32 field = (cnf << 2) | speed;
  const u32 pins = GPIO_InitStruct->GPIO_Pin;

  if (pins & 0x00FF) {
    GPIOx->CRL = configure_half(GPIOx->CRL, pins & 0xFF, field);
  }
  if (pins & 0xFF00) {
    GPIOx->CRH = configure_half(GPIOx->CRH, pins >> 8, field);
  }
  // An input with pull-up or pull-down takes its direction from the latch.
  if (mode & kPullUpFlag) {
    GPIOx->BSRR = pins;
  } else if (mode & kPullDownFlag) {
    GPIOx->BRR = pins;
  }
}

void GPIO_SetBits(GPIO_TypeDef* GPIOx, u16 GPIO_Pin) {
  GPIOx->BSRR = GPIO_Pin;
}

void GPIO_ResetBits(GPIO_TypeDef* GPIOx, u16 GPIO_Pin) {
  GPIOx->BRR = GPIO_Pin;
}
