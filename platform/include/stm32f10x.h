// The peripheral library the firmware builds on: types, register blocks,
// bit constants and set-up and transfer operations.
#pragma once

#include "core_cm3.h"
#include "platform_types.h"
#include "stm32f10x_flash.h"
#include "stm32f10x_gpio.h"
#include "stm32f10x_map.h"
#include "stm32f10x_rcc.h"
#include "stm32f10x_spi.h"
#include "stm32f10x_usart.h"
#include "system_stm32f10x.h"
