/*
 * Collects what the core cannot finish by itself while it executes (faults, exception returns, SCB
 * requests) and settles it afterwards. The reporting methods note one pending fault or exception
 * return and ask the runner to hold; resolve() then acts on it, with resets first, exception
 * returns next and faults last. A fault goes through CoreExceptions::record(), and then a debugger
 * stop, the handler or the end of the run follows. After a debugger stop the handler entry stays
 * due until enter_due() makes it.
 */
#include "core_traps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "address_map.h"
#include "core_registers.h"
#include "fault_locator.h"
#include "fault_names.h"

namespace emu {

namespace {

using ResetRequest = board::SystemControlBlock::ResetRequest;
namespace scb = board::scb;

// QEMU's exception numbers as Unicorn reports them.
constexpr std::uint32_t kUndefinedException = 1;
constexpr std::uint32_t kPrefetchAbort = 3;  // a fetch that failed; also a branch to EXC_RETURN
constexpr std::uint32_t kCoprocessorException = 17;
constexpr std::uint32_t kInvalidStateException = 18;
constexpr std::uint32_t kUnalignedException = 22;
// The 16 addresses from here up are EXC_RETURN values when a handler branches to them.
constexpr std::uint32_t kExcReturnBase = 0xFFFFFFF0;
constexpr std::uint32_t kThumb = 1u << 24;

}  // namespace

// The memory callbacks, and later the alignment hook, hold this object's address, so it must not
// move while they are in use.
CoreTraps::CoreTraps(Runner& runner, UnicornEngine& engine, board::SystemControlBlock& scb,
                     std::span<const CodeMemory> code, SramWindow& sram,
                     ImageRunOptions::OnFault on_fault)
    : runner_(runner),
      engine_(engine),
      scb_(scb),
      code_(code),
      sram_(sram),
      on_fault_(on_fault),
      exceptions_(engine, scb,
                  {[this](std::uint32_t a) { return load_word(a); },
                   [this](std::uint32_t a, std::uint32_t w) { return store_word(a, w); }}) {}

// Keeps one fault: a second one raised before resolve() replaces the first, and none is taken once
// the run has ended.
void CoreTraps::raise(CoreFault fault) {
  if (runner_.ended()) return;
  pending_fault_ = std::move(fault);
  runner_.hold();
}

void CoreTraps::fetch_fault(const std::string& what, std::uint32_t address) {
  raise({is_execute_never(address) ? CoreFault::Kind::FetchNoExecute : CoreFault::Kind::FetchBus,
         address, address, what});
}

void CoreTraps::undefined_instruction(std::uint32_t pc) {
  // A branch to an even address comes as an undefined instruction at the
  // target, with the Thumb bit clear.
  if ((engine_.reg(UC_ARM_REG_XPSR) & kThumb) == 0) {
    raise({CoreFault::Kind::InvalidState, pc, 0, exception_name(kInvalidStateException)});
  } else {
    raise({CoreFault::Kind::Undefined, pc, 0, "undefined instruction"});
  }
}

void CoreTraps::exception(std::uint32_t number, std::uint32_t pc) {
  const std::string what =
      std::string(exception_name(number)) + " (exception " + std::to_string(number) + ")";
  switch (number) {
    case kPrefetchAbort:
      // In thread mode the same address is an ordinary fetch fault.
      if (pc >= kExcReturnBase && exceptions_.in_handler()) {
        // Bit 0 belongs to the EXC_RETURN value but may be absent from a fetch address: 0xFFFFFFF8
        // becomes 0xFFFFFFF9, which exception_return() accepts.
        exception_return_ = pc | 1u;
        runner_.hold();
      } else {
        fetch_fault(what, pc);
      }
      return;
    case kUndefinedException:
      raise({CoreFault::Kind::Undefined, pc, 0, what});
      return;
    case kCoprocessorException:
      raise({CoreFault::Kind::Coprocessor, pc, 0, what});
      return;
    case kInvalidStateException:
      raise({CoreFault::Kind::InvalidState, pc, 0, what});
      return;
    case kUnalignedException:
      raise({CoreFault::Kind::Unaligned, pc, 0, what});
      return;
    default:
      // A number with no Cortex-M3 fault assigned here ends the run at once, even when faults
      // otherwise go to handlers.
      runner_.end_with_fault(what, pc, 0);
  }
}

// True means the fault is pending. A zero divisor without DIV_0_TRP is no fault and gives false.
bool CoreTraps::traps_division(std::uint32_t pc, std::uint32_t divisor) {
  if (divisor != 0 || (scb_.value(scb::kCcr) & scb::kDiv0Trp) == 0) return false;
  raise({CoreFault::Kind::DivideByZero, pc, 0, "division by zero (CCR.DIV_0_TRP)"});
  return true;
}

// The hook's presence doubles as the record of the trap's state, so comparing it with CCR shows
// whether the firmware has switched the trap.
bool CoreTraps::scb_needs_core() const {
  const bool trap = (scb_.value(scb::kCcr) & scb::kUnalignTrp) != 0;
  return scb_.reset_request() != ResetRequest::None || trap != alignment_hook_.has_value();
}

void CoreTraps::serve_scb() {
  switch (scb_.reset_request()) {
    case ResetRequest::System:
      runner_.chip_reset();  // clears the request
      break;
    case ResetRequest::Core:
      // Cleared before the reset: clear() calls serve_scb() too, and would serve a request that is
      // still set.
      scb_.clear_reset_request();
      runner_.core_reset();
      break;
    case ResetRequest::None:
      break;
  }
  const bool trap = (scb_.value(scb::kCcr) & scb::kUnalignTrp) != 0;
  if (trap == alignment_hook_.has_value()) return;
  // Every instruction is looked at while the trap is on.
  if (trap) {
    alignment_hook_ = engine_.add_hook(
        UC_HOOK_CODE, reinterpret_cast<void*>(&CoreTraps::on_alignment_check), this);
  } else {
    engine_.remove_hook(*alignment_hook_);
    alignment_hook_.reset();
  }
  // Code translated before the switch was built for the old set of hooks, so it has to be
  // translated again.
  engine_.flush_code();
}

// CCR.UNALIGN_TRP: a halfword or word access (and any multiple one) at an
// address not a multiple of its width faults before it runs.
void CoreTraps::check_alignment(std::uint32_t address, std::uint32_t size) {
  if (runner_.ended()) return;
  for (const CodeMemory& memory : code_) {
    if (!in_range(address, memory.base, static_cast<std::uint32_t>(memory.bytes.size()))) continue;
    const std::uint32_t offset = address - memory.base;
    // The instruction's bytes are cut at the end of the memory, so a size reaching past it reads
    // nothing outside.
    const auto access = access_at(
        memory.bytes.subspan(offset, std::min<std::size_t>(size, memory.bytes.size() - offset)),
        address, [this](unsigned n) { return engine_.reg(kCoreRegisters[n]); });
    // A word access at 0x20000002 faults (2 modulo 4 is 2), a halfword access there does not. Byte
    // accesses cannot be misaligned.
    if (access && access->width > 1 && access->address % access->width != 0) {
      raise({CoreFault::Kind::Unaligned, address, access->address,
             "unaligned access at " + hex(access->address) + " (CCR.UNALIGN_TRP)"});
    }
    return;
  }
}

// False means the run has ended; true means it has not, though a debugger may now hold the core.
bool CoreTraps::resolve() {
  if (scb_needs_core()) {
    // Read beforehand, because serving the request clears it.
    const bool reset = scb_.reset_request() != ResetRequest::None;
    serve_scb();
    if (reset) return true;
  }
  if (exception_return_) {
    // Emptied as it is read, so one branch to EXC_RETURN is not handled twice.
    const std::uint32_t value = *std::exchange(exception_return_, std::nullopt);
    const std::string failed = exceptions_.exception_return(value);
    if (!failed.empty()) {
      runner_.end_with_fault(failed, value, 0);
      return false;
    }
    runner_.exception_cycles(CoreExceptions::kReturnCycles);
    return true;
  }
  if (!pending_fault_) return true;
  const CoreFault& fault = *pending_fault_;
  // Kept in a member because the entry may come much later, from enter_due(), after a debugger
  // stop. The fault stays pending until then as well.
  taking_ = exceptions_.record(fault);
  if (taking_.lockup) {
    runner_.end_with_fault("lockup: " + fault.what + " in a handler that cannot be preempted",
                           fault.pc, fault.address);
    return false;
  }
  // With a debugger: halted at the faulting instruction, the handler
  // entered when the client resumes.
  set_pc(engine_, fault.pc);
  if (runner_.stop_debugger(stop_signal(fault.kind))) {
    entry_due_ = true;
    return true;
  }
  if (on_fault_ == ImageRunOptions::OnFault::Handler) return take_fault();
  runner_.end_with_fault(fault.what, fault.pc, fault.address);
  return false;
}

// The flag is cleared whether or not the entry succeeds. With no entry due the result is true and
// nothing happens.
bool CoreTraps::enter_due() {
  return !std::exchange(entry_due_, false) || take_fault();
}

bool CoreTraps::take_fault() {
  // A reset during the debugger stop may have dropped the fault through clear(); there is then
  // nothing to enter.
  if (!pending_fault_) return true;
  // Moved out of the member before the entry, so the fault is taken once and its text is still
  // there for the failure message.
  const CoreFault fault = *std::exchange(pending_fault_, std::nullopt);
  const std::string failed = exceptions_.enter(taking_.exception, fault.pc);
  if (!failed.empty()) {
    runner_.end_with_fault(failed + " (taking " + fault.what + ")", fault.pc, fault.address);
    return false;
  }
  runner_.exception_cycles(CoreExceptions::kEntryCycles);
  return true;
}

void CoreTraps::clear() {
  pending_fault_.reset();
  exception_return_.reset();
  entry_due_ = false;
  serve_scb();  // CCR at its reset value: no alignment trap
}

std::optional<std::uint32_t> CoreTraps::load_word(std::uint32_t address) const {
  std::uint32_t word = 0;
  for (const CodeMemory& memory : code_) {
    // The last three bytes cannot start a whole word: in a 16-byte memory, offsets 0 to 12 are
    // accepted.
    if (in_range(address, memory.base, static_cast<std::uint32_t>(memory.bytes.size()) - 3)) {
      std::memcpy(&word, memory.bytes.data() + (address - memory.base), sizeof word);
      return word;
    }
  }
  return std::nullopt;
}

bool CoreTraps::store_word(std::uint32_t address, std::uint32_t word) {
  // Stacking is possible in SRAM alone; the false returned here for any other address makes
  // enter() report a lockup.
  if (!in_range(address, kSramBase, kSramBytes - 3)) return false;
  return sram_.store(engine_.get(), address, 4, word);
}

// Unicorn calls back through a plain C function pointer, so the object comes in as the user
// pointer given to add_hook().
void CoreTraps::on_alignment_check(uc_engine*, std::uint64_t address, std::uint32_t size,
                                   void* user) {
  static_cast<CoreTraps*>(user)->check_alignment(static_cast<std::uint32_t>(address), size);
}

}  // namespace emu
