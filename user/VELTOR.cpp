#include "VELTOR.h"

#include <cstdio>

#include "delay.h"
#include "spi.h"
#include "srom.h"

#define H 200

namespace {

constexpr u8 kWriteBit = 0x80;
constexpr u8 kFiller = 0xFF;
constexpr u8 kCaptureStart = 0x83;
constexpr int kFrameSide = 30;

// Frame capture start: the start write, then the sensor's capture time.
void start_frame_capture() {
  writr_register(Frame_Capture, kCaptureStart);
  delay_us(1010);
}

// Waits until the previous byte, stop bit included, has left the line, then
// writes the next one: the console's discipline, without printf.
void send_frame_byte(u32 value) {
  while ((USART1->SR & USART_FLAG_TC) == 0) {
  }
  USART1->DR = value;
}

int count_of(u8 byte) {
  return (byte & 0x80) ? byte - 256 : byte;
}

// Adds with two's complement wrap-around at the 32-bit limits; unsigned
// arithmetic keeps the wrap defined.
int wrapping_add(int total, int count) {
  return static_cast<int>(static_cast<u32>(total) + static_cast<u32>(count));
}

// total -> single precision -> double, x 25.4, x H, / 19200, truncated.
int distance_of(int total) {
  const float single = static_cast<float>(total);
  return static_cast<int>(static_cast<double>(single) * 25.4 * H / 19200);
}

}  // namespace

void writr_register(u8 adress, u8 vlue) {
  ON_CS();
  SPI_SendReceive(static_cast<u8>(adress + kWriteBit));
  SPI_SendReceive(vlue);
  OFF_CS();
  delay_us(51);
}

u8 read_register(u8 adress) {
  ON_CS();
  SPI_SendReceive(adress);
  delay_us(75);
  const u8 value = SPI_SendReceive(kFiller);
  OFF_CS();
  return value;
}

// Unlike writr_register, no wait anywhere.
void clear_motion(void) {
  ON_CS();
  SPI_SendReceive(Motion_Clear + kWriteBit);
  SPI_SendReceive(0xFF);
  OFF_CS();
}

u8 read_busy(void) {
  ON_CS();
  SPI_SendReceive(Extended_Config);
  delay_us(75);
  const u8 busy = SPI_SendReceive(kFiller) & 0x80;
  OFF_CS();
  return busy;
}

void VELTOR_GPIO_Configuration(void) {
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_GPIOC, ENABLE);
  GPIO_InitTypeDef GPIO_InitStructure;
  GPIO_InitStructure.GPIO_Pin = GPIO_Pin_6 | GPIO_Pin_7;
  GPIO_InitStructure.GPIO_Speed = GPIO_Speed_50MHz;
  GPIO_InitStructure.GPIO_Mode = GPIO_Mode_Out_PP;
  GPIO_Init(GPIOC, &GPIO_InitStructure);
}

// One 5 ms high pulse on PC7, returning with PC7 low. Chip select is left as
// it is: at power-up it is still low from the pin set-up and stays low
// through the pulse, so the first preamble write opens no new span. Neither
// PC6, the image nor the configuration is touched.
void VELTOR_reset(void) {
  GPIO_ResetBits(GPIOC, GPIO_Pin_7);
  delay_ms(5);
  GPIO_SetBits(GPIOC, GPIO_Pin_7);
  delay_ms(5);
  GPIO_ResetBits(GPIOC, GPIO_Pin_7);
}

// The preamble, the enable and the 1986 image bytes, each a two-byte write
// of its own; the further waits make the gaps 102, 102, 442, 92 us, 62 us
// between image bytes and 167 us after the last.
void Write_srom(void) {
  writr_register(0x20, 0x44);
  delay_us(51);
  writr_register(0x23, 0x07);
  delay_us(51);
  writr_register(0x24, 0x88);
  delay_us(51);
  delay_us(340);
  writr_register(SROM_Enable, 0x18);
  delay_us(41);
  for (int i = 0; i < 1986; i++) {
    writr_register(SROM_Load, SROM[i]);
    delay_us(11);
  }
  delay_us(105);
}

void VELTOR_Configuration(void) {
  writr_register(Configuration_bits, 0x10);
  delay_ms(3);
  writr_register(Extended_Config, 0x01);
  delay_ms(3);
  if (read_busy() == 0) {
    delay_ms(2);
    // The frame-period bound 0x1F40, low byte first, in one span that
    // clear_motion continues and closes.
    ON_CS();
    SPI_SendReceive(Frame_Period_Max_Bound_Lower + kWriteBit);
    SPI_SendReceive(0x40);
    SPI_SendReceive(Frame_Period_Max_Bound_Upper + kWriteBit);
    SPI_SendReceive(0x1F);
    clear_motion();
  } else {
    clear_motion();
  }
}

void VELTOR_Init(void) {
  VELTOR_GPIO_Configuration();
  SPI_init(256);
  VELTOR_reset();
  GPIO_SetBits(GPIOC, GPIO_Pin_6);
  delay_ms(10);
  Write_srom();
  VELTOR_Configuration();
}

void Read_Data_burst(void) {
  static int SumX = 0;
  static int SumY = 0;

  ON_CS();
  SPI_SendReceive(Motion_Burst);
  delay_us(75);
  const unsigned char move = SPI_SendReceive(kFiller);
  const int x = count_of(SPI_SendReceive(kFiller));
  const int y = count_of(SPI_SendReceive(kFiller));
  SumX = wrapping_add(SumX, x);
  SumY = wrapping_add(SumY, y);
  OFF_CS();
  delay_us(4);

  const int sum_x = distance_of(SumX);
  const int sum_y = distance_of(SumY);
  if ((move & 0x01) && (move & 0x80)) {
    printf("%d,%d\n", sum_x, sum_y);
  }
}

// Pixel by pixel: 900 register reads, each pixel sent as (byte & 0x3F) << 2;
// a first pixel without bit 6 adds "Read pixel fail" once. Ends with a reset
// of the sensor and, as the firmware always has, no new image download or
// configuration afterwards: the reset sensor is left without its image, so
// the motion polls that follow report nothing until the next power-up.
void read_pixel(void) {
  u8 test = 1;
  u8 regValue = 0;
  u8 pixelValue = 0;
  start_frame_capture();
  for (u8 i = 0; i < kFrameSide; i++) {
    for (u8 j = 0; j < kFrameSide; j++) {
      regValue = read_register(Frame_Capture);
      if (test != 0 && (regValue & 0x40) == 0) {
        printf("Read pixel fail");
      }
      test = 0;
      pixelValue = static_cast<u8>((regValue & 0x3F) << 2);
      send_frame_byte(pixelValue);
      delay_us(50);
    }
  }
  VELTOR_reset();
}

// One 901-byte span; each pixel is fetched only after the previous dump
// byte has left the line. The line carries the low 8 bits of byte << 2.
void read_pixel_burst(void) {
  start_frame_capture();
  ON_CS();
  SPI_SendReceive(Pixel_Burst);
  delay_us(75);
  for (int i = 0; i < kFrameSide; i++) {
    for (int j = 0; j < kFrameSide; j++) {
      while ((USART1->SR & USART_FLAG_TC) == 0) {
      }
      const u8 pixel = SPI_SendReceive(kFiller);
      USART1->DR = static_cast<u32>(pixel) << 2;
    }
  }
  OFF_CS();
  delay_us(4);
}

// Mean pixel value 64 x s / 225, in single precision; the sensor needs 76 us
// here, one more than a plain register read.
float read_average_pixel(void) {
  ON_CS();
  SPI_SendReceive(Pixel_Sum);
  delay_us(76);
  const u8 s = SPI_SendReceive(kFiller);
  float temp = static_cast<float>(s);
  temp = temp * 256.0f;
  temp = temp / 900.0f;
  OFF_CS();
  return temp;
}

// Frame period: upper byte, 5 ms, lower byte, in one span. The firmware
// has always read both bytes with no wait after their command bytes, short
// of the 75 us a register read otherwise keeps (the board's sensor model
// records both as read-wait violations); kept as it is.
u16 read_zhenlv(void) {
  ON_CS();
  SPI_SendReceive(Frame_Period_Uppe);
  const u16 Frame_Period_Max_Bound_Upper1 = SPI_SendReceive(kFiller);
  delay_ms(5);
  SPI_SendReceive(Frame_Period_Lower);
  const u16 Frame_Period_Max_Bound_Lower1 = SPI_SendReceive(kFiller);
  OFF_CS();
  return static_cast<u16>(Frame_Period_Max_Bound_Upper1 * 256 + Frame_Period_Max_Bound_Lower1);
}

#ifdef VELTOR_HOST
// Host test seam: the scaling and the wrap-around addition exactly as
// Read_Data_burst uses them, for totals no run can reach in reasonable
// time. Not part of the target image.
int veltor_host_distance_of(int total) {
  return distance_of(total);
}
int veltor_host_wrapping_add(int total, int count) {
  return wrapping_add(total, count);
}
#endif
