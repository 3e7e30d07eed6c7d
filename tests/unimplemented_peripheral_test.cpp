// The chip's peripherals the board does not model are on the bus as on the
// chip: they read 0, ignore writes and name each register touched once on
// standard error; an address between blocks still faults. (The image
// runner's side is ImageFault's unmodelled_peripheral and peripheral_gap.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/board.h"
#include "board/power_off.h"

namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(UnimplementedPeripheral, ReadsZeroIgnoresWritesAndWarnsOncePerRegister) {
  board::Board board(board::BoardConfig{});
  testing::internal::CaptureStderr();
  board.bus().write(0x40000000, 0x1);  // TIM2 CR1
  EXPECT_EQ(board.bus().read(0x40000000), 0u);
  EXPECT_EQ(board.bus().read(0x40000000), 0u);
  EXPECT_EQ(board.bus().read(0x40000024), 0u);  // TIM2 CNT
  board.bus().write(0x40010004, 0x44);          // AFIO MAPR: the description lists AFIO
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(warnings, "TIM2 register at offset 0x000"), 1u) << warnings;
  EXPECT_EQ(occurrences(warnings, "TIM2 register at offset 0x024"), 1u) << warnings;
  EXPECT_EQ(occurrences(warnings, "write of AFIO.MAPR"), 1u) << warnings;
  EXPECT_EQ(occurrences(warnings, "warning:"), 3u) << warnings;
  EXPECT_EQ(board.bus().read(0x40010004), 0u);
}

TEST(UnimplementedPeripheral, AddressesBetweenBlocksStillFault) {
  board::Board board(board::BoardConfig{});
  // Between IWDG and SPI2; past CRC; the FSMC's banks.
  for (const std::uint32_t address : {0x40003400u, 0x40023400u, 0x60000000u}) {
    EXPECT_THROW(board.bus().read(address), board::BusError) << std::hex << address;
    EXPECT_THROW(board.bus().write(address, 0), board::BusError) << std::hex << address;
  }
}

}  // namespace
