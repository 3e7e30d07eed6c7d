/*
 * Refuses an image that the emulated memories cannot hold, before anything is copied or run.
 * check_image_layout() walks the load segments and throws std::runtime_error at the first one that
 * breaks a rule, with its addresses and sizes in the message. A segment has to lie wholly in flash
 * or wholly in SRAM.
 */
#include "emu/image_layout.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "address_map.h"
#include "fault_names.h"

namespace emu {

namespace {

constexpr std::uint32_t kVectorTableBytes = 8;  // initial SP, reset handler

// The memory holding all of [address, address + bytes), or null.
const char* memory_holding(std::uint32_t address, std::uint64_t bytes) {
  // The sum is 64-bit so that a huge size cannot wrap round and pass. Eight bytes starting 4
  // before the end of a memory come to size + 4 and are refused.
  const auto within = [&](std::uint32_t base, std::uint32_t size) {
    return address >= base && std::uint64_t{address} - base + bytes <= size;
  };
  if (within(kFlashBase, kFlashBytes)) return "flash";
  if (within(kSramBase, kSramBytes)) return "SRAM";
  return nullptr;
}

std::string describe(const LoadSegment& s) {
  return "load segment (program header " + std::to_string(s.header_index) + ": load address " +
         hex(s.load_address) + ", " + std::to_string(s.bytes.size()) +
         " bytes in the file; run address " + hex(s.run_address) + ", " +
         std::to_string(s.memory_size) + " bytes in memory)";
}

[[noreturn]] void refuse(const LoadSegment& s, const std::string& why) {
  throw std::runtime_error(describe(s) + " " + why);
}

}  // namespace

void check_image_layout(const ElfImage& image) {
  const std::string memories = "flash (" + hex(kFlashBase) + ", " +
                               std::to_string(kFlashBytes / 1024) + " KiB) and SRAM (" +
                               hex(kSramBase) + ", " + std::to_string(kSramBytes / 1024) + " KiB)";
  if (image.segments().empty()) throw std::runtime_error("no load segment: nothing to run");
  bool vectors = false;
  for (const LoadSegment& s : image.segments()) {
    if (s.bytes.size() > s.memory_size) refuse(s, "holds more bytes in the file than in memory");
    // The load address matters only for bytes in the file; a zero-filled segment has none and is
    // checked at its run address alone.
    if (!s.bytes.empty() && memory_holding(s.load_address, s.bytes.size()) == nullptr) {
      refuse(s, "has bytes outside " + memories);
    }
    if (s.memory_size > 0 && memory_holding(s.run_address, s.memory_size) == nullptr) {
      refuse(s, "runs outside " + memories);
    }
    // One segment must hold both vectors: two of 4 bytes each at the start of flash do not count.
    vectors = vectors || (s.load_address == kFlashBase && s.bytes.size() >= kVectorTableBytes);
  }
  if (!vectors) {
    throw std::runtime_error("no vector table: no load segment puts at least " +
                             std::to_string(kVectorTableBytes) + " bytes at the start of flash (" +
                             hex(kFlashBase) + ")");
  }
}

}  // namespace emu
