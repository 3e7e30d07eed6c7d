#include "fault_locator.h"

#include <cstring>
#include <optional>

#include "thumb_decoder.h"

namespace emu {

namespace {

constexpr unsigned kPc = 15;

// The first byte the access of `decoded`, at `address`, reaches. A literal
// reads from Align(PC, 4); a table branch indexes from PC itself.
std::uint32_t access_low(const ThumbInstruction& decoded, std::uint32_t address,
                         const std::function<std::uint32_t(unsigned)>& reg) {
  const std::uint32_t pc = address + 4;
  if (decoded.addressing == ThumbAddressing::Register) {
    const std::uint32_t base = decoded.rn == kPc ? pc : reg(decoded.rn);
    return base + (reg(decoded.rm) << decoded.shift);
  }
  const std::uint32_t base = decoded.rn == kPc ? pc & ~3u : reg(decoded.rn);
  return base + static_cast<std::uint32_t>(thumb_access_start(decoded));
}

std::uint16_t bit(unsigned reg) {
  return static_cast<std::uint16_t>(1u << reg);
}

// The registers that form the address of `decoded`.
std::uint16_t address_uses(const ThumbInstruction& decoded) {
  const std::uint16_t base = bit(decoded.rn);
  return decoded.addressing == ThumbAddressing::Register
             ? static_cast<std::uint16_t>(base | bit(decoded.rm))
             : base;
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

std::optional<DataAccess> access_at(std::span<const std::uint8_t> code, std::uint32_t code_address,
                                    const std::function<std::uint32_t(unsigned)>& reg) {
  if (code.size() < 2) return std::nullopt;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::memcpy(&first, code.data(), sizeof first);
  const bool wide = opens_wide_thumb(first);
  if (wide && code.size() < 4) return std::nullopt;
  if (wide) std::memcpy(&second, code.data() + 2, sizeof second);
  const ThumbInstruction decoded = decode_thumb(first, second);
  if (decoded.addressing == ThumbAddressing::None || decoded.hint) return std::nullopt;
  return DataAccess{access_low(decoded, code_address, reg), thumb_access_bytes(decoded),
                    decoded.width};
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
    const bool wide = opens_wide_thumb(first);
    if (wide && at + 4 > code.size()) break;
    const std::uint16_t second = wide ? halfword(at + 2) : 0;
    const ThumbInstruction decoded = decode_thumb(first, second);
    const std::uint32_t address = block_address + static_cast<std::uint32_t>(at);
    if (decoded.addressing != ThumbAddressing::None && !decoded.hint &&
        data_address - access_low(decoded, address, reg) < thumb_access_bytes(decoded)) {
      if (match) return match;
      match = address;
      if (!first_match) first_match = match;
      match_uses = address_uses(decoded);
    } else if (match && ((wide ? writes32(first, second) : writes16(first)) & match_uses) != 0) {
      match.reset();
    }
    at += decoded.bytes;
  }
  return match ? match : first_match;
}

}  // namespace emu
