// Builds a tiny Cortex-M image from Thumb instructions: the vector table,
// the code at 0x08000040, a literal pool after it, HardFault_Handler
// spinning at 0x08000020 unless another handler is given. For image-runner tests that need a
// program doing one particular thing; the encodings are the ARMv7-M manual's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/tiny_elf.h"

namespace veltor_test {

class ThumbProgram {
 public:
  static constexpr std::uint32_t kFlash = 0x08000000;
  static constexpr std::uint32_t kCode = kFlash + 0x40;
  static constexpr std::uint32_t kStackTop = 0x20000400;

  // A 16-bit instruction, or a 32-bit one as its two halfwords.
  ThumbProgram& op(std::uint16_t halfword);
  ThumbProgram& op(std::uint16_t first, std::uint16_t second);
  // LDR rt, [pc, #...] of a pool word holding `value`.
  ThumbProgram& load_constant(unsigned rt, std::uint32_t value);
  // Where the next instruction goes.
  std::uint32_t here() const;
  // B<cond> (16-bit, cond 0xE: always) to an address already emitted.
  ThumbProgram& branch_back(std::uint32_t target, unsigned cond = 0xE);
  // B (16-bit) to a place not yet emitted: land() it there.
  std::size_t branch_forward();
  ThumbProgram& land(std::size_t branch);
  // Vector table word `exception` (2-15) points at `handler`, code emitted.
  ThumbProgram& vector(unsigned exception, std::uint32_t handler);

  std::vector<std::uint8_t> flash() const;
  // The image as a file under the temporary directory (the caller removes it).
  std::filesystem::path write(const std::string& tag) const;

 private:
  struct Literal {
    std::size_t at;  // index of the LDR in code_
    std::uint32_t value;
  };
  std::vector<std::uint16_t> code_;
  std::vector<Literal> literals_;
  std::vector<std::pair<unsigned, std::uint32_t>> vectors_;
};

// Common encodings.
namespace thumb {
constexpr std::uint16_t kNop = 0xBF00;
constexpr std::uint16_t kSpin = 0xE7FE;  // b .
inline std::uint16_t movs(unsigned rd, unsigned imm8) {
  return static_cast<std::uint16_t>(0x2000 | rd << 8 | imm8);
}
inline std::uint16_t subs(unsigned rdn, unsigned imm8) {
  return static_cast<std::uint16_t>(0x3800 | rdn << 8 | imm8);
}
inline std::uint16_t str(unsigned rt, unsigned rn, unsigned imm) {  // word, imm bytes
  return static_cast<std::uint16_t>(0x6000 | (imm / 4) << 6 | rn << 3 | rt);
}
inline std::uint16_t ldr(unsigned rt, unsigned rn, unsigned imm) {
  return static_cast<std::uint16_t>(0x6800 | (imm / 4) << 6 | rn << 3 | rt);
}
inline std::uint16_t strb(unsigned rt, unsigned rn, unsigned imm) {
  return static_cast<std::uint16_t>(0x7000 | imm << 6 | rn << 3 | rt);
}
inline std::uint16_t strh(unsigned rt, unsigned rn, unsigned imm) {
  return static_cast<std::uint16_t>(0x8000 | (imm / 2) << 6 | rn << 3 | rt);
}
inline std::uint16_t adds(unsigned rd, unsigned rn, unsigned rm) {
  return static_cast<std::uint16_t>(0x1800 | rm << 6 | rn << 3 | rd);
}
inline std::uint16_t blx(unsigned rm) {
  return static_cast<std::uint16_t>(0x4780 | rm << 3);
}
}  // namespace thumb

}  // namespace veltor_test
