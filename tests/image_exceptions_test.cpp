// Faults taken as the chip takes them, and the chip's system windows as the
// image sees them: each fault sets its status bits and enters its handler
// (or HardFault, escalated) with the exception frame on the stack; an
// exception return unstacks it; SYSRESETREQ restarts the whole chip; the
// bit-band aliases and the read-only registers behave as on the chip.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#if defined(VELTOR_HAS_EMU)

#include "board/board.h"
#include "board/recorded_trace.h"
#include "emu/image_runner.h"
#include "support/thumb_program.h"

using namespace board;
using veltor_test::ThumbProgram;
namespace thumb = veltor_test::thumb;

namespace {

// RCC registers that keep any value written: the images' way to leave a
// result the test reads from the model after the run.
constexpr std::uint32_t kAhbEnr = 0x40021014;
constexpr std::uint32_t kApb1Enr = 0x4002101C;
constexpr std::uint32_t kBdcr = 0x40021020;
constexpr std::uint32_t kBeyondSram = 0x2000C000;

std::uint32_t rcc_value(Board& board, std::uint32_t address) {
  return board.rcc().read(address - 0x40021000);
}

// A handler that leaves the stacked xPSR in AHBENR, the stacked PC in
// APB1ENR and its SP (the frame's address) in BDCR, then spins.
std::uint32_t emit_recorder(ThumbProgram& p) {
  const std::uint32_t at = p.here();
  p.load_constant(0, kAhbEnr)
      .op(0x9907)  // ldr r1, [sp, #28]: xPSR
      .op(0x9A06)  // ldr r2, [sp, #24]: the return address
      .op(0x466B)  // mov r3, sp
      .op(thumb::str(1, 0, 0))
      .op(thumb::str(2, 0, 8))
      .op(thumb::str(3, 0, 12))
      .op(thumb::kSpin);
  return at;
}

// A handler that returns past the 32-bit instruction that faulted.
std::uint32_t emit_skipper(ThumbProgram& p) {
  const std::uint32_t at = p.here();
  p.op(0x9806)      // ldr r0, [sp, #24]
      .op(0x3004)   // adds r0, #4
      .op(0x9006)   // str r0, [sp, #24]
      .op(0x4770);  // bx lr
  return at;
}

void store(ThumbProgram& p, std::uint32_t address, std::uint32_t value) {
  p.load_constant(0, address).load_constant(1, value).op(thumb::str(1, 0, 0));
}

// Loads `p` as an image and runs it once on `board`.
emu::ImageReport run_program(const ThumbProgram& p, const char* tag, Board& board,
                             const emu::ImageRunOptions& options = {}) {
  const auto path = p.write(tag);
  const emu::ImageRunner runner(path);
  std::filesystem::remove(path);
  return runner.run(board, options);
}

constexpr std::uint16_t kUdivR3R1R2[2] = {0xFBB1, 0xF3F2};
constexpr std::uint16_t kIsb[2] = {0xF3BF, 0x8F6F};

struct FaultRun {
  emu::ImageReport report;
  std::uint32_t fault_pc = 0;  // where the program put the bad instruction
};

struct FaultRow {
  const char* name;
  // Emits the code up to and including the bad instruction; returns where
  // the faulting instruction is (its stacked PC).
  std::function<std::uint32_t(ThumbProgram&)> fault;
  std::uint32_t cfsr;
  std::uint32_t hfsr;
  std::uint32_t bfar;   // when BFARVALID
  unsigned handler;     // the vector the fault enters
  bool align8 = false;  // CCR.STKALIGN set and SP 4 off an 8-byte boundary
};

const FaultRow kFaults[] = {
    {"load_beyond_sram",
     [](ThumbProgram& p) {
       p.load_constant(0, kBeyondSram);
       const std::uint32_t at = p.here();
       p.op(thumb::ldr(1, 0, 0));
       return at;
     },
     scb::kPreciseErr | scb::kBfarValid, scb::kForced, kBeyondSram, 3},
    {"bus_fault_enabled",
     [](ThumbProgram& p) {
       store(p, 0xE000ED24, scb::kBusFaultEna);
       p.load_constant(0, kBeyondSram);
       const std::uint32_t at = p.here();
       p.op(thumb::str(1, 0, 0));
       return at;
     },
     scb::kPreciseErr | scb::kBfarValid, 0, kBeyondSram, 5},
    {"stack_aligned_by_8",
     [](ThumbProgram& p) {
       store(p, 0xE000ED14, scb::kStkAlign);
       p.op(0xB081);  // sub sp, #4
       p.load_constant(0, kBeyondSram);
       const std::uint32_t at = p.here();
       p.op(thumb::ldr(1, 0, 0));
       return at;
     },
     scb::kPreciseErr | scb::kBfarValid, scb::kForced, kBeyondSram, 3, true},
    {"undefined_instruction",
     [](ThumbProgram& p) {
       const std::uint32_t at = p.here();
       p.op(0xDE00);  // udf #0
       return at;
     },
     scb::kUndefInstr, scb::kForced, 0, 3},
    {"fetch_from_peripherals",
     [](ThumbProgram& p) {
       p.load_constant(0, 0x40010001).op(0x4700);  // bx r0
       return 0x40010000u;
     },
     scb::kIaccViol, scb::kForced, 0, 3},
    {"branch_without_thumb_bit",
     [](ThumbProgram& p) {
       p.load_constant(0, ThumbProgram::kFlash + 0x30).op(0x4700);
       return ThumbProgram::kFlash + 0x30;
     },
     scb::kInvState, scb::kForced, 0, 3},
    {"unaligned_trapped",
     [](ThumbProgram& p) {
       store(p, 0xE000ED14, scb::kUnalignTrp);
       p.op(kIsb[0], kIsb[1]);  // the new CCR applies from here on
       p.load_constant(0, 0x20000102);
       const std::uint32_t at = p.here();
       p.op(thumb::ldr(1, 0, 0));
       return at;
     },
     scb::kUnaligned, scb::kForced, 0, 3},
    {"division_by_zero_trapped",
     [](ThumbProgram& p) {
       store(p, 0xE000ED14, scb::kDiv0Trp);
       p.op(thumb::movs(1, 7)).op(thumb::movs(2, 0));
       const std::uint32_t at = p.here();
       p.op(kUdivR3R1R2[0], kUdivR3R1R2[1]);
       return at;
     },
     scb::kDivByZero, scb::kForced, 0, 3},
};

// The program: the row's code, a spin, then the recorder at every fault
// vector the row may enter.
FaultRun run_fault(const FaultRow& row, emu::ImageRunOptions::OnFault on_fault, Board& board) {
  ThumbProgram p;
  FaultRun run;
  run.fault_pc = row.fault(p);
  p.op(thumb::kSpin);
  const std::uint32_t recorder = emit_recorder(p);
  for (unsigned vector : {3u, 4u, 5u, 6u}) p.vector(vector, recorder);
  emu::ImageRunOptions options;
  options.on_fault = on_fault;
  run.report = run_program(p, row.name, board, options);
  return run;
}

BoardConfig short_run() {
  BoardConfig config;
  config.duration = from_microseconds(500);
  return config;
}

}  // namespace

TEST(ImageExceptions, EachFaultSetsItsStatusAndEntersItsHandlerWithTheFrameStacked) {
  for (const FaultRow& row : kFaults) {
    SCOPED_TRACE(row.name);
    Board board(short_run());
    const FaultRun run = run_fault(row, emu::ImageRunOptions::OnFault::Handler, board);
    EXPECT_TRUE(run.report.powered_off) << run.report.summary();
    EXPECT_EQ(run.report.fault, "");
    EXPECT_EQ(board.scb().value(scb::kCfsr), row.cfsr);
    EXPECT_EQ(board.scb().value(scb::kHfsr), row.hfsr);
    if (row.cfsr & scb::kBfarValid) {
      EXPECT_EQ(board.scb().value(scb::kBfar), row.bfar);
    }
    // ICSR names the handler running; the frame holds the faulting PC.
    EXPECT_EQ(board.scb().read(scb::kIcsr) & 0x1FF, row.handler);
    EXPECT_EQ(rcc_value(board, kApb1Enr), run.fault_pc);
    const std::uint32_t stacked_xpsr = rcc_value(board, kAhbEnr);
    EXPECT_EQ(stacked_xpsr & 0x1FF, 0u);  // thread mode faulted
    EXPECT_EQ((stacked_xpsr >> 9) & 1u, row.align8 ? 1u : 0u);
    const std::uint32_t sp_before = ThumbProgram::kStackTop - (row.align8 ? 4 : 0);
    EXPECT_EQ(rcc_value(board, kBdcr), sp_before - 32 - (row.align8 ? 4 : 0));
    EXPECT_EQ(run.report.fault_status.cfsr, row.cfsr);
  }
}

TEST(ImageExceptions, ByDefaultAFaultStillEndsTheRunWithItsStatusKept) {
  for (const FaultRow& row : kFaults) {
    SCOPED_TRACE(row.name);
    Board board(short_run());
    const FaultRun run = run_fault(row, emu::ImageRunOptions::OnFault::Stop, board);
    EXPECT_FALSE(run.report.powered_off);
    EXPECT_NE(run.report.fault, "");
    EXPECT_EQ(run.report.fault_pc, run.fault_pc) << run.report.fault;
    EXPECT_EQ(run.report.fault_status.cfsr, row.cfsr);
    EXPECT_EQ(run.report.fault_status.hfsr, row.hfsr);
    // The handler named is the one the core would have entered.
    EXPECT_EQ(rcc_value(board, kApb1Enr), 0u);
  }
}

TEST(ImageExceptions, AnEnabledUsageFaultReturnsPastTheDivisionAndTheRunGoesOn) {
  ThumbProgram p;
  store(p, 0xE000ED14, scb::kDiv0Trp);
  store(p, 0xE000ED24, scb::kUsgFaultEna);
  p.op(thumb::movs(1, 7)).op(thumb::movs(2, 0)).op(kUdivR3R1R2[0], kUdivR3R1R2[1]);
  store(p, kApb1Enr, 0x5A);  // reached only after the return
  p.op(thumb::kSpin);
  p.vector(6, emit_skipper(p));
  Board board(short_run());
  emu::ImageRunOptions options;
  options.on_fault = emu::ImageRunOptions::OnFault::Handler;
  const emu::ImageReport report = run_program(p, "usage-return", board, options);
  EXPECT_TRUE(report.powered_off) << report.summary();
  EXPECT_EQ(rcc_value(board, kApb1Enr), 0x5Au);
  EXPECT_EQ(board.scb().value(scb::kCfsr), scb::kDivByZero);
  EXPECT_EQ(board.scb().value(scb::kHfsr), 0u);  // its own handler: not escalated
  EXPECT_EQ(board.scb().value(scb::kShcsr) & scb::kUsgFaultAct, 0u);  // returned
  EXPECT_EQ(board.scb().read(scb::kIcsr) & 0x1FF, 0u);                // thread mode again
}

TEST(ImageExceptions, DivisionByZeroAndUnalignedLoadsRunOnUntrapped) {
  ThumbProgram p;
  p.op(thumb::movs(1, 7)).op(thumb::movs(2, 0)).op(kUdivR3R1R2[0], kUdivR3R1R2[1]);
  p.load_constant(0, 0x20000102).op(thumb::ldr(1, 0, 0));
  store(p, kApb1Enr, 0x5A);
  p.op(thumb::kSpin);
  Board board(short_run());
  const emu::ImageReport report = run_program(p, "untrapped", board);
  EXPECT_TRUE(report.powered_off) << report.summary();
  EXPECT_EQ(rcc_value(board, kApb1Enr), 0x5Au);
}

// Each boot sends a byte on USART1; the first then asks for a system reset,
// the second (RCC_CSR.SFTRSTF set) spins.
TEST(ImageExceptions, SysResetReqRestartsTheWholeChipFromItsVectors) {
  ThumbProgram p;
  const std::size_t over_spin = p.branch_forward();
  const std::uint32_t spin = p.here();
  p.op(thumb::kSpin).land(over_spin);
  store(p, 0x40021018, 1u << 14);  // USART1's clock
  store(p, 0x4001380C, 0x2008);    // UE, TE
  store(p, 0x40013804, 'B');
  p.load_constant(0, 0x40021024).op(thumb::ldr(1, 0, 0)).op(0x00C9);  // lsls r1, r1, #3: SFTRSTF
  p.branch_back(spin, 0x4);                                           // bmi: reset before
  store(p, 0x40010800, 0x33333333);  // GPIOA's pins configured: gone after the reset
  store(p, 0xE000ED0C, 0x05FA0004);  // VECTKEY, SYSRESETREQ
  p.op(thumb::kSpin);
  Board board(short_run());
  RecordedTrace trace;
  board.trace().attach(trace);
  const emu::ImageReport report = run_program(p, "sysreset", board);
  EXPECT_TRUE(report.powered_off) << report.summary();
  EXPECT_EQ(report.system_resets, 1u);
  const auto marks = trace.marks_named("system-reset");
  ASSERT_EQ(marks.size(), 1u);
  ASSERT_EQ(trace.uart.size(), 2u);  // once from each power-on
  EXPECT_LT(trace.uart[0].start, marks[0].time);
  EXPECT_GT(trace.uart[1].start, marks[0].time);
  EXPECT_NE(rcc_value(board, 0x40021024) & (1u << 28), 0u);
  EXPECT_EQ(board.rcc().read(0x00), 0x00000083u);  // never touched after the reset
  EXPECT_EQ(board.port('A').config(0), 0x4);       // floating again
  EXPECT_EQ(board.port('A').config(15), 0x4);
}

// Bad input the chip shrugs off: a write to CPUID, an AIRCR write without
// the key; and the bit-band aliases set and read single bits of SRAM and of
// a register (RCC_APB2ENR's IOPAEN, through its model).
TEST(ImageExceptions, ReadOnlyRegistersKeyedResetsAndBitBandBehaveAsTheChip) {
  ThumbProgram p;
  store(p, 0xE000ED00, 0);           // CPUID
  store(p, 0xE000ED0C, 0x00000004);  // SYSRESETREQ without VECTKEY
  store(p, 0x20000100, 0);
  store(p, 0x22000000 + 0x100 * 32 + 3 * 4, 1);            // SRAM 0x20000100 bit 3
  store(p, 0x42000000 + 0x21018 * 32 + 2 * 4, 1);          // RCC_APB2ENR bit 2
  p.load_constant(0, 0x20000100).op(thumb::ldr(1, 0, 0));  // the byte, from SRAM
  p.load_constant(0, kApb1Enr).op(thumb::str(1, 0, 0));
  p.load_constant(0, 0x22000000 + 0x100 * 32 + 3 * 4).op(thumb::ldr(1, 0, 0));  // the bit
  p.load_constant(0, kAhbEnr).op(thumb::str(1, 0, 0));
  p.load_constant(0, 0x1FFFF7E0).op(thumb::ldr(1, 0, 0));  // flash size
  p.load_constant(0, kBdcr).op(thumb::str(1, 0, 0));
  p.op(thumb::kSpin);
  Board board(short_run());
  const emu::ImageReport report = run_program(p, "bad-input", board);
  EXPECT_TRUE(report.powered_off) << report.summary();
  EXPECT_EQ(report.system_resets, 0u);
  EXPECT_EQ(board.scb().value(scb::kCpuid), 0x411FC231u);
  EXPECT_EQ(rcc_value(board, kApb1Enr), 0x8u);
  EXPECT_EQ(rcc_value(board, kAhbEnr), 1u);
  EXPECT_TRUE(board.rcc().apb2_enabled(RccModel::kPortA));
  EXPECT_EQ(rcc_value(board, kBdcr) & 0xFFFF, 256u);
}

TEST(ImageExceptions, ABitBandAccessBeyondItsRegionIsABusFault) {
  for (const std::uint32_t alias : {0x22000000u + 0xC000u * 32, 0x42000000u + 0x3400u * 32}) {
    SCOPED_TRACE(alias);
    ThumbProgram p;
    p.load_constant(0, alias).op(thumb::ldr(1, 0, 0)).op(thumb::kSpin);
    Board board(short_run());
    const emu::ImageReport report = run_program(p, "bit-band-beyond", board);
    EXPECT_FALSE(report.powered_off);
    EXPECT_NE(report.fault.find("unmapped address"), std::string::npos) << report.fault;
    EXPECT_EQ(report.fault_status.cfsr, scb::kPreciseErr | scb::kBfarValid);
    EXPECT_EQ(report.fault_status.bfar, alias);
  }
}

#endif
