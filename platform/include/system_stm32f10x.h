// Device clock set-up: 72 MHz from the 8 MHz crystal.
#pragma once

// Bounded number of polls of the crystal's ready flag.
constexpr unsigned HSE_STARTUP_TIMEOUT = 0x500;

// Resets the clock tree to the internal oscillator, starts the crystal and
// switches to the PLL at crystal x 9. Never returns if the crystal fails.
void SystemInit();
