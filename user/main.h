// Board bring-up of the application entry.
#pragma once

// 72 MHz system clock, then the clocks of AFIO and ports A to D.
void RCC_Configuration(void);
// PD2, PA4 (sensor chip select) and PA8 as push-pull outputs, left low.
void GPIO_Configuration(void);
// The whole bring-up, in order: clocks, pins, the serial console at 115200,
// the delays for 72 MHz, 10 ms, the sensor's power-up, 10 ms.
void Board_BringUp(void);
