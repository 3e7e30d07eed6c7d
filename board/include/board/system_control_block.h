// The Cortex-M3 system control block (0xE000ED00) with the core debug
// registers at its end (DHCSR, DCRSR, DCRDR, DEMCR): identification, the
// vector table offset, reset requests through AIRCR, configuration and the
// fault status the core records when it takes a fault. The core side (the
// image runner) reads CCR, SHCSR, SHPR and VTOR to take exceptions, and
// records faults and the active exception here.
#pragma once

#include <cstdint>

#include "board/model.h"
#include "board/register_table.h"

namespace board {

namespace scb {
constexpr std::uint32_t kBase = 0xE000ED00;
constexpr std::uint32_t kBytes = 0x100;

constexpr std::uint32_t kCpuid = 0x00;
constexpr std::uint32_t kIcsr = 0x04;
constexpr std::uint32_t kVtor = 0x08;
constexpr std::uint32_t kAircr = 0x0C;
constexpr std::uint32_t kScr = 0x10;
constexpr std::uint32_t kCcr = 0x14;
constexpr std::uint32_t kShpr1 = 0x18;
constexpr std::uint32_t kShpr2 = 0x1C;
constexpr std::uint32_t kShpr3 = 0x20;
constexpr std::uint32_t kShcsr = 0x24;
constexpr std::uint32_t kCfsr = 0x28;
constexpr std::uint32_t kHfsr = 0x2C;
constexpr std::uint32_t kDfsr = 0x30;
constexpr std::uint32_t kMmfar = 0x34;
constexpr std::uint32_t kBfar = 0x38;
constexpr std::uint32_t kAfsr = 0x3C;
constexpr std::uint32_t kDhcsr = 0xF0;
constexpr std::uint32_t kDcrsr = 0xF4;
constexpr std::uint32_t kDcrdr = 0xF8;
constexpr std::uint32_t kDemcr = 0xFC;

// Cortex-M3 r1p1, the STM32F103's core.
constexpr std::uint32_t kCpuidValue = 0x411FC231;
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

// The registers, their reset values and the bits software may write.
// CFSR, HFSR and DFSR clear the bits written as 1 (handled by the model).
inline constexpr RegisterInfo kRegisters[] = {
    {"CPUID", kCpuid, kCpuidValue, 0},
    {"ICSR", kIcsr, 0, 0},  // its set and clear bits are handled by the model
    {"VTOR", kVtor, 0, 0x3FFFFF80},
    {"AIRCR", kAircr, kVectKeyStat << 16, 0},  // written only with the key
    {"SCR", kScr, 0, 0x16},
    // STKALIGN resets to 0 on r1p1 (1 from r2p0 on).
    {"CCR", kCcr, 0, 0x31B},
    // Four priority bits: the top nibble of each byte.
    {"SHPR1", kShpr1, 0, 0x00F0F0F0},
    {"SHPR2", kShpr2, 0, 0xF0000000},
    {"SHPR3", kShpr3, 0, 0xF0F000F0},
    {"SHCSR", kShcsr, 0, 0x0007FD8B},
    {"CFSR", kCfsr, 0, 0},
    {"HFSR", kHfsr, 0, 0},
    {"DFSR", kDfsr, 0, 0},
    {"MMFAR", kMmfar, 0, 0xFFFFFFFF},
    {"BFAR", kBfar, 0, 0xFFFFFFFF},
    {"AFSR", kAfsr, 0, 0xFFFFFFFF},
    {"DHCSR", kDhcsr, 0, 0},  // written only with DBGKEY
    {"DCRSR", kDcrsr, 0, 0},
    {"DCRDR", kDcrdr, 0, 0xFFFFFFFF},
    {"DEMCR", kDemcr, 0, 0x010F07F1},
};
}  // namespace scb

class SystemControlBlock final : public Model {
 public:
  enum class ResetRequest { None, System, Core };

  SystemControlBlock() : registers_(scb::kRegisters) {}

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }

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
