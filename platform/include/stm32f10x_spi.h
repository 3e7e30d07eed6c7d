// Serial peripheral interface: CR1 fields, flags and the transfer operations.
#pragma once

#include "platform_types.h"
#include "stm32f10x_map.h"

constexpr u16 SPI_Direction_2Lines_FullDuplex = 0x0000;
constexpr u16 SPI_Direction_2Lines_RxOnly = 0x0400;
// Master mode also sets SSI: with software slave select the internal select
// input must read high, or the port drops out of master mode (mode fault).
constexpr u16 SPI_Mode_Master = 0x0104;
constexpr u16 SPI_Mode_Slave = 0x0000;
constexpr u16 SPI_DataSize_8b = 0x0000;
constexpr u16 SPI_DataSize_16b = 0x0800;
constexpr u16 SPI_CPOL_Low = 0x0000;
constexpr u16 SPI_CPOL_High = 0x0002;
constexpr u16 SPI_CPHA_1Edge = 0x0000;
constexpr u16 SPI_CPHA_2Edge = 0x0001;
constexpr u16 SPI_NSS_Soft = 0x0200;
constexpr u16 SPI_NSS_Hard = 0x0000;
// BR field, bits 5..3: f_PCLK / 2^(BR + 1).
constexpr u16 SPI_BaudRatePrescaler_2 = 0x0000;
constexpr u16 SPI_BaudRatePrescaler_4 = 0x0008;
constexpr u16 SPI_BaudRatePrescaler_8 = 0x0010;
constexpr u16 SPI_BaudRatePrescaler_16 = 0x0018;
constexpr u16 SPI_BaudRatePrescaler_32 = 0x0020;
constexpr u16 SPI_BaudRatePrescaler_64 = 0x0028;
constexpr u16 SPI_BaudRatePrescaler_128 = 0x0030;
constexpr u16 SPI_BaudRatePrescaler_256 = 0x0038;
constexpr u16 SPI_FirstBit_MSB = 0x0000;
constexpr u16 SPI_FirstBit_LSB = 0x0080;

constexpr u16 SPI_CR1_SPE = 0x0040;

constexpr u16 SPI_I2S_FLAG_RXNE = 0x0001;
constexpr u16 SPI_I2S_FLAG_TXE = 0x0002;
constexpr u16 SPI_I2S_FLAG_OVR = 0x0040;
constexpr u16 SPI_I2S_FLAG_BSY = 0x0080;

struct SPI_InitTypeDef {
  u16 SPI_Direction;
  u16 SPI_Mode;
  u16 SPI_DataSize;
  u16 SPI_CPOL;
  u16 SPI_CPHA;
  u16 SPI_NSS;
  u16 SPI_BaudRatePrescaler;
  u16 SPI_FirstBit;
  u16 SPI_CRCPolynomial;
};

void SPI_Init(SPI_TypeDef* SPIx, const SPI_InitTypeDef* SPI_InitStruct);
void SPI_Cmd(SPI_TypeDef* SPIx, FunctionalState NewState);
FlagStatus SPI_I2S_GetFlagStatus(SPI_TypeDef* SPIx, u16 SPI_I2S_FLAG);
void SPI_I2S_SendData(SPI_TypeDef* SPIx, u16 Data);
u16 SPI_I2S_ReceiveData(SPI_TypeDef* SPIx);
