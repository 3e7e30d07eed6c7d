// What a model implements of its register block, stated once beside the
// model: per register the bits a read gives as the chip would and the bits
// whose write takes effect. Everything else of the block (a gap, a
// described register the model leaves alone, the other fields) is what
// `--log unimp` reports (see unimplemented_access_log.h).
#pragma once

#include <cstdint>
#include <span>

namespace board {

struct ImplementedRegister {
  std::uint32_t offset;
  std::uint32_t read;   // bits a read provides
  std::uint32_t write;  // bits a write acts on (or keeps, for a setting that only reads back)
  // With `count` above 1: that many registers `stride` bytes apart.
  std::uint8_t count = 1;
  std::uint8_t stride = 4;
};

inline constexpr std::uint32_t kAllBits = 0xFFFFFFFF;

using ImplementedRegisters = std::span<const ImplementedRegister>;

}  // namespace board
