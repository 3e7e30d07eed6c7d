// Flash interface access-control bits.
#pragma once

#include "platform_types.h"

constexpr u32 FLASH_ACR_LATENCY = 7u << 0;
// Clear the whole LATENCY field before setting this, because an OR alone keeps old bits.
constexpr u32 FLASH_ACR_LATENCY_2 = 2u << 0;
constexpr u32 FLASH_ACR_HLFCYA = 1u << 3;
constexpr u32 FLASH_ACR_PRFTBE = 1u << 4;
constexpr u32 FLASH_ACR_PRFTBS = 1u << 5;
