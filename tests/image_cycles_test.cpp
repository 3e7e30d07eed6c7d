// The image runner's Cortex-M3 cycle model on tiny images: PA8 goes high,
// the instructions under test run, PA8 goes low; the time between the two
// edges on the trace is the cycles the manual's instruction timings give
// (at 8 MHz HCLK after reset, 9 ticks a cycle). Each edge is a store to
// GPIOA_BSRR at its own instruction's cycle, wherever it sits in a block.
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

using namespace veltor_test::thumb;
using veltor_test::ThumbProgram;

namespace {

constexpr std::uint32_t kRccApb2enr = 0x40021018;
constexpr std::uint32_t kGpioaCrh = 0x40010804;
constexpr std::uint32_t kGpioaBsrr = 0x40010810;
constexpr std::uint32_t kFlashAcr = 0x40022000;
constexpr board::Ticks kTicksPerCycle = 9;  // 72 MHz ticks at 8 MHz

constexpr std::uint16_t kUdivR3R5R6[] = {0xFBB5, 0xF3F6};

struct Row {
  const char* name;
  unsigned wait_states;
  std::uint32_t r5, r6;  // operands for the body
  // Runs between the two edges; r4 points to SRAM, r0 to GPIOA_BSRR.
  std::function<void(ThumbProgram&)> body;
  std::uint32_t cycles;  // from the first edge's STR to the second's
};

// STR (not behind another load or store): 2. A taken branch or PC write at
// zero wait states: 1 + P with P = 1; with W flash wait states P = 1 + W.
const Row kRows[] = {
    // STR 2 + three NOP.
    {"pin_writes_three_instructions_apart", 0, 0, 0,
     [](ThumbProgram& p) { p.op(kNop).op(kNop).op(kNop); }, 2 + 3},
    // STR 2 + NOP 1 + LDR 2 + NOP 1.
    {"load", 0, 0, 0, [](ThumbProgram& p) { p.op(kNop).op(ldr(3, 4, 0)).op(kNop); }, 2 + 1 + 2 + 1},
    // STR 2 + LDR 1 + LDR 1 + LDR 1 (each behind a load or store) + NOP 1.
    {"pipelined_loads", 0, 0, 0,
     [](ThumbProgram& p) { p.op(ldr(3, 4, 0)).op(ldr(3, 4, 4)).op(ldr(3, 4, 8)).op(kNop); },
     2 + 1 + 1 + 1 + 1},
    // STR 2 + MOVS 1 + 3 x (LDR 2 + SUBS 1 + BNE taken 2) + (LDR 2 + SUBS 1
    // + BNE not taken 1) + NOP 1.
    {"load_loop", 0, 0, 0,
     [](ThumbProgram& p) {
       p.op(movs(5, 4));
       const std::uint32_t loop = p.here();
       p.op(ldr(3, 4, 0)).op(subs(5, 1)).branch_back(loop, 0x1).op(kNop);
     },
     2 + 1 + 3 * 5 + 4 + 1},
    // STR 2 + MOVS 1 + 2 x (SUBS 1 + BNE taken 1 + P) + (SUBS 1 + BNE 1) + NOP 1,
    // with P = 3 at two wait states.
    {"taken_branch_loop_two_wait_states", 2, 0, 0,
     [](ThumbProgram& p) {
       p.op(movs(5, 3));
       const std::uint32_t loop = p.here();
       p.op(subs(5, 1)).branch_back(loop, 0x1).op(kNop);
     },
     2 + 1 + 2 * (1 + 1 + 3) + 2 + 1},
    // STR 2 + BLX 2 + PUSH {r4, lr} 3 + POP {r4, pc} 1 + 2 + P (4) + NOP 1.
    {"push_pop_pc", 0, 0, 0, [](ThumbProgram& p) { p.op(blx(6)).op(kNop); }, 2 + 2 + 3 + 4 + 1},
    // STR 2 + UDIV 2 (7 / 3: a 2-bit quotient) + NOP 1.
    {"division_small", 0, 7, 3,
     [](ThumbProgram& p) { p.op(kUdivR3R5R6[0], kUdivR3R5R6[1]).op(kNop); }, 2 + 2 + 1},
    // STR 2 + UDIV 12 (0xFFFFFFFF / 1: a 32-bit quotient) + NOP 1.
    {"division_large", 0, 0xFFFFFFFF, 1,
     [](ThumbProgram& p) { p.op(kUdivR3R5R6[0], kUdivR3R5R6[1]).op(kNop); }, 2 + 12 + 1},
};

ThumbProgram program_for(const Row& row) {
  ThumbProgram p;
  // A function for push_pop_pc first, jumped over: push {r4, lr}; pop {r4, pc}.
  const std::size_t over = p.branch_forward();
  const std::uint32_t function = p.here();
  p.op(0xB510).op(0xBD10);
  p.land(over);
  p.load_constant(0, kRccApb2enr).op(movs(1, 4)).op(str(1, 0, 0));              // GPIOA clock on
  p.load_constant(0, kGpioaCrh).load_constant(1, 0x44444443).op(str(1, 0, 0));  // PA8 output
  p.load_constant(0, kFlashAcr).op(movs(1, static_cast<unsigned>(0x30 | row.wait_states)));
  p.op(str(1, 0, 0));
  p.load_constant(0, kGpioaBsrr).load_constant(1, 1u << 8).load_constant(2, 1u << 24);
  p.load_constant(4, 0x20000100);
  if (row.r5 != 0 || row.r6 != 0) p.load_constant(5, row.r5).load_constant(6, row.r6);
  if (row.body && std::string(row.name) == "push_pop_pc") p.load_constant(6, function | 1);
  p.op(kNop).op(str(1, 0, 0));  // PA8 high
  row.body(p);
  p.op(str(2, 0, 0));  // PA8 low
  p.op(kSpin);
  return p;
}

}  // namespace

TEST(ImageCycles, InstructionsCostWhatTheManualGives) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const auto path = program_for(row).write(row.name);
    const emu::ImageRunner runner(path);
    std::filesystem::remove(path);
    board::BoardConfig config;
    config.duration = board::from_microseconds(200);
    board::Board board(config);
    board::RecordedTrace trace;
    board.trace().attach(trace);
    const emu::ImageReport report = runner.run(board);
    ASSERT_TRUE(report.powered_off) << report.summary();
    std::vector<board::PinChange> edges;
    for (const board::PinChange& change : trace.changes_of('A', 8)) edges.push_back(change);
    ASSERT_GE(edges.size(), 2u);
    const board::PinChange& high = edges[edges.size() - 2];
    const board::PinChange& low = edges.back();
    ASSERT_TRUE(high.level);
    ASSERT_FALSE(low.level);
    EXPECT_EQ(low.time - high.time, row.cycles * kTicksPerCycle)
        << static_cast<double>(low.time - high.time) / kTicksPerCycle << " cycles";
  }
}

#endif
