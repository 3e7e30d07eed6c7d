#include "board/board.h"

#include <stdexcept>

#include "board/system_tables.h"

namespace board {

namespace {
constexpr std::uint32_t kBlock = 0x400;
}  // namespace

Board::Board(const BoardConfig& config)
    : config_(config),
      bus_(clock_),
      rcc_(clock_, config.crystal_present),
      port_a_('A', 1u << 2, clock_, rcc_, trace_),
      port_b_('B', 1u << 3, clock_, rcc_, trace_),
      port_c_('C', 1u << 4, clock_, rcc_, trace_),
      port_d_('D', 1u << 5, clock_, rcc_, trace_),
      spi1_(clock_, rcc_, port_a_, trace_),
      usart1_(clock_, rcc_, port_a_, trace_),
      systick_(clock_, rcc_, trace_),
      dwt_(clock_, rcc_, scb_),
      itm_(scb_),
      fpb_(fpb::kRegisters),
      dbgmcu_(dbgmcu::kRegisters),
      device_id_(device_id::kRegisters) {
  clock_.set_power_off_at(config.duration);
  update_access_ticks();
  rcc_.on_clock_change([this] {
    update_access_ticks();
    dwt_.on_clock_change();
  });
  bus_.map(0x40010800, kBlock, port_a_, "GPIOA");
  bus_.map(0x40010C00, kBlock, port_b_, "GPIOB");
  bus_.map(0x40011000, kBlock, port_c_, "GPIOC");
  bus_.map(0x40011400, kBlock, port_d_, "GPIOD");
  bus_.map(0x40013000, kBlock, spi1_, "SPI1");
  bus_.map(0x40013800, kBlock, usart1_, "USART1");
  bus_.map(0x40021000, kBlock, rcc_, "RCC");
  bus_.map(0x40022000, kBlock, flash_, "FLASH");
  bus_.map(0xE000E010, 0x10, systick_, "SysTick");
  // The core's system blocks, mapped after the peripherals so that the
  // bus's page table keeps the firmware's busy registers first.
  bus_.map(scb::kBase, scb::kBytes, scb_, "SCB");
  bus_.map(dwt::kBase, dwt::kBytes, dwt_, "DWT");
  bus_.map(itm::kBase, itm::kBytes, itm_, "ITM");
  bus_.map(fpb::kBase, fpb::kBytes, fpb_, "FPB");
  bus_.map(dbgmcu::kBase, dbgmcu::kBytes, dbgmcu_, "DBGMCU");
  bus_.map(device_id::kBase, device_id::kBytes, device_id_, "DEVICE_ID");
}

void Board::system_reset() {
  rcc_.system_reset();
  flash_.reset();
  for (GpioPort* port : {&port_a_, &port_b_, &port_c_, &port_d_}) port->reset();
  spi1_.reset();
  usart1_.reset();
  systick_.reset();
  scb_.system_reset();
  bus_.reschedule();
  mark("system-reset", 1);
}

GpioPort& Board::port(char name) {
  switch (name) {
    case 'A':
      return port_a_;
    case 'B':
      return port_b_;
    case 'C':
      return port_c_;
    case 'D':
      return port_d_;
    default:
      throw std::invalid_argument("no such GPIO port");
  }
}

void Board::mark(const char* name, std::int64_t value) {
  trace_.mark(Mark{clock_.now(), name, value});
}

}  // namespace board
