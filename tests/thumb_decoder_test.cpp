// The image runner's one Thumb-2 decoder, row by row: each encoding's width,
// kind and addressing, the bytes the fault locator finds it touching, and
// the cycles the block costs charge for it alone. Encodings are the GNU
// assembler's for the instruction named in the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#if defined(VELTOR_HAS_EMU)

#include "block_costs.h"
#include "fault_locator.h"
#include "thumb_decoder.h"

namespace {

using emu::ThumbAddressing;
using emu::ThumbKind;

// The address is halfword-aligned but not word-aligned on purpose, so the aligned and unaligned
// readings of PC differ. A literal load uses the aligned one: [pc, #8] gives 0x08000104 + 8 =
// 0x0800010C. TBB uses PC as it is: 0x08000106 + 0x20000100 = 0x28000206. At a word-aligned block
// both readings would agree and a mix-up would pass unnoticed.
constexpr std::uint32_t kBlock = 0x08000102;  // PC reads 0x08000106, Align(PC, 4) 0x08000104

// r0 = 0x20000000, r1 = 0x20000100, ... sp = 0x20000D00.
std::uint32_t reg(unsigned n) {
  // Stands in for the core's registers at the moment of the fault and is handed to find_access as
  // its register reader. The values lie 0x100 apart, so an address formed from the wrong base
  // register misses the expected one. Sums of two registers stay within 32 bits: r2 + r3 is
  // 0x20000200 + 0x20000300 = 0x40000500.
  return 0x20000000u + 0x100u * n;
}

// Lays the halfwords out as they sit in memory, low byte first: 0x6891 becomes 0x91, 0x68.
std::vector<std::uint8_t> code_of(std::uint16_t first, std::uint16_t second) {
  std::vector<std::uint8_t> code{static_cast<std::uint8_t>(first),
                                 static_cast<std::uint8_t>(first >> 8)};
  // The first halfword alone decides the length, so `second` is dropped for a 16-bit instruction.
  // Appending it anyway would add a second instruction to the block and spoil the cycle counts and
  // the addresses of whatever follows.
  if (emu::opens_wide_thumb(first)) {
    code.push_back(static_cast<std::uint8_t>(second));
    code.push_back(static_cast<std::uint8_t>(second >> 8));
  }
  return code;
}

// One encoding with everything expected of it. `store`, `width` and `count` are compared only when
// `addressing` is not None, so their values in the other rows are placeholders.
struct Row {
  const char* name;
  std::uint16_t first, second;
  // Length of the instruction itself, 2 or 4, not the size of its data.
  unsigned bytes;
  ThumbKind kind;
  ThumbAddressing addressing;
  bool store;
  // `width` is the bytes per transferred element and `count` the number of elements; their product
  // is the span the access covers. LDRD has 4 and 2, so it covers 8 bytes.
  unsigned width, count;
  std::uint32_t low;  // first byte reached with reg() and the block at kBlock; 0: none
  unsigned cycles;    // alone, from SRAM
};

// Offset also stands for the pre-indexed forms with write-back, since they access base plus offset
// too: [r2, #4]! reaches 0x20000204.
constexpr auto A = ThumbAddressing::Offset;
// The access uses the base before the offset is applied, so [r2], #-4 reaches 0x20000200 and not
// 0x200001FC.
constexpr auto P = ThumbAddressing::PostIndexed;
constexpr auto R = ThumbAddressing::Register;
constexpr auto IA = ThumbAddressing::IncrementAfter;
// The lowest byte is the base less 4 for each register. PUSH {r4, r5, lr} starts at 0x20000D00 -
// 12 = 0x20000CF4, while an IncrementAfter transfer starts at the base itself.
constexpr auto DB = ThumbAddressing::DecrementBefore;
constexpr auto None = ThumbAddressing::None;

// A new row needs `low` worked out from reg() and kBlock by hand. For strh.w r1, [r2, r3, lsl #2]
// that is 0x20000200 + 4 * 0x20000300 = 0xA0000E00, and for tbh [r2, r1, lsl #1] it is 0x20000200
// + 2 * 0x20000100 = 0x60000400.
const Row kRows[] = {
    // 16-bit loads and stores: immediate, register, SP- and PC-relative.
    {"ldr r1, [r2, #8]", 0x6891, 0, 2, ThumbKind::Single, A, false, 4, 1, 0x20000208, 2},
    {"ldrb r1, [r2, #3]", 0x78D1, 0, 2, ThumbKind::Single, A, false, 1, 1, 0x20000203, 2},
    {"ldrh r1, [r2, #6]", 0x88D1, 0, 2, ThumbKind::Single, A, false, 2, 1, 0x20000206, 2},
    {"str r1, [r2, #124]", 0x67D1, 0, 2, ThumbKind::Single, A, true, 4, 1, 0x2000027C, 2},
    {"strb r1, [r2, r3]", 0x54D1, 0, 2, ThumbKind::Single, R, true, 1, 1, 0x40000500, 2},
    {"strh r1, [r2, r3]", 0x52D1, 0, 2, ThumbKind::Single, R, true, 2, 1, 0x40000500, 2},
    {"ldrsb r1, [r2, r3]", 0x56D1, 0, 2, ThumbKind::Single, R, false, 1, 1, 0x40000500, 2},
    {"ldrsh r1, [r2, r3]", 0x5ED1, 0, 2, ThumbKind::Single, R, false, 2, 1, 0x40000500, 2},
    {"ldr r1, [r2, r3]", 0x58D1, 0, 2, ThumbKind::Single, R, false, 4, 1, 0x40000500, 2},
    {"ldr r1, [sp, #16]", 0x9904, 0, 2, ThumbKind::Single, A, false, 4, 1, 0x20000D10, 2},
    {"str r1, [sp, #16]", 0x9104, 0, 2, ThumbKind::Single, A, true, 4, 1, 0x20000D10, 2},
    {"ldr r1, [pc, #8]", 0x4902, 0, 2, ThumbKind::Single, A, false, 4, 1, 0x0800010C, 2},
    // 32-bit loads and stores: imm12, imm8 with index and write-back, register.
    {"ldr.w r1, [r2, #0x123]", 0xF8D2, 0x1123, 4, ThumbKind::Single, A, false, 4, 1, 0x20000323, 2},
    {"ldrsh.w r1, [r2, #16]", 0xF9B2, 0x1010, 4, ThumbKind::Single, A, false, 2, 1, 0x20000210, 2},
    {"strb.w r1, [r2, #-8]", 0xF802, 0x1C08, 4, ThumbKind::Single, A, true, 1, 1, 0x200001F8, 2},
    {"ldr.w r1, [r2, #4]!", 0xF852, 0x1F04, 4, ThumbKind::Single, A, false, 4, 1, 0x20000204, 2},
    {"ldr.w r1, [r2], #-4", 0xF852, 0x1904, 4, ThumbKind::Single, P, false, 4, 1, 0x20000200, 2},
    {"strh.w r1, [r2, r3, lsl #2]", 0xF822, 0x1023, 4, ThumbKind::Single, R, true, 2, 1, 0xA0000E00,
     2},
    {"ldr.w r1, [pc, #-16]", 0xF85F, 0x1010, 4, ThumbKind::Single, A, false, 4, 1, 0x080000F4, 2},
    {"ldr.w r1, [sp, #4]", 0xF8DD, 0x1004, 4, ThumbKind::Single, A, false, 4, 1, 0x20000D04, 2},
    {"ldrt r1, [r2, #5]", 0xF852, 0x1E05, 4, ThumbKind::Single, A, false, 4, 1, 0x20000205, 2},
    {"pld [r2, #8] (never faults)", 0xF892, 0xF008, 4, ThumbKind::Single, A, false, 1, 1, 0, 2},
    // Dual and exclusive: an exclusive's offset is imm8 * 4, not a dual's.
    {"ldrd r4, r5, [r2, #8]", 0xE9D2, 0x4502, 4, ThumbKind::Dual, A, false, 4, 2, 0x20000208, 3},
    {"strd r4, r5, [r2, #-16]!", 0xE962, 0x4504, 4, ThumbKind::Dual, A, true, 4, 2, 0x200001F0, 3},
    {"ldrd r4, r5, [r2], #8", 0xE8F2, 0x4502, 4, ThumbKind::Dual, P, false, 4, 2, 0x20000200, 3},
    {"ldrex r1, [r0, #32]", 0xE850, 0x1F08, 4, ThumbKind::Single, A, false, 4, 1, 0x20000020, 2},
    {"strex r3, r1, [r0, #8]", 0xE840, 0x1302, 4, ThumbKind::Single, A, true, 4, 1, 0x20000008, 2},
    {"ldrexb r1, [r0]", 0xE8D0, 0x1F4F, 4, ThumbKind::Single, A, false, 1, 1, 0x20000000, 2},
    {"strexh r3, r1, [r0]", 0xE8C0, 0x1F53, 4, ThumbKind::Single, A, true, 2, 1, 0x20000000, 2},
    // Multiples: 1 + N cycles.
    {"stmia r2!, {r0, r1}", 0xC203, 0, 2, ThumbKind::Multiple, IA, true, 4, 2, 0x20000200, 3},
    {"ldmia r2!, {r0, r1}", 0xCA03, 0, 2, ThumbKind::Multiple, IA, false, 4, 2, 0x20000200, 3},
    {"push {r4, r5, lr}", 0xB530, 0, 2, ThumbKind::Multiple, DB, true, 4, 3, 0x20000CF4, 4},
    {"pop {r4, pc}", 0xBD10, 0, 2, ThumbKind::Multiple, IA, false, 4, 2, 0x20000D00, 3},
    {"ldmia.w r2, {r0, r1, r3}", 0xE892, 0x000B, 4, ThumbKind::Multiple, IA, false, 4, 3,
     0x20000200, 4},
    {"ldmdb r2, {r0, r1, r3, r4}", 0xE912, 0x001B, 4, ThumbKind::Multiple, DB, false, 4, 4,
     0x200001F0, 5},
    {"stmia.w r2, {r0-r7}", 0xE882, 0x00FF, 4, ThumbKind::Multiple, IA, true, 4, 8, 0x20000200, 9},
    {"push.w {r4-r11, lr}", 0xE92D, 0x4FF0, 4, ThumbKind::Multiple, DB, true, 4, 9, 0x20000CDC, 10},
    {"pop.w {r4-r11, pc}", 0xE8BD, 0x8FF0, 4, ThumbKind::Multiple, IA, false, 4, 9, 0x20000D00, 10},
    // Table branches read their table (PC as the base is the instruction's + 4).
    {"tbb [pc, r1]", 0xE8DF, 0xF001, 4, ThumbKind::TableBranch, R, false, 1, 1, 0x28000206, 2},
    {"tbh [r2, r1, lsl #1]", 0xE8D2, 0xF011, 4, ThumbKind::TableBranch, R, false, 2, 1, 0x60000400,
     2},
    // Branches and calls: 1, the refill is charged as the code runs.
    {"b.n", 0xE008, 0, 2, ThumbKind::Branch, None, false, 0, 0, 0, 1},
    {"beq.n", 0xD002, 0, 2, ThumbKind::Branch, None, false, 0, 0, 0, 1},
    {"b.w", 0xF000, 0xBBE6, 4, ThumbKind::Branch, None, false, 0, 0, 0, 1},
    {"bne.w", 0xF040, 0x83E6, 4, ThumbKind::Branch, None, false, 0, 0, 0, 1},
    {"cbz r1", 0xB141, 0, 2, ThumbKind::Branch, None, false, 0, 0, 0, 1},
    {"bx lr", 0x4770, 0, 2, ThumbKind::Branch, None, false, 0, 0, 0, 1},
    {"bl", 0xF000, 0xF862, 4, ThumbKind::Call, None, false, 0, 0, 0, 1},
    {"blx r3", 0x4798, 0, 2, ThumbKind::Call, None, false, 0, 0, 0, 1},
    {"svc #0 (not a branch)", 0xDF00, 0, 2, ThumbKind::Other, None, false, 0, 0, 0, 1},
    {"it eq", 0xBF08, 0, 2, ThumbKind::It, None, false, 0, 0, 0, 1},
    {"ite ne", 0xBF14, 0, 2, ThumbKind::It, None, false, 0, 0, 0, 1},
    {"nop (IT's space with a zero mask)", 0xBF00, 0, 2, ThumbKind::Other, None, false, 0, 0, 0, 1},
    // Divisions are charged as they run; multiplies by the manual.
    {"udiv r0, r1, r2", 0xFBB1, 0xF0F2, 4, ThumbKind::Divide, None, false, 0, 0, 0, 0},
    {"sdiv r3, r4, r5", 0xFB94, 0xF3F5, 4, ThumbKind::Divide, None, false, 0, 0, 0, 0},
    {"mul.w r0, r1, r2", 0xFB01, 0xF002, 4, ThumbKind::Multiply, None, false, 0, 0, 0, 1},
    {"mla r0, r1, r2, r3", 0xFB01, 0x3002, 4, ThumbKind::MultiplyAccumulate, None, false, 0, 0, 0,
     2},
    {"mls r0, r1, r2, r3", 0xFB01, 0x3012, 4, ThumbKind::MultiplyAccumulate, None, false, 0, 0, 0,
     2},
    {"umull r0, r1, r2, r3", 0xFBA2, 0x0103, 4, ThumbKind::LongMultiply, None, false, 0, 0, 0, 5},
    {"smlal r0, r1, r2, r3", 0xFBC2, 0x0103, 4, ThumbKind::LongMultiply, None, false, 0, 0, 0, 5},
    {"adds r0, r1, r2", 0x1888, 0, 2, ThumbKind::Other, None, false, 0, 0, 0, 1},
};

// Checks each row three ways: the decoded fields, the cost of a block holding just that
// instruction, and the bytes the fault locator assigns to it. The three must agree on one
// encoding, so a change to the decoder can show up in any of them.
TEST(ThumbDecoder, EachEncodingsWidthAddressingAndCost) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const emu::ThumbInstruction decoded = emu::decode_thumb(row.first, row.second);
    EXPECT_EQ(decoded.bytes, row.bytes);
    EXPECT_EQ(decoded.kind, row.kind);
    EXPECT_EQ(decoded.addressing, row.addressing);
    if (row.addressing != None) {
      EXPECT_EQ(decoded.store, row.store);
      EXPECT_EQ(decoded.width, row.width);
      EXPECT_EQ(decoded.count, row.count);
    }

    const std::vector<std::uint8_t> code = code_of(row.first, row.second);
    // With a single instruction in the block, no preceding load or store can shorten its cost, so
    // a load counts its full 2 cycles here.
    EXPECT_EQ(emu::BlockCosts::measure(code, false).base_cycles, row.cycles);

    const std::uint32_t bytes = row.width * row.count;
    // Probes both edges of the access from inside and outside. For ldrd r4, r5, [r2, #8] the span
    // is 8 bytes from 0x20000208: that byte and 0x2000020F must name the instruction, 0x20000210
    // and 0x20000207 must name nothing. An error of one in width, count or offset fails at least
    // one of the four.
    if (row.low != 0) {
      EXPECT_EQ(emu::find_access(code, kBlock, row.low, reg), kBlock);
      EXPECT_EQ(emu::find_access(code, kBlock, row.low + bytes - 1, reg), kBlock);
      EXPECT_EQ(emu::find_access(code, kBlock, row.low + bytes, reg), std::nullopt);
      EXPECT_EQ(emu::find_access(code, kBlock, row.low - 1, reg), std::nullopt);
    } else if (row.addressing != None) {
      // The address is exactly the one PLD forms, r2 + 8, so it is the kind of instruction that
      // rules it out and not a mismatch of addresses.
      EXPECT_EQ(emu::find_access(code, kBlock, reg(2) + 8, reg), std::nullopt);  // the hint
    }
  }
}

// Rn is the low four bits of the first halfword and Rm the low four of the second: 0xFBB1, 0xF0F2
// gives r1 divided by r2. Swapping them would still decode as a division, which the table above
// could not tell.
TEST(ThumbDecoder, DivisionOperandsAndSign) {
  const emu::ThumbInstruction udiv = emu::decode_thumb(0xFBB1, 0xF0F2);
  EXPECT_FALSE(udiv.is_signed);
  EXPECT_EQ(udiv.rn, 1);
  EXPECT_EQ(udiv.rm, 2);
  const emu::ThumbInstruction sdiv = emu::decode_thumb(0xFB94, 0xF3F5);
  EXPECT_TRUE(sdiv.is_signed);
  EXPECT_EQ(sdiv.rn, 4);
  EXPECT_EQ(sdiv.rm, 5);
  // Without the 0b1111 fields the encoding is not a division.
  EXPECT_EQ(emu::decode_thumb(0xFBB1, 0x00F2).kind, ThumbKind::Other);
}

// The answer may be yes for an instruction that leaves SP alone, as with the wide load from SP,
// but must be yes for each one here that can move it down. MOV to SP counts because the encoding
// does not tell the new value. POP and ADD only raise SP, so they answer no. The rows pin the
// cautious answer too, so a more exact decoder has to update its row.
TEST(ThumbDecoder, WhatMayLowerSp) {
  struct SpRow {
    const char* name;
    std::uint16_t first, second;
    bool may_lower_sp;
  };
  const SpRow rows[] = {
      {"push {r4, r5, lr}", 0xB530, 0, true},
      {"sub sp, #16", 0xB084, 0, true},
      {"mov sp, r7", 0x46BD, 0, true},
      {"push.w {r4-r11, lr}", 0xE92D, 0x4FF0, true},
      {"ldr.w r1, [sp, #4] (errs towards yes)", 0xF8DD, 0x1004, true},
      {"pop {r4, pc}", 0xBD10, 0, false},
      {"pop.w {r4-r11, pc}", 0xE8BD, 0x8FF0, false},
      {"add sp, #16", 0xB004, 0, false},
      {"ldr r1, [sp, #16]", 0x9904, 0, false},
      {"ldr.w r1, [r2, #0x123]", 0xF8D2, 0x1123, false},
  };
  for (const SpRow& row : rows) {
    EXPECT_EQ(emu::decode_thumb(row.first, row.second).may_lower_sp, row.may_lower_sp) << row.name;
  }
}

// Builds the expected mask with bit n set for register n: regs({4, kSp, kPc}) is 0x0010 | 0x2000 |
// 0x8000 = 0xA010. Numbers must stay below 16, as the cast drops higher bits without notice.
// Repeated numbers do no harm.
constexpr std::uint16_t regs(std::initializer_list<unsigned> numbers) {
  std::uint16_t mask = 0;
  for (const unsigned n : numbers) mask = static_cast<std::uint16_t>(mask | (1u << n));
  return mask;
}

constexpr unsigned kSp = 13, kLr = 14, kPc = 15;

// The core registers each instruction writes, as the fault locator reads
// them: write-back bases, SP of PUSH/POP, PC of a return; flags are none.
TEST(ThumbDecoder, RegistersEachInstructionWrites) {
  struct WriteRow {
    const char* name;
    std::uint16_t first, second;
    std::uint16_t written;
  };
  // Stores list only what changes in the core: a plain STR gives 0, one with write-back its base,
  // and STREX its status register r3 rather than the stored r1. Halfwords that form no instruction
  // also give 0.
  const WriteRow rows[] = {
      {"movs r0, #1", 0x2001, 0, regs({0})},
      {"adds r3, r1, #1", 0x1C4B, 0, regs({3})},
      {"lsls r2, r2, #1", 0x0052, 0, regs({2})},
      {"cmp r2, r1 (flags only)", 0x428A, 0, 0},
      {"cmp.w r2, #1 (flags only)", 0xF1B2, 0x0F01, 0},
      {"mov r2, r1", 0x460A, 0, regs({2})},
      {"mov sp, r0", 0x4685, 0, regs({kSp})},
      {"mov.w r3, #1", 0xF04F, 0x0301, regs({3})},
      {"movw r2, #0x134", 0xF240, 0x1234, regs({2})},
      {"add sp, #8", 0xB002, 0, regs({kSp})},
      {"sub sp, #8", 0xB082, 0, regs({kSp})},
      {"add r0, sp, #4", 0xA801, 0, regs({0})},
      {"ldr r1, [pc, #8]", 0x4902, 0, regs({1})},
      {"ldr r1, [r2, r3]", 0x58D1, 0, regs({1})},
      {"ldr.w r1, [r2], #-4", 0xF852, 0x1904, regs({1, 2})},
      {"ldr.w r1, [r2, #4]!", 0xF852, 0x1F04, regs({1, 2})},
      {"str r1, [r2, #4]", 0x6051, 0, 0},
      {"str.w r1, [r2, #4]!", 0xF842, 0x1F04, regs({2})},
      {"strb.w r1, [r2, #-8]", 0xF802, 0x1C08, 0},
      {"ldrd r4, r5, [r2, #8]", 0xE9D2, 0x4502, regs({4, 5})},
      {"ldrd r4, r5, [r2], #8", 0xE8F2, 0x4502, regs({2, 4, 5})},
      {"strd r4, r5, [r2, #-16]!", 0xE962, 0x4504, regs({2})},
      {"ldrex r1, [r0, #32]", 0xE850, 0x1F08, regs({1})},
      {"strex r3, r1, [r0, #8]", 0xE840, 0x1302, regs({3})},
      {"ldmia r2!, {r0, r1}", 0xCA03, 0, regs({0, 1, 2})},
      {"ldm r1, {r1, r2} (no write-back)", 0xC906, 0, regs({1, 2})},
      {"ldmia.w r2, {r0, r1, r3}", 0xE892, 0x000B, regs({0, 1, 3})},
      {"ldm.w r0, {r1, r2, pc}", 0xE890, 0x8006, regs({1, 2, kPc})},
      {"ldmdb r2, {r0, r1, r3, r4}", 0xE912, 0x001B, regs({0, 1, 3, 4})},
      {"stmia r2!, {r0, r1}", 0xC203, 0, regs({2})},
      {"stmia.w r2, {r0-r7}", 0xE882, 0x00FF, 0},
      {"pop {r4, pc}", 0xBD10, 0, regs({4, kSp, kPc})},
      {"pop.w {r4-r11, pc}", 0xE8BD, 0x8FF0, regs({4, 5, 6, 7, 8, 9, 10, 11, kSp, kPc})},
      {"push {r4, r5, lr}", 0xB530, 0, regs({kSp})},
      {"push.w {r4-r11, lr}", 0xE92D, 0x4FF0, regs({kSp})},
      {"sdiv r3, r4, r5", 0xFB94, 0xF3F5, regs({3})},
      {"umull r0, r1, r2, r3", 0xFBA2, 0x0103, regs({0, 1})},
      {"bl", 0xF000, 0xF862, regs({kLr, kPc})},
      {"bx lr", 0x4770, 0, regs({kPc})},
      {"it eq", 0xBF08, 0, 0},
      {"tbb [pc, r1]", 0xE8DF, 0xF001, 0},
      {"not an instruction", 0xFFFF, 0xFFFF, 0},
  };
  for (const WriteRow& row : rows) {
    EXPECT_EQ(emu::thumb_registers_written(row.first, row.second), row.written) << row.name;
  }
}

// A load or store before the faulting one that forms the same address from
// the fault's registers did not fault: a register of its address was
// written between the two. Each row puts one instruction between two loads
// from [rB, #8] and says which load the locator names.
TEST(ThumbDecoder, AnEarlierMatchPassedOverWhenItsAddressRegisterIsWritten) {
  struct Between {
    const char* name;
    std::uint16_t first, second;
    bool base_sp;  // the loads address from SP, else from r2
    bool later;    // the second load faulted
  };
  // None of the instructions in between reaches the probed address itself, which would give the
  // locator a third candidate. With r2 as base, str.w r1, [r2, #4]! covers 0x20000204 to
  // 0x20000207, just short of 0x20000208. Keep that so when adding a row.
  const Between rows[] = {
      {"adds r2, #4", 0x3204, 0, false, true},
      {"mov r2, r1", 0x460A, 0, false, true},
      {"ldrd r2, r3, [r0]", 0xE9D0, 0x2300, false, true},
      {"str.w r1, [r2, #4]! (write-back)", 0xF842, 0x1F04, false, true},
      {"ldmia r0!, {r2}", 0xC804, 0, false, true},
      {"add sp, #8", 0xB002, 0, true, true},
      {"pop {r4}", 0xBC10, 0, true, true},
      {"cmp r2, r1 (writes none)", 0x428A, 0, false, false},
      {"str r1, [r2, #4] (no write-back)", 0x6051, 0, false, false},
      {"movs r0, #1 (another register)", 0x2001, 0, false, false},
      {"push.w {r2, r3} (writes only SP)", 0xE92D, 0x000C, false, false},
  };
  for (const Between& row : rows) {
    SCOPED_TRACE(row.name);
    // ldr r1, [rB, #8]; the row; ldr r3, [rB, #8]
    const std::uint16_t load1 = row.base_sp ? 0x9902 : 0x6891;
    // The two loads fill r1 and r3, neither of which is the base, so only the instruction between
    // them can change the address.
    const std::uint16_t load2 = row.base_sp ? 0x9B02 : 0x6893;
    std::vector<std::uint8_t> code = code_of(load1, 0);
    const std::vector<std::uint8_t> between = code_of(row.first, row.second);
    code.insert(code.end(), between.begin(), between.end());
    // Taken after the row's bytes are in and before the second load is added, so it is that load's
    // address: 0x08000106 behind a 16-bit row, 0x08000108 behind a 32-bit one.
    const std::uint32_t second_at = kBlock + static_cast<std::uint32_t>(code.size());
    const std::vector<std::uint8_t> last = code_of(load2, 0);
    code.insert(code.end(), last.begin(), last.end());
    // reg() gives the values at the fault, after the row has run, so both loads appear to form
    // this address. For adds r2, #4 the first load really used an older r2, and the second is
    // named. For cmp r2, r1 the base is unchanged, so the first load would already have faulted
    // and is named.
    const std::uint32_t address = reg(row.base_sp ? kSp : 2) + 8;
    EXPECT_EQ(emu::find_access(code, kBlock, address, reg), row.later ? second_at : kBlock);
  }
}

// In a block, the fault locator names the instruction whose access reaches
// the address, wherever it sits; loads and stores in a row pipeline.
TEST(ThumbDecoder, ABlocksAccessesFoundAndPipelined) {
  // The instructions start at offsets 0, 2, 6 and 8. The locator has to step by each one's own
  // length to get there, as the wide LDREX would otherwise shift all that follows.
  const std::vector<std::uint8_t> code = {
      0x88, 0x18,              // adds r0, r1, r2
      0x50, 0xE8, 0x08, 0x1F,  // ldrex r1, [r0, #32]
      0xD1, 0x54,              // strb r1, [r2, r3]
      0x91, 0x68,              // ldr r1, [r2, #8]
  };
  // ADDS writes r0 before LDREX uses it, yet reg(0) is right as it stands: the registers are those
  // at the fault, when the ADDS has already run.
  EXPECT_EQ(emu::find_access(code, kBlock, reg(0) + 32, reg), kBlock + 2);
  EXPECT_EQ(emu::find_access(code, kBlock, reg(2) + reg(3), reg), kBlock + 6);
  EXPECT_EQ(emu::find_access(code, kBlock, reg(2) + reg(3) + 1, reg), std::nullopt);
  EXPECT_EQ(emu::find_access(code, kBlock, reg(2) + 8, reg), kBlock + 8);

  const emu::BlockCost cost = emu::BlockCosts::measure(code, false);
  EXPECT_EQ(cost.instructions, 4u);
  // ADDS takes 1 and LDREX 2; the STRB and LDR each follow directly on another load or store and
  // take 1 instead of the 2 they cost alone.
  EXPECT_EQ(cost.base_cycles, 1u + 2 + 1 + 1);
  // ADDS touches no memory, so the entries are LDREX, STRB and LDR in block order. The size is
  // asserted because the lines below index into the list.
  ASSERT_EQ(cost.accesses.size(), 3u);
  EXPECT_EQ(cost.accesses[0].imm, 32);
  EXPECT_EQ(cost.accesses[1].form, emu::BlockAccess::Form::Register);
  // Cycles of the block spent before this access: 1 + 2 + 1 for the three instructions ahead of
  // it.
  EXPECT_EQ(cost.accesses[2].offset_cycles, 4u);

  // The second argument of measure says whether the block lies in flash. A PC-relative load reads
  // data from beside its code, so it counts as a flash data load there and as none otherwise. In
  // flash it is covered by that count and does not appear among the accesses as well.
  const std::vector<std::uint8_t> literal = {0x02, 0x49};  // ldr r1, [pc, #8]
  EXPECT_EQ(emu::BlockCosts::measure(literal, true).flash_data_loads, 1u);
  EXPECT_EQ(emu::BlockCosts::measure(literal, false).flash_data_loads, 0u);
  EXPECT_TRUE(emu::BlockCosts::measure(literal, true).accesses.empty());
}

}  // namespace

#endif  // VELTOR_HAS_EMU
