/*
 * Drives USART1 by polling, with no interrupts or buffers, so each call blocks until the hardware
 * is ready. USART_Configuration must run before the other functions.
 */
#include "usart.h"

void USART_Configuration(u32 Baud) {
  // Port A must already be clocked, as only USART1's clock is enabled here.
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_USART1, ENABLE);

  GPIO_InitTypeDef GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Pin = GPIO_Pin_9;
  GPIO_InitStructure.GPIO_Speed = GPIO_Speed_50MHz;
  GPIO_InitStructure.GPIO_Mode = GPIO_Mode_AF_PP;
  GPIO_Init(GPIOA, &GPIO_InitStructure);
  GPIO_InitStructure.GPIO_Pin = GPIO_Pin_10;
  GPIO_InitStructure.GPIO_Mode = GPIO_Mode_IN_FLOATING;
  GPIO_Init(GPIOA, &GPIO_InitStructure);

  USART_InitTypeDef USART_InitStructure;
  USART_InitStructure.USART_BaudRate = Baud;
  USART_InitStructure.USART_WordLength = USART_WordLength_8b;
  USART_InitStructure.USART_StopBits = USART_StopBits_1;
  USART_InitStructure.USART_Parity = USART_Parity_No;
  USART_InitStructure.USART_HardwareFlowControl = USART_HardwareFlowControl_None;
  USART_InitStructure.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
  USART_Init(USART1, &USART_InitStructure);

  USART_Cmd(USART1, ENABLE);
}

int fputc(int ch, FILE* f) {
  static_cast<void>(f);
  // Waiting before the write means the call returns while its own character is still going out.
  while ((USART1->SR & USART_FLAG_TC) == 0) {
  }
  USART1->DR = static_cast<u32>(ch);
  return ch;
}

int fgetc(FILE* f) {
  static_cast<void>(f);
  while (USART_GetFlagStatus(USART1, USART_FLAG_RXNE) != SET) {
  }
  return USART_ReceiveData(USART1);
}

void Uart1_PutChar(u32 ch) {
  USART_SendData(USART1, static_cast<u16>(ch));
  // Leaves the data register empty, which the next call relies on because it writes without
  // checking.
  while (USART_GetFlagStatus(USART1, USART_FLAG_TXE) == RESET) {
  }
}

void put_hex(u8 a) {
  const char d[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                      '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  // For 0x3C the shift gives 3 and the mask 12, so "3C" is sent.
  Uart1_PutChar(static_cast<u8>(d[a >> 4]));
  Uart1_PutChar(static_cast<u8>(d[a & 0x0F]));
}
