#include "fault_locator.h"

#include <bit>
#include <cstring>

namespace emu {

namespace {

struct Reach {
  std::uint32_t low = 0;
  std::uint32_t bytes = 0;  // 0: not a load or store
  std::uint16_t uses = 0;   // the registers that form the address
  std::uint32_t width = 4;  // bytes of each element moved
};

std::uint16_t bit(unsigned reg) {
  return static_cast<std::uint16_t>(1u << reg);
}

// The 16-bit forms (ARMv7-M manual, A5.2.4 and A5.2.5 families).
Reach reach16(std::uint16_t op, const std::function<std::uint32_t(unsigned)>& reg) {
  const unsigned n = (op >> 3) & 7u;
  const auto rn = [&] { return reg(n); };
  const std::uint32_t imm5 = (op >> 6) & 0x1Fu;
  switch (op >> 11) {
    case 0x0C:  // STR imm
    case 0x0D:  // LDR imm
      return {rn() + imm5 * 4, 4, bit(n)};
    case 0x0E:  // STRB imm
    case 0x0F:  // LDRB imm
      return {rn() + imm5, 1, bit(n), 1};
    case 0x10:  // STRH imm
    case 0x11:  // LDRH imm
      return {rn() + imm5 * 2, 2, bit(n), 2};
    case 0x12:  // STR SP-relative
    case 0x13:  // LDR SP-relative
      return {reg(13) + (op & 0xFFu) * 4, 4, bit(13)};
    case 0x18:  // STM
    case 0x19:  // LDM
      return {reg((op >> 8) & 7u), 4u * static_cast<std::uint32_t>(std::popcount(op & 0xFFu)),
              bit((op >> 8) & 7u)};
    default:
      break;
  }
  if ((op >> 12) == 0x5) {  // LDR/STR register
    // STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH
    static constexpr std::uint32_t kWidths[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    const unsigned m = (op >> 6) & 7u;
    const std::uint32_t width = kWidths[(op >> 9) & 7u];
    return {rn() + reg(m), width, static_cast<std::uint16_t>(bit(n) | bit(m)), width};
  }
  if ((op & 0xFE00) == 0xB400) {  // PUSH
    const auto count = static_cast<std::uint32_t>(std::popcount(op & 0x1FFu));
    return {reg(13) - 4 * count, 4 * count, bit(13)};
  }
  if ((op & 0xFE00) == 0xBC00) {  // POP
    return {reg(13), 4u * static_cast<std::uint32_t>(std::popcount(op & 0x1FFu)), bit(13)};
  }
  return {};
}

// The 32-bit forms: LDR/STR with imm12, imm8 and register offsets, LDRD/STRD,
// LDM/STM.
Reach reach32(std::uint16_t first, std::uint16_t second,
              const std::function<std::uint32_t(unsigned)>& reg) {
  const std::uint32_t base = reg(first & 0xFu);
  const std::uint16_t uses = bit(first & 0xFu);
  if ((first & 0xFE00) == 0xF800) {
    const std::uint32_t width = 1u << ((first >> 5) & 3u);
    if ((first & 0x0080) != 0) return {base + (second & 0xFFFu), width, uses, width};  // imm12
    if ((second & 0x0800) != 0) {                                                      // imm8
      const std::uint32_t imm8 = second & 0xFFu;
      const bool index = (second & 0x0400) != 0;
      const bool add = (second & 0x0200) != 0;
      return {index ? (add ? base + imm8 : base - imm8) : base, width, uses, width};
    }
    if ((second & 0x0FC0) == 0) {
      return {base + (reg(second & 0xFu) << ((second >> 4) & 3u)), width,
              static_cast<std::uint16_t>(uses | bit(second & 0xFu)), width};
    }
    return {};
  }
  if ((first & 0xFE40) == 0xE840) {  // LDRD/STRD
    const std::uint32_t imm = (second & 0xFFu) * 4;
    const bool index = (first & 0x0100) != 0;
    const bool add = (first & 0x0080) != 0;
    return {index ? (add ? base + imm : base - imm) : base, 8, uses};
  }
  if ((first & 0xFE40) == 0xE800) {  // LDM/STM (IA or DB)
    const auto bytes = 4u * static_cast<std::uint32_t>(std::popcount(second));
    const bool decrement = (first & 0x0180) == 0x0100;
    return {decrement ? base - bytes : base, bytes, uses};
  }
  return {};
}

// The registers a 16-bit instruction writes, for the common forms; 0 where
// it writes none or the form is not known here.
std::uint16_t writes16(std::uint16_t op) {
  const std::uint16_t low = bit(op & 7u);
  const std::uint16_t high = bit((op >> 8) & 7u);
  if (op < 0x2000) return low;                                    // shifts, ADDS/SUBS reg or imm3
  if (op < 0x2800 || (op >= 0x3000 && op < 0x4000)) return high;  // MOVS, ADDS, SUBS imm8
  if (op >= 0x4000 && op < 0x4400) return low;                    // data processing
  if ((op & 0xFC00) == 0x4400) return bit((op & 7u) | ((op >> 4) & 8u));  // ADD, MOV high
  if ((op & 0xF800) == 0x4800) return high;                               // LDR literal
  if ((op & 0xF000) == 0x5000 && (op & 0x0E00) >= 0x0600) return low;     // loads, register offset
  if ((op & 0xF800) == 0x6800 || (op & 0xF800) == 0x7800 || (op & 0xF800) == 0x8800) return low;
  if ((op & 0xF800) == 0x9800 || (op & 0xF000) == 0xA000) return high;  // LDR SP, ADR, ADD SP
  if ((op & 0xFF00) == 0xB000) return bit(13);                          // ADD/SUB SP
  if ((op & 0xFE00) == 0xBC00) return static_cast<std::uint16_t>((op & 0xFFu) | bit(13));  // POP
  if ((op & 0xF800) == 0xC800) return static_cast<std::uint16_t>((op & 0xFFu) | high);     // LDM
  return 0;
}

// The same for the 32-bit loads, moves and data processing.
std::uint16_t writes32(std::uint16_t first, std::uint16_t second) {
  const std::uint16_t rd = bit((second >> 8) & 0xFu);
  if ((first & 0xFE10) == 0xF810) return bit(second >> 12);  // loads
  if ((first & 0xFE50) == 0xE850)
    return static_cast<std::uint16_t>(bit(second >> 12) | rd);          // LDRD
  if ((first & 0xFE50) == 0xE810) return second;                        // LDM
  if ((first & 0xFE00) == 0xEA00) return rd;                            // shifted register
  if ((first & 0xF800) == 0xF000 && (second & 0x8000) == 0) return rd;  // immediates, MOVW/MOVT
  return 0;
}

}  // namespace

std::optional<DataAccess> access_at(std::span<const std::uint8_t> code,
                                    const std::function<std::uint32_t(unsigned)>& reg) {
  if (code.size() < 2) return std::nullopt;
  const auto halfword = [&](std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, code.data() + at, sizeof v);
    return v;
  };
  const std::uint16_t first = halfword(0);
  const bool wide = (first >> 11) >= 0x1D;
  if (wide && code.size() < 4) return std::nullopt;
  const Reach reach = wide ? reach32(first, halfword(2), reg) : reach16(first, reg);
  if (reach.bytes == 0) return std::nullopt;
  return DataAccess{reach.low, reach.bytes, reach.width};
}

std::optional<std::uint32_t> find_access(std::span<const std::uint8_t> code,
                                         std::uint32_t block_address, std::uint32_t data_address,
                                         const std::function<std::uint32_t(unsigned)>& reg) {
  const auto halfword = [&](std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, code.data() + at, sizeof v);
    return v;
  };
  // A load or store before the faulting one that forms the same address
  // from the registers as the fault left them ran with other values in
  // them (it did not fault): one of its address registers is written
  // between the two. So a match whose registers a later instruction writes
  // before the next match is passed over, unless no match follows.
  std::optional<std::uint32_t> first_match;
  std::optional<std::uint32_t> match;
  std::uint16_t match_uses = 0;
  std::size_t at = 0;
  while (at + 2 <= code.size()) {
    const std::uint16_t first = halfword(at);
    const bool wide = (first >> 11) >= 0x1D;
    if (wide && at + 4 > code.size()) break;
    const std::uint16_t second = wide ? halfword(at + 2) : 0;
    const Reach reach = wide ? reach32(first, second, reg) : reach16(first, reg);
    if (reach.bytes != 0 && data_address - reach.low < reach.bytes) {
      if (match) return match;
      match = block_address + static_cast<std::uint32_t>(at);
      if (!first_match) first_match = match;
      match_uses = reach.uses;
    } else if (match && ((wide ? writes32(first, second) : writes16(first)) & match_uses) != 0) {
      match.reset();
    }
    at += wide ? 4 : 2;
  }
  return match ? match : first_match;
}

}  // namespace emu
