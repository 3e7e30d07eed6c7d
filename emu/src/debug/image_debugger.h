// The image as a GDB target: registers and memory of the emulated core,
// break- and watchpoints, stepping and halting, over a GdbServer.
//
// Breakpoints are code hooks on exactly their addresses. Stores into SRAM
// and accesses to the register windows reach the runner's own hooks, which
// pass them on here; a watchpoint on loads from memory adds a read hook on
// its range while it is set. A hit halts the core where the block holding
// the access ends (the next branch), a few instructions after it at most,
// as a Cortex-M's DWT halts after the access rather than on it: so a
// watchpoint costs nothing where nothing reaches its range. Every halt
// lies between two instructions: a breakpoint's or a step's before the
// instruction, the others' at a block's start. Halting never charges the core's clock: a block the
// core stopped inside is charged once, when it first started.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "debug/core_view.h"
#include "debug/history.h"
#include "gdb/gdb_server.h"
#include "gdb/target.h"

namespace emu {

class ImageDebugger : public gdb::Target {
 public:
  enum class Block { Run, Halt, AlreadyCharged };

  ImageDebugger(CoreView core, gdb::TcpTransport& transport, const ImageDebugOptions& options);
  ~ImageDebugger() override;

  // The core is halted (at its reset vector, or where it stopped): serves
  // the client until it resumes the core. False: the run is to end (kill,
  // or the simulation is being stopped).
  bool serve();
  // Whether the emulator returned because this debugger halted the core.
  bool halted() const { return halted_ || count_stopped_; }
  // At the start of every block, before its cycles are charged.
  Block on_block(std::uint32_t address);
  void on_access(std::uint32_t address, unsigned size, bool write);
  // The core is at a fault it has not yet taken (the handler not entered):
  // halted there, as by a vector catch, with `signal` for the client.
  void stop_at_fault(int signal);
  // The run ended (power-off or fault): tells the client, and lets it look
  // at a faulted core until it lets go.
  void on_end(const ImageReport& report);

  // gdb::Target
  std::uint32_t read_register(unsigned number) override;
  void write_register(unsigned number, std::uint32_t value) override;
  std::size_t read_memory(std::uint32_t address, std::span<std::uint8_t> out) override;
  bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool set_point(gdb::PointKind kind, std::uint32_t address, std::uint32_t length,
                 bool insert) override;
  bool erase_flash(std::uint32_t address, std::uint32_t length) override;
  bool write_flash(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  void flash_done() override;
  void reset_core() override;
  void power_on() override;
  double elapsed_microseconds() const override;
  std::uint64_t core_cycles() const override;
  std::string history_text() override;

  // Reverse execution (image_debugger_reverse.cpp).
  // A block starts to be charged.
  void charged(std::uint32_t address, std::uint32_t bytes);
  // A block of `instructions` is about to run (charged or not).
  void entered(std::uint32_t address, std::uint32_t bytes, std::uint32_t instructions);
  // The run ended at a block's start, before it ran.
  void ended_between_blocks() { run_bytes_ = 0; }

 private:
  // What the engine needs of a point of the client's list: a breakpoint's
  // code hook, a read hook on memory for a watchpoint on loads.
  struct PointHook {
    gdb::Point point;
    uc_hook hook;
  };
  // The client's points, as the dispatcher keeps them.
  const gdb::PointList& points() const { return server_.dispatcher().points(); }
  bool remove_point_hook(const gdb::Point& point);

  void halt_before_instruction(std::uint32_t address, const gdb::StopEvent& stop);
  void halt_before_block(std::uint32_t address, const gdb::StopEvent& stop);
  void watch_access(std::uint32_t address, unsigned size, bool write);
  std::uint8_t* memory_at(std::uint32_t address, std::uint32_t length);
  std::size_t read_registers(std::uint32_t address, std::span<std::uint8_t> out);
  bool write_registers(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void start_step();
  void end_step();

  // What serve() does next after the history had its say.
  enum class Next { Proceed, Run, End, Serve };
  enum class Replay { None, Go, Scan };
  Next reverse_at_stop();
  Next reverse_at_resume(gdb::Resume resume);
  Next take_order(const HistoryOrder& order);
  std::optional<HistoryOrder> move_back(bool step, bool stay = true);
  gdb::Resume serve_after_fault(const ImageReport& report);
  Block replay_block();
  void replay_hit(const gdb::StopEvent& stop, std::uint64_t position);
  void note_write();
  bool halt_by_count(const gdb::StopEvent& stop);
  void plan_stop();
  void start_counting();
  void stop_counting();
  void choose_counting();
  void add_count_hook();
  void remove_count_hook();
  std::uint64_t run_end() const { return run_base_ + run_instructions_; }
  std::uint64_t count_at(std::uint32_t address);
  std::uint64_t position_of(std::uint32_t address);
  void count_stopped_at(std::uint32_t address);
  bool inside_it(std::uint32_t address);
  void count_stop(std::uint32_t address);
  void settle_halt();
  Moment moment() const;
  static void on_count(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);

  static void on_breakpoint(uc_engine*, std::uint64_t address, std::uint32_t, void* user);
  static void on_step(uc_engine*, std::uint64_t address, std::uint32_t, void* user);
  static bool on_memory(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                        void* user);

  CoreView core_;
  std::function<bool()> should_stop_;
  std::function<void()> new_history_;
  gdb::GdbServer server_;
  std::vector<PointHook> point_hooks_;
  std::optional<uc_hook> step_hook_;
  unsigned step_instructions_ = 0;
  bool halted_ = false;
  gdb::StopEvent stop_;
  std::optional<std::uint32_t> charged_block_at_;  // resuming inside a charged block there
  std::optional<std::uint32_t> skip_breakpoint_at_;
  std::optional<std::uint32_t> block_pc_;  // halted from the block hook, before this block
  std::optional<gdb::StopEvent> watch_hit_;
  std::uint32_t until_poll_ = 1;  // blocks to the next look at the client
  bool kill_pending_ = false;     // the client killed the run

  History history_;
  // While history is kept the instructions the core executes are counted
  // (the time coordinate): a block's as it starts, and exactly from its pc
  // where the core stops inside it. Where a stop at stop_at_ falls inside
  // the block, or a watchpoint hit must be placed exactly, a hook ahead of
  // every other one counts each instruction instead.
  bool counting_ = false;
  bool refine_ = false;  // keep the hook until the core stops at stop_at_
  std::optional<uc_hook> count_hook_;
  std::uint64_t executed_ = 0;
  std::uint32_t run_start_ = 0;  // the block running, while counted by blocks
  std::uint32_t run_bytes_ = 0;
  std::uint32_t run_instructions_ = 0;
  std::uint32_t next_address_ = 0;  // while hooked: the instruction after the last one
  std::uint64_t next_position_ = 0;
  bool scan_steps_ = false;         // a scan for the last instruction run before its end
  std::uint64_t run_base_ = 0;      // the count as it started
  std::uint32_t last_counted_ = 0;  // the instruction counted last
  std::uint64_t stop_at_ = ~std::uint64_t{0};
  bool count_stopped_ = false;                  // stopped at stop_at_, not a halt for the client
  std::optional<gdb::StopEvent> pending_halt_;  // a halt for the client asked of that stop
  std::optional<std::uint32_t> stopped_at_;     // the instruction a stop was asked before
  std::uint64_t next_snapshot_at_ = 0;
  std::uint64_t last_snapshot_at_ = 0;
  std::uint32_t block_start_ = 0;  // the block last charged
  std::uint32_t block_bytes_ = 0;
  Replay replay_ = Replay::None;
  std::uint64_t replay_until_ = 0;
  gdb::StopEvent replay_stop_;
  std::optional<HistoryHit> last_hit_;
  bool written_ = false;    // the debugger changed the state since the core last ran
  bool restarted_ = false;  // ... by a reset or by programming the flash
};

}  // namespace emu
