// Board bring-up operations of the application entry (declared in main.h),
// kept apart from `main` so that every firmware program of the board brings
// it up the same way.
#include "main.h"

#include "VELTOR.h"
#include "delay.h"
#include "stm32f10x.h"
#include "usart.h"

void RCC_Configuration(void) {
  SystemInit();
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_AFIO | RCC_APB2Periph_GPIOA | RCC_APB2Periph_GPIOB |
                             RCC_APB2Periph_GPIOC | RCC_APB2Periph_GPIOD,
                         ENABLE);
}

void GPIO_Configuration(void) {
  GPIO_InitTypeDef GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Pin = GPIO_Pin_2;
  GPIO_InitStructure.GPIO_Speed = GPIO_Speed_50MHz;
  GPIO_InitStructure.GPIO_Mode = GPIO_Mode_Out_PP;
  GPIO_Init(GPIOD, &GPIO_InitStructure);
  // No level is written: PA4 (chip select), PA8 and PD2 drive low.
  GPIO_InitStructure.GPIO_Pin = GPIO_Pin_4 | GPIO_Pin_8;
  GPIO_Init(GPIOA, &GPIO_InitStructure);
}

void Board_BringUp(void) {
  RCC_Configuration();
  GPIO_Configuration();
  USART_Configuration(115200);
  delay_init(72);
  delay_ms(10);
  VELTOR_Init();
  delay_ms(10);
}
