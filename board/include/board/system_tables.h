// Register tables of the chip's blocks that only identify it or hold
// settings nothing here acts on: the flash patch unit (FPB), the MCU debug
// block (DBGMCU) and the device's flash size and unique ID. Offsets are
// from each block's base.
#pragma once

#include <cstdint>

#include "board/register_table.h"

namespace board {

// CoreSight identification at the end of each debug unit's 4 KB.
constexpr std::uint32_t kCoreSightCid0 = 0xFF0;

namespace fpb {
constexpr std::uint32_t kBase = 0xE0002000;
constexpr std::uint32_t kBytes = 0x1000;
// Six code comparators, two literal ones; comparators take writes and read
// back, the debugger's breakpoints are not made of them.
inline constexpr RegisterInfo kRegisters[] = {
    {"FP_CTRL", 0x000, 0x00000260, 0x00000001},
    {"FP_REMAP", 0x004, 0x20000000, 0x1FFFFFE0},
    {"FP_COMP0", 0x008, 0, 0xDFFFFFFD},
    {"FP_COMP1", 0x00C, 0, 0xDFFFFFFD},
    {"FP_COMP2", 0x010, 0, 0xDFFFFFFD},
    {"FP_COMP3", 0x014, 0, 0xDFFFFFFD},
    {"FP_COMP4", 0x018, 0, 0xDFFFFFFD},
    {"FP_COMP5", 0x01C, 0, 0xDFFFFFFD},
    {"FP_COMP6", 0x020, 0, 0xDFFFFFFD},
    {"FP_COMP7", 0x024, 0, 0xDFFFFFFD},
    {"PID4", 0xFD0, 0x04, 0},
    {"PID0", 0xFE0, 0x03, 0},
    {"PID1", 0xFE4, 0xB0, 0},
    {"PID2", 0xFE8, 0x0B, 0},
    {"PID3", 0xFEC, 0x00, 0},
    {"CID0", kCoreSightCid0, 0x0D, 0},
    {"CID1", 0xFF4, 0xE0, 0},
    {"CID2", 0xFF8, 0x05, 0},
    {"CID3", 0xFFC, 0xB1, 0},
};
}  // namespace fpb

namespace dbgmcu {
constexpr std::uint32_t kBase = 0xE0042000;
constexpr std::uint32_t kBytes = 0x8;
// DEV_ID 0x414 (high density), REV_ID 0x1003 (revision Y).
constexpr std::uint32_t kIdcode = 0x10036414;
inline constexpr RegisterInfo kRegisters[] = {
    {"DBGMCU_IDCODE", 0x0, kIdcode, 0},
    {"DBGMCU_CR", 0x4, 0, 0x001FFFE7},
};
}  // namespace dbgmcu

namespace device_id {
constexpr std::uint32_t kBase = 0x1FFFF7E0;
constexpr std::uint32_t kBytes = 0x14;
constexpr std::uint32_t kFlashKilobytes = 256;
// A fixed unique ID: the same on every run, as one chip's would be.
constexpr std::uint32_t kUid[3] = {0x0670FF34, 0x3035474E, 0x43136223};
inline constexpr RegisterInfo kRegisters[] = {
    {"F_SIZE", 0x00, 0xFFFF0000 | kFlashKilobytes, 0},
    {"U_ID0", 0x08, kUid[0], 0},
    {"U_ID1", 0x0C, kUid[1], 0},
    {"U_ID2", 0x10, kUid[2], 0},
};
}  // namespace device_id

}  // namespace board
