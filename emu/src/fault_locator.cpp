#include "fault_locator.h"

#include <cstring>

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
    const bool wide = opens_wide_thumb(first);
    if (wide && at + 4 > code.size()) break;
    const ThumbInstruction decoded = decode_thumb(first, wide ? halfword(at + 2) : 0);
    const std::uint32_t address = block_address + static_cast<std::uint32_t>(at);
    if (decoded.addressing != ThumbAddressing::None && !decoded.hint &&
        data_address - access_low(decoded, address, reg) < thumb_access_bytes(decoded)) {
      return address;
    }
    at += decoded.bytes;
  }
  return std::nullopt;
}

}  // namespace emu
