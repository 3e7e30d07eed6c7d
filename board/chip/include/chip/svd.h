// The chip's description as a CMSIS-SVD file (schema 1.3): the device, its
// CPU, every peripheral block, and the registers and fields of those whose
// layout the description lists; a block without a listed layout is an
// array of words. Peripherals of one layout after the first are derived
// from it.
#pragma once

#include <string>

namespace chip {

std::string svd_text();

}  // namespace chip
