// The virtual board: clock, bus, the microcontroller's peripheral models at
// their reference-manual addresses, and the trace. The firmware reaches it
// through register accesses, each costing a few cycles of software time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/bus.h"
#include "board/clock.h"
#include "board/dwt_model.h"
#include "board/flash_model.h"
#include "board/gpio_model.h"
#include "board/itm_model.h"
#include "board/rcc_model.h"
#include "board/spi_model.h"
#include "board/system_control_block.h"
#include "board/systick_model.h"
#include "board/table_model.h"
#include "board/trace.h"
#include "board/unimplemented_access_log.h"
#include "board/unimplemented_device.h"
#include "board/usart_model.h"

namespace board {

struct BoardConfig {
  bool crystal_present = true;
  Ticks duration = kNever;
  // Core cycles one register access costs the host-compiled firmware,
  // standing in for the software around it.
  unsigned host_access_cycles = 4;
  // --log unimp: each core access to what a model does not implement is a
  // line on standard error (see unimplemented_access_log.h).
  bool log_unimplemented = false;
};

class Board {
 public:
  explicit Board(const BoardConfig& config);
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Clock& clock() { return clock_; }
  Bus& bus() { return bus_; }
  Trace& trace() { return trace_; }
  RccModel& rcc() { return rcc_; }
  FlashModel& flash() { return flash_; }
  GpioPort& port(char name);
  SpiModel& spi1() { return spi1_; }
  UsartModel& usart1() { return usart1_; }
  SysTickModel& systick() { return systick_; }
  SystemControlBlock& scb() { return scb_; }
  ItmModel& itm() { return itm_; }

  // A system reset of the chip (SYSRESETREQ, or a debugger's reset): every
  // peripheral and the system control block back to their reset values,
  // the pins floating; the debug units keep their settings, the board's
  // clock goes on and the trace gets a "system-reset" mark. The core's own
  // reset is the caller's.
  void system_reset();

  // A register access by the host-compiled firmware: software time, then
  // the bus access.
  std::uint32_t cpu_read(std::uint32_t address) {
    charge_access();
    return bus_.read(address);
  }
  void cpu_write(std::uint32_t address, std::uint32_t value) {
    charge_access();
    bus_.write(address, value);
  }

  // Notes a named value in the trace at the current time.
  void mark(const char* name, std::int64_t value);

 private:
  // Maps `model` over the block the chip description gives `peripheral`,
  // through an UnimplementedAccessLog with --log unimp.
  void map_modelled(std::string_view peripheral, Model& model, ImplementedRegisters implemented,
                    std::string bus_name);
  void charge_access() { clock_.advance(access_ticks_); }
  void update_access_ticks() { access_ticks_ = config_.host_access_cycles * rcc_.hclk_cycle(); }

  BoardConfig config_;
  Ticks access_ticks_ = 0;  // of one access at the core clock, kept as it changes
  Clock clock_;
  Trace trace_;
  Bus bus_;
  RccModel rcc_;
  FlashModel flash_;
  GpioPort port_a_;
  GpioPort port_b_;
  GpioPort port_c_;
  GpioPort port_d_;
  SpiModel spi1_;
  UsartModel usart1_;
  SysTickModel systick_;
  SystemControlBlock scb_;
  DwtModel dwt_;
  ItmModel itm_;
  TableModel fpb_;
  TableModel dbgmcu_;
  TableModel device_id_;
  // The chip's other APB and AHB peripherals.
  std::vector<std::unique_ptr<UnimplementedDevice>> unimplemented_;
  std::vector<std::unique_ptr<UnimplementedAccessLog>> access_logs_;
};

}  // namespace board
