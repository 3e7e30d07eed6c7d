// What the board chooses where the chip description leaves a value to the
// single chip: the unique device ID. The flash patch unit (FPB), the MCU
// debug block (DBGMCU) and the device signature are otherwise plain
// register tables from the description (TableModel).
#pragma once

#include <cstdint>

#include "board/implemented_registers.h"
#include "board/register_table.h"
#include "chip/offsets.h"

namespace board::device_id {

// A fixed unique ID: the same on every run, as one chip's would be.
inline constexpr ResetOverride kUniqueId[] = {
    {0x08, 0x0670FF34},
    {0x0C, 0x3035474E},
    {0x10, 0x43136223},
};

}  // namespace board::device_id

// What the board implements of these blocks (for --log unimp; see
// implemented_registers.h): they read back, and nothing acts on a setting.
namespace board::system_tables {

inline constexpr std::uint32_t kFpbKey = 1u << 1;  // FP_CTRL.KEY, which lets a write through
inline constexpr ImplementedRegister kFpb[] = {
    {0x00, kAllBits, kFpbKey},
    {0x04, kAllBits, 0},     // REMAP
    {0x08, kAllBits, 0, 8},  // COMP0-7: no breakpoint is set by them
    {chip::offsets::coresight::kPid4, kAllBits, 0},
    {chip::offsets::coresight::kPid0, kAllBits, 0, 4},
    {chip::offsets::coresight::kCid0, kAllBits, 0, 4},
};
inline constexpr ImplementedRegister kDbgmcu[] = {
    {0x0, kAllBits, 0},  // IDCODE
    {0x4, kAllBits, 0},  // CR: no clock is kept in low-power modes, no timer stops
};
inline constexpr ImplementedRegister kDeviceSignature[] = {
    {0x00, kAllBits, 0},     // F_SIZE
    {0x08, kAllBits, 0, 3},  // U_ID
};

}  // namespace board::system_tables
