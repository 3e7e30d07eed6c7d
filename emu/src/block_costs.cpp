#include "block_costs.h"

#include <algorithm>
#include <bit>

#include "thumb_decoder.h"

namespace emu {

namespace {

constexpr std::uint32_t kSp = 13;
constexpr std::uint32_t kPc = 15;

std::uint16_t halfword_at(std::span<const std::uint8_t> code, std::size_t at) {
  return static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
}

// What one instruction costs and how it touches memory.
struct Instruction {
  unsigned cycles = 1;
  bool single_transfer = false;  // a load or store of one register
  bool flash_data = false;       // reads data from the code's own memory
  bool candidate = false;        // may reach a peripheral: `access` is set
  BlockAccess access{};
};

unsigned issue_cycles(const ThumbInstruction& decoded) {
  switch (decoded.kind) {
    case ThumbKind::Single:
    case ThumbKind::TableBranch:
      return 2;
    case ThumbKind::Dual:
      return 3;
    case ThumbKind::Multiple:
      return 1u + decoded.count;
    case ThumbKind::MultiplyAccumulate:
      return 2;
    case ThumbKind::LongMultiply:
      return 5;
    case ThumbKind::Divide:
      return 0;  // charged as it runs, by its operands
    default:
      return 1;
  }
}

// The access as the block's matching reads it: SP- and PC-based ones never
// reach a peripheral, nor does a table branch.
BlockAccess block_access(const ThumbInstruction& decoded) {
  BlockAccess a{};
  a.store = decoded.store;
  a.rn = decoded.rn;
  if (decoded.addressing == ThumbAddressing::Register) {
    a.form = BlockAccess::Form::Register;
    a.rm = decoded.rm;
    a.shift = decoded.shift;
  } else {
    const bool multiple = decoded.kind == ThumbKind::Multiple || decoded.kind == ThumbKind::Dual;
    a.form = multiple ? BlockAccess::Form::Multiple : BlockAccess::Form::Offset;
    a.count = multiple ? decoded.count : 0;
    a.imm = thumb_access_start(decoded);
  }
  return a;
}

Instruction cost_of(const ThumbInstruction& decoded) {
  Instruction i;
  i.cycles = issue_cycles(decoded);
  i.single_transfer = decoded.kind == ThumbKind::Single;
  const bool data = decoded.kind == ThumbKind::Single || decoded.kind == ThumbKind::Dual ||
                    decoded.kind == ThumbKind::Multiple;
  i.flash_data = (data || decoded.kind == ThumbKind::TableBranch) &&
                 decoded.kind != ThumbKind::Multiple && decoded.rn == kPc;
  i.candidate = data && decoded.rn != kSp && decoded.rn != kPc;
  if (i.candidate) i.access = block_access(decoded);
  return i;
}

}  // namespace

unsigned division_cycles(std::uint32_t dividend, std::uint32_t divisor, bool is_signed) {
  if (is_signed) {
    if (static_cast<std::int32_t>(dividend) < 0) dividend = 0u - dividend;
    if (static_cast<std::int32_t>(divisor) < 0) divisor = 0u - divisor;
  }
  if (divisor == 0 || dividend < divisor) return 2;
  const auto bits =
      static_cast<unsigned>(std::countl_zero(divisor) - std::countl_zero(dividend)) + 1;
  return std::min(12u, 1 + (bits + 2) / 3);
}

std::vector<DivisionSite> find_divisions(std::span<const std::uint8_t> code, std::uint32_t base) {
  std::vector<DivisionSite> sites;
  for (std::size_t at = 0; at + 3 < code.size(); at += 2) {
    const std::uint16_t first = halfword_at(code, at);
    if (!may_open_division(first)) continue;
    const ThumbInstruction decoded = decode_thumb(first, halfword_at(code, at + 2));
    if (decoded.kind == ThumbKind::Divide) {
      sites.push_back(
          {base + static_cast<std::uint32_t>(at), decoded.is_signed, decoded.rn, decoded.rm});
    }
  }
  return sites;
}

BlockCost BlockCosts::measure(std::span<const std::uint8_t> code, bool is_flash) {
  BlockCost cost;
  cost.bytes = static_cast<std::uint32_t>(code.size());
  cost.may_lower_sp = false;
  bool after_single = false;
  std::size_t at = 0;
  while (at + 1 < code.size()) {
    const std::uint16_t halfword = halfword_at(code, at);
    // A wide instruction cut off at the block's end counts as one that may lower SP.
    const std::uint16_t second = at + 3 < code.size() ? halfword_at(code, at + 2) : 0xFFFF;
    const ThumbInstruction decoded = decode_thumb(halfword, second);
    if (decoded.may_lower_sp) cost.may_lower_sp = true;
    Instruction instruction = cost_of(decoded);
    at += decoded.bytes;
    if (instruction.single_transfer && after_single) instruction.cycles = 1;
    after_single = instruction.single_transfer;
    if (instruction.candidate) {
      instruction.access.offset_cycles = cost.base_cycles;
      instruction.access.offset_flash_loads = static_cast<std::uint16_t>(cost.flash_data_loads);
      cost.accesses.push_back(instruction.access);
    }
    cost.base_cycles += instruction.cycles;
    if (instruction.flash_data && is_flash) ++cost.flash_data_loads;
    ++cost.instructions;
  }
  // Which accesses have another of their kind after them: only those need
  // their registers to tell which one an access is.
  bool kind_later[2] = {false, false};  // a load, a store seen after this one
  for (auto access = cost.accesses.rbegin(); access != cost.accesses.rend(); ++access) {
    access->kind_again = kind_later[access->store];
    kind_later[access->store] = true;
  }
  // A trailing odd byte is not an instruction the count understands.
  if (at != code.size()) cost.may_lower_sp = true;
  if (cost.instructions == 0) {
    cost.instructions = 1;
    cost.base_cycles = 1;
  }
  return cost;
}

const BlockCost& BlockCosts::fill(Slot& slot, std::uint32_t address, std::uint32_t bytes) {
  BlockCost cost;
  cost.bytes = bytes;
  cost.instructions = 1;
  cost.base_cycles = 1;
  for (const CodeMemory& memory : memories_) {
    const std::uint32_t offset = address - memory.base;
    if (offset < memory.bytes.size() && bytes <= memory.bytes.size() - offset) {
      cost = measure(memory.bytes.subspan(offset, bytes), memory.is_flash);
      break;
    }
  }
  slot.address = address;
  slot.cost = std::move(cost);
  return slot.cost;
}

}  // namespace emu
