// --log unimp on the board: each core access to a register or field its
// model does not implement is one line on standard error, named from the
// chip description; what the models implement, the debugger's accesses and
// a board without the log give none.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "board/board.h"
#include "board/system_tables.h"
#include "chip/chip.h"

namespace {

struct Case {
  const char* what;
  bool logged_board;  // the board logs (--log unimp)
  std::function<void(board::Bus&)> access;
  const char* line;  // expected on standard error; "" for none
};

std::string run(const Case& c) {
  board::BoardConfig config;
  config.log_unimplemented = c.logged_board;
  board::Board board(config);
  board.clock().advance(board::kTicksPerSecond + 36);  // 1.0000005 s
  testing::internal::CaptureStderr();
  c.access(board.bus());
  return testing::internal::GetCapturedStderr();
}

TEST(UnimplementedAccessLog, OneLinePerAccessToWhatTheModelLacks) {
  const Case cases[] = {
      {"a gap in a modelled block", true, [](board::Bus& b) { b.read(0x40013024); },
       "unimp: 1.000000500 read SPI1+0x024 0x40013024 = 0x00000000\n"},
      {"a described register the model leaves alone (read)", true,
       [](board::Bus& b) { b.read(0x40013014); },
       "unimp: 1.000000500 read SPI1.RXCRCR 0x40013014 = 0x00000000\n"},
      {"a described register the model leaves alone (write)", true,
       [](board::Bus& b) { b.write(0x40022004, 0x45670123); },
       "unimp: 1.000000500 write FLASH.KEYR 0x40022004 = 0x45670123\n"},
      {"a field written off its reset value", true,
       [](board::Bus& b) { b.write(0x4002100C, 0x00001000); },
       "unimp: 1.000000500 write RCC.APB2RSTR.SPI1RST 0x4002100C = 0x00001000\n"},
      {"two unimplemented fields, implemented ones beside them", true,
       [](board::Bus& b) { b.write(0x40021000, 0x000D0083); },  // HSEON, HSEBYP, CSSON
       "unimp: 1.000000500 write RCC.CR.HSEBYP,CSSON 0x40021000 = 0x000D0083\n"},
      {"a read of a field the model does not provide", true,
       [](board::Bus& b) { b.read(0x40021000); },
       "unimp: 1.000000500 read RCC.CR.HSICAL 0x40021000 = 0x00000083\n"},
      {"an unimplemented field written with its reset value", true,
       [](board::Bus& b) { b.write(0x40021000, 0x00010083); },  // HSEON, HSITRIM kept
       ""},
      {"implemented registers and bits", true,
       [](board::Bus& b) {
         b.write(0x40021018, 0x5004);  // RCC APB2ENR: USART1, SPI1, GPIOA
         b.read(0x40013800);           // USART1 SR
         b.write(0x40010810, 0x1);     // GPIOA BSRR
         b.write(0x40013000, 0x0347);  // SPI1 CR1: master, enabled
         b.read(0xE000E010);           // SysTick CTRL
       },
       ""},
      {"the debugger's reads and writes", true,
       [](board::Bus& b) {
         b.debug_read(0x40013024);
         b.debug_read(0x40021000);
         b.debug_write(0x4002100C, 0x00001000);
       },
       ""},
      {"a board without the log", false,
       [](board::Bus& b) {
         b.read(0x40013024);
         b.write(0x4002100C, 0x00001000);
       },
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.line) << c.what;
}

// A row naming no register of its block would be a typo that hides one.
TEST(UnimplementedAccessLog, EveryModelsTableNamesRegistersOfItsBlock) {
  struct Table {
    const char* peripheral;
    board::ImplementedRegisters rows;
  };
  const Table tables[] = {
      {"RCC", board::RccModel::implemented()},
      {"FLASH", board::FlashModel::implemented()},
      {"GPIOA", board::GpioPort::implemented()},
      {"SPI1", board::SpiModel::implemented()},
      {"USART1", board::UsartModel::implemented()},
      {"SysTick", board::SysTickModel::implemented()},
      {"SCB", board::SystemControlBlock::implemented()},
      {"DWT", board::DwtModel::implemented()},
      {"ITM", board::ItmModel::implemented()},
      {"FPB", board::system_tables::kFpb},
      {"DBGMCU", board::system_tables::kDbgmcu},
      {"DEVICE_SIGNATURE", board::system_tables::kDeviceSignature},
  };
  for (const Table& t : tables) {
    const chip::Peripheral* p = chip::find_peripheral(t.peripheral);
    ASSERT_NE(p, nullptr) << t.peripheral;
    for (const board::ImplementedRegister& row : t.rows) {
      for (unsigned n = 0; n < row.count; ++n) {
        const std::uint32_t offset = row.offset + n * row.stride;
        EXPECT_NE(chip::register_at(*p, offset), nullptr)
            << t.peripheral << " +0x" << std::hex << offset;
      }
    }
  }
}

TEST(UnimplementedAccessLog, PeripheralsTheBoardDoesNotModelStillWarnOnce) {
  board::BoardConfig config;
  config.log_unimplemented = true;
  board::Board board(config);
  testing::internal::CaptureStderr();
  board.bus().read(0x40000000);  // TIM2 CR1
  board.bus().read(0x40000000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("unimp:"), std::string::npos) << err;
  EXPECT_EQ(err.find("warning:"), err.rfind("warning:")) << err;
}

}  // namespace
