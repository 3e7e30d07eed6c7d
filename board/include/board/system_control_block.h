// The Cortex-M3 system control block (0xE000ED00) with the core debug
// registers at its end (DHCSR, DCRSR, DCRDR, DEMCR): identification, the
// vector table offset, reset requests through AIRCR, configuration and the
// fault status the core records when it takes a fault. The core side (the
// image runner) reads CCR, SHCSR, SHPR and VTOR to take exceptions, and
// records faults and the active exception here.
#pragma once

#include <cstdint>

#include "board/implemented_registers.h"
#include "board/model.h"
#include "board/register_table.h"
#include "chip/offsets.h"

namespace board {

namespace scb {
// The registers by name, from the chip description.
using namespace chip::offsets::scb;

// AIRCR
constexpr std::uint32_t kVectKey = 0x05FA;      // AIRCR writes need it in bits 31:16
constexpr std::uint32_t kVectKeyStat = 0xFA05;  // and AIRCR reads show this there
constexpr std::uint32_t kSysResetReq = 1u << 2;
constexpr std::uint32_t kVectClrActive = 1u << 1;
constexpr std::uint32_t kVectReset = 1u << 0;

// CCR
constexpr std::uint32_t kUnalignTrp = 1u << 3;
constexpr std::uint32_t kDiv0Trp = 1u << 4;
constexpr std::uint32_t kStkAlign = 1u << 9;

// SHCSR: fault handlers enabled, and the exceptions active.
constexpr std::uint32_t kMemFaultAct = 1u << 0;
constexpr std::uint32_t kBusFaultAct = 1u << 1;
constexpr std::uint32_t kUsgFaultAct = 1u << 3;
constexpr std::uint32_t kMemFaultEna = 1u << 16;
constexpr std::uint32_t kBusFaultEna = 1u << 17;
constexpr std::uint32_t kUsgFaultEna = 1u << 18;

// CFSR: MMFSR (bits 7:0), BFSR (15:8), UFSR (31:16).
constexpr std::uint32_t kIaccViol = 1u << 0;
constexpr std::uint32_t kDaccViol = 1u << 1;
constexpr std::uint32_t kMUnstkErr = 1u << 3;
constexpr std::uint32_t kMStkErr = 1u << 4;
constexpr std::uint32_t kMmarValid = 1u << 7;
constexpr std::uint32_t kIbusErr = 1u << 8;
constexpr std::uint32_t kPreciseErr = 1u << 9;
constexpr std::uint32_t kImpreciseErr = 1u << 10;
constexpr std::uint32_t kUnstkErr = 1u << 11;
constexpr std::uint32_t kStkErr = 1u << 12;
constexpr std::uint32_t kBfarValid = 1u << 15;
constexpr std::uint32_t kUndefInstr = 1u << 16;
constexpr std::uint32_t kInvState = 1u << 17;
constexpr std::uint32_t kInvPc = 1u << 18;
constexpr std::uint32_t kNoCp = 1u << 19;
constexpr std::uint32_t kUnaligned = 1u << 24;
constexpr std::uint32_t kDivByZero = 1u << 25;

// HFSR
constexpr std::uint32_t kVectTbl = 1u << 1;
constexpr std::uint32_t kForced = 1u << 30;
constexpr std::uint32_t kDebugEvt = 1u << 31;

// DEMCR
constexpr std::uint32_t kTrcEna = 1u << 24;

}  // namespace scb

class SystemControlBlock final : public Model {
 public:
  enum class ResetRequest { None, System, Core };

  SystemControlBlock() : registers_("SCB") {}

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  // Every register to its power-on value.
  void reset();
  // A system reset (SYSRESETREQ): the debug registers (DHCSR, DEMCR) keep
  // theirs, as the debug logic is reset at power-on only.
  void system_reset();

  // A write to AIRCR with the key asked for a reset; taken by the core.
  ResetRequest reset_request() const { return reset_request_; }
  void clear_reset_request() { reset_request_ = ResetRequest::None; }

  std::uint32_t value(std::uint32_t offset) const { return registers_.read(offset); }
  bool trace_enabled() const { return (value(scb::kDemcr) & scb::kTrcEna) != 0; }
  // The priority of system exception `number` (4-15) from SHPR1-3.
  std::uint8_t priority(unsigned number) const;

  // The core took a fault: status bits set, addresses kept where valid.
  void record_fault(std::uint32_t cfsr, std::uint32_t hfsr, std::uint32_t mmfar,
                    std::uint32_t bfar);
  // The exception the core now runs (0 in thread mode), for ICSR and SHCSR.
  void set_active(unsigned number, bool active);
  void set_current(unsigned number) { current_ = number; }

 private:
  RegisterFile registers_;
  unsigned current_ = 0;       // ICSR.VECTACTIVE
  std::uint32_t pending_ = 0;  // ICSR's PENDSVSET and PENDSTSET, as written
  ResetRequest reset_request_ = ResetRequest::None;
};

}  // namespace board
