/*
 * Brings the board up once, then repeats Read_Data_burst, pausing 10 ms.
 */
#include "main.h"

#include "VELTOR.h"
#include "delay.h"

int main(void) {
  Board_BringUp();
  while (1) {
    Read_Data_burst();
    delay_ms(10);
  }
}
