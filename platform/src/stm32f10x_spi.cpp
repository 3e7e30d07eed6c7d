/*
 * Configures an SPI port and moves single frames through it. SPI_Init leaves the port enable as it
 * was, so SPI_Cmd has to switch the port on. The transfer calls do not wait; callers poll
 * SPI_I2S_GetFlagStatus before touching the data register.
 */
#include "stm32f10x_spi.h"

namespace {
// CR1 bits SPI_Init leaves alone: CRC enable, CRC next and the port enable.
constexpr u32 kCr1KeptBits = 0x3040;
constexpr u32 kI2sModeSelect = 0x0800;
}  // namespace

void SPI_Init(SPI_TypeDef* SPIx, const SPI_InitTypeDef* SPI_InitStruct) {
  const u32 fields = SPI_InitStruct->SPI_Direction | SPI_InitStruct->SPI_Mode |
                     SPI_InitStruct->SPI_DataSize | SPI_InitStruct->SPI_CPOL |
                     SPI_InitStruct->SPI_CPHA | SPI_InitStruct->SPI_NSS |
                     SPI_InitStruct->SPI_BaudRatePrescaler | SPI_InitStruct->SPI_FirstBit;
  SPIx->CR1 = (SPIx->CR1 & kCr1KeptBits) | fields;
  // With this bit clear the block works as SPI rather than I2S.
  SPIx->I2SCFGR &= ~kI2sModeSelect;
  SPIx->CRCPR = SPI_InitStruct->SPI_CRCPolynomial;
}

void SPI_Cmd(SPI_TypeDef* SPIx, FunctionalState NewState) {
  if (NewState != DISABLE) {
    SPIx->CR1 |= SPI_CR1_SPE;
  } else {
    SPIx->CR1 &= ~static_cast<u32>(SPI_CR1_SPE);
  }
}

FlagStatus SPI_I2S_GetFlagStatus(SPI_TypeDef* SPIx, u16 SPI_I2S_FLAG) {
  return (SPIx->SR & SPI_I2S_FLAG) != 0 ? SET : RESET;
}

void SPI_I2S_SendData(SPI_TypeDef* SPIx, u16 Data) {
  SPIx->DR = Data;
}

u16 SPI_I2S_ReceiveData(SPI_TypeDef* SPIx) {
  // Reading DR also clears RXNE, so fetch each frame once.
  return static_cast<u16>(SPIx->DR);
}
