// One power-on run of the image: the emulator, its memories and the state
// the hooks share. Its parts live by concern:
//   image_runner.cpp     the run loop, and what it takes between two runs of
//                        the emulator (faults, exception returns, resets)
//   engine_setup.cpp     the memory map and the hooks installed on it
//   block_hook.cpp       the block hook: time, the stack watch and the rare
//                        checks; it runs for every block, the hot path
//   register_access.cpp  the register ranges: each access to the board's bus
//                        or a register window
//   fault_capture.cpp    a fault: its instruction, registers and stack kept
//   division_hooks.h     a code hook on each division
//   test_pokes.h         the words tests write into SRAM at a time
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "block_costs.h"
#include "block_timing.h"
#include "core_traps.h"
#include "debug/run_hooks.h"
#include "division_hooks.h"
#include "emu/image_runner.h"
#include "register_windows.h"
#include "sram_window.h"
#include "systick_watch.h"
#include "test_pokes.h"
#include "unicorn_engine.h"

namespace emu {

class Emulation final : private CoreTraps::Runner {
 public:
  Emulation(const ElfImage& image, std::uint32_t stack_start, std::uint32_t initial_sp,
            board::Board& board, const ImageRunOptions& options);

  ImageReport run();

 private:
  // --- engine_setup.cpp ----------------------------------------------------
  void setup_engine();
  // A debugger programmed flash: another image may be there now.
  void flash_written();
  static bool on_invalid(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                         std::int64_t value, void* user);
  static void on_exception(uc_engine*, std::uint32_t number, void* user);

  // --- register_access.cpp -------------------------------------------------
  // The peripherals, the system blocks and the aliases as MMIO.
  void map_registers();
  // The `bytes` at Base as MMIO; kWindows: through RegisterWindows.
  template <std::uint32_t Base, bool kWindows>
  void map_window(std::uint32_t bytes);
  // kWindows: an alias or the ITM's ports, through RegisterWindows; else
  // straight to the board's bus.
  template <bool kWindows>
  std::uint32_t read_register(std::uint32_t address, unsigned size);
  template <bool kWindows>
  void write_register(std::uint32_t address, unsigned size, std::uint32_t value);
  // MMIO callbacks of the window mapped at Base: Unicorn passes offsets
  // into it.
  template <std::uint32_t Base, bool kWindows>
  static std::uint64_t on_read(uc_engine*, std::uint64_t offset, unsigned size, void* user);
  template <std::uint32_t Base, bool kWindows>
  static void on_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                       void* user);

  // --- block_hook.cpp ------------------------------------------------------
  // kHooks: a debugger or a profile is attached.
  void install_block_hook(bool hooked);
  template <bool kHooks>
  static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);
  template <bool kHooks>
  void block(std::uint32_t address, std::uint32_t bytes);
  void finish_block(std::uint32_t address, std::uint32_t bytes, bool may_lower_sp);
  [[gnu::noinline]] void watch_stack(std::uint32_t address, std::uint32_t bytes, bool may_lower_sp);
  [[gnu::noinline]] void occasional(std::uint32_t address);
  void entered(std::uint32_t address, std::uint32_t bytes, bool running);
  void note_stack(std::uint32_t address, std::uint32_t at_pc);
  [[gnu::noinline, gnu::cold]] void stack_overflow(std::uint32_t address, std::uint32_t at_pc);

  // --- fault_capture.cpp ---------------------------------------------------
  void set_fault(const std::string& what, std::uint32_t at_pc, std::uint32_t address);
  // The instruction of the running block that accessed `address`: Unicorn
  // leaves PC at the block's start.
  std::uint32_t data_fault_pc(std::uint32_t address) const;
  // Registers and the stack as the fault left them, for the fault dump.
  void keep_fault_state();
  void bus_fault(const std::string& what, std::uint32_t address);
  void invalid(int type, std::uint32_t address);

  // --- image_runner.cpp: between two runs of the emulator ------------------
  void power_off();
  // What stopped the emulator while held_: false when the run ends there.
  bool resolve_hold();
  std::uint32_t word_at(std::uint32_t offset) const;

  // CoreTraps::Runner
  bool ended() const override { return ended_; }
  void hold() override;
  void end_with_fault(const std::string& what, std::uint32_t at_pc, std::uint32_t address) override;
  void chip_reset() override;
  // The core through its vector table (VTOR is 0 after a reset).
  void core_reset() override;
  bool stop_debugger(int signal) override;
  void exception_cycles(unsigned cycles) override;

  std::uint32_t pc() const { return engine_.reg(UC_ARM_REG_PC); }
  // After the report's fault or power-off changed: ended() reads one flag.
  // While held_ the core stopped for something taken between two runs of the
  // emulator (a fault, an exception return, a reset): nothing more happens.
  void note_ended() { ended_ = report_.powered_off || !report_.fault.empty() || held_; }
  void stop() { uc_emu_stop(engine_.get()); }
  // HCLK and flash wait states change only through register writes.
  void update_core_clock() {
    timing_.set_core_clock(board_.rcc().hclk_cycle(), board_.flash().wait_states());
  }

  // A full sync of the models every so many blocks, besides the power-off
  // check in every block.
  static constexpr std::uint32_t kSyncEveryBlocks = 1024;

  const ElfImage& image_;
  board::Board& board_;
  const ImageRunOptions& options_;
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> sram_;
  CodeMemory code_[3];
  BlockCosts costs_;
  SramWindow sram_window_;
  BlockTiming timing_;
  UnicornEngine engine_;
  RegisterWindows windows_;
  CoreTraps traps_;
  DivisionHooks divisions_;
  std::uint32_t stack_start_;
  std::uint32_t initial_sp_;
  std::uint32_t previous_block_ = 0;  // while a block runs: that block
  std::uint32_t block_bytes_ = 0;
  bool sp_may_have_dropped_ = true;                  // SP is read at the first block
  bool ended_ = false;                               // the report has a fault or power-off
  bool held_ = false;                                // stopped for what resolve_hold() takes
  std::uint32_t sync_countdown_ = kSyncEveryBlocks;  // blocks left to the next sync
  TestPokes pokes_;
  std::uint64_t instruction_limit_ = ~std::uint64_t{0};  // none: never reached
  SysTickWatch systick_watch_;                           // for the observer
  ImageReport report_;
  std::unique_ptr<RunHooks> hooks_;  // only with a debugger or a profile
};

}  // namespace emu
