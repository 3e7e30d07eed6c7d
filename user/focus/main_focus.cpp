// VELTOR-focus: a second program for the same board, for setting the lens.
// It brings the board and the sensor up exactly as VELTOR does, prints one
// line with what the sensor says of itself, then sends burst frames for ever.
//
// Serial output (115200 8N1), all text lines end with a single line feed:
//
//   VELTOR-focus Product_ID=0x17 SROM_ID=0xA3 average_pixel=36.40 frame_period=8000
//   FRAME 0
//   <900 frame-dump bytes>
//   FRAME 1
//   <900 frame-dump bytes>
//   ...
//
// The identity line gives the two register bytes in hexadecimal, the mean
// pixel value truncated to hundredths and the frame period register value in
// decimal. Each frame is the header line "FRAME <n>" (n counts from 0 and
// wraps at 2^31) followed by the raw dump of read_pixel_burst. Every dump
// byte is a multiple of 4 and 'F', the header's first byte, is not, so a
// reader sees where a frame that was cut short ends.
#include <cstdio>

#include "VELTOR.h"
#include "delay.h"
#include "main.h"
#include "usart.h"

namespace {

constexpr int kMaxFrameNumber = 0x7FFFFFFF;

void put_hex_byte(u8 value) {
  const char digits[] = "0123456789ABCDEF";
  fputc('0', stdout);
  fputc('x', stdout);
  fputc(digits[value >> 4], stdout);
  fputc(digits[value & 0x0F], stdout);
}

void print_identity() {
  const u8 product = read_register(Product_ID);
  const u8 srom = read_register(SROM_ID);
  const float average = read_average_pixel();
  const u16 period = read_zhenlv();
  // Hundredths, truncated: printf knows only %d.
  const int hundredths = static_cast<int>(average * 100.0f);

  printf("VELTOR-focus Product_ID=");
  put_hex_byte(product);
  printf(" SROM_ID=");
  put_hex_byte(srom);
  printf(" average_pixel=%d.", hundredths / 100);
  if (hundredths % 100 < 10) {
    fputc('0', stdout);  // a one-character printf would become putchar
  }
  printf("%d frame_period=%d\n", hundredths % 100, static_cast<int>(period));
}

}  // namespace

int main(void) {
  Board_BringUp();
  print_identity();
  // A burst frame holds chip select low for about 104 ms, so the frames
  // follow each other about every 105 ms without a further wait.
  int frame = 0;
  while (1) {
    printf("FRAME %d\n", frame);
    read_pixel_burst();
    frame = frame == kMaxFrameNumber ? 0 : frame + 1;
  }
}
