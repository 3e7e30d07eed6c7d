#include "thumb_decoder.h"

#include <bit>

namespace emu {

namespace {

constexpr std::uint8_t kSp = 13;
constexpr std::uint8_t kPc = 15;

std::uint8_t register_count(std::uint32_t list) {
  return static_cast<std::uint8_t>(std::popcount(list));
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

void transfer(ThumbInstruction& i, ThumbKind kind, ThumbAddressing addressing, unsigned rn,
              unsigned width, unsigned count, bool store) {
  i.kind = kind;
  i.addressing = addressing;
  i.rn = static_cast<std::uint8_t>(rn);
  i.width = static_cast<std::uint8_t>(width);
  i.count = static_cast<std::uint8_t>(count);
  i.store = store;
}

void offset(ThumbInstruction& i, unsigned rn, std::int32_t imm, unsigned width, bool store) {
  transfer(i, ThumbKind::Single, ThumbAddressing::Offset, rn, width, 1, store);
  i.imm = imm;
}

void indexed(ThumbInstruction& i, unsigned rn, unsigned rm, unsigned shift, unsigned width,
             bool store) {
  transfer(i, ThumbKind::Single, ThumbAddressing::Register, rn, width, 1, store);
  i.rm = static_cast<std::uint8_t>(rm);
  i.shift = static_cast<std::uint8_t>(shift);
}

// The 16-bit encodings (ARMv7-M Architecture Reference Manual, A5.2).
ThumbInstruction narrow(std::uint16_t op) {
  ThumbInstruction i;
  i.bytes = 2;
  i.may_lower_sp = narrow_may_lower_sp(op);
  const unsigned low_rn = (op >> 3) & 7u;
  const bool store = (op & 0x0800) == 0;
  if ((op & 0xF800) == 0x4800) {  // LDR rt, [pc, #imm8 * 4]
    offset(i, kPc, (op & 0xFF) * 4, 4, false);
  } else if ((op & 0xF000) == 0x5000) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
    constexpr std::uint8_t kWidth[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    const unsigned opb = (op >> 9) & 7u;
    indexed(i, low_rn, (op >> 6) & 7u, 0, kWidth[opb], opb < 3);
  } else if ((op & 0xE000) == 0x6000 || (op & 0xF000) == 0x8000) {  // imm5: word, byte, halfword
    const unsigned width = (op & 0xF000) == 0x6000 ? 4 : (op & 0xF000) == 0x7000 ? 1 : 2;
    offset(i, low_rn, static_cast<std::int32_t>(((op >> 6) & 31u) * width), width, store);
  } else if ((op & 0xF000) == 0x9000) {  // SP-relative, imm8 * 4
    offset(i, kSp, (op & 0xFF) * 4, 4, store);
  } else if ((op & 0xFE00) == 0xB400) {  // PUSH
    transfer(i, ThumbKind::Multiple, ThumbAddressing::DecrementBefore, kSp, 4,
             register_count(op & 0x1FFu), true);
  } else if ((op & 0xFE00) == 0xBC00) {  // POP
    transfer(i, ThumbKind::Multiple, ThumbAddressing::IncrementAfter, kSp, 4,
             register_count(op & 0x1FFu), false);
  } else if ((op & 0xF000) == 0xC000) {  // STM/LDM
    transfer(i, ThumbKind::Multiple, ThumbAddressing::IncrementAfter, (op >> 8) & 7u, 4,
             register_count(op & 0xFFu), store);
  } else if ((op & 0xFF87) == 0x4780) {  // BLX Rm
    i.kind = ThumbKind::Call;
  } else if ((op & 0xFF87) == 0x4700 || (op & 0xF500) == 0xB100 || (op & 0xF800) == 0xE000 ||
             ((op & 0xF000) == 0xD000 && ((op >> 8) & 0xFu) < 0xE)) {  // BX, CBZ/CBNZ, B, B<c>
    i.kind = ThumbKind::Branch;
  } else if ((op & 0xFF00) == 0xBF00 && (op & 0xFu) != 0) {  // IT (a zero mask is a hint)
    i.kind = ThumbKind::It;
  }
  return i;
}

// Load/store dual, exclusive and table branch (A5.3.6).
void dual_or_exclusive(ThumbInstruction& i, std::uint16_t first, std::uint16_t second) {
  const unsigned rn = first & 0xFu;
  const bool store = (first & 0x0010) == 0;
  if ((first & 0xFFE0) == 0xE840) {  // STREX, LDREX: imm8 * 4
    offset(i, rn, (second & 0xFF) * 4, 4, store);
  } else if ((first & 0xFFF0) == 0xE8D0 && (second & 0xFFE0) == 0xF000) {  // TBB, TBH
    const unsigned halfword = (second >> 4) & 1u;
    indexed(i, rn, second & 0xFu, halfword, 1u << halfword, false);
    i.kind = ThumbKind::TableBranch;
  } else if ((first & 0xFFE0) == 0xE8C0) {  // STREXB/H, LDREXB/H
    offset(i, rn, 0, (second & 0x0010) != 0 ? 2 : 1, store);
  } else {  // LDRD/STRD: P=0 here means write-back, post-indexed
    const auto imm = static_cast<std::int32_t>(second & 0xFF) * 4;
    const bool pre = (first & 0x0100) != 0;
    const bool up = (first & 0x0080) != 0;
    transfer(i, ThumbKind::Dual, pre ? ThumbAddressing::Offset : ThumbAddressing::PostIndexed, rn,
             4, 2, store);
    i.imm = up ? imm : -imm;
  }
}

// Load/store single of any width, and the memory hints (A5.3.7 to A5.3.10).
void single(ThumbInstruction& i, std::uint16_t first, std::uint16_t second) {
  const unsigned size = (first >> 5) & 3u;
  if (size == 3) return;  // unallocated
  const unsigned rn = first & 0xFu;
  const unsigned width = 1u << size;
  const bool store = (first & 0x0010) == 0;
  const bool up = (first & 0x0080) != 0;
  if (rn == kPc) {  // literal: imm12, added or subtracted
    offset(i, kPc, up ? (second & 0xFFF) : -(second & 0xFFF), width, store);
  } else if (up) {  // imm12
    offset(i, rn, second & 0xFFF, width, store);
  } else if ((second & 0x0800) != 0) {  // imm8: offset, pre- or post-indexed (and LDRT)
    const auto imm8 = static_cast<std::int32_t>(second & 0xFF);
    offset(i, rn, (second & 0x0200) != 0 ? imm8 : -imm8, width, store);
    if ((second & 0x0400) == 0) i.addressing = ThumbAddressing::PostIndexed;
  } else if ((second & 0x0FC0) == 0) {  // register, shifted left 0 to 3
    indexed(i, rn, second & 0xFu, (second >> 4) & 3u, width, store);
  } else {
    return;  // unallocated
  }
  i.hint = !store && width < 4 && (second >> 12) == kPc;
}

// The 32-bit encodings (A5.3).
ThumbInstruction wide(std::uint16_t first, std::uint16_t second) {
  ThumbInstruction i;
  i.bytes = 4;
  i.may_lower_sp = wide_may_lower_sp(first, second);
  if ((first & 0xFE40) == 0xE800) {  // LDM/STM: IA, DB (PUSH.W, POP.W)
    const unsigned mode = (first >> 7) & 3u;
    if (mode == 1 || mode == 2) {
      transfer(i, ThumbKind::Multiple,
               mode == 2 ? ThumbAddressing::DecrementBefore : ThumbAddressing::IncrementAfter,
               first & 0xFu, 4, register_count(second), (first & 0x0010) == 0);
    }
  } else if ((first & 0xFE40) == 0xE840) {
    dual_or_exclusive(i, first, second);
  } else if ((first & 0xFE00) == 0xF800) {
    single(i, first, second);
  } else if ((first & 0xFFF0) == 0xFB00) {  // MLA, MLS; MUL is MLA with Ra = PC
    const bool mul = ((second >> 4) & 0xFu) == 0 && ((second >> 12) & 0xFu) == kPc;
    i.kind = mul ? ThumbKind::Multiply : ThumbKind::MultiplyAccumulate;
  } else if ((first & 0xFF80) == 0xFB80) {  // long multiplies and divisions
    if ((first & 0xFFD0) != 0xFB90) {
      i.kind = ThumbKind::LongMultiply;
    } else if ((second & 0xF0F0) == 0xF0F0) {
      i.kind = ThumbKind::Divide;
      i.is_signed = (first & 0x0020) == 0;
      i.rn = static_cast<std::uint8_t>(first & 0xFu);
      i.rm = static_cast<std::uint8_t>(second & 0xFu);
    }
  } else if ((first & 0xF800) == 0xF000 && (second & 0x8000) != 0) {  // branches, misc control
    if ((second & 0xD000) == 0xD000) {
      i.kind = ThumbKind::Call;  // BL
    } else if ((second & 0xD000) == 0x9000 ||
               ((second & 0xD000) == 0x8000 && ((first >> 6) & 0xFu) < 0xE)) {
      i.kind = ThumbKind::Branch;  // B.W, B<c>.W
    }
  }
  return i;
}

}  // namespace

ThumbInstruction decode_thumb(std::uint16_t first, std::uint16_t second) {
  return opens_wide_thumb(first) ? wide(first, second) : narrow(first);
}

std::int32_t thumb_access_start(const ThumbInstruction& instruction) {
  switch (instruction.addressing) {
    case ThumbAddressing::Offset:
      return instruction.imm;
    case ThumbAddressing::DecrementBefore:
      return -4 * static_cast<std::int32_t>(instruction.count);
    default:
      return 0;
  }
}

}  // namespace emu
