#include "emu/image_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "address_map.h"
#include "block_costs.h"
#include "block_timing.h"
#include "board/power_off.h"
#include "bus_access.h"
#include "core_fault.h"
#include "core_registers.h"
#include "core_traps.h"
#include "debug/run_hooks.h"
#include "fault_locator.h"
#include "fault_names.h"
#include "emu/image_layout.h"
#include "image_loading.h"
#include "register_windows.h"
#include "sram_window.h"
#include "systick_watch.h"
#include "unicorn_engine.h"

namespace emu {

namespace {

// A full sync of the models every so many blocks, besides the power-off
// check in every block.
constexpr std::uint32_t kSyncEveryBlocks = 1024;

// One power-on run: the emulator, its memories and the hooks' state.
class Emulation final : private CoreTraps::Runner {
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
        traps_(*this, engine_, board.scb(), code_, sram_window_, options.on_fault),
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
    core_reset();
    uc_err err = UC_ERR_OK;
    // With a debugger the core runs in stretches between halts; faults,
    // exception returns and resets are taken between two stretches too.
    bool serve = true;
    while (true) {
      if (serve && hooks_ && !hooks_->serve()) {
        report_.killed = true;
        break;
      }
      if (!traps_.enter_due()) break;
      err = uc_emu_start(engine_.get(), pc() | 1u, 0xFFFFFFFFu, 0, 0);
      if (err == UC_ERR_INSN_INVALID && !ended()) traps_.undefined_instruction(pc());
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
                            if (traps_.scb_needs_core()) traps_.serve_scb();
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
  // After the report's fault or power-off changed: ended() reads one flag.
  // While held_ the core stopped for something taken between two runs of the
  // emulator (a fault, an exception return, a reset): nothing more happens.
  void note_ended() { ended_ = report_.powered_off || !report_.fault.empty() || held_; }

  void stop() { uc_emu_stop(engine_.get()); }

  void set_fault(const std::string& what, std::uint32_t at_pc, std::uint32_t address) {
    if (ended()) return;
    report_.fault = what;
    note_ended();
    report_.fault_pc = at_pc;
    report_.fault_address = address;
    const std::uint32_t handler = word_at(traps_.fault_exception() * 4) & ~1u;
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
      if constexpr (kWindows) return windows_.template read<CoreAccess>(address, size);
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
      const std::uint32_t full = kWindows
                                     ? windows_.template write<CoreAccess>(address, size, value)
                                     : write_bus(board_.bus(), address, size, value);
      update_core_clock();
      if (options_.observer != nullptr) {
        systick_watch_.on_store(address & ~3u, full, board_, *options_.observer);
      }
      // SYSRESETREQ or a new CCR: taken once the emulator has stopped.
      if (address - board::scb::kBase < board::scb::kBytes) [[unlikely]]
        if (traps_.scb_needs_core()) hold();
    } catch (const board::PowerOff&) {
      power_off();
    } catch (const std::exception& e) {
      bus_fault(std::string("bus fault: ") + e.what(), address);
    }
  }

  // --- faults, exception returns and resets (core_traps.h) ----------------

  void bus_fault(const std::string& what, std::uint32_t address) {
    traps_.raise({CoreFault::Kind::DataBus, data_fault_pc(address), address, what});
  }

  void invalid(int type, std::uint32_t address) {
    const std::string what = std::string(access_fault_name(type)) + " " + hex(address);
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
      traps_.fetch_fault(what, address);
    } else {
      bus_fault(what, address);
    }
  }

  // What stopped the emulator while held_: false when the run ends there.
  bool resolve_hold() {
    held_ = false;
    note_ended();
    return traps_.resolve();
  }

  // CoreTraps::Runner
  bool ended() const override { return ended_; }
  void hold() override {
    held_ = true;
    note_ended();
    stop();
  }
  void end_with_fault(const std::string& what, std::uint32_t at_pc,
                      std::uint32_t address) override {
    set_fault(what, at_pc, address);
  }
  void chip_reset() override {
    board_.system_reset();
    traps_.clear();
    ++report_.system_resets;
    update_core_clock();
    systick_watch_ = SysTickWatch{};
    held_ = false;
    note_ended();
    core_reset();
  }
  // The core through its vector table (VTOR is 0 after a reset).
  void core_reset() override {
    reset_core_registers(engine_, word_at(0), word_at(4));
    sp_may_have_dropped_ = true;
  }
  bool stop_debugger(int signal) override {
    if (!hooks_ || !hooks_->debugging()) return false;
    hooks_->stop_at_fault(signal);
    return true;
  }
  void exception_cycles(unsigned cycles) override {
    timing_.add(cycles);
    sp_may_have_dropped_ = true;
  }

  // --- C callbacks from the emulator; no exception may cross them ---------

  template <bool kHooks>
  static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    auto* self = static_cast<Emulation*>(user);
    const bool running = !self->ended();
    self->block<kHooks>(static_cast<std::uint32_t>(address), size);
    if constexpr (kHooks) self->entered(static_cast<std::uint32_t>(address), size, running);
  }
  // A block is about to run, charged or not: the debugger counts its
  // instructions. Not when the block hook ended the run: the block before
  // it was the last to run.
  void entered(std::uint32_t address, std::uint32_t bytes, bool running) {
    if (!hooks_->debugging()) return;
    if (ended()) {
      if (running) hooks_->ended_between_blocks();
      return;
    }
    hooks_->entered(address, bytes, costs_.of(address, bytes).instructions);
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
    // Stopped before the division runs, as the chip's trap is.
    if (hook.emulation->traps_.traps_division(hook.site.address,
                                              engine.reg(kCoreRegisters[hook.site.rm]))) {
      return;
    }
    hook.emulation->timing_.add(division_cycles(engine.reg(kCoreRegisters[hook.site.rn]),
                                                engine.reg(kCoreRegisters[hook.site.rm]),
                                                hook.site.is_signed));
  }
  static void on_exception(uc_engine*, std::uint32_t number, void* user) {
    auto* self = static_cast<Emulation*>(user);
    self->traps_.exception(number, self->pc());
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
  CoreTraps traps_;
  std::uint32_t stack_start_;
  std::uint32_t initial_sp_;
  std::uint32_t previous_block_ = 0;  // while a block runs: that block
  std::uint32_t block_bytes_ = 0;
  bool sp_may_have_dropped_ = true;                  // SP is read at the first block
  bool ended_ = false;                               // the report has a fault or power-off
  bool held_ = false;                                // stopped for what resolve_hold() takes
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
  check_image_layout(image_);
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
