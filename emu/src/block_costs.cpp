#include "block_costs.h"

#include <algorithm>
#include <bit>

namespace emu {

namespace {

constexpr std::uint32_t kSp = 13;
constexpr std::uint32_t kPc = 15;

std::uint16_t halfword_at(std::span<const std::uint8_t> code, std::size_t at) {
  return static_cast<std::uint16_t>(code[at] | (code[at + 1] << 8));
}

// A halfword starting with 0b11101, 0b11110 or 0b11111 opens a 32-bit
// Thumb-2 instruction.
bool opens_wide_instruction(std::uint16_t halfword) {
  return (halfword >> 11) >= 0x1D;
}

// A 16-bit instruction that may lower SP: PUSH, SUB SP, #imm, and ADD/MOV
// with a high destination register of SP. POP and ADD SP, #imm only raise it.
bool narrow_may_lower_sp(std::uint16_t op) {
  if ((op & 0xFE00) == 0xB400) return true;  // PUSH
  if ((op & 0xFF80) == 0xB080) return true;  // SUB SP, #imm
  if ((op & 0xFD00) == 0x4400) {             // ADD, MOV (high)
    return (((op >> 4) & 0x8u) | (op & 0x7u)) == kSp;
  }
  return false;
}

// A 32-bit instruction that may lower SP, erring towards yes: any register
// field naming SP (destination, base with write-back, second destination),
// the load/store multiple, dual and exclusive group (register lists) and the
// system-register moves (MSR writes MSP and PSP). POP.W only raises it.
bool wide_may_lower_sp(std::uint16_t first, std::uint16_t second) {
  if (first == 0xE8BD) return false;            // POP.W (LDMIA SP!)
  if ((first & 0xFE00) == 0xE800) return true;  // LDM/STM, LDRD/STRD, LDREX/STREX, TBB
  if ((first & 0xFF00) == 0xF300) return true;  // MSR, MRS and other control
  return (first & 0xFu) == kSp || ((second >> 12) & 0xFu) == kSp || ((second >> 8) & 0xFu) == kSp ||
         (second & 0xFu) == kSp;
}

// What one instruction costs and how it touches memory.
struct Instruction {
  unsigned cycles = 1;
  bool single_transfer = false;  // a load or store of one register
  bool flash_data = false;       // reads data from the code's own memory
  bool candidate = false;        // may reach a peripheral: `access` is set
  BlockAccess access{};
};

BlockAccess offset_access(unsigned rn, std::int32_t imm, bool store) {
  BlockAccess a{};
  a.form = BlockAccess::Form::Offset;
  a.rn = static_cast<std::uint8_t>(rn);
  a.imm = imm;
  a.store = store;
  return a;
}

BlockAccess multiple_access(unsigned rn, std::int32_t imm, unsigned count, bool store) {
  BlockAccess a = offset_access(rn, imm, store);
  a.form = BlockAccess::Form::Multiple;
  a.count = static_cast<std::uint8_t>(count);
  return a;
}

Instruction single(bool candidate, BlockAccess access = {}) {
  Instruction i;
  i.cycles = 2;
  i.single_transfer = true;
  i.candidate = candidate;
  i.access = access;
  return i;
}

Instruction narrow(std::uint16_t op) {
  Instruction i;
  const unsigned rn = (op >> 3) & 7u;
  if ((op & 0xF800) == 0x4800) {  // LDR rt, [pc, #imm]
    i = single(false);
    i.flash_data = true;
  } else if ((op & 0xF000) == 0x5000) {  // load/store, register offset
    BlockAccess a{};
    a.form = BlockAccess::Form::Register;
    a.rn = static_cast<std::uint8_t>(rn);
    a.rm = static_cast<std::uint8_t>((op >> 6) & 7u);
    a.store = ((op >> 9) & 7u) < 3;
    i = single(true, a);
  } else if ((op & 0xE000) == 0x6000 || (op & 0xF000) == 0x8000) {  // load/store, immediate
    const int scale = (op & 0xF000) == 0x6000 ? 4 : (op & 0xF000) == 0x7000 ? 1 : 2;
    i = single(true, offset_access(rn, static_cast<std::int32_t>((op >> 6) & 31u) * scale,
                                   (op & 0x0800) == 0));
  } else if ((op & 0xF000) == 0x9000) {  // load/store, SP-relative
    i = single(false);
  } else if ((op & 0xFE00) == 0xB400 || (op & 0xFE00) == 0xBC00) {  // PUSH, POP
    i.cycles = 1 + static_cast<unsigned>(std::popcount(static_cast<unsigned>(op & 0x1FF)));
  } else if ((op & 0xF000) == 0xC000) {  // STM/LDM
    const auto n = static_cast<unsigned>(std::popcount(static_cast<unsigned>(op & 0xFF)));
    i.cycles = 1 + n;
    i.candidate = true;
    i.access = multiple_access((op >> 8) & 7u, 0, n, (op & 0x0800) == 0);
  }
  return i;
}

Instruction wide(std::uint16_t first, std::uint16_t second) {
  Instruction i;
  const unsigned rn = first & 0xFu;
  const bool load = (first & 0x0010) != 0;
  if ((first & 0xFE40) == 0xE800 && (((first >> 7) & 3u) == 1 || ((first >> 7) & 3u) == 2)) {
    // LDM/STM (IA or DB), PUSH.W/POP.W.
    const auto n = static_cast<unsigned>(std::popcount(static_cast<unsigned>(second)));
    i.cycles = 1 + n;
    i.candidate = rn != kSp;
    const bool down = ((first >> 7) & 3u) == 2;
    i.access = multiple_access(rn, down ? -4 * static_cast<std::int32_t>(n) : 0, n, !load);
  } else if ((first & 0xFE40) == 0xE840) {
    if ((first & 0xFFE0) == 0xE840) {  // STREX, LDREX
      i = single(true, offset_access(rn, static_cast<std::int32_t>(second & 0xFF) * 4, !load));
    } else if ((first & 0xFFF0) == 0xE8D0 && (second & 0xFFE0) == 0xF000) {  // TBB, TBH
      i.cycles = 2;
      i.flash_data = rn == kPc;
    } else if ((first & 0xFFE0) == 0xE8C0) {  // byte and halfword exclusives
      i = single(true, offset_access(rn, 0, !load));
    } else {  // LDRD/STRD
      i.cycles = 3;
      const auto imm = static_cast<std::int32_t>(second & 0xFF) * 4;
      const bool pre = (first & 0x0100) != 0;
      const bool up = (first & 0x0080) != 0;
      i.flash_data = rn == kPc;
      i.candidate = rn != kPc && rn != kSp;
      i.access = multiple_access(rn, pre ? (up ? imm : -imm) : 0, 2, !load);
    }
  } else if ((first & 0xFE00) == 0xF800) {  // load/store single, and PLD
    if (rn == kPc) {
      i = single(false);
      i.flash_data = true;
    } else if (rn == kSp) {
      i = single(false);
    } else if ((first & 0x0080) != 0) {  // imm12
      i = single(true, offset_access(rn, static_cast<std::int32_t>(second & 0xFFF), !load));
    } else if ((second & 0x0800) != 0) {  // imm8, pre- or post-indexed
      const auto imm = static_cast<std::int32_t>(second & 0xFF);
      const bool pre = (second & 0x0400) != 0;
      const bool up = (second & 0x0200) != 0;
      i = single(true, offset_access(rn, pre ? (up ? imm : -imm) : 0, !load));
    } else {  // register, shifted
      BlockAccess a{};
      a.form = BlockAccess::Form::Register;
      a.rn = static_cast<std::uint8_t>(rn);
      a.rm = static_cast<std::uint8_t>(second & 0xFu);
      a.shift = static_cast<std::uint8_t>((second >> 4) & 3u);
      a.store = !load;
      i = single(true, a);
    }
  } else if ((first & 0xFFF0) == 0xFB00) {  // MUL, MLA, MLS
    const unsigned op2 = (second >> 4) & 0xFu;
    i.cycles = op2 == 0 && ((second >> 12) & 0xFu) == kPc ? 1 : 2;
  } else if ((first & 0xFF80) == 0xFB80) {
    // UDIV/SDIV are charged as they run; long multiplies at their bound.
    const bool division = (first & 0xFFD0) == 0xFB90;
    i.cycles = division ? 0 : 5;
  }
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
    const std::uint16_t second = halfword_at(code, at + 2);
    if ((first & 0xFFD0) == 0xFB90 && (second & 0xF0F0) == 0xF0F0) {
      sites.push_back({base + static_cast<std::uint32_t>(at), (first & 0x0020) == 0,
                       static_cast<std::uint8_t>(first & 0xFu),
                       static_cast<std::uint8_t>(second & 0xFu)});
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
    Instruction instruction;
    if (opens_wide_instruction(halfword)) {
      // A wide instruction cut off at the block's end counts as one that may.
      const std::uint16_t second = at + 3 < code.size() ? halfword_at(code, at + 2) : 0xFFFF;
      if (wide_may_lower_sp(halfword, second)) cost.may_lower_sp = true;
      instruction = wide(halfword, second);
      at += 4;
    } else {
      if (narrow_may_lower_sp(halfword)) cost.may_lower_sp = true;
      instruction = narrow(halfword);
      at += 2;
    }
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
