// Register blocks and base addresses of the peripherals the firmware uses
// (STM32F10x reference manual, memory map and register maps).
#pragma once

#include <cstdint>

#include "register_type.h"

#if defined(VELTOR_HOST)
#include "host_register.h"
#endif

constexpr std::uint32_t PERIPH_BASE = 0x40000000;
constexpr std::uint32_t APB2PERIPH_BASE = PERIPH_BASE + 0x10000;
constexpr std::uint32_t AHBPERIPH_BASE = PERIPH_BASE + 0x20000;

constexpr std::uint32_t AFIO_BASE = APB2PERIPH_BASE + 0x0000;
constexpr std::uint32_t GPIOA_BASE = APB2PERIPH_BASE + 0x0800;
constexpr std::uint32_t GPIOB_BASE = APB2PERIPH_BASE + 0x0C00;
constexpr std::uint32_t GPIOC_BASE = APB2PERIPH_BASE + 0x1000;
constexpr std::uint32_t GPIOD_BASE = APB2PERIPH_BASE + 0x1400;
constexpr std::uint32_t SPI1_BASE = APB2PERIPH_BASE + 0x3000;
constexpr std::uint32_t USART1_BASE = APB2PERIPH_BASE + 0x3800;
constexpr std::uint32_t RCC_BASE = AHBPERIPH_BASE + 0x1000;
constexpr std::uint32_t FLASH_R_BASE = AHBPERIPH_BASE + 0x2000;
// The system control space lies outside the peripheral range, so on the host SysTick_BASE,
// 0xE000E010, resolves into system_window instead of peripheral_window.
constexpr std::uint32_t SCS_BASE = 0xE000E000;
constexpr std::uint32_t SysTick_BASE = SCS_BASE + 0x0010;

// Member order and the four-byte size of reg32 fix each register's offset in these blocks, so
// inserting or reordering a member moves the ones after it. BRR is the sixth word, so for GPIOA it
// sits at 0x40010800 + 0x14 = 0x40010814.
struct GPIO_TypeDef {
  reg32 CRL;
  reg32 CRH;
  reg32 IDR;
  reg32 ODR;
  reg32 BSRR;
  reg32 BRR;
  reg32 LCKR;
};

struct RCC_TypeDef {
  reg32 CR;
  reg32 CFGR;
  reg32 CIR;
  reg32 APB2RSTR;
  reg32 APB1RSTR;
  reg32 AHBENR;
  reg32 APB2ENR;
  reg32 APB1ENR;
  reg32 BDCR;
  reg32 CSR;
};

struct FLASH_TypeDef {
  reg32 ACR;
  reg32 KEYR;
  reg32 OPTKEYR;
  reg32 SR;
  reg32 CR;
  reg32 AR;
  // Holds the gap at offset 0x18 so that OBR stays at 0x1C.
  reg32 RESERVED;
  reg32 OBR;
  reg32 WRPR;
};

struct SPI_TypeDef {
  reg32 CR1;
  reg32 CR2;
  reg32 SR;
  reg32 DR;
  reg32 CRCPR;
  reg32 RXCRCR;
  reg32 TXCRCR;
  reg32 I2SCFGR;
  reg32 I2SPR;
};

struct USART_TypeDef {
  reg32 SR;
  reg32 DR;
  reg32 BRR;
  reg32 CR1;
  reg32 CR2;
  reg32 CR3;
  reg32 GTPR;
};

struct SysTick_Type {
  reg32 CTRL;
  reg32 LOAD;
  reg32 VAL;
  reg32 CALIB;
};

namespace platform {
// The register block at a peripheral's base address.
template <class Block>
inline Block* block(std::uint32_t base) {
#if defined(VELTOR_HOST)
  // The result points into a host array, and each Reg turns its position back into a bus address:
  // 0x40010800 becomes peripheral_window[0x10800]. The base must lie inside one of the two
  // windows, since the index is a plain subtraction.
  return host::block_at<Block>(base);
#else
  return reinterpret_cast<Block*>(static_cast<std::uintptr_t>(base));
#endif
}
}  // namespace platform

// A constexpr pointer could not replace these macros, because reinterpret_cast is not allowed in a
// constant expression.
#define GPIOA (::platform::block<GPIO_TypeDef>(GPIOA_BASE))
#define GPIOB (::platform::block<GPIO_TypeDef>(GPIOB_BASE))
#define GPIOC (::platform::block<GPIO_TypeDef>(GPIOC_BASE))
#define GPIOD (::platform::block<GPIO_TypeDef>(GPIOD_BASE))
#define RCC (::platform::block<RCC_TypeDef>(RCC_BASE))
#define FLASH (::platform::block<FLASH_TypeDef>(FLASH_R_BASE))
#define SPI1 (::platform::block<SPI_TypeDef>(SPI1_BASE))
#define USART1 (::platform::block<USART_TypeDef>(USART1_BASE))
#define SysTick (::platform::block<SysTick_Type>(SysTick_BASE))
