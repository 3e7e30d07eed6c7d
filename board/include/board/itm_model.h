// The instrumentation trace macrocell (ITM, 0xE0000000): 32 stimulus ports
// whose writes go out as SWO would carry them, here to a listener, while
// DEMCR.TRCENA, TCR.ITMENA and the port's TER bit are set. A port reads 1
// (FIFOREADY): the output never backs up. The lock status follows the lock
// access register's key, but locked writes are taken too.
#pragma once

#include <cstdint>
#include <functional>

#include "board/model.h"
#include "board/register_table.h"
#include "board/system_control_block.h"

namespace board {

namespace itm {
constexpr std::uint32_t kBase = 0xE0000000;
constexpr std::uint32_t kBytes = 0x1000;
constexpr std::uint32_t kPorts = 32;
constexpr std::uint32_t kTer = 0xE00;
constexpr std::uint32_t kTpr = 0xE40;
constexpr std::uint32_t kTcr = 0xE80;
constexpr std::uint32_t kLar = 0xFB0;
constexpr std::uint32_t kLsr = 0xFB4;
constexpr std::uint32_t kUnlockKey = 0xC5ACCE55;
constexpr std::uint32_t kItmEna = 1u << 0;

inline constexpr RegisterInfo kRegisters[] = {
    {"ITM_TER", kTer, 0, 0xFFFFFFFF}, {"ITM_TPR", kTpr, 0, 0xF}, {"ITM_TCR", kTcr, 0, 0x007F031F},
    {"ITM_LSR", kLsr, 0x3, 0},  // lock present and set
    {"PID4", 0xFD0, 0x04, 0},         {"PID0", 0xFE0, 0x01, 0},  {"PID1", 0xFE4, 0xB0, 0},
    {"PID2", 0xFE8, 0x1B, 0},         {"PID3", 0xFEC, 0x00, 0},  {"CID0", 0xFF0, 0x0D, 0},
    {"CID1", 0xFF4, 0xE0, 0},         {"CID2", 0xFF8, 0x05, 0},  {"CID3", 0xFFC, 0xB1, 0},
};
}  // namespace itm

class ItmModel final : public Model {
 public:
  // A stimulus write: its port and the 1, 2 or 4 bytes written.
  using Listener = std::function<void(unsigned port, std::uint32_t value, unsigned bytes)>;

  explicit ItmModel(const SystemControlBlock& scb) : scb_(scb), registers_(itm::kRegisters) {}

  std::uint32_t read(std::uint32_t offset) override;
  // A word write; a port's narrower stores come through stimulus().
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }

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
