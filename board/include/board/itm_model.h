// The instrumentation trace macrocell (ITM, 0xE0000000): 32 stimulus ports
// whose writes go out as SWO would carry them, here to a listener, while
// DEMCR.TRCENA, TCR.ITMENA and the port's TER bit are set. A port reads 1
// (FIFOREADY): the output never backs up. The lock status follows the lock
// access register's key, but locked writes are taken too.
#pragma once

#include <cstdint>
#include <functional>

#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/register_table.h"
#include "board/system_control_block.h"
#include "chip/offsets.h"

namespace board {

namespace itm {
using namespace chip::offsets::itm;
constexpr std::uint32_t kPorts = 32;
constexpr std::uint32_t kUnlockKey = 0xC5ACCE55;
constexpr std::uint32_t kItmEna = 1u << 0;
}  // namespace itm

class ItmModel final : public Model {
 public:
  // A stimulus write: its port and the 1, 2 or 4 bytes written.
  using Listener = std::function<void(unsigned port, std::uint32_t value, unsigned bytes)>;

  explicit ItmModel(const SystemControlBlock& scb) : scb_(scb), registers_("ITM") {}

  std::uint32_t read(std::uint32_t offset) override;
  // A word write; a port's narrower stores come through stimulus().
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  // A store of `bytes` bytes to stimulus port `port`.
  void stimulus(unsigned port, std::uint32_t value, unsigned bytes);
  void on_stimulus(Listener listener) { listener_ = std::move(listener); }

  void reset();

 private:
  const SystemControlBlock& scb_;
  RegisterFile registers_;
  Listener listener_;
};

}  // namespace board
