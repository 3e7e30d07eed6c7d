// The optical-flow sensor driver: register map, single-register
// transactions, power-up with the firmware-image download, motion report,
// frame capture and pixel statistics.
#pragma once

#include "stm32f10x.h"

// Sensor register addresses (7 bits; bit 7 of a command byte marks a write).
#define Product_ID 0x00
#define Motion 0x02
#define DX 0x03
#define DY 0x04
#define SQUAL 0x05
#define Pixel_Sum 0x06
#define Configuration_bits 0x0a
#define Extended_Config 0x0b
#define Frame_Period_Lower 0x10
#define Frame_Period_Uppe 0x11
#define Motion_Clear 0x12
#define Frame_Capture 0x13
#define SROM_Enable 0x14
#define Frame_Period_Max_Bound_Lower 0x19
#define Frame_Period_Max_Bound_Upper 0x1a
#define Frame_Period_Min_Bound_Lower 0x1b
#define Frame_Period_Min_Bound_Upper 0x1c
#define Shutter_Max_Bound_Lower 0x1d
#define Shutter_Max_Bound_Upper 0x1e
#define SROM_ID 0x1f
#define Pixel_Burst 0x40
#define Motion_Burst 0x50
#define SROM_Load 0x60

// Single-register transactions, each one chip-select span.
void writr_register(u8 adress, u8 vlue);  // then 51 us
u8 read_register(u8 adress);              // 75 us between command and data
void clear_motion(void);                  // 0xFF to Motion_Clear, no wait
u8 read_busy(void);                       // bit 7 of Extended_Config: 0x00 or 0x80

// Power-up.
void VELTOR_GPIO_Configuration(void);
void VELTOR_reset(void);
void Write_srom(void);
void VELTOR_Configuration(void);
void VELTOR_Init(void);

// One motion poll: totals updated, a distance line printed when the status
// byte has bits 0 and 7 set.
void Read_Data_burst(void);

// Frame capture and pixel statistics.
void read_pixel(void);
void read_pixel_burst(void);
float read_average_pixel(void);
u16 read_zhenlv(void);
