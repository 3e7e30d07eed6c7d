#include "emu/image_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "address_map.h"
#include "block_costs.h"
#include "block_timing.h"
#include "board/power_off.h"
#include "bus_access.h"
#include "core_exceptions.h"
#include "core_fault.h"
#include "core_registers.h"
#include "debug/run_hooks.h"
#include "fault_locator.h"
#include "fault_names.h"
#include "image_loading.h"
#include "register_windows.h"
#include "sram_window.h"
#include "systick_watch.h"
#include "unicorn_engine.h"

namespace emu {

namespace {

using ResetRequest = board::SystemControlBlock::ResetRequest;

// SRAM content at power-on is undefined; a pattern shows data the start-up
// code failed to initialise.
constexpr std::uint8_t kPowerOnSram = 0xA5;
// A full sync of the models every so many blocks, besides the power-off
// check in every block.
constexpr std::uint32_t kSyncEveryBlocks = 1024;
// Vector table word of HardFault_Handler.
constexpr std::uint32_t kHardFaultVector = 3;
// QEMU's exception numbers as Unicorn reports them.
constexpr std::uint32_t kUndefinedException = 1;
constexpr std::uint32_t kPrefetchAbort = 3;  // a fetch that failed; also a branch to EXC_RETURN
constexpr std::uint32_t kCoprocessorException = 17;
constexpr std::uint32_t kInvalidStateException = 18;
constexpr std::uint32_t kUnalignedException = 22;
constexpr std::uint32_t kExcReturnBase = 0xFFFFFFF0;

// One power-on run: the emulator, its memories and the hooks' state.
class Emulation {
 public:
  Emulation(const ElfImage& image, std::uint32_t stack_start, std::uint32_t initial_sp,
            board::Board& board, const ImageRunOptions& options)
      : image_(image),
        board_(board),
        options_(options),
        flash_(kFlashBytes, kErasedFlash),
        sram_(kSramBytes, kPowerOnSram),
        code_{CodeMemory{kFlashBase, flash_, true}, CodeMemory{kBootAlias, flash_, true},
              CodeMemory{kSramBase, sram_, false}},
        costs_(code_),
        sram_window_(kSramBase, sram_),
        timing_(board.clock(), report_),
        windows_(board, sram_window_, sram_, engine_),
        exceptions_(engine_, board.scb(),
                    {[this](std::uint32_t a) { return load_word(a); },
                     [this](std::uint32_t a, std::uint32_t w) { return store_word(a, w); }}),
        stack_start_(stack_start),
        initial_sp_(initial_sp) {
    report_.stack_size_bytes = initial_sp_ - stack_start_;
    report_.stack_lowest_address = initial_sp_;
    load_segments(image_, flash_, sram_, report_);
    for (const ImageRunOptions::Poke& poke : options_.pokes) {
      const auto address = image_.symbol(poke.symbol);
      if (!address || !in_range(*address, kSramBase, kSramBytes - 3)) {
        throw std::runtime_error("cannot poke " + poke.symbol + ": not a symbol in SRAM");
      }
      pokes_.push_back({*address, poke.value, poke.at});
    }
    std::sort(pokes_.begin(), pokes_.end(),
              [](const Pending& a, const Pending& b) { return a.at > b.at; });
    note_next_poke();
    if (options_.max_instructions != 0) instruction_limit_ = options_.max_instructions;
    setup_engine();
  }

  ImageReport run() {
    const auto wall_start = std::chrono::steady_clock::now();
    update_core_clock();
    if (options_.observer != nullptr) {
      options_.observer->on_start(report_.cycles);
      options_.observer->on_stack_watch(report_.stack_high_water_bytes);
    }
    reset_core();
    uc_err err = UC_ERR_OK;
    // With a debugger the core runs in stretches between halts; faults,
    // exception returns and resets are taken between two stretches too.
    bool serve = true;
    while (true) {
      if (serve && hooks_ && !hooks_->serve()) {
        report_.killed = true;
        break;
      }
      if (std::exchange(entry_due_, false) && !take_fault()) break;
      err = uc_emu_start(engine_.get(), pc() | 1u, 0xFFFFFFFFu, 0, 0);
      if (err == UC_ERR_INSN_INVALID && !ended()) undefined_instruction();
      if (held_) {
        if (!resolve_hold()) break;
        serve = hooks_ && hooks_->halted();
        continue;
      }
      serve = true;
      if (!hooks_ || ended() || !hooks_->halted()) break;
    }
    if (report_.killed) err = UC_ERR_OK;
    if (err == UC_ERR_INSN_INVALID && !ended()) {
      set_fault("undefined instruction", pc(), 0);
    } else if (err != UC_ERR_OK && !ended()) {
      set_fault(std::string("emulator stopped: ") + uc_strerror(err), pc(), 0);
    } else if (!ended() && !report_.killed) {
      set_fault("emulation stopped before power-off", pc(), 0);
    }
    if (!report_.fault.empty()) keep_fault_state();
    const board::SystemControlBlock& scb = board_.scb();
    report_.fault_status = {scb.value(board::scb::kCfsr), scb.value(board::scb::kHfsr),
                            scb.value(board::scb::kMmfar), scb.value(board::scb::kBfar)};
    if (hooks_) hooks_->on_end(report_);
    report_.end_time = board_.clock().now();
    report_.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    return report_;
  }

 private:
  struct Pending {
    std::uint32_t address;
    std::uint32_t value;
    board::Ticks at;
  };

  void setup_engine() {
    constexpr std::uint32_t code = UC_PROT_READ | UC_PROT_EXEC;
    engine_.map(kFlashBase, flash_, code);
    engine_.map(kBootAlias, flash_, code);
    sram_window_.map(engine_);
    engine_.map_mmio(kPeripheralBase, kPeripheralBytes, &Emulation::mmio_read<kPeripheralBase>,
                     &Emulation::mmio_write<kPeripheralBase>, this);
    engine_.map_mmio(kSystemControlBase, kSystemControlBytes,
                     &Emulation::mmio_read<kSystemControlBase>,
                     &Emulation::mmio_write<kSystemControlBase>, this);
    engine_.map_mmio(kDbgmcuPage, kPageBytes, &Emulation::mmio_read<kDbgmcuPage>,
                     &Emulation::mmio_write<kDbgmcuPage>, this);
    engine_.map_mmio(kDeviceIdPage, kPageBytes, &Emulation::mmio_read<kDeviceIdPage>,
                     &Emulation::mmio_write<kDeviceIdPage>, this);
    engine_.map_mmio(kDebugUnitsBase, kDebugUnitsBytes, &Emulation::window_read<kDebugUnitsBase>,
                     &Emulation::window_write<kDebugUnitsBase>, this);
    engine_.map_mmio(kSramAliasBase, kSramAliasBytes, &Emulation::window_read<kSramAliasBase>,
                     &Emulation::window_write<kSramAliasBase>, this);
    engine_.map_mmio(kPeripheralAliasBase, kPeripheralAliasBytes,
                     &Emulation::window_read<kPeripheralAliasBase>,
                     &Emulation::window_write<kPeripheralAliasBase>, this);
    const bool hooked = options_.debug.transport != nullptr || options_.profile != nullptr;
    engine_.add_hook(UC_HOOK_BLOCK,
                     hooked ? reinterpret_cast<void*>(&Emulation::on_block<true>)
                            : reinterpret_cast<void*>(&Emulation::on_block<false>),
                     this);
    // No memory read or write hook: with one installed, Unicorn sends every
    // load and store of the image through its slow path. The stack is
    // watched through SP at each block instead. SRAM's stores come to the
    // write-protect hook, one of the invalid-access hooks.
    engine_.add_hook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Emulation::on_invalid), this);
    engine_.add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&Emulation::on_exception), this);
    if (hooked) {
      const CoreView core{engine_,
                          flash_,
                          sram_,
                          board_,
                          windows_,
                          report_,
                          [this] {
                            update_core_clock();
                            if (scb_needs_core()) serve_scb();
                          },
                          [this] { flash_written(); },
                          [this] { chip_reset(); }};
      hooks_ = std::make_unique<RunHooks>(core, image_, options_);
    }
    hook_divisions();
  }

  // A code hook on exactly each division: only those instructions pay for it.
  void hook_divisions() {
    for (const DivisionSite& site : find_divisions(flash_, kFlashBase)) {
      divisions_.push_back({this, site, {}});
    }
    for (DivisionHook& hook : divisions_) {
      hook.handle = engine_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&Emulation::on_division),
                                     &hook, hook.site.address, hook.site.address);
    }
  }

  // A debugger programmed flash: another image may be there now.
  void flash_written() {
    for (const DivisionHook& hook : divisions_) engine_.remove_hook(hook.handle);
    divisions_.clear();
    hook_divisions();
    costs_.clear();
    engine_.flush_code();
  }

  // The instruction of the running block that accessed `address`: Unicorn
  // leaves PC at the block's start.
  std::uint32_t data_fault_pc(std::uint32_t address) const {
    std::span<const std::uint8_t> code;
    for (const CodeMemory& memory : code_) {
      if (in_range(previous_block_, memory.base, static_cast<std::uint32_t>(memory.bytes.size()))) {
        const std::uint32_t offset = previous_block_ - memory.base;
        code = memory.bytes.subspan(
            offset, std::min<std::size_t>(block_bytes_, memory.bytes.size() - offset));
      }
    }
    const auto found = find_access(code, previous_block_, address,
                                   [this](unsigned n) { return engine_.reg(kCoreRegisters[n]); });
    return found.value_or(pc());
  }

  // Registers and the stack as the fault left them, for the fault dump.
  void keep_fault_state() {
    set_pc(engine_, report_.fault_pc);
    for (unsigned n = 0; n < gdb::kRegisterCount; ++n) {
      report_.fault_registers[n] = engine_.reg(kCoreRegisters[n]);
    }
    const std::uint32_t sp = engine_.reg(UC_ARM_REG_SP) & ~3u;
    for (std::uint32_t at = sp; at < initial_sp_ && in_range(at, kSramBase, kSramBytes); at += 4) {
      std::uint32_t word = 0;
      std::memcpy(&word, sram_.data() + (at - kSramBase), sizeof word);
      report_.fault_stack.push_back(word);
    }
  }

  std::uint32_t word_at(std::uint32_t offset) const {
    std::uint32_t word = 0;
    std::memcpy(&word, flash_.data() + offset, sizeof word);
    return word;
  }

  std::uint32_t pc() const { return engine_.reg(UC_ARM_REG_PC); }
  bool ended() const { return ended_; }
  // After the report's fault or power-off changed: ended() reads one flag.
  // While held_ the core stopped for something taken between two runs of the
  // emulator (a fault, an exception return, a reset): nothing more happens.
  void note_ended() { ended_ = report_.powered_off || !report_.fault.empty() || held_; }
  void hold() {
    held_ = true;
    note_ended();
    stop();
  }

  void stop() { uc_emu_stop(engine_.get()); }

  void set_fault(const std::string& what, std::uint32_t at_pc, std::uint32_t address) {
    if (ended()) return;
    report_.fault = what;
    note_ended();
    report_.fault_pc = at_pc;
    report_.fault_address = address;
    const std::uint32_t handler = word_at(fault_exception_ * 4) & ~1u;
    const std::string name = image_.describe(handler);
    report_.fault_handler =
        (name.empty() ? std::string("HardFault") : name) + " at " + hex(handler);
    stop();
  }

  void power_off() {
    report_.powered_off = true;
    note_ended();
    stop();
  }

  // HCLK and flash wait states change only through register writes.
  void update_core_clock() {
    timing_.set_core_clock(board_.rcc().hclk_cycle(), board_.flash().wait_states());
  }

  void note_stack(std::uint32_t address, std::uint32_t at_pc) {
    if (address < report_.stack_lowest_address && address >= stack_start_) {
      report_.stack_lowest_address = address;
      report_.stack_high_water_bytes = initial_sp_ - address;
      report_.stack_high_water_pc = at_pc;
    }
  }

  [[gnu::noinline, gnu::cold]] void stack_overflow(std::uint32_t address, std::uint32_t at_pc) {
    report_.stack_lowest_address = std::min(report_.stack_lowest_address, address);
    report_.stack_high_water_bytes = initial_sp_ - report_.stack_lowest_address;
    report_.stack_high_water_pc = at_pc;
    set_fault(
        "stack overflow: SP reached " + hex(address) + ", below __stack_start " + hex(stack_start_),
        at_pc, address);
  }

  void apply_pokes() {
    while (!pokes_.empty() && pokes_.back().at <= board_.clock().now()) {
      const Pending& poke = pokes_.back();
      std::memcpy(sram_.data() + (poke.address - kSramBase), &poke.value, sizeof poke.value);
      pokes_.pop_back();
    }
    note_next_poke();
  }
  void note_next_poke() { next_poke_at_ = pokes_.empty() ? board::kNever : pokes_.back().at; }

  // The block hook's work; kHooks: a debugger or a profile is attached.
  template <bool kHooks>
  void block(std::uint32_t address, std::uint32_t bytes) {
    if (ended()) [[unlikely]]
      return;
    timing_.count_skipped();
    bool charge = true;
    if constexpr (kHooks) {
      const ImageDebugger::Block what = hooks_->on_block(address);
      if (what == ImageDebugger::Block::Halt) {
        sp_may_have_dropped_ = true;  // the debugger may set SP
        return;
      }
      charge = what != ImageDebugger::Block::AlreadyCharged;
    }
    // A block resumed after a breakpoint inside it runs on its first part's
    // charge; SP is read after it as after any block that may move it.
    bool may_lower_sp = true;
    if (charge) {
      timing_.leave_block<!kHooks>(address);
      // The block before this one is charged in full: the profile takes its
      // cycles, and this block's are charged as it runs.
      if constexpr (kHooks) {
        hooks_->charged(address, bytes, report_.core_cycles());
      }
      const BlockCost& cost = costs_.of(address, bytes);
      timing_.enter_block(address, cost);
      report_.instructions += cost.instructions;
      may_lower_sp = cost.may_lower_sp;
    }
    if (sram_window_.contains(address)) [[unlikely]]
      sram_window_.note_code(address, bytes);

    // SP as a block starts is where the block before it left it: that block
    // pushed or reserved the frame. After a block that cannot lower SP it is
    // at or above where it was at that block's start, already seen; reading
    // it is a call into the emulator, so it is read only after a block that
    // may lower it.
    if (sp_may_have_dropped_) [[unlikely]] {
      watch_stack(address, bytes, may_lower_sp);
      return;
    }
    finish_block(address, bytes, may_lower_sp);
  }

  // The end of the block hook; inline, so that its common path calls nothing.
  void finish_block(std::uint32_t address, std::uint32_t bytes, bool may_lower_sp) {
    sp_may_have_dropped_ = may_lower_sp;
    previous_block_ = address;
    block_bytes_ = bytes;

    // Pokes due, the instruction limit, power-off and the periodic sync,
    // under one test: each is rarely due.
    const board::Clock& clock = board_.clock();
    if (clock.now() >= next_poke_at_ || report_.instructions >= instruction_limit_ ||
        clock.powered_off() || sync_countdown_ == 1) [[unlikely]] {
      occasional(address);
      return;
    }
    --sync_countdown_;
  }

  // Reads SP as the block starts, then ends the block hook unless the stack
  // overflowed. Out of line: the common path keeps no registers for it.
  [[gnu::noinline]] void watch_stack(std::uint32_t address, std::uint32_t bytes,
                                     bool may_lower_sp) {
    const std::uint32_t sp = engine_.reg(UC_ARM_REG_SP);
    if (sp < stack_start_ && sp >= kSramBase) [[unlikely]] {
      stack_overflow(sp, previous_block_);
      return;
    }
    note_stack(sp, previous_block_);
    finish_block(address, bytes, may_lower_sp);
  }

  // The rare part of a block's end checks, in their order.
  [[gnu::noinline]] void occasional(std::uint32_t address) {
    if (!pokes_.empty()) apply_pokes();
    if (report_.instructions >= instruction_limit_) {
      set_fault("instruction limit of " + std::to_string(options_.max_instructions) + " reached",
                address, 0);
      return;
    }
    if (board_.clock().powered_off()) {
      power_off();
      return;
    }
    if (--sync_countdown_ == 0) {
      sync_countdown_ = kSyncEveryBlocks;
      try {
        board_.bus().sync();
      } catch (const board::PowerOff&) {
        power_off();
      } catch (const std::exception& e) {
        set_fault(e.what(), address, 0);
      }
    }
  }

  // kWindows: an alias or the ITM's ports, through RegisterWindows; else
  // straight to the board's bus.
  template <bool kWindows>
  std::uint32_t read_register(std::uint32_t address, unsigned size) {
    if (ended()) return 0;
    if (hooks_) hooks_->on_access(address, size, false);
    timing_.at_access(address, false, engine_);
    try {
      if constexpr (kWindows) return windows_.read(address, size);
      return read_bus(board_.bus(), address, size);
    } catch (const board::PowerOff&) {
      power_off();
    } catch (const std::exception& e) {
      bus_fault(std::string("bus fault: ") + e.what(), address);
    }
    return 0;
  }

  template <bool kWindows>
  void write_register(std::uint32_t address, unsigned size, std::uint32_t value) {
    if (ended()) return;
    if (hooks_) hooks_->on_access(address, size, true);
    timing_.at_access(address, true, engine_);
    try {
      const std::uint32_t full = kWindows ? windows_.write(address, size, value)
                                          : write_bus(board_.bus(), address, size, value);
      update_core_clock();
      if (options_.observer != nullptr) {
        systick_watch_.on_store(address & ~3u, full, board_, *options_.observer);
      }
      // SYSRESETREQ or a new CCR: taken once the emulator has stopped.
      if (address - board::scb::kBase < board::scb::kBytes) [[unlikely]]
        if (scb_needs_core()) hold();
    } catch (const board::PowerOff&) {
      power_off();
    } catch (const std::exception& e) {
      bus_fault(std::string("bus fault: ") + e.what(), address);
    }
  }

  // --- faults, exception returns and resets -------------------------------

  void raise(CoreFault fault) {
    if (ended()) return;
    pending_fault_ = std::move(fault);
    hold();
  }

  void bus_fault(const std::string& what, std::uint32_t address) {
    raise({CoreFault::Kind::DataBus, data_fault_pc(address), address, what});
  }

  void fetch_fault(const std::string& what, std::uint32_t address) {
    raise({is_execute_never(address) ? CoreFault::Kind::FetchNoExecute : CoreFault::Kind::FetchBus,
           address, address, what});
  }

  // Unicorn reports a branch to an even address as an undefined
  // instruction at the target, with the Thumb bit clear.
  void undefined_instruction() {
    const std::uint32_t at = pc();
    if ((engine_.reg(UC_ARM_REG_XPSR) & (1u << 24)) == 0) {
      raise({CoreFault::Kind::InvalidState, at, 0, exception_name(kInvalidStateException)});
    } else {
      raise({CoreFault::Kind::Undefined, at, 0, "undefined instruction"});
    }
  }

  void invalid(int type, std::uint32_t address) {
    const std::string what = std::string(access_fault_name(type)) + " " + hex(address);
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
      fetch_fault(what, address);
    } else {
      bus_fault(what, address);
    }
  }

  void exception(std::uint32_t number) {
    const std::uint32_t at = pc();
    const std::string what =
        std::string(exception_name(number)) + " (exception " + std::to_string(number) + ")";
    switch (number) {
      case kPrefetchAbort:
        if (at >= kExcReturnBase && exceptions_.in_handler()) {
          exception_return_ = at | 1u;
          hold();
        } else {
          fetch_fault(what, at);
        }
        return;
      case kUndefinedException:
        raise({CoreFault::Kind::Undefined, at, 0, what});
        return;
      case kCoprocessorException:
        raise({CoreFault::Kind::Coprocessor, at, 0, what});
        return;
      case kInvalidStateException:
        raise({CoreFault::Kind::InvalidState, at, 0, what});
        return;
      case kUnalignedException:
        raise({CoreFault::Kind::Unaligned, at, 0, what});
        return;
      default:
        set_fault(what, at, 0);
    }
  }

  // A write to the SCB asked the core for something: a reset, or the
  // alignment trap turned on or off.
  bool scb_needs_core() const {
    const bool trap = (board_.scb().value(board::scb::kCcr) & board::scb::kUnalignTrp) != 0;
    return board_.scb().reset_request() != ResetRequest::None ||
           trap != alignment_hook_.has_value();
  }

  // What the SCB asked for, taken while the emulator is stopped.
  void serve_scb() {
    if (board_.scb().reset_request() != ResetRequest::None) take_reset();
    const bool trap = (board_.scb().value(board::scb::kCcr) & board::scb::kUnalignTrp) != 0;
    if (trap == alignment_hook_.has_value()) return;
    // Every instruction is looked at while the trap is on.
    if (trap) {
      alignment_hook_ = engine_.add_hook(
          UC_HOOK_CODE, reinterpret_cast<void*>(&Emulation::on_alignment_check), this);
    } else {
      engine_.remove_hook(*alignment_hook_);
      alignment_hook_.reset();
    }
    engine_.flush_code();
  }

  // CCR.UNALIGN_TRP: a halfword or word access (and any multiple one) at an
  // address not a multiple of its width faults before it runs.
  void check_alignment(std::uint32_t address, std::uint32_t size) {
    if (ended()) return;
    for (const CodeMemory& memory : code_) {
      if (!in_range(address, memory.base, static_cast<std::uint32_t>(memory.bytes.size())))
        continue;
      const std::uint32_t offset = address - memory.base;
      const auto access = access_at(
          memory.bytes.subspan(offset, std::min<std::size_t>(size, memory.bytes.size() - offset)),
          [this](unsigned n) { return engine_.reg(kCoreRegisters[n]); });
      if (access && access->width > 1 && access->address % access->width != 0) {
        raise({CoreFault::Kind::Unaligned, address, access->address,
               "unaligned access at " + hex(access->address) + " (CCR.UNALIGN_TRP)"});
      }
      return;
    }
  }

  // What stopped the emulator while held_: false when the run ends there.
  bool resolve_hold() {
    held_ = false;
    note_ended();
    if (scb_needs_core()) {
      const bool reset = board_.scb().reset_request() != ResetRequest::None;
      serve_scb();
      if (reset) return true;
    }
    if (exception_return_) {
      const std::uint32_t value = *std::exchange(exception_return_, std::nullopt);
      const std::string failed = exceptions_.exception_return(value);
      if (!failed.empty()) {
        set_fault(failed, value, 0);
        return false;
      }
      timing_.add(CoreExceptions::kReturnCycles);
      sp_may_have_dropped_ = true;
      return true;
    }
    if (!pending_fault_) return true;
    const CoreFault& fault = *pending_fault_;
    taking_ = exceptions_.record(fault);
    fault_exception_ = taking_.exception;
    if (taking_.lockup) {
      set_fault("lockup: " + fault.what + " in a handler that cannot be preempted", fault.pc,
                fault.address);
      return false;
    }
    if (hooks_ && hooks_->debugging()) {
      // Halted at the faulting instruction, as by a vector catch; the
      // handler is entered when the client resumes.
      set_pc(engine_, fault.pc);
      hooks_->stop_at_fault(stop_signal(fault.kind));
      entry_due_ = true;
      return true;
    }
    if (options_.on_fault == ImageRunOptions::OnFault::Handler) return take_fault();
    set_fault(fault.what, fault.pc, fault.address);
    return false;
  }

  // Enters the handler of the fault recorded: false when it cannot be.
  bool take_fault() {
    if (!pending_fault_) return true;
    const CoreFault fault = *std::exchange(pending_fault_, std::nullopt);
    const std::string failed = exceptions_.enter(taking_.exception, fault.pc);
    if (!failed.empty()) {
      set_fault(failed + " (taking " + fault.what + ")", fault.pc, fault.address);
      return false;
    }
    timing_.add(CoreExceptions::kEntryCycles);
    sp_may_have_dropped_ = true;
    return true;
  }

  // A reset AIRCR asked for: the whole chip (SYSRESETREQ) or the core
  // alone (VECTRESET).
  void take_reset() {
    if (board_.scb().reset_request() == ResetRequest::System) {
      chip_reset();
      return;
    }
    board_.scb().clear_reset_request();
    board_.mark("core-reset", 1);
    reset_core();
  }

  void chip_reset() {
    board_.system_reset();
    serve_scb();  // CCR at its reset value: no alignment trap
    ++report_.system_resets;
    update_core_clock();
    systick_watch_ = SysTickWatch{};
    pending_fault_.reset();
    exception_return_.reset();
    entry_due_ = false;
    held_ = false;
    note_ended();
    reset_core();
  }

  // The core through its vector table (VTOR is 0 after a reset).
  void reset_core() {
    reset_core_registers(engine_, word_at(0), word_at(4));
    sp_may_have_dropped_ = true;
  }

  std::optional<std::uint32_t> load_word(std::uint32_t address) const {
    std::uint32_t word = 0;
    for (const CodeMemory& memory : code_) {
      if (in_range(address, memory.base, static_cast<std::uint32_t>(memory.bytes.size()) - 3)) {
        std::memcpy(&word, memory.bytes.data() + (address - memory.base), sizeof word);
        return word;
      }
    }
    return std::nullopt;
  }

  bool store_word(std::uint32_t address, std::uint32_t word) {
    if (!in_range(address, kSramBase, kSramBytes - 3)) return false;
    return sram_window_.store(engine_.get(), address, 4, word);
  }

  // --- C callbacks from the emulator; no exception may cross them ---------

  template <bool kHooks>
  static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    static_cast<Emulation*>(user)->block<kHooks>(static_cast<std::uint32_t>(address), size);
  }
  static bool on_invalid(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                         std::int64_t value, void* user) {
    auto* self = static_cast<Emulation*>(user);
    const auto at = static_cast<std::uint32_t>(address);
    if (type == UC_MEM_WRITE_PROT && self->sram_window_.store(uc, at, static_cast<unsigned>(size),
                                                              static_cast<std::uint64_t>(value))) {
      if (self->hooks_) self->hooks_->on_access(at, static_cast<unsigned>(size), true);
      return true;
    }
    self->invalid(type, at);
    return false;
  }
  static void on_division(uc_engine*, std::uint64_t, std::uint32_t, void* user) {
    const DivisionHook& hook = *static_cast<DivisionHook*>(user);
    const UnicornEngine& engine = hook.emulation->engine_;
    if (engine.reg(kCoreRegisters[hook.site.rm]) == 0 &&
        (hook.emulation->board_.scb().value(board::scb::kCcr) & board::scb::kDiv0Trp) != 0) {
      // Stopped before the division runs, as the chip's trap is.
      hook.emulation->raise({CoreFault::Kind::DivideByZero, hook.site.address, 0,
                             "division by zero (CCR.DIV_0_TRP)"});
      return;
    }
    hook.emulation->timing_.add(division_cycles(engine.reg(kCoreRegisters[hook.site.rn]),
                                                engine.reg(kCoreRegisters[hook.site.rm]),
                                                hook.site.is_signed));
  }
  static void on_alignment_check(uc_engine*, std::uint64_t address, std::uint32_t size,
                                 void* user) {
    static_cast<Emulation*>(user)->check_alignment(static_cast<std::uint32_t>(address), size);
  }
  static void on_exception(uc_engine*, std::uint32_t number, void* user) {
    static_cast<Emulation*>(user)->exception(number);
  }
  // MMIO callbacks of one mapped window: Unicorn passes offsets into it.
  template <std::uint32_t Base>
  static std::uint64_t mmio_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    return static_cast<Emulation*>(user)->read_register<false>(
        Base + static_cast<std::uint32_t>(offset), size);
  }
  template <std::uint32_t Base>
  static void mmio_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                         void* user) {
    static_cast<Emulation*>(user)->write_register<false>(Base + static_cast<std::uint32_t>(offset),
                                                         size, static_cast<std::uint32_t>(value));
  }
  template <std::uint32_t Base>
  static std::uint64_t window_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    return static_cast<Emulation*>(user)->read_register<true>(
        Base + static_cast<std::uint32_t>(offset), size);
  }
  template <std::uint32_t Base>
  static void window_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                           void* user) {
    static_cast<Emulation*>(user)->write_register<true>(Base + static_cast<std::uint32_t>(offset),
                                                        size, static_cast<std::uint32_t>(value));
  }

  const ElfImage& image_;
  board::Board& board_;
  const ImageRunOptions& options_;
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> sram_;
  CodeMemory code_[3];
  BlockCosts costs_;
  SramWindow sram_window_;
  struct DivisionHook {
    Emulation* emulation;
    DivisionSite site;
    uc_hook handle;
  };
  std::vector<DivisionHook> divisions_;  // hooks point into it: refilled only unhooked
  BlockTiming timing_;
  UnicornEngine engine_;
  RegisterWindows windows_;
  CoreExceptions exceptions_;
  std::uint32_t stack_start_;
  std::uint32_t initial_sp_;
  std::uint32_t previous_block_ = 0;  // while a block runs: that block
  std::uint32_t block_bytes_ = 0;
  bool sp_may_have_dropped_ = true;                  // SP is read at the first block
  bool ended_ = false;                               // the report has a fault or power-off
  bool held_ = false;                                // stopped for what resolve_hold() takes
  std::optional<CoreFault> pending_fault_;           // raised, not yet taken
  CoreExceptions::Taking taking_;                    // where the pending fault goes
  bool entry_due_ = false;                           // a debugger saw the fault: enter on resume
  std::optional<std::uint32_t> exception_return_;    // EXC_RETURN branched to
  unsigned fault_exception_ = kHardFaultVector;      // the handler a fault enters
  std::optional<uc_hook> alignment_hook_;            // while CCR.UNALIGN_TRP is set
  std::uint32_t sync_countdown_ = kSyncEveryBlocks;  // blocks left to the next sync
  board::Ticks next_poke_at_ = board::kNever;
  std::uint64_t instruction_limit_ = ~std::uint64_t{0};  // none: never reached
  SysTickWatch systick_watch_;                           // for the observer
  std::vector<Pending> pokes_;  // latest first, so the next one is at the back
  ImageReport report_;
  std::unique_ptr<RunHooks> hooks_;  // only with a debugger or a profile
};

}  // namespace

ImageRunner::ImageRunner(const std::filesystem::path& elf) : ImageRunner(ElfImage::load(elf)) {}

ImageRunner::ImageRunner(ElfImage image) : image_(std::move(image)) {
  const auto bottom = image_.symbol("__stack_start");
  const auto top = image_.symbol("__initial_sp");
  if (!bottom || !top || *top <= *bottom || !in_range(*bottom, kSramBase, kSramBytes) ||
      *top > kSramBase + kSramBytes) {
    throw std::runtime_error("image has no stack region (__stack_start, __initial_sp) in SRAM");
  }
  stack_start_ = *bottom;
  initial_sp_ = *top;
}

ImageReport ImageRunner::run(board::Board& board, const ImageRunOptions& options) const {
  Emulation emulation(image_, stack_start_, initial_sp_, board, options);
  return emulation.run();
}

}  // namespace emu
