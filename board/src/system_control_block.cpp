#include "board/system_control_block.h"

namespace board {

namespace {
constexpr std::uint32_t kPendSvSet = 1u << 28;
constexpr std::uint32_t kPendSvClr = 1u << 27;
constexpr std::uint32_t kPendStSet = 1u << 26;
constexpr std::uint32_t kPendStClr = 1u << 25;
constexpr std::uint32_t kPriGroup = 7u << 8;
constexpr std::uint32_t kDbgKey = 0xA05F;
constexpr std::uint32_t kDhcsrControl = 0x2F;  // C_DEBUGEN, C_HALT, C_STEP, C_MASKINTS, C_SNAPSTALL
constexpr std::uint32_t kVectActive = 0x1FF;
constexpr std::uint32_t kVectKeyBits = 0xFFFFu << 16;

// The core's faults and resets: VTOR, AIRCR's resets, CCR's traps and
// stack alignment, the handlers' priorities, enables and active bits, the
// fault status and addresses. Kept and read back but not acted on: ICSR's
// pending bits (no exception is delivered, nor shown pending), VECTCLRACTIVE,
// SCR (sleep), CCR's other bits, DHCSR's halting debug and DEMCR's vector
// catch and debug monitor; DCRSR and DCRDR are not implemented.
constexpr ImplementedRegister kImplemented[] = {
    {scb::kCpuid, kAllBits, 0},
    {scb::kIcsr, kVectActive | kPendSvSet | kPendStSet, 0},
    {scb::kVtor, kAllBits, kAllBits},
    {scb::kAircr, kAllBits, kVectKeyBits | kPriGroup | scb::kSysResetReq | scb::kVectReset},
    {scb::kScr, kAllBits, 0},
    {scb::kCcr, kAllBits, scb::kUnalignTrp | scb::kDiv0Trp | scb::kStkAlign},
    {scb::kShpr1, kAllBits, kAllBits, 3},
    {scb::kShcsr, kAllBits, kAllBits},
    {scb::kCfsr, kAllBits, kAllBits, 3},
    {scb::kMmfar, kAllBits, kAllBits, 3},
    {scb::kDhcsr, kAllBits, 0},
    {scb::kDemcr, kAllBits, scb::kTrcEna},
};
}  // namespace

ImplementedRegisters SystemControlBlock::implemented() {
  return kImplemented;
}

std::uint32_t SystemControlBlock::read(std::uint32_t offset) {
  if (offset == scb::kIcsr) return pending_ | (current_ & 0x1FFu);
  if (offset == scb::kDcrsr) return 0;  // write-only
  return registers_.read(offset);
}

void SystemControlBlock::write(std::uint32_t offset, std::uint32_t value) {
  switch (offset) {
    case scb::kIcsr:
      // Pending bits are noted and read back; no interrupt is delivered.
      if (value & kPendSvSet) pending_ |= kPendSvSet;
      if (value & kPendSvClr) pending_ &= ~kPendSvSet;
      if (value & kPendStSet) pending_ |= kPendStSet;
      if (value & kPendStClr) pending_ &= ~kPendStSet;
      return;
    case scb::kAircr:
      if ((value >> 16) != scb::kVectKey) return;  // without the key the write is ignored
      registers_.at(scb::kAircr) = (scb::kVectKeyStat << 16) | (value & kPriGroup);
      if (value & scb::kSysResetReq) {
        reset_request_ = ResetRequest::System;
      } else if ((value & scb::kVectReset) && reset_request_ == ResetRequest::None) {
        reset_request_ = ResetRequest::Core;
      }
      return;
    case scb::kCfsr:
    case scb::kHfsr:
    case scb::kDfsr:
      registers_.at(offset) &= ~value;  // write 1 to clear
      return;
    case scb::kDcrsr:
      return;  // the core's register transfer is not modelled
    case scb::kDhcsr:
      if ((value >> 16) == kDbgKey) {
        std::uint32_t& dhcsr = registers_.at(scb::kDhcsr);
        dhcsr = (dhcsr & ~kDhcsrControl) | (value & kDhcsrControl);
      }
      return;
    default:
      registers_.write(offset, value);
  }
}

void SystemControlBlock::reset() {
  registers_.reset();
  current_ = 0;
  pending_ = 0;
  reset_request_ = ResetRequest::None;
}

void SystemControlBlock::system_reset() {
  const std::uint32_t dhcsr = registers_.read(scb::kDhcsr);
  const std::uint32_t demcr = registers_.read(scb::kDemcr);
  reset();
  registers_.at(scb::kDhcsr) = dhcsr;
  registers_.at(scb::kDemcr) = demcr;
}

std::uint8_t SystemControlBlock::priority(unsigned number) const {
  if (number < 4 || number > 15) return 0;
  const std::uint32_t word = registers_.read(scb::kShpr1 + ((number - 4) / 4) * 4);
  return static_cast<std::uint8_t>(word >> (8 * (number % 4)));
}

void SystemControlBlock::record_fault(std::uint32_t cfsr, std::uint32_t hfsr, std::uint32_t mmfar,
                                      std::uint32_t bfar) {
  registers_.at(scb::kCfsr) |= cfsr;
  registers_.at(scb::kHfsr) |= hfsr;
  if (cfsr & scb::kMmarValid) registers_.at(scb::kMmfar) = mmfar;
  if (cfsr & scb::kBfarValid) registers_.at(scb::kBfar) = bfar;
}

void SystemControlBlock::set_active(unsigned number, bool active) {
  std::uint32_t bit = 0;
  switch (number) {
    case 4:
      bit = scb::kMemFaultAct;
      break;
    case 5:
      bit = scb::kBusFaultAct;
      break;
    case 6:
      bit = scb::kUsgFaultAct;
      break;
    default:
      return;
  }
  std::uint32_t& shcsr = registers_.at(scb::kShcsr);
  shcsr = active ? shcsr | bit : shcsr & ~bit;
}

}  // namespace board
