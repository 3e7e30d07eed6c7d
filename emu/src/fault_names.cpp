/*
 * Turns addresses and the emulator's numeric codes into the wording of fault messages. The name
 * lookups return string literals, which callers must not free, and a code without a case gets a
 * general phrase.
 */
#include "fault_names.h"

#include <cstdio>

namespace emu {

// Pads to eight digits, so 64 becomes 0x00000040: ten characters and the terminator, within the 16
// of the buffer.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

const char* exception_name(std::uint32_t number) {
  switch (number) {
    case 1:
      return "undefined instruction";
    case 2:
      return "supervisor call";
    case 3:
      return "prefetch abort";
    case 4:
      return "data abort";
    case 7:
      return "breakpoint";
    case 8:
      return "exception return";
    case 17:
      return "coprocessor instruction";
    case 18:
      return "invalid state (not Thumb)";
    case 19:
      return "stack limit";
    case 22:
      return "unaligned access";
    default:
      return "CPU exception";
  }
}

// Each phrase reads on into an address, because invalid() appends a space and the hex value.
const char* access_fault_name(int type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
      return "read of unmapped address";
    case UC_MEM_WRITE_UNMAPPED:
      return "write to unmapped address";
    case UC_MEM_FETCH_UNMAPPED:
      return "instruction fetch from unmapped address";
    case UC_MEM_WRITE_PROT:
      return "write to read-only memory at";
    case UC_MEM_READ_PROT:
      return "read of protected memory at";
    case UC_MEM_FETCH_PROT:
      return "instruction fetch from non-executable memory at";
    default:
      return "bad access";
  }
}

}  // namespace emu
