/*
 * Collects instructions, constants and vectors call by call and lays them out as flash bytes only
 * when asked. Branches get their offsets while the code is being emitted, but constant loads
 * cannot, since the pool's place depends on the final code length; flash() fills those in on a
 * copy, so a program can be extended and laid out again. write() wraps the same bytes in an ELF
 * file with the symbols for its stack and functions.
 */
#include "support/thumb_program.h"

#include <stdexcept>

namespace veltor_test {

namespace {

// This is word 8 of the vector table, which the architecture reserves, so the two-byte handler
// fits there without displacing a vector.
constexpr std::uint32_t kHardFault = ThumbProgram::kFlash + 0x20;

void put_word(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

ThumbProgram& ThumbProgram::op(std::uint16_t halfword) {
  code_.push_back(halfword);
  return *this;
}

ThumbProgram& ThumbProgram::op(std::uint16_t first, std::uint16_t second) {
  code_.push_back(first);
  code_.push_back(second);
  return *this;
}

ThumbProgram& ThumbProgram::load_constant(unsigned rt, std::uint32_t value) {
  // The index is noted before op() appends the load, so it names that very instruction.
  literals_.push_back({code_.size(), value});
  return op(static_cast<std::uint16_t>(0x4800 | rt << 8));
}

std::uint32_t ThumbProgram::here() const {
  return kCode + static_cast<std::uint32_t>(code_.size() * 2);
}

ThumbProgram& ThumbProgram::branch_back(std::uint32_t target, unsigned cond) {
  // Thumb branches count halfwords from the instruction's address plus 4. A branch to itself gives
  // -4 / 2 = -2, encoded as 0xE7FE, the same as kSpin. The masks drop high bits, so the target
  // must be within reach: 128 halfwords back for a conditional branch, 1024 otherwise.
  const auto offset = static_cast<std::int32_t>(target - (here() + 4)) / 2;
  if (cond == 0xE) return op(static_cast<std::uint16_t>(0xE000 | (offset & 0x7FF)));
  return op(static_cast<std::uint16_t>(0xD000 | cond << 8 | (offset & 0xFF)));
}

std::size_t ThumbProgram::branch_forward() {
  code_.push_back(0xE000);
  return code_.size() - 1;
}

ThumbProgram& ThumbProgram::land(std::size_t branch) {
  // The 2 is the same 4-byte lead in halfwords: a branch at index 3 landing at index 6 gets 6 - 3
  // - 2 = 1.
  const auto offset = static_cast<std::uint32_t>(code_.size() - branch - 2);
  code_[branch] = static_cast<std::uint16_t>(0xE000 | (offset & 0x7FF));
  return *this;
}

ThumbProgram& ThumbProgram::vector(unsigned exception, std::uint32_t handler) {
  vectors_.emplace_back(exception, handler);
  return *this;
}

std::vector<std::uint8_t> ThumbProgram::flash() const {
  const std::size_t code_bytes = code_.size() * 2;
  // Rounded up to a word, as literal loads require: three halfwords of code end at 0x46, so the
  // pool starts at 0x48.
  const std::size_t pool = (0x40 + code_bytes + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> out(pool + literals_.size() * 4, 0);
  put_word(out, 0x00, kStackTop);
  // Bit 0 of a vector selects Thumb state; Cortex-M faults without it.
  put_word(out, 0x04, kCode | 1);
  put_word(out, 0x08, kHardFault | 1);
  put_word(out, 0x0C, kHardFault | 1);
  // Written after the defaults, so a given handler replaces the spinning one, and the last one
  // given for an exception wins.
  for (const auto& [exception, handler] : vectors_) put_word(out, 4 * exception, handler | 1);
  out[0x20] = static_cast<std::uint8_t>(thumb::kSpin);
  out[0x21] = static_cast<std::uint8_t>(thumb::kSpin >> 8);
  std::vector<std::uint16_t> code = code_;
  for (std::size_t i = 0; i < literals_.size(); ++i) {
    const std::uint32_t at = kCode + static_cast<std::uint32_t>(literals_[i].at * 2);
    const std::uint32_t word = kFlash + static_cast<std::uint32_t>(pool + i * 4);
    // The processor rounds the base down to a word: a load at 0x08000042 counts from 0x08000044,
    // not 0x08000046.
    const std::uint32_t offset = word - ((at + 4) & ~3u);
    // The field is 8 bits of words, so 255 * 4 = 1020 bytes is the furthest reach.
    if (offset > 1020) throw std::logic_error("literal out of reach");
    code[literals_[i].at] = static_cast<std::uint16_t>(code[literals_[i].at] | offset / 4);
    put_word(out, pool + i * 4, literals_[i].value);
  }
  for (std::size_t i = 0; i < code.size(); ++i) {
    out[0x40 + 2 * i] = static_cast<std::uint8_t>(code[i]);
    out[0x41 + 2 * i] = static_cast<std::uint8_t>(code[i] >> 8);
  }
  return out;
}

std::filesystem::path ThumbProgram::write(const std::string& tag) const {
  const std::vector<TinySymbol> symbols = {
      {"__stack_start", kStackTop - 0x200},
      {"__initial_sp", kStackTop},
      {"main", kCode | 1, static_cast<std::uint32_t>(code_.size() * 2), true},
      {"HardFault_Handler", kHardFault | 1, 2, true},
  };
  return write_tiny_elf(flash(), symbols, tag);
}

}  // namespace veltor_test
