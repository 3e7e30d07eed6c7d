// USART1 serial console: set-up, the standard output's character sink, a
// blocking character source and two direct writers.
#pragma once

#include <cstdio>

#include "stm32f10x.h"

// 8 data bits, no parity, 1 stop bit at `Baud`, transmitter and receiver on.
void USART_Configuration(u32 Baud);

// Waits for transmission complete, then writes `ch`; returns `ch` unchanged.
extern "C" int fputc(int ch, FILE* f);
// Waits for a received frame and returns its data bits; never EOF.
extern "C" int fgetc(FILE* f);

// Writes the data register at once, then waits until it is empty again.
void Uart1_PutChar(u32 ch);
// Two upper-case hexadecimal digits, high nibble first.
void put_hex(u8 a);
