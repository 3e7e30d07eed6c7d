// SPI1 master link to the sensor, and the sensor's chip-select line PA4.
#pragma once

#include "stm32f10x.h"

// Sets SPI1 up in mode 3, MSB first, software slave select, with the clock
// divider `flag` (2 ... 256; any other value gives 4), and enables it.
void SPI_init(int flag);
// One full-duplex byte exchange: sends `data`, returns the byte clocked in.
u8 SPI_SendReceive(u8 data);

// Chip select low (sensor selected) / high (released): one pin write each.
inline void ON_CS() {
  GPIO_ResetBits(GPIOA, GPIO_Pin_4);
}
inline void OFF_CS() {
  GPIO_SetBits(GPIOA, GPIO_Pin_4);
}
