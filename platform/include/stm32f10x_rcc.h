// Reset and clock control: register bits and the clock-enable operation.
#pragma once

#include <cstdint>

#include "platform_types.h"

// RCC_CR
constexpr u32 RCC_CR_HSION = 1u << 0;
constexpr u32 RCC_CR_HSIRDY = 1u << 1;
constexpr u32 RCC_CR_HSEON = 1u << 16;
constexpr u32 RCC_CR_HSERDY = 1u << 17;
constexpr u32 RCC_CR_HSEBYP = 1u << 18;
constexpr u32 RCC_CR_CSSON = 1u << 19;
constexpr u32 RCC_CR_PLLON = 1u << 24;
constexpr u32 RCC_CR_PLLRDY = 1u << 25;

// RCC_CFGR
constexpr u32 RCC_CFGR_SW = 3u << 0;
constexpr u32 RCC_CFGR_SW_HSI = 0u << 0;
constexpr u32 RCC_CFGR_SW_HSE = 1u << 0;
constexpr u32 RCC_CFGR_SW_PLL = 2u << 0;
constexpr u32 RCC_CFGR_SWS = 3u << 2;
constexpr u32 RCC_CFGR_SWS_PLL = 2u << 2;
constexpr u32 RCC_CFGR_HPRE = 0xFu << 4;
constexpr u32 RCC_CFGR_HPRE_DIV1 = 0u << 4;
constexpr u32 RCC_CFGR_PPRE1 = 7u << 8;
constexpr u32 RCC_CFGR_PPRE1_DIV2 = 4u << 8;
constexpr u32 RCC_CFGR_PPRE2 = 7u << 11;
constexpr u32 RCC_CFGR_PPRE2_DIV1 = 0u << 11;
constexpr u32 RCC_CFGR_ADCPRE = 3u << 14;
constexpr u32 RCC_CFGR_PLLSRC = 1u << 16;
constexpr u32 RCC_CFGR_PLLSRC_HSE = 1u << 16;
constexpr u32 RCC_CFGR_PLLXTPRE = 1u << 17;
constexpr u32 RCC_CFGR_PLLMULL = 0xFu << 18;
constexpr u32 RCC_CFGR_PLLMULL9 = 7u << 18;
constexpr u32 RCC_CFGR_USBPRE = 1u << 22;
constexpr u32 RCC_CFGR_MCO = 7u << 24;

// RCC_CIR: writing these bits clears every clock-ready and security flag.
constexpr u32 RCC_CIR_CLEAR_ALL_FLAGS = 0x009F0000;

// RCC_APB2ENR clock-enable bits.
constexpr u32 RCC_APB2Periph_AFIO = 1u << 0;
constexpr u32 RCC_APB2Periph_GPIOA = 1u << 2;
constexpr u32 RCC_APB2Periph_GPIOB = 1u << 3;
constexpr u32 RCC_APB2Periph_GPIOC = 1u << 4;
constexpr u32 RCC_APB2Periph_GPIOD = 1u << 5;
constexpr u32 RCC_APB2Periph_SPI1 = 1u << 12;
constexpr u32 RCC_APB2Periph_USART1 = 1u << 14;

// Crystal and internal oscillator frequencies of this board.
constexpr u32 HSE_VALUE = 8000000;
constexpr u32 HSI_VALUE = 8000000;

struct RCC_ClocksTypeDef {
  u32 SYSCLK_Frequency;
  u32 HCLK_Frequency;
  u32 PCLK1_Frequency;
  u32 PCLK2_Frequency;
};

// Sets (ENABLE) or clears (DISABLE) the given APB2 clock-enable bits.
void RCC_APB2PeriphClockCmd(u32 RCC_APB2Periph, FunctionalState NewState);

// The clock frequencies that follow from what RCC_CFGR holds now.
void RCC_GetClocksFreq(RCC_ClocksTypeDef* RCC_Clocks);
