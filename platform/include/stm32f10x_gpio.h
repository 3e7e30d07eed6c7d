// General-purpose I/O: pin masks, modes and the set-up and level operations.
#pragma once

#include "platform_types.h"
#include "stm32f10x_map.h"

constexpr u16 GPIO_Pin_0 = 1u << 0;
constexpr u16 GPIO_Pin_1 = 1u << 1;
constexpr u16 GPIO_Pin_2 = 1u << 2;
constexpr u16 GPIO_Pin_3 = 1u << 3;
constexpr u16 GPIO_Pin_4 = 1u << 4;
constexpr u16 GPIO_Pin_5 = 1u << 5;
constexpr u16 GPIO_Pin_6 = 1u << 6;
constexpr u16 GPIO_Pin_7 = 1u << 7;
constexpr u16 GPIO_Pin_8 = 1u << 8;
constexpr u16 GPIO_Pin_9 = 1u << 9;
constexpr u16 GPIO_Pin_10 = 1u << 10;
constexpr u16 GPIO_Pin_11 = 1u << 11;
constexpr u16 GPIO_Pin_12 = 1u << 12;
constexpr u16 GPIO_Pin_13 = 1u << 13;
constexpr u16 GPIO_Pin_14 = 1u << 14;
constexpr u16 GPIO_Pin_15 = 1u << 15;
constexpr u16 GPIO_Pin_All = 0xFFFF;

// Output speed: the MODE field of an output pin.
enum GPIOSpeed_TypeDef : u8 { GPIO_Speed_10MHz = 1, GPIO_Speed_2MHz = 2, GPIO_Speed_50MHz = 3 };

// A mode is the pin's CNF field in bits 3..2, bit 4 set for an output, and
// bit 5 / bit 6 asking for the pull-down / pull-up latch of an input.
enum GPIOMode_TypeDef : u8 {
  GPIO_Mode_AIN = 0x00,
  GPIO_Mode_IN_FLOATING = 0x04,
  GPIO_Mode_IPD = 0x28,
  GPIO_Mode_IPU = 0x48,
  GPIO_Mode_Out_PP = 0x10,
  GPIO_Mode_Out_OD = 0x14,
  GPIO_Mode_AF_PP = 0x18,
  GPIO_Mode_AF_OD = 0x1C,
};

struct GPIO_InitTypeDef {
  u16 GPIO_Pin;
  GPIOSpeed_TypeDef GPIO_Speed;
  GPIOMode_TypeDef GPIO_Mode;
};

// Gives every pin of the mask the record's speed and mode; output levels stay.
void GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* GPIO_InitStruct);
// Drive exactly the given pins high / low, in one register write.
void GPIO_SetBits(GPIO_TypeDef* GPIOx, u16 GPIO_Pin);
void GPIO_ResetBits(GPIO_TypeDef* GPIOx, u16 GPIO_Pin);
