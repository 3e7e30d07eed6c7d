// Cortex-M3 SysTick timer bits (ARMv7-M architecture reference, SysTick).
#pragma once

#include <cstdint>

constexpr std::uint32_t SysTick_CTRL_ENABLE = 1u << 0;
constexpr std::uint32_t SysTick_CTRL_TICKINT = 1u << 1;
constexpr std::uint32_t SysTick_CTRL_CLKSOURCE = 1u << 2;
constexpr std::uint32_t SysTick_CTRL_COUNTFLAG = 1u << 16;
constexpr std::uint32_t SysTick_LOAD_RELOAD = 0x00FFFFFF;
constexpr std::uint32_t SysTick_VAL_CURRENT = 0x00FFFFFF;
