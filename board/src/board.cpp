/*
 * Assembles the simulated board: the constructor builds the models around one clock, one clock
 * controller and one trace, then maps their register blocks onto the bus. Mapping order matters,
 * because a bus page shared by several blocks keeps the one mapped first and the others are found
 * by a slower search. system_reset() resets the models in place and leaves the mapping as it is.
 */
#include "board/board.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "board/system_tables.h"
#include "chip/chip.h"

namespace board {

// Base and size come from the chip's table, and a name it lacks throws std::logic_error. With
// log_unimplemented set, the bus talks to a logging wrapper around the model.
void Board::map_modelled(std::string_view peripheral, Model& model,
                         ImplementedRegisters implemented, std::string bus_name) {
  const chip::Peripheral* p = chip::find_peripheral(peripheral);
  if (p == nullptr) throw std::logic_error("the chip has no " + std::string(peripheral));
  Model* mapped = &model;
  if (config_.log_unimplemented) {
    access_logs_.push_back(
        std::make_unique<UnimplementedAccessLog>(model, *p, implemented, clock_));
    // The bus keeps this raw pointer. The wrapper is held by unique_ptr, so it stays in place when
    // access_logs_ grows.
    mapped = access_logs_.back().get();
  }
  bus_.map(p->base, p->size, *mapped, std::move(bus_name));
}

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
      fpb_("FPB"),
      dbgmcu_("DBGMCU"),
      device_id_("DEVICE_SIGNATURE", device_id::kUniqueId) {
  clock_.set_power_off_at(config.duration);
  // The callback below covers later clock changes only, so the first value is worked out here.
  update_access_ticks();
  rcc_.on_clock_change([this] {
    update_access_ticks();
    // Counts the cycles up to now at the old cycle length, then takes the new one.
    dwt_.on_clock_change();
  });
  map_modelled("GPIOA", port_a_, GpioPort::implemented(), "GPIOA");
  map_modelled("GPIOB", port_b_, GpioPort::implemented(), "GPIOB");
  map_modelled("GPIOC", port_c_, GpioPort::implemented(), "GPIOC");
  map_modelled("GPIOD", port_d_, GpioPort::implemented(), "GPIOD");
  map_modelled("SPI1", spi1_, SpiModel::implemented(), "SPI1");
  map_modelled("USART1", usart1_, UsartModel::implemented(), "USART1");
  map_modelled("RCC", rcc_, RccModel::implemented(), "RCC");
  map_modelled("FLASH", flash_, FlashModel::implemented(), "FLASH");
  map_modelled("SysTick", systick_, SysTickModel::implemented(), "SysTick");
  // The core's system blocks, mapped after the peripherals so that the
  // bus's page table keeps the firmware's busy registers first.
  map_modelled("SCB", scb_, SystemControlBlock::implemented(), "SCB");
  map_modelled("DWT", dwt_, DwtModel::implemented(), "DWT");
  map_modelled("ITM", itm_, ItmModel::implemented(), "ITM");
  map_modelled("FPB", fpb_, system_tables::kFpb, "FPB");
  map_modelled("DBGMCU", dbgmcu_, system_tables::kDbgmcu, "DBGMCU");
  map_modelled("DEVICE_SIGNATURE", device_id_, system_tables::kDeviceSignature, "DEVICE_ID");
  // The peripherals the board does not model are there as on the chip,
  // mapped last so that they never take a modelled block's page; the gaps
  // between blocks still fault.
  for (const chip::Peripheral& p : chip::peripherals()) {
    const bool on_peripheral_bus =
        p.bus == chip::Bus::Apb1 || p.bus == chip::Bus::Apb2 || p.bus == chip::Bus::Ahb;
    // An address in a skipped block still raises BusError unless it was mapped above.
    if (p.modelled || !on_peripheral_bus) continue;
    unimplemented_.push_back(std::make_unique<UnimplementedDevice>(p));
    bus_.map(p.base, p.size, *unimplemented_.back(), std::string(p.name));
  }
}

// The DWT, ITM, FPB and DBGMCU models are not reset here, so the cycle counter's value is kept.
void Board::system_reset() {
  rcc_.system_reset();
  flash_.reset();
  for (GpioPort* port : {&port_a_, &port_b_, &port_c_, &port_d_}) port->reset();
  spi1_.reset();
  usart1_.reset();
  systick_.reset();
  scb_.system_reset();
  // The resets can move the models' next events, and the bus holds its own copies of those times.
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
