/*
 * Warns on stderr when firmware touches a peripheral that has no model, naming the register if the
 * chip description lists it.
 */
#include "board/unimplemented_device.h"

#include <cstdio>
#include <string>

namespace board {

namespace {
// "TIM2 register at offset 0x000", or "AFIO.MAPR" where the description
// lists the block's registers.
std::string register_name(const chip::Peripheral& peripheral, std::uint32_t offset) {
  for (const chip::NamedRegister& r : chip::registers_of(peripheral)) {
    if (r.offset == offset) return std::string(peripheral.name) + "." + r.name;
  }
  char text[64];
  std::snprintf(text, sizeof text, " register at offset 0x%03X", static_cast<unsigned>(offset));
  return std::string(peripheral.name) + text;
}
}  // namespace

void UnimplementedDevice::warn_once(std::uint32_t offset, const char* access) {
  const std::uint32_t word = offset & ~3u;
  // Reads and writes share the set, so a word is reported once, with whichever access came first.
  // Offsets 0x04 to 0x07 all count as word 0x04.
  if (!warned_.insert(word).second) return;
  std::fprintf(
      stderr,
      "warning: %s of %s, a peripheral the board does not model (reads 0, writes are ignored)\n",
      access, register_name(peripheral_, word).c_str());
}

}  // namespace board
