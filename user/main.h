// Board bring-up of the application entry.
#pragma once

// 72 MHz system clock, then the clocks of AFIO and ports A to D.
void RCC_Configuration(void);
// PD2, PA4 (sensor chip select) and PA8 as push-pull outputs, left low.
void GPIO_Configuration(void);
