/*
 * Formats a finished run's report as text: the outcome, then stack use, then sizes, counts and
 * speed. Times are kept in board ticks and turned into seconds only for printing.
 */
#include <cstdio>
#include <string>

#include "emu/image_runner.h"

namespace emu {

// Simulated seconds per wall-clock second: 2 s simulated in 0.5 s gives 4.0. A wall time of zero
// gives 0 instead of a division by zero.
double ImageReport::speed() const {
  return wall_seconds > 0 ? static_cast<double>(end_time) /
                                static_cast<double>(board::kTicksPerSecond) / wall_seconds
                          : 0.0;
}

std::string ImageReport::summary() const {
  std::string text;
  char line[256];
  if (powered_off) {
    std::snprintf(line, sizeof line, "image run: powered off at %.6f s\n",
                  static_cast<double>(end_time) / static_cast<double>(board::kTicksPerSecond));
    text += line;
  } else {
    // The fault and handler texts vary in length; snprintf bounds the line to the buffer, cutting
    // what is beyond 255 characters.
    std::snprintf(line, sizeof line,
                  "image run: FAULT at %.6f s: %s\n  pc 0x%08X, address 0x%08X, the core would "
                  "enter %s\n",
                  static_cast<double>(end_time) / static_cast<double>(board::kTicksPerSecond),
                  fault.c_str(), static_cast<unsigned>(fault_pc),
                  static_cast<unsigned>(fault_address), fault_handler.c_str());
    text += line;
  }
  // The casts give each argument exactly the type its format names, since the fixed-width types
  // differ between platforms and variadic arguments are not converted to match.
  std::snprintf(
      line, sizeof line,
      "  stack: high-water %u of %u bytes (lowest 0x%08X, pc 0x%08X), %lld spare; "
      "exception frame (%u bytes) %s\n",
      static_cast<unsigned>(stack_high_water_bytes), static_cast<unsigned>(stack_size_bytes),
      static_cast<unsigned>(stack_lowest_address), static_cast<unsigned>(stack_high_water_pc),
      static_cast<long long>(stack_spare_bytes()), static_cast<unsigned>(kExceptionFrameBytes),
      exception_frame_fits() ? "fits" : "does NOT fit");
  text += line;
  std::snprintf(line, sizeof line,
                "  flash %u bytes, RAM %u bytes; %llu instructions, %llu cycles; %.1fx real time\n",
                static_cast<unsigned>(flash_bytes), static_cast<unsigned>(ram_bytes),
                static_cast<unsigned long long>(instructions),
                static_cast<unsigned long long>(cycles), speed());
  text += line;
  return text;
}

}  // namespace emu
