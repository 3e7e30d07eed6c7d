// The SPI master link to the sensor, on the trace: divider, line format and
// full-duplex exchange with a scripted device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/scripted_spi_device.h"
#include "support/firmware_api.h"
#include "support/service_run.h"

using board::Ticks;
using veltor_test::mark;
using veltor_test::marked_value;
using veltor_test::run_services;

namespace {

constexpr std::uint32_t kRxne = 1u << 0;
constexpr std::uint32_t kTxe = 1u << 1;

// SPI1 runs from the 72 MHz PCLK2, one tick per cycle: a byte lasts eight
// serial-clock periods of `divider` ticks.
TEST(SpiLink, InitPicksTheDividerFromItsArgument) {
  struct Row {
    int flag;
    unsigned divider;
  };
  const std::vector<Row> rows = {
      {2, 2},     {4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}, {128, 128},
      {256, 256}, {0, 4}, {3, 4}, {512, 4}, {1, 4},   {-2, 4},  {255, 4},
  };
  for (const Row& row : rows) {
    const std::string name = "SPI_init(" + std::to_string(row.flag) + ")";
    board::ScriptedSpiDevice device;
    const board::RunOutcome run = run_services(
        [&] {
          SPI_init(row.flag);
          SPI_SendReceive(0xA5);
          SPI_SendReceive(0x5A);
        },
        [&](board::Board& b) { b.spi1().attach(&device); });
    ASSERT_TRUE(run.error.empty()) << name << ": " << run.error;
    ASSERT_EQ(run.trace.spi.size(), 2u) << name;
    for (const board::SpiByte& byte : run.trace.spi) {
      EXPECT_EQ(byte.end - byte.start, 8u * row.divider) << name;
    }
    // The next byte is written only after the previous one was received.
    EXPECT_GE(run.trace.spi[1].start, run.trace.spi[0].end) << name;
  }
}

TEST(SpiLink, TheSensorsSettingIsMode3MsbFirstAt281kHz) {
  board::ScriptedSpiDevice device;
  const board::RunOutcome run = run_services(
      [] {
        SPI_init(256);
        mark("cr1", static_cast<std::uint32_t>(SPI1->CR1));
        SPI_SendReceive(0x80);
      },
      [&](board::Board& b) { b.spi1().attach(&device); });
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_EQ(run.trace.spi.size(), 1u);
  const board::SpiByte& byte = run.trace.spi[0];
  EXPECT_TRUE(byte.cpol) << "the clock idles high";
  EXPECT_TRUE(byte.cpha) << "data is captured on the second edge";
  EXPECT_FALSE(byte.lsb_first);
  EXPECT_TRUE(byte.reached_device) << "SCK and MOSI are routed to the pins";
  EXPECT_EQ(byte.mosi, 0x80);
  // 281.25 kHz: 256 cycles of 72 MHz per serial clock period, 28.44 us a byte.
  EXPECT_EQ(byte.end - byte.start, 8u * 256u);
  EXPECT_NEAR(board::gap_us(byte.start, byte.end), 28.44, 0.01);
  // CR1: CPHA, CPOL, MSTR, BR = 256, SPE, SSI, SSM; 8-bit frames, MSB first,
  // two lines full duplex, no CRC.
  EXPECT_EQ(marked_value(run.trace, "cr1"), 0x037F);
}

// PA5, PA6 and PA7 all take alternate-function push-pull at 50 MHz, the data
// input included; the port A clock is already on and stays on.
TEST(SpiLink, InitSetsTheThreePinsUpTogether) {
  const board::RunOutcome run = run_services([] { SPI_init(256); });
  ASSERT_TRUE(run.error.empty()) << run.error;
  for (const std::uint8_t pin : {std::uint8_t{5}, std::uint8_t{6}, std::uint8_t{7}}) {
    const auto configs = run.trace.configs_of('A', pin);
    ASSERT_EQ(configs.size(), 1u) << "PA" << int{pin};
    EXPECT_EQ(configs[0].field, 0xB) << "PA" << int{pin};
  }
  const auto pa5 = run.trace.configs_of('A', 5);
  EXPECT_EQ(run.trace.configs_of('A', 6)[0].time, pa5[0].time);
  EXPECT_EQ(run.trace.configs_of('A', 7)[0].time, pa5[0].time);
}

// Each exchange returns the byte the device shifted out during the same
// eight clock pulses, and leaves RXNE clear and TXE set.
TEST(SpiLink, SendReceiveReturnsTheDevicesByteAndLeavesTheBuffersEmpty) {
  struct Row {
    std::uint8_t mosi;
    std::uint8_t miso;
  };
  const std::vector<Row> rows = {
      {0x00, 0xFF}, {0xFF, 0x00}, {0xA5, 0x5A}, {0x50, 0x81}, {0x80, 0x01}, {0x7F, 0xFE},
  };
  std::vector<std::uint8_t> replies;
  for (const Row& r : rows) replies.push_back(r.miso);
  board::ScriptedSpiDevice device(replies);
  const board::RunOutcome run = run_services(
      [&] {
        SPI_init(256);
        for (const Row& r : rows) {
          mark("result", SPI_SendReceive(r.mosi));
          mark("sr", static_cast<std::uint32_t>(SPI1->SR));
        }
      },
      [&](board::Board& b) { b.spi1().attach(&device); });
  ASSERT_TRUE(run.error.empty()) << run.error;
  const auto results = run.trace.marks_named("result");
  const auto srs = run.trace.marks_named("sr");
  ASSERT_EQ(results.size(), rows.size());
  ASSERT_EQ(run.trace.spi.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string name =
        "exchange " + std::to_string(i) + " (MOSI " + std::to_string(rows[i].mosi) + ")";
    EXPECT_EQ(results[i].value, rows[i].miso) << name;
    EXPECT_EQ(run.trace.spi[i].mosi, rows[i].mosi) << name;
    EXPECT_EQ(run.trace.spi[i].miso, rows[i].miso) << name;
    EXPECT_GE(results[i].time, run.trace.spi[i].end) << name << " returned before the byte ended";
    EXPECT_EQ(srs[i].value & (kRxne | kTxe), kTxe) << name;
  }
}

// Nothing answers: the data-in line reads 0 and the exchange still ends.
TEST(SpiLink, WithNoDeviceAnExchangeReadsZero) {
  const board::RunOutcome run = run_services([] {
    SPI_init(256);
    mark("result", SPI_SendReceive(0x12));
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  EXPECT_EQ(marked_value(run.trace, "result"), 0);
}

// The state SPI_SendReceive's first wait relies on: TXE set from reset.
TEST(SpiLink, ThePortResetsWithTheTransmitBufferEmpty) {
  const board::RunOutcome run = run_services([] {
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_SPI1, ENABLE);
    mark("sr", static_cast<std::uint32_t>(SPI1->SR));
    mark("cr1", static_cast<std::uint32_t>(SPI1->CR1));
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  EXPECT_EQ(marked_value(run.trace, "sr"), 0x0002);
  EXPECT_EQ(marked_value(run.trace, "cr1"), 0);
}

}  // namespace
