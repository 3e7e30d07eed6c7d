// SRAM as the image sees it: stores of every width land where the core puts
// them, and code the image writes into SRAM runs as last written. Each
// program ends by reading from the address its result forms, so the fault
// report names the result.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#if defined(VELTOR_HAS_EMU)

#include "board/board.h"
#include "emu/image_runner.h"
#include "support/thumb_program.h"

using namespace veltor_test::thumb;
using veltor_test::ThumbProgram;

namespace {

constexpr std::uint32_t kSram = 0x20000000;

emu::ImageReport run(const ThumbProgram& program, const std::string& tag) {
  const auto path = program.write(tag);
  const emu::ImageRunner runner(path);
  std::filesystem::remove(path);
  board::BoardConfig config;
  config.duration = board::from_microseconds(1000);
  board::Board board(config);
  return runner.run(board);
}

// r3 holds the result: read from it, word-aligned.
void read_from_result(ThumbProgram& p) {
  p.op(0x089B /* lsrs r3, r3, #2 */).op(0x009B /* lsls r3, r3, #2 */).op(ldr(4, 3, 0));
}

struct Row {
  const char* name;
  std::function<void(ThumbProgram&)> body;  // r0 = 0x20000100, r1 = 0x11223344
  std::uint32_t result;
};

}  // namespace

TEST(ImageSram, StoresOfEveryWidthLand) {
  const Row rows[] = {
      {"word_byte_halfword",
       [](ThumbProgram& p) {
         p.op(str(1, 0, 0)).op(movs(2, 0xAA)).op(strb(2, 0, 1));
         p.op(movs(2, 0xBB)).op(strh(2, 0, 2)).op(ldr(3, 0, 0));
       },
       0x00BBAA44},
      // str.w r1, [r0, #5]: bytes 0x105-0x108; 0x104 keeps the power-on pattern.
      {"unaligned_word", [](ThumbProgram& p) { p.op(0xF8C0, 0x1005).op(ldr(3, 0, 4)); },
       0x223344A4},
      // push {r1}; pop {r3} through the stack.
      {"stack", [](ThumbProgram& p) { p.op(0xB402).op(0xBC08); }, 0x11223344},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ThumbProgram program;
    program.load_constant(0, kSram + 0x100).load_constant(1, 0x11223344);
    row.body(program);
    read_from_result(program);
    const emu::ImageReport report = run(program, row.name);
    EXPECT_EQ(report.fault_address, row.result) << report.summary();
  }
}

TEST(ImageSram, CodeRewrittenInSramRunsAsLastWritten) {
  // Copies "movs r3, #1; bx lr" to SRAM, calls it, overwrites it with
  // "movs r3, #2; bx lr", calls it again; then reads 0x60000000 + r3.
  ThumbProgram p;
  p.load_constant(0, kSram + 0x200).load_constant(1, 0x47702301).op(str(1, 0, 0));
  p.op(movs(2, 1)).op(adds(2, 0, 2)).op(blx(2));
  p.load_constant(1, 0x47702302).op(str(1, 0, 0)).op(blx(2));
  p.load_constant(4, 0x60000000).op(adds(4, 4, 3)).op(ldr(5, 4, 0));
  const emu::ImageReport report = run(p, "sram_code");
  EXPECT_EQ(report.fault, "read of unmapped address 0x60000002") << report.summary();
}

#endif
