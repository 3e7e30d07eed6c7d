// What the board chooses where the chip description leaves a value to the
// single chip: the unique device ID. The flash patch unit (FPB), the MCU
// debug block (DBGMCU) and the device signature are otherwise plain
// register tables from the description (TableModel).
#pragma once

#include <cstdint>

#include "board/register_table.h"

namespace board::device_id {

// A fixed unique ID: the same on every run, as one chip's would be.
inline constexpr ResetOverride kUniqueId[] = {
    {0x08, 0x0670FF34},
    {0x0C, 0x3035474E},
    {0x10, 0x43136223},
};

}  // namespace board::device_id
