#include "main.h"

#include "VELTOR.h"
#include "delay.h"
#include "usart.h"

int main(void) {
  RCC_Configuration();
  GPIO_Configuration();
  USART_Configuration(115200);
  delay_init(72);
  delay_ms(10);
  VELTOR_Init();
  delay_ms(10);
  while (1) {
    Read_Data_burst();
    delay_ms(10);
  }
}
