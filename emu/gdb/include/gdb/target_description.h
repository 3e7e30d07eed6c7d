// The documents the server hands GDB through qXfer: the Cortex-M register
// set (written from gdb/target.h's table) and the memory map of the board's
// STM32F103 (written from board/chip's description), and the chip's debug
// unit limits.
#pragma once

#include <string_view>

namespace gdb {

std::string_view target_xml();
std::string_view memory_map_xml();

// The flash patch unit's instruction comparators and the data watchpoint
// unit's comparators.
inline constexpr unsigned kHardwareBreakpoints = 6;
inline constexpr unsigned kWatchpoints = 4;

}  // namespace gdb
