// A test image: boots as VELTOR does, then runs each frame capture once and
// idles, so the image runner can watch the stack of both captures on the
// real binary (VELTOR's own loop never calls them).
#include "VELTOR.h"
#include "delay.h"
#include "main.h"
#include "usart.h"

int main(void) {
  Board_BringUp();
  read_pixel();
  read_pixel_burst();
  while (1) {
    delay_ms(10);
  }
}
