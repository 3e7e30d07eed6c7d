/*
 * Decides which exception a core fault takes, then performs the entry and return by hand on the
 * engine's registers and the stack. A caller first runs record(), which writes the fault status
 * and picks the fault's own exception, HardFault or a lockup, and passes the exception on to
 * enter(). What enter() stacks, exception_return() pops, and the two must agree on the frame's
 * word order and on the padding bit in the stacked xPSR. The SCB's active and current exception
 * are updated along with the engine's IPSR.
 */
#include "core_exceptions.h"

#include <algorithm>

#include "core_registers.h"
#include "fault_names.h"

namespace emu {

namespace {

namespace scb = board::scb;

constexpr unsigned kMemManage = 4;
constexpr unsigned kBusFault = 5;
constexpr unsigned kUsageFault = 6;
constexpr std::uint32_t kFrameWords = 8;
constexpr std::uint32_t kStackedPad = 1u << 9;  // stacked xPSR: the frame was aligned by 4
constexpr std::uint32_t kThumb = 1u << 24;
constexpr std::uint32_t kFlags = 0xF8000000;  // N, Z, C, V, Q
constexpr std::uint32_t kSpSel = 1u << 1;     // CONTROL: thread mode on PSP

// The exception a fault takes when nothing escalates it, and the CFSR bits that name its cause.
struct Cause {
  unsigned exception;
  std::uint32_t cfsr;
};

Cause cause_of(CoreFault::Kind kind) {
  switch (kind) {
    case CoreFault::Kind::DataBus:
      return {kBusFault, scb::kPreciseErr | scb::kBfarValid};
    case CoreFault::Kind::FetchBus:
      return {kBusFault, scb::kIbusErr};
    case CoreFault::Kind::FetchNoExecute:
      return {kMemManage, scb::kIaccViol};
    case CoreFault::Kind::Undefined:
      return {kUsageFault, scb::kUndefInstr};
    case CoreFault::Kind::InvalidState:
      return {kUsageFault, scb::kInvState};
    case CoreFault::Kind::Coprocessor:
      return {kUsageFault, scb::kNoCp};
    case CoreFault::Kind::Unaligned:
      return {kUsageFault, scb::kUnaligned};
    case CoreFault::Kind::DivideByZero:
      return {kUsageFault, scb::kDivByZero};
  }
  return {kUsageFault, 0};
}

std::uint32_t enable_bit(unsigned exception) {
  switch (exception) {
    case kMemManage:
      return scb::kMemFaultEna;
    case kBusFault:
      return scb::kBusFaultEna;
    default:
      // UsageFault is what remains, since cause_of() yields no exception but the three.
      return scb::kUsgFaultEna;
  }
}

}  // namespace

// A lower number is more urgent. 256 lies beyond the 8-bit priorities, so in unmasked thread mode
// an enabled fault can preempt.
int CoreExceptions::execution_priority() const {
  int priority = 256;
  const unsigned active = engine_.reg(UC_ARM_REG_XPSR) & kIpsr;
  // Interrupts (16 and up) have NVIC priorities, not modelled: 0.
  if (active >= 4) priority = active < 16 ? scb_.priority(active) : 0;
  const std::uint32_t basepri = engine_.reg(UC_ARM_REG_BASEPRI) & 0xFF;
  // BASEPRI 0 masks nothing. Otherwise the more urgent value wins: a handler at 0x80 with BASEPRI
  // 0x40 runs at 0x40.
  if (basepri != 0) priority = std::min<int>(priority, static_cast<int>(basepri));
  if (engine_.reg(UC_ARM_REG_PRIMASK) & 1u) priority = 0;
  return priority;
}

CoreExceptions::Taking CoreExceptions::record(const CoreFault& fault) {
  const Cause cause = cause_of(fault.kind);
  std::uint32_t hfsr = 0;
  Taking taking{cause.exception, false};
  const bool enabled = (scb_.value(scb::kShcsr) & enable_bit(cause.exception)) != 0;
  // Equal priority does not preempt: a fault at 0x40 raised while the core runs at 0x40 becomes
  // HardFault. CFSR still gets the original cause below.
  if (!enabled || scb_.priority(cause.exception) >= execution_priority()) {
    taking.exception = kHardFault;
    hfsr = scb::kForced;
  }
  const unsigned active = engine_.reg(UC_ARM_REG_XPSR) & kIpsr;
  if (active == 2 || active == kHardFault || (engine_.reg(UC_ARM_REG_FAULTMASK) & 1u)) {
    taking.lockup = true;
  }
  scb_.record_fault(cause.cfsr, hfsr, fault.address, fault.address);
  return taking;
}

std::string CoreExceptions::enter(unsigned exception, std::uint32_t return_pc) {
  const std::uint32_t xpsr = engine_.reg(UC_ARM_REG_XPSR);
  const bool from_thread = (xpsr & kIpsr) == 0;
  const bool on_psp = from_thread && (engine_.reg(UC_ARM_REG_CONTROL) & kSpSel) != 0;
  const std::uint32_t sp = engine_.reg(UC_ARM_REG_SP) & ~3u;
  const bool align8 = (scb_.value(scb::kCcr) & scb::kStkAlign) != 0;
  // With SP 0x20001004, bit 2 is set, so the frame starts 36 bytes lower, at 0x20000FE0, a
  // multiple of 8.
  const bool pad = align8 && (sp & 4u) != 0;
  const std::uint32_t frame = sp - kFrameWords * 4 - (pad ? 4 : 0);
  const std::uint32_t words[kFrameWords] = {engine_.reg(UC_ARM_REG_R0),
                                            engine_.reg(UC_ARM_REG_R1),
                                            engine_.reg(UC_ARM_REG_R2),
                                            engine_.reg(UC_ARM_REG_R3),
                                            engine_.reg(UC_ARM_REG_R12),
                                            engine_.reg(UC_ARM_REG_LR),
                                            return_pc & ~1u,
                                            (xpsr | kThumb) | (pad ? kStackedPad : 0)};
  // No register changes until the whole frame is stored and the vector is read, so a failure
  // leaves the registers as they were at the fault.
  for (std::uint32_t n = 0; n < kFrameWords; ++n) {
    if (!memory_.store(frame + 4 * n, words[n])) {
      return "lockup: the exception frame cannot be stacked at SP " + hex(sp);
    }
  }
  const std::uint32_t vtor = scb_.value(scb::kVtor);
  const std::optional<std::uint32_t> vector = memory_.load(vtor + 4 * exception);
  if (!vector) return "lockup: the vector table cannot be read at " + hex(vtor + 4 * exception);
  // The frame's SP first: written while the core is still in the mode that
  // faulted, it lands in that mode's stack pointer.
  engine_.set_reg(UC_ARM_REG_SP, frame);
  // The exception number in IPSR puts the core in handler mode. Of the old xPSR just the flags
  // stay; the rest comes back from the frame.
  engine_.set_reg(UC_ARM_REG_XPSR, (xpsr & kFlags) | kThumb | exception);
  // EXC_RETURN tells exception_return() where the frame lies: 0xFFFFFFFD for thread mode on PSP,
  // 0xFFFFFFF9 for thread mode on MSP, 0xFFFFFFF1 for an interrupted handler.
  engine_.set_reg(UC_ARM_REG_LR, from_thread ? (on_psp ? 0xFFFFFFFDu : 0xFFFFFFF9u) : 0xFFFFFFF1u);
  set_pc(engine_, *vector);
  scb_.set_active(exception, true);
  scb_.set_current(exception);
  return "";
}

std::string CoreExceptions::exception_return(std::uint32_t exc_return) {
  const unsigned type = exc_return & 0xFu;
  if ((exc_return & 0xFFFFFFF0u) != 0xFFFFFFF0u || (type != 0x1 && type != 0x9 && type != 0xD)) {
    return "invalid EXC_RETURN " + hex(exc_return);
  }
  const bool to_psp = type == 0xD;
  const std::uint32_t sp = engine_.reg(to_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
  std::uint32_t words[kFrameWords];
  // All eight words are read before anything is restored, so a bad stack leaves the core's state
  // untouched.
  for (std::uint32_t n = 0; n < kFrameWords; ++n) {
    const std::optional<std::uint32_t> word = memory_.load(sp + 4 * n);
    if (!word) return "lockup: the exception frame cannot be unstacked at SP " + hex(sp);
    words[n] = *word;
  }
  // The number of the handler being left must be read here, before the stacked xPSR overwrites
  // IPSR.
  const unsigned active = engine_.reg(UC_ARM_REG_XPSR) & kIpsr;
  scb_.set_active(active, false);
  const int regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                      UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (unsigned n = 0; n < 6; ++n) engine_.set_reg(regs[n], words[n]);
  const std::uint32_t xpsr = words[7];
  // Undoes the entry's padding: frame 0x20000FE0 with the pad bit set gives 0x20000FE0 + 32 + 4 =
  // 0x20001004.
  const std::uint32_t popped = sp + kFrameWords * 4 + ((xpsr & kStackedPad) ? 4 : 0);
  if (to_psp) {
    engine_.set_reg(UC_ARM_REG_PSP, popped);
    engine_.set_reg(UC_ARM_REG_CONTROL, engine_.reg(UC_ARM_REG_CONTROL) | kSpSel);
  }
  // The mode returned to, then its stack pointer.
  engine_.set_reg(UC_ARM_REG_XPSR, (xpsr & ~kStackedPad) | kThumb);
  if (!to_psp) engine_.set_reg(UC_ARM_REG_SP, popped);
  set_pc(engine_, words[6]);
  scb_.set_current(xpsr & kIpsr);
  return "";
}

}  // namespace emu
