#include "debug/image_debugger.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core_registers.h"
#include "bus_access.h"
#include "address_map.h"

namespace emu {

namespace {

// Blocks between two looks at the client while the core runs.
constexpr std::uint32_t kPollEveryBlocks = 1024;

bool overlaps(std::uint32_t a, std::uint32_t a_length, std::uint32_t b, std::uint32_t b_length) {
  return a < b + b_length && b < a + a_length;
}

bool watches(gdb::PointKind kind, bool write) {
  return kind == gdb::PointKind::Access ||
         (write ? kind == gdb::PointKind::Write : kind == gdb::PointKind::Read);
}

}  // namespace

ImageDebugger::ImageDebugger(CoreView core, gdb::TcpTransport& transport,
                             const ImageDebugOptions& options)
    : core_(std::move(core)),
      // A run whose supervisor is gone (killed) ends too.
      should_stop_([this, stop = options.should_stop] {
        return (stop && stop()) || !history_.supervisor_alive();
      }),
      new_history_(options.new_history),
      server_(*this, transport, options.note) {
  halted_ = true;
}

ImageDebugger::~ImageDebugger() = default;

bool ImageDebugger::serve() {
  end_step();
  // Unicorn 2.0.1 stores no PC before a block hook and, stopped from one,
  // leaves PC where an earlier instruction last stored it: the core would
  // resume there with the registers of here. The block's own address is
  // where it stands.
  if (block_pc_) {
    set_pc(core_.engine, *block_pc_);
    block_pc_.reset();
  }
  if (reverse_at_stop() == Next::Run) {
    choose_counting();
    return true;
  }
  Next next = Next::Serve;
  gdb::Resume resume = gdb::Resume::None;
  while (next == Next::Serve) {
    end_step();
    if (kill_pending_) return false;
    if (halted_) server_.report_stop(stop_);
    halted_ = false;
    resume = server_.serve_halted(should_stop_);
    next = reverse_at_resume(resume);
  }
  if (next != Next::Proceed) {
    if (next == Next::Run) choose_counting();
    return next == Next::Run;
  }
  if (resume == gdb::Resume::Kill) return false;
  const std::uint32_t pc = core_.engine.reg(UC_ARM_REG_PC);
  skip_breakpoint_at_.reset();
  const auto breakpoints = points().breakpoints();
  if (std::any_of(breakpoints.begin(), breakpoints.end(),
                  [&](const gdb::Point& b) { return (b.address & ~1u) == pc; })) {
    skip_breakpoint_at_ = pc;
  }
  choose_counting();
  if (resume == gdb::Resume::Step) start_step();
  // The first block looks at the client: a ^C sent right after the resume
  // is not left waiting.
  until_poll_ = 1;
  return true;
}

ImageDebugger::Block ImageDebugger::on_block(std::uint32_t address) {
  // The block counted before this one ran to its end.
  if (run_bytes_ != 0) {
    executed_ = run_end();
    run_bytes_ = 0;
  }
  if (charged_block_at_) {
    const bool same = *charged_block_at_ == address;
    charged_block_at_.reset();
    if (same) return Block::AlreadyCharged;
  }
  if (replay_ != Replay::None) return replay_block();
  if (watch_hit_) {
    const gdb::StopEvent hit = *watch_hit_;
    watch_hit_.reset();
    if (halt_by_count(hit)) return Block::Run;
    halt_before_block(address, hit);
    return Block::Halt;
  }
  if (--until_poll_ == 0) {
    until_poll_ = kPollEveryBlocks;
    if (server_.poll_running() == gdb::GdbServer::Running::Halt) {
      const gdb::StopEvent interrupt{gdb::StopEvent::Kind::Signal, gdb::kSigInt};
      if (halt_by_count(interrupt)) return Block::Run;
      halt_before_block(address, interrupt);
      return Block::Halt;
    }
  }
  return Block::Run;
}

void ImageDebugger::halt_before_instruction(std::uint32_t address, const gdb::StopEvent& stop) {
  // The count took this instruction as it started; it runs on resuming.
  if (count_hook_) --executed_;
  count_stopped_at(address);
  stopped_at_ = address;
  halted_ = true;
  stop_ = stop;
  // The block holding `address` was charged when it started.
  charged_block_at_ = address;
  uc_emu_stop(core_.engine.get());
}

void ImageDebugger::halt_before_block(std::uint32_t address, const gdb::StopEvent& stop) {
  halted_ = true;
  block_pc_ = address;
  stop_ = stop;
  charged_block_at_.reset();
  uc_emu_stop(core_.engine.get());
}

void ImageDebugger::on_access(std::uint32_t address, unsigned size, bool write) {
  if (points().has_watchpoints()) watch_access(address, size, write);
}

void ImageDebugger::watch_access(std::uint32_t address, unsigned size, bool write) {
  if (halted_ || watch_hit_) return;
  for (const gdb::Point& w : points().watchpoints()) {
    if (watches(w.kind, write) && overlaps(address, size, w.address, w.length)) {
      watch_hit_ = gdb::StopEvent{gdb::StopEvent::Kind::Watch, gdb::kSigTrap, w.kind, w.address};
      return;
    }
  }
}

void ImageDebugger::stop_at_fault(int signal) {
  end_step();
  // While counting, the faulting instruction was counted as it started; it
  // did not complete, and runs again when the core goes on.
  const auto pc = static_cast<std::uint32_t>(core_.engine.reg(UC_ARM_REG_PC)) & ~1u;
  if (count_hook_ && executed_ > 0 && last_counted_ == pc) --executed_;
  count_stopped_at(pc);
  // A watchpoint hit by the instructions before the fault, in its block, is
  // told first, as the chip halts for it before the fault.
  if (watch_hit_) {
    const gdb::StopEvent hit = *watch_hit_;
    watch_hit_.reset();
    server_.report_stop(hit);
    if (server_.attached() && server_.serve_halted(should_stop_) == gdb::Resume::Kill) {
      kill_pending_ = true;
    }
  }
  halted_ = true;
  stop_ = {gdb::StopEvent::Kind::Signal, signal};
  charged_block_at_.reset();
}

void ImageDebugger::on_end(const ImageReport& report) {
  end_step();
  if (report.powered_off) {
    server_.report_stop({gdb::StopEvent::Kind::Exited, 0});
    return;
  }
  if (report.fault.empty()) return;
  // A watchpoint hit by the instructions before the fault, in its block, is
  // told first, as the chip halts for it before the fault.
  if (watch_hit_) {
    const gdb::StopEvent hit = *watch_hit_;
    watch_hit_.reset();
    server_.report_stop(hit);
    if (server_.attached() && server_.serve_halted(should_stop_) == gdb::Resume::Kill) return;
  }
  // Halted at the fault: the client may look at it; whatever it does next
  // ends the run.
  const bool illegal = report.fault.find("undefined") != std::string::npos;
  halted_ = true;
  stop_ = {gdb::StopEvent::Kind::Signal, illegal ? gdb::kSigIll : gdb::kSigSegv};
  server_.report_stop(stop_);
  if (server_.attached() && serve_after_fault(report) != gdb::Resume::Kill) {
    server_.report_stop({gdb::StopEvent::Kind::Killed, stop_.signal});
  }
}

// --- gdb::Target -----------------------------------------------------------

std::uint32_t ImageDebugger::read_register(unsigned number) {
  return core_.engine.reg(kCoreRegisters[number]);
}

void ImageDebugger::write_register(unsigned number, std::uint32_t value) {
  note_write();
  if (number == gdb::kPcNumber) {
    set_pc(core_.engine, value);
    charged_block_at_.reset();
    return;
  }
  core_.engine.set_reg(kCoreRegisters[number], value);
}

std::uint8_t* ImageDebugger::memory_at(std::uint32_t address, std::uint32_t length) {
  const auto inside = [&](std::uint32_t base, std::span<std::uint8_t> memory) {
    return in_range(address, base, static_cast<std::uint32_t>(memory.size())) &&
           length <= memory.size() - (address - base);
  };
  if (inside(kFlashBase, core_.flash)) return core_.flash.data() + (address - kFlashBase);
  if (inside(kBootAlias, core_.flash)) return core_.flash.data() + (address - kBootAlias);
  if (inside(kSramBase, core_.sram)) return core_.sram.data() + (address - kSramBase);
  return nullptr;
}

std::size_t ImageDebugger::read_memory(std::uint32_t address, std::span<std::uint8_t> out) {
  if (is_register_window(address)) return read_registers(address, out);
  std::size_t done = 0;
  // Up to where the memory ends.
  while (done < out.size()) {
    std::uint8_t* byte = memory_at(address + static_cast<std::uint32_t>(done), 1);
    if (byte == nullptr) break;
    const std::uint32_t here = address + static_cast<std::uint32_t>(done);
    std::uint32_t run = static_cast<std::uint32_t>(out.size() - done);
    while (run > 1 && memory_at(here, run) == nullptr) run /= 2;
    std::memcpy(out.data() + done, byte, run);
    done += run;
  }
  return done;
}

std::size_t ImageDebugger::read_registers(std::uint32_t address, std::span<std::uint8_t> out) {
  // Each register word is read once, as the core's word load would.
  std::size_t done = 0;
  try {
    while (done < out.size()) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(done);
      if (!is_register_window(at)) break;
      const std::uint32_t word = core_.windows.read<DebuggerAccess>(at & ~3u, 4);
      for (std::uint32_t byte = at & 3u; byte < 4 && done < out.size(); ++byte) {
        out[done++] = static_cast<std::uint8_t>(word >> (8 * byte));
      }
    }
  } catch (const std::exception&) {
    // Nothing answers there.
  }
  return done;
}

bool ImageDebugger::write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  note_write();
  if (is_register_window(address)) return write_registers(address, bytes);
  const auto length = static_cast<std::uint32_t>(bytes.size());
  std::uint8_t* target = memory_at(address, length);
  if (target == nullptr) return false;
  std::memcpy(target, bytes.data(), bytes.size());
  if (target < core_.sram.data() || target >= core_.sram.data() + core_.sram.size()) {
    core_.flash_written();
  }
  return true;
}

bool ImageDebugger::write_registers(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  try {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(done);
      if (!is_register_window(at)) return false;
      // The bytes that fall into this register word: a narrow store if not all.
      const unsigned size =
          std::min<unsigned>(4 - (at & 3u), static_cast<unsigned>(bytes.size() - done));
      std::uint32_t value = 0;
      for (unsigned i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(bytes[done + i]) << (8 * i);
      if (size == 4 || (size == 2 && (at & 1u) == 0) || size == 1) {
        core_.windows.write<DebuggerAccess>(at, size, value);
      } else {
        for (unsigned i = 0; i < size; ++i)
          core_.windows.write<DebuggerAccess>(at + i, 1, bytes[done + i]);
      }
      done += size;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (core_.registers_written) core_.registers_written();
  return true;
}

bool ImageDebugger::set_point(gdb::PointKind kind, std::uint32_t address, std::uint32_t length,
                              bool insert) {
  auto& engine = core_.engine;
  const gdb::Point point{kind, address, length};
  if (!insert) {
    // Every breakpoint has its hook; a watchpoint may have none.
    if (!remove_point_hook(point) && gdb::is_breakpoint(kind)) return false;
    engine.flush_code();
    return true;
  }
  if (gdb::is_breakpoint(kind)) {
    const std::uint32_t at = address & ~1u;
    // The FPB compares fetches from the code region's flash only.
    if (kind == gdb::PointKind::Hardware && !in_range(at, kFlashBase, kFlashBytes) &&
        !in_range(at, kBootAlias, kFlashBytes)) {
      return false;
    }
    point_hooks_.push_back(
        {point,
         engine.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&on_breakpoint), this, at, at)});
  } else if (!is_register_window(address)) {
    if (memory_at(address, length) == nullptr) return false;
    // Stores into SRAM all reach the runner's store hook, which reports
    // them; loads need a hook of their own while the watchpoint is set.
    if (kind != gdb::PointKind::Write) {
      point_hooks_.push_back(
          {point, engine.add_hook(UC_HOOK_MEM_READ, reinterpret_cast<void*>(&on_memory), this,
                                  address, address + length - 1)});
    }
  }
  engine.flush_code();
  return true;
}

bool ImageDebugger::remove_point_hook(const gdb::Point& point) {
  const auto it = std::find_if(point_hooks_.begin(), point_hooks_.end(),
                               [&](const PointHook& h) { return h.point == point; });
  if (it == point_hooks_.end()) return false;
  core_.engine.remove_hook(it->hook);
  point_hooks_.erase(it);
  return true;
}

bool ImageDebugger::erase_flash(std::uint32_t address, std::uint32_t length) {
  restarted_ = true;
  if (!in_range(address, kFlashBase, kFlashBytes) || length > kFlashBase + kFlashBytes - address) {
    return false;
  }
  // Whole pages, as the flash controller erases them.
  const std::uint32_t first = (address - kFlashBase) / kFlashPageBytes * kFlashPageBytes;
  const std::uint32_t end =
      std::min(kFlashBytes, (address - kFlashBase + length + kFlashPageBytes - 1) /
                                kFlashPageBytes * kFlashPageBytes);
  std::fill(core_.flash.begin() + first, core_.flash.begin() + end, kErasedFlash);
  core_.flash_written();
  return true;
}

bool ImageDebugger::write_flash(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  restarted_ = true;
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (!in_range(address, kFlashBase, kFlashBytes) || length > kFlashBase + kFlashBytes - address) {
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), core_.flash.begin() + (address - kFlashBase));
  core_.flash_written();
  return true;
}

void ImageDebugger::flash_done() {
  core_.flash_written();
}

void ImageDebugger::reset_core() {
  restarted_ = true;
  // The whole chip, as a probe's reset through SYSRESETREQ.
  core_.reset_chip();
  charged_block_at_.reset();
  block_pc_.reset();
  watch_hit_.reset();
  stop_ = {gdb::StopEvent::Kind::Signal, gdb::kSigTrap};
}

void ImageDebugger::power_on() {
  std::fill(core_.sram.begin(), core_.sram.end(), kPowerOnSram);
  reset_core();
}

double ImageDebugger::elapsed_microseconds() const {
  return board::to_microseconds(core_.board.clock().now());
}

std::uint64_t ImageDebugger::core_cycles() const {
  return core_.report.core_cycles();
}

// --- stepping --------------------------------------------------------------

void ImageDebugger::start_step() {
  step_instructions_ = 0;
  step_hook_ = core_.engine.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&on_step), this);
  core_.engine.flush_code();
}

void ImageDebugger::end_step() {
  if (!step_hook_) return;
  core_.engine.remove_hook(*step_hook_);
  step_hook_.reset();
  core_.engine.flush_code();
}

// --- emulator callbacks ----------------------------------------------------

void ImageDebugger::on_breakpoint(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
  auto* self = static_cast<ImageDebugger*>(user);
  if (self->halted_) return;
  const auto at = static_cast<std::uint32_t>(address);
  if (self->replay_ != Replay::None) {
    self->replay_hit({gdb::StopEvent::Kind::Signal, gdb::kSigTrap}, self->position_of(at));
    return;
  }
  if (self->skip_breakpoint_at_ == at) {
    self->skip_breakpoint_at_.reset();
    return;
  }
  self->halt_before_instruction(at, {gdb::StopEvent::Kind::Signal, gdb::kSigTrap});
}

void ImageDebugger::on_step(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
  auto* self = static_cast<ImageDebugger*>(user);
  if (self->halted_) return;
  // The first call is the instruction being stepped; the next one stops.
  if (self->step_instructions_++ == 0) return;
  self->halt_before_instruction(static_cast<std::uint32_t>(address),
                                {gdb::StopEvent::Kind::Signal, gdb::kSigTrap});
}

bool ImageDebugger::on_memory(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t, void* user) {
  static_cast<ImageDebugger*>(user)->watch_access(
      static_cast<std::uint32_t>(address), static_cast<unsigned>(size), type == UC_MEM_WRITE);
  return true;
}

}  // namespace emu
