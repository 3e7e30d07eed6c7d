// Universal synchronous/asynchronous transceiver: fields, flags, operations.
#pragma once

#include "platform_types.h"
#include "stm32f10x_map.h"

// These values already sit at their register positions (length, parity and mode in CR1, stop bits
// in CR2, flow control in CR3), so USART_Init combines them without shifting.
constexpr u16 USART_WordLength_8b = 0x0000;
constexpr u16 USART_WordLength_9b = 0x1000;
constexpr u16 USART_StopBits_1 = 0x0000;
constexpr u16 USART_StopBits_2 = 0x2000;
constexpr u16 USART_Parity_No = 0x0000;
constexpr u16 USART_Parity_Even = 0x0400;
constexpr u16 USART_Parity_Odd = 0x0600;
constexpr u16 USART_Mode_Rx = 0x0004;
constexpr u16 USART_Mode_Tx = 0x0008;
constexpr u16 USART_HardwareFlowControl_None = 0x0000;
constexpr u16 USART_HardwareFlowControl_RTS_CTS = 0x0300;

constexpr u16 USART_CR1_UE = 0x2000;

constexpr u16 USART_FLAG_RXNE = 0x0020;
// TC means the last frame has fully left the line, while TXE only means DR can take another.
constexpr u16 USART_FLAG_TC = 0x0040;
constexpr u16 USART_FLAG_TXE = 0x0080;

struct USART_InitTypeDef {
  // Must not be zero, because USART_Init divides by it.
  u32 USART_BaudRate;
  u16 USART_WordLength;
  u16 USART_StopBits;
  u16 USART_Parity;
  u16 USART_Mode;
  u16 USART_HardwareFlowControl;
};

void USART_Init(USART_TypeDef* USARTx, const USART_InitTypeDef* USART_InitStruct);
void USART_Cmd(USART_TypeDef* USARTx, FunctionalState NewState);
void USART_SendData(USART_TypeDef* USARTx, u16 Data);
u16 USART_ReceiveData(USART_TypeDef* USARTx);
FlagStatus USART_GetFlagStatus(USART_TypeDef* USARTx, u16 USART_FLAG);
