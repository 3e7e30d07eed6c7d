/*
 * Runs SPI1 as a polled master: SPI_init comes first, then each SPI_SendReceive call trades one
 * byte and blocks until it is done. Chip select is not touched here, so the caller frames a
 * transfer with ON_CS and OFF_CS.
 */
#include "spi.h"

namespace {

u16 prescaler_for(int flag) {
  switch (flag) {
    case 2:
      return SPI_BaudRatePrescaler_2;
    case 4:
      return SPI_BaudRatePrescaler_4;
    case 8:
      return SPI_BaudRatePrescaler_8;
    case 16:
      return SPI_BaudRatePrescaler_16;
    case 32:
      return SPI_BaudRatePrescaler_32;
    case 64:
      return SPI_BaudRatePrescaler_64;
    case 128:
      return SPI_BaudRatePrescaler_128;
    case 256:
      return SPI_BaudRatePrescaler_256;
    default:
      return SPI_BaudRatePrescaler_4;
  }
}

}  // namespace

void SPI_init(int flag) {
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_SPI1 | RCC_APB2Periph_GPIOA, ENABLE);

  // PA5 SCK, PA6 MISO, PA7 MOSI. The input PA6 works in alternate-function
  // mode too: an input reaches the port in every mode but analog.
  GPIO_InitTypeDef GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Pin = GPIO_Pin_5 | GPIO_Pin_6 | GPIO_Pin_7;
  GPIO_InitStructure.GPIO_Speed = GPIO_Speed_50MHz;
  GPIO_InitStructure.GPIO_Mode = GPIO_Mode_AF_PP;
  GPIO_Init(GPIOA, &GPIO_InitStructure);

  SPI_InitTypeDef SPI_InitStructure;
  SPI_InitStructure.SPI_Direction = SPI_Direction_2Lines_FullDuplex;
  SPI_InitStructure.SPI_Mode = SPI_Mode_Master;
  SPI_InitStructure.SPI_DataSize = SPI_DataSize_8b;
  SPI_InitStructure.SPI_CPOL = SPI_CPOL_High;
  SPI_InitStructure.SPI_CPHA = SPI_CPHA_2Edge;
  // Keeps PA4 out of the SPI hardware's hands, so it can stay a plain output.
  SPI_InitStructure.SPI_NSS = SPI_NSS_Soft;
  // With SPI1 fed at 72 MHz, 8 gives a 9 MHz clock; an unlisted 3 falls back to 4, hence 18 MHz.
  SPI_InitStructure.SPI_BaudRatePrescaler = prescaler_for(flag);
  SPI_InitStructure.SPI_FirstBit = SPI_FirstBit_MSB;
  SPI_InitStructure.SPI_CRCPolynomial = 7;
  SPI_Init(SPI1, &SPI_InitStructure);

  SPI_Cmd(SPI1, ENABLE);
}

u8 SPI_SendReceive(u8 data) {
  while (SPI_I2S_GetFlagStatus(SPI1, SPI_I2S_FLAG_TXE) == RESET) {
  }
  SPI_I2S_SendData(SPI1, data);
  // A byte arrives only as ours is shifted out, so this marks the end of the exchange; the read
  // below clears the flag for the next call.
  while (SPI_I2S_GetFlagStatus(SPI1, SPI_I2S_FLAG_RXNE) == RESET) {
  }
  return static_cast<u8>(SPI_I2S_ReceiveData(SPI1));
}
