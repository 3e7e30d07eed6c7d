// Which instruction of a block made a data access. Unicorn reports a bad
// access with PC still at the start of the block it was running, while the
// registers already hold what the instructions before the access left; so
// the block's loads and stores are decoded and the one whose address, from
// those registers, is the bad one is the faulting instruction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace emu {

struct DataAccess {
  std::uint32_t address;  // the lowest byte
  std::uint32_t bytes;
  std::uint32_t width;  // of each element: 1, 2 or 4
};

// The load or store `code` (at `code_address`) starts with, its address
// formed from the registers `reg(n)` gives; nothing for another instruction.
std::optional<DataAccess> access_at(std::span<const std::uint8_t> code, std::uint32_t code_address,
                                    const std::function<std::uint32_t(unsigned)>& reg);

// `reg(n)` reads r0-r15. Returns the address of the instruction, or nothing
// when no load or store of the block reaches `data_address`.
std::optional<std::uint32_t> find_access(std::span<const std::uint8_t> block_code,
                                         std::uint32_t block_address, std::uint32_t data_address,
                                         const std::function<std::uint32_t(unsigned)>& reg);

}  // namespace emu
