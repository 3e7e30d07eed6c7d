// Hand-made images that do one bad thing each: the run ends with a report
// naming the fault, its address, the code and the handler the core enters.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(VELTOR_HAS_EMU)

#include "board/board.h"
#include "emu/image_runner.h"
#include "support/tiny_elf.h"

using namespace board;

namespace {

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint16_t kNop = 0xBF00;
constexpr std::uint16_t kSpin = 0xE7FE;  // b .

// Vector table (SP, reset at 0x40, NMI and HardFault at 0x60), then at 0x40:
//   ldr r0, =literal ; first ; second ; b .
// and HardFault_Handler at 0x60: b .
std::vector<std::uint8_t> program(std::uint16_t first, std::uint16_t second,
                                  std::uint32_t literal) {
  std::vector<std::uint8_t> flash(0x64, 0);
  auto word = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      flash[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto half = [&](std::size_t at, std::uint16_t v) {
    flash[at] = static_cast<std::uint8_t>(v);
    flash[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  word(0x00, 0x20000400);
  word(0x04, kFlash + 0x41);
  word(0x08, kFlash + 0x61);
  word(0x0C, kFlash + 0x61);
  half(0x40, 0x4802);  // ldr r0, [pc, #8]: the literal at 0x4C
  half(0x42, first);
  half(0x44, second);
  half(0x46, kSpin);
  half(0x48, kNop);
  half(0x4A, kNop);
  word(0x4C, literal);
  half(0x60, kSpin);
  return flash;
}

const std::vector<veltor_test::TinySymbol> kSymbols = {
    {"__stack_start", 0x20000200},
    {"__initial_sp", 0x20000400},
    {"main", kFlash + 0x41, 0x20, true},
    {"HardFault_Handler", kFlash + 0x61, 2, true},
};

struct Row {
  const char* name;
  std::uint16_t first;
  std::uint16_t second;
  std::uint32_t literal;
  const char* fault;  // "" when the run must reach power-off
  std::uint32_t address;
};

const Row kRows[] = {
    {"unmapped_read", 0x6801 /* ldr r1, [r0] */, kNop, 0x60000000,
     "read of unmapped address 0x60000000", 0x60000000},
    {"flash_write", 0x6001 /* str r1, [r0] */, kNop, 0x08000100, "write to read-only memory",
     0x08000100},
    // I2C1 is on the chip, unmodelled: it reads 0 and takes the write.
    {"unmodelled_peripheral", 0x6801, 0x6001 /* str r1, [r0] */, 0x40005400, "", 0},
    {"peripheral_gap", 0x6801, kNop, 0x40003400, "bus fault: read of unmapped address 0x40003400",
     0x40003400},
    {"undefined_instruction", 0xDE00 /* udf #0 */, kNop, 0, "undefined instruction", 0},
    {"fetch_unmapped", 0x4700 /* bx r0 */, kNop, 0x60000001,
     "instruction fetch from unmapped address 0x60000000", 0x60000000},
    {"stack_overflow", 0x4685 /* mov sp, r0 */, 0xB402 /* push {r1} */, 0x20000100,
     "stack overflow", 0},
    {"spin_until_power_off", kNop, kNop, 0, "", 0},
};

}  // namespace

TEST(ImageFault, EachBadThingEndsTheRunWithAReport) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const auto path = veltor_test::write_tiny_elf(program(row.first, row.second, row.literal),
                                                  kSymbols, row.name);
    const emu::ImageRunner runner(path);
    std::filesystem::remove(path);
    BoardConfig config;
    config.duration = from_microseconds(1000);
    Board board(config);
    const emu::ImageReport report = runner.run(board);
    if (*row.fault == '\0') {
      EXPECT_TRUE(report.powered_off) << report.summary();
      EXPECT_EQ(report.fault, "");
      EXPECT_GE(board.clock().now(), config.duration);
      continue;
    }
    EXPECT_FALSE(report.powered_off);
    EXPECT_NE(report.fault.find(row.fault), std::string::npos) << report.summary();
    if (row.address != 0) {
      EXPECT_EQ(report.fault_address, row.address) << report.summary();
    }
    if (std::string(row.name) != "fetch_unmapped") {
      EXPECT_GE(report.fault_pc, kFlash + 0x40) << report.summary();
      EXPECT_LT(report.fault_pc, kFlash + 0x48) << report.summary();
    }
    EXPECT_NE(report.fault_handler.find("HardFault_Handler at 0x08000060"), std::string::npos)
        << report.summary();
    EXPECT_NE(report.summary().find("FAULT"), std::string::npos);
    EXPECT_LT(board.clock().now(), config.duration);
  }
}

TEST(ImageFault, StackOverflowShowsInTheHighWaterMark) {
  const auto path =
      veltor_test::write_tiny_elf(program(0x4685, 0xB402, 0x20000100), kSymbols, "sp");
  const emu::ImageRunner runner(path);
  std::filesystem::remove(path);
  Board board(BoardConfig{});
  const emu::ImageReport report = runner.run(board);
  EXPECT_GT(report.stack_high_water_bytes, report.stack_size_bytes) << report.summary();
  EXPECT_FALSE(report.exception_frame_fits());
  EXPECT_NE(report.summary().find("does NOT fit"), std::string::npos) << report.summary();
}

TEST(ImageFault, ImageWithoutStackSymbolsIsRejected) {
  const auto path = veltor_test::write_tiny_elf(program(kNop, kNop, 0), {}, "nosym");
  EXPECT_THROW(emu::ImageRunner{path}, std::runtime_error);
  std::filesystem::remove(path);
  EXPECT_THROW(emu::ImageRunner{std::filesystem::path("/nonexistent/VELTOR.elf")},
               std::runtime_error);
}

#endif
