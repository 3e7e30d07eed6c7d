/*
 * Sets up a USART's frame format and baud rate and moves single characters through it. USART_Init
 * leaves UE untouched, so USART_Cmd must enable the port. Sending and receiving do not wait;
 * callers poll the flags.
 */
#include "stm32f10x_usart.h"

#include "stm32f10x_rcc.h"

namespace {
constexpr u32 kCr1FrameBits = 0x160C;  // M, PCE, PS, TE, RE
constexpr u32 kCr2StopBits = 0x3000;
constexpr u32 kCr3FlowBits = 0x0300;  // RTSE, CTSE
constexpr u32 kDataMask = 0x01FF;
}  // namespace

void USART_Init(USART_TypeDef* USARTx, const USART_InitTypeDef* USART_InitStruct) {
  USARTx->CR2 = (USARTx->CR2 & ~kCr2StopBits) | USART_InitStruct->USART_StopBits;
  USARTx->CR1 = (USARTx->CR1 & ~kCr1FrameBits) | USART_InitStruct->USART_WordLength |
                USART_InitStruct->USART_Parity | USART_InitStruct->USART_Mode;
  USARTx->CR3 = (USARTx->CR3 & ~kCr3FlowBits) | USART_InitStruct->USART_HardwareFlowControl;

  // BRR holds PCLK2 / (16 x baud) in sixteenths: PCLK2 / baud, rounded.
  RCC_ClocksTypeDef clocks;
  // Uses the clock tree as it stands now, so a later change of PCLK2 calls for another USART_Init.
  RCC_GetClocksFreq(&clocks);
  const u32 baud = USART_InitStruct->USART_BaudRate;
  // At 72 MHz and 115200 baud this gives 625, a divider of 39 1/16.
  USARTx->BRR = (clocks.PCLK2_Frequency + baud / 2) / baud;
}

void USART_Cmd(USART_TypeDef* USARTx, FunctionalState NewState) {
  if (NewState != DISABLE) {
    USARTx->CR1 |= USART_CR1_UE;
  } else {
    USARTx->CR1 &= ~static_cast<u32>(USART_CR1_UE);
  }
}

void USART_SendData(USART_TypeDef* USARTx, u16 Data) {
  USARTx->DR = Data & kDataMask;
}

u16 USART_ReceiveData(USART_TypeDef* USARTx) {
  // With parity enabled, the received parity bit is still part of this value.
  return static_cast<u16>(USARTx->DR & kDataMask);
}

FlagStatus USART_GetFlagStatus(USART_TypeDef* USARTx, u16 USART_FLAG) {
  return (USARTx->SR & USART_FLAG) != 0 ? SET : RESET;
}
