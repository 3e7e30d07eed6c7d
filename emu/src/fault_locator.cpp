#include "fault_locator.h"

#include <bit>
#include <cstring>

namespace emu {

namespace {

struct Reach {
  std::uint32_t low = 0;
  std::uint32_t bytes = 0;  // 0: not a load or store
};

// The 16-bit forms (ARMv7-M manual, A5.2.4 and A5.2.5 families).
Reach reach16(std::uint16_t op, const std::function<std::uint32_t(unsigned)>& reg) {
  const auto rn = [&] { return reg((op >> 3) & 7u); };
  const std::uint32_t imm5 = (op >> 6) & 0x1Fu;
  switch (op >> 11) {
    case 0x0C:  // STR imm
    case 0x0D:  // LDR imm
      return {rn() + imm5 * 4, 4};
    case 0x0E:  // STRB imm
    case 0x0F:  // LDRB imm
      return {rn() + imm5, 1};
    case 0x10:  // STRH imm
    case 0x11:  // LDRH imm
      return {rn() + imm5 * 2, 2};
    case 0x12:  // STR SP-relative
    case 0x13:  // LDR SP-relative
      return {reg(13) + (op & 0xFFu) * 4, 4};
    case 0x18:  // STM
    case 0x19:  // LDM
      return {reg((op >> 8) & 7u), 4u * static_cast<std::uint32_t>(std::popcount(op & 0xFFu))};
    default:
      break;
  }
  if ((op >> 12) == 0x5) {  // LDR/STR register
    return {rn() + reg((op >> 6) & 7u), 4};
  }
  if ((op & 0xFE00) == 0xB400) {  // PUSH
    const auto count = static_cast<std::uint32_t>(std::popcount(op & 0x1FFu));
    return {reg(13) - 4 * count, 4 * count};
  }
  if ((op & 0xFE00) == 0xBC00) {  // POP
    return {reg(13), 4u * static_cast<std::uint32_t>(std::popcount(op & 0x1FFu))};
  }
  return {};
}

// The 32-bit forms: LDR/STR with imm12, imm8 and register offsets, LDRD/STRD,
// LDM/STM.
Reach reach32(std::uint16_t first, std::uint16_t second,
              const std::function<std::uint32_t(unsigned)>& reg) {
  const std::uint32_t base = reg(first & 0xFu);
  if ((first & 0xFE00) == 0xF800) {
    const std::uint32_t width = 1u << ((first >> 5) & 3u);
    if ((first & 0x0080) != 0) return {base + (second & 0xFFFu), width};  // imm12
    if ((second & 0x0800) != 0) {                                         // imm8
      const std::uint32_t imm8 = second & 0xFFu;
      const bool index = (second & 0x0400) != 0;
      const bool add = (second & 0x0200) != 0;
      return {index ? (add ? base + imm8 : base - imm8) : base, width};
    }
    if ((second & 0x0FC0) == 0) return {base + (reg(second & 0xFu) << ((second >> 4) & 3u)), width};
    return {};
  }
  if ((first & 0xFE40) == 0xE840) {  // LDRD/STRD
    const std::uint32_t imm = (second & 0xFFu) * 4;
    const bool index = (first & 0x0100) != 0;
    const bool add = (first & 0x0080) != 0;
    return {index ? (add ? base + imm : base - imm) : base, 8};
  }
  if ((first & 0xFE40) == 0xE800) {  // LDM/STM (IA or DB)
    const auto bytes = 4u * static_cast<std::uint32_t>(std::popcount(second));
    const bool decrement = (first & 0x0180) == 0x0100;
    return {decrement ? base - bytes : base, bytes};
  }
  return {};
}

}  // namespace

std::optional<std::uint32_t> find_access(std::span<const std::uint8_t> code,
                                         std::uint32_t block_address, std::uint32_t data_address,
                                         const std::function<std::uint32_t(unsigned)>& reg) {
  const auto halfword = [&](std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, code.data() + at, sizeof v);
    return v;
  };
  std::size_t at = 0;
  while (at + 2 <= code.size()) {
    const std::uint16_t first = halfword(at);
    const bool wide = (first >> 11) >= 0x1D;
    if (wide && at + 4 > code.size()) break;
    const Reach reach = wide ? reach32(first, halfword(at + 2), reg) : reach16(first, reg);
    if (reach.bytes != 0 && data_address - reach.low < reach.bytes) {
      return block_address + static_cast<std::uint32_t>(at);
    }
    at += wide ? 4 : 2;
  }
  return std::nullopt;
}

}  // namespace emu
