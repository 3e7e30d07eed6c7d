// The register layouts the peripheral list points at, one table per kind of
// peripheral (tables_*.cpp).
#pragma once

#include <span>

#include "chip/chip.h"
#include "chip/offsets.h"

namespace chip::tables {

std::span<const Register> rcc();
std::span<const Register> flash();
std::span<const Register> gpio();
std::span<const Register> afio();
std::span<const Register> spi();
std::span<const Register> usart();
std::span<const Register> systick();
std::span<const Register> nvic();
std::span<const Register> scb();
std::span<const Register> dwt();
std::span<const Register> itm();
std::span<const Register> fpb();
std::span<const Register> dbgmcu();
std::span<const Register> device_signature();

}  // namespace chip::tables
