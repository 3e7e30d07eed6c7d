/*
 * Copies the segments' file bytes into the emulated memories and adds up what the image occupies.
 */
#include "image_loading.h"

#include <algorithm>
#include <stdexcept>

#include "address_map.h"
#include "fault_names.h"

namespace emu {

void load_segments(const ElfImage& image, std::span<std::uint8_t> flash,
                   std::span<std::uint8_t> sram, ImageReport& report) {
  for (const LoadSegment& segment : image.segments()) {
    // RAM is counted by run address, before segments without bytes are skipped. Initialised data
    // with 16 bytes in flash and 64 in SRAM adds 16 to flash_bytes and 64 to ram_bytes.
    if (in_range(segment.run_address, kSramBase, kSramBytes)) {
      report.ram_bytes += segment.memory_size;
    }
    if (segment.bytes.empty()) continue;
    std::span<std::uint8_t> memory;
    std::uint32_t base = 0;
    if (in_range(segment.load_address, kFlashBase, kFlashBytes)) {
      memory = flash;
      base = kFlashBase;
      report.flash_bytes += static_cast<std::uint32_t>(segment.bytes.size());
    } else if (in_range(segment.load_address, kSramBase, kSramBytes)) {
      memory = sram;
      base = kSramBase;
    } else {
      throw std::runtime_error("image segment at " + hex(segment.load_address) +
                               " lies outside flash and SRAM");
    }
    const std::uint32_t offset = segment.load_address - base;
    // Compares with the room left after the offset, which avoids a sum of address and size that
    // could overflow.
    if (segment.bytes.size() > memory.size() - offset) {
      throw std::runtime_error("image segment at " + hex(segment.load_address) +
                               " does not fit in its memory");
    }
    std::copy(segment.bytes.begin(), segment.bytes.end(), memory.begin() + offset);
  }
}

}  // namespace emu
