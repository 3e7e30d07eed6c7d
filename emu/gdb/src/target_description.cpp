#include "gdb/target_description.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "chip/chip.h"
#include "gdb/target.h"

namespace gdb {

namespace {

// "0x%x", or eight digits for an address.
std::string hex(std::uint32_t value, bool address = false) {
  char text[16];
  std::snprintf(text, sizeof text, address ? "0x%08x" : "0x%x", static_cast<unsigned>(value));
  return text;
}

std::string register_line(unsigned number, const CoreRegister& reg) {
  std::string line = "    <reg name=\"" + std::string(reg.name) + "\" bitsize=\"32\" regnum=\"" +
                     std::to_string(number) + "\"";
  if (!reg.type.empty()) line += " type=\"" + std::string(reg.type) + "\"";
  if (reg.system) line += " group=\"system\"";
  return line + "/>\n";
}

std::string build_target_xml() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n"
      "  <architecture>arm</architecture>\n";
  // The table keeps each feature's registers together, m-profile first.
  for (unsigned n = 0; n < kRegisterCount; ++n) {
    const bool opens = n == 0 || kRegisters[n].system != kRegisters[n - 1].system;
    if (opens && n > 0) xml += "  </feature>\n";
    if (opens) {
      xml += kRegisters[n].system ? "  <feature name=\"org.gnu.gdb.arm.m-system\">\n"
                                  : "  <feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    }
    xml += register_line(n, kRegisters[n]);
  }
  return xml + "  </feature>\n</target>\n";
}

// A range of the map; `block` is the flash's erase page, 0 elsewhere.
struct Range {
  const char* type;
  std::uint32_t start;
  std::uint32_t length;
  std::uint32_t block = 0;
};

std::string build_memory_map_xml() {
  namespace map = chip::map;
  namespace blocks = chip::blocks;
  // The peripheral and system windows and the bit-band aliases are listed
  // as RAM so that GDB reads and writes registers there; the flash size and
  // unique ID as ROM; everything else it leaves alone.
  const Range ranges[] = {
      {"rom", map::kBootAlias.base, map::kBootAlias.size},
      {"flash", map::kFlash.base, map::kFlash.size, map::kFlashPageBytes},
      {"rom", map::kDeviceSignature.base, map::kDeviceSignature.size},
      {"ram", map::kSram.base, map::kSram.size},
      {"ram", map::kSramBitBand.base, map::bit_band_alias_bytes(map::kSram.size)},
      {"ram", map::kPeripherals.base, map::kPeripherals.size},
      {"ram", map::kPeripheralBitBand.base, map::bit_band_alias_bytes(map::kPeripherals.size)},
      // ITM, DWT and FPB, one after the other.
      {"ram", blocks::kItm.base, blocks::kFpb.base + blocks::kFpb.size - blocks::kItm.base},
      {"ram", map::kSystemControlSpace.base, map::kSystemControlSpace.size},
      {"ram", blocks::kDbgmcu.base, blocks::kDbgmcu.size},
  };
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
      "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
      "<memory-map>\n";
  for (const Range& r : ranges) {
    xml += "  <memory type=\"" + std::string(r.type) + "\" start=\"" + hex(r.start, true) +
           "\" length=\"" + hex(r.length) + "\"";
    if (r.block == 0) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n    <property name=\"blocksize\">" + hex(r.block) + "</property>\n  </memory>\n";
  }
  return xml + "</memory-map>\n";
}

}  // namespace

std::string_view target_xml() {
  static const std::string xml = build_target_xml();
  return xml;
}

std::string_view memory_map_xml() {
  static const std::string xml = build_memory_map_xml();
  return xml;
}

}  // namespace gdb
