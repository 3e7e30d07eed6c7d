// Puts an image's load segments into the core's flash and SRAM, as a
// programmer and the start-up code would find them.
#pragma once

#include <cstdint>
#include <span>

#include "emu/elf_image.h"
#include "emu/image_runner.h"

namespace emu {

// Copies each segment with bytes to its load address and adds the flash and
// RAM it takes to `report`. Throws std::runtime_error for a segment that
// lies outside both memories or does not fit.
void load_segments(const ElfImage& image, std::span<std::uint8_t> flash,
                   std::span<std::uint8_t> sram, ImageReport& report);

}  // namespace emu
