// The flash of a hand-made image, written by address: vector table words,
// Thumb halfwords and BL calls (the ARMv7-M manual's T1 encoding).
#pragma once

#include <cstdint>
#include <vector>

namespace veltor_test {

class FlashBytes {
 public:
  static constexpr std::uint32_t kFlash = 0x08000000;

  explicit FlashBytes(std::size_t size) : bytes_(size, 0) {}

  void word(std::uint32_t address, std::uint32_t value) {
    half(address, static_cast<std::uint16_t>(value));
    half(address + 2, static_cast<std::uint16_t>(value >> 16));
  }
  void half(std::uint32_t address, std::uint16_t value) {
    const std::size_t at = address - kFlash;
    bytes_.at(at) = static_cast<std::uint8_t>(value);
    bytes_.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
  }
  void bl(std::uint32_t at, std::uint32_t target) {
    const std::uint32_t offset = target - (at + 4);
    const std::uint32_t s = offset >> 24 & 1;
    const std::uint32_t j1 = (~(offset >> 23) ^ s) & 1;
    const std::uint32_t j2 = (~(offset >> 22) ^ s) & 1;
    half(at, static_cast<std::uint16_t>(0xF000 | s << 10 | (offset >> 12 & 0x3FF)));
    half(at + 2, static_cast<std::uint16_t>(0xD000 | j1 << 13 | j2 << 11 | (offset >> 1 & 0x7FF)));
  }
  // SP, then the reset, NMI and HardFault handlers at these code addresses.
  void vectors(std::uint32_t sp, std::uint32_t reset, std::uint32_t fault) {
    word(kFlash, sp);
    word(kFlash + 4, reset | 1u);
    word(kFlash + 8, fault | 1u);
    word(kFlash + 12, fault | 1u);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace veltor_test
