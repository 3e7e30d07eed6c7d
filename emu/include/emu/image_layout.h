// Whether an image fits the chip it is for: every load segment's bytes and
// its memory inside flash or SRAM, at least one segment, and a vector table
// (initial stack pointer and reset handler) at the start of flash. An image
// that fails runs from erased flash or faults at once with an empty dump,
// so it is refused when it is read.
#pragma once

#include "emu/elf_image.h"

namespace emu {

// Throws std::runtime_error naming the segment (its program header index,
// addresses and sizes) and what is wrong.
void check_image_layout(const ElfImage& image);

}  // namespace emu
