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
    } else if (match && (thumb_registers_written(first, second) & match_uses) != 0) {
      match.reset();
    }
    at += decoded.bytes;
  }
  return match ? match : first_match;
}

}  // namespace emu
