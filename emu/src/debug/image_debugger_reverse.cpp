// ImageDebugger's reverse execution: the instruction count as the time
// coordinate, the stops the history asks for, and bs/bc (see history.h).
//
// While history is kept the instructions the core executes are counted,
// a block's at once as it starts; the core stops at a given count, so that
// a snapshot is taken every kSnapshotEvery instructions. Where that count
// falls inside a block, the core stops at the block's start and a hook
// counts its instructions one by one to the stop. Going back to count N is a
// worker of the latest snapshot at or before N running N minus its count;
// a reverse continue scans the stretches between snapshots, latest first,
// for the last break- or watchpoint hit, and then goes there.
#include <algorithm>

#include "address_map.h"
#include "debug/image_debugger.h"
#include "gdb/rsp_codec.h"

namespace emu {

namespace {

// Instructions between two snapshots while the core runs, and the least
// between two taken where it halts.
constexpr std::uint64_t kSnapshotEvery = 1u << 21;
constexpr std::uint64_t kSnapshotAtHaltAfter = 1u << 16;

bool is_reverse(gdb::Resume resume) {
  return resume == gdb::Resume::ReverseStep || resume == gdb::Resume::ReverseContinue;
}

gdb::StopEvent begin_stop() {
  gdb::StopEvent stop{gdb::StopEvent::Kind::Signal, gdb::kSigTrap};
  stop.history_begin = true;
  return stop;
}

}  // namespace

void ImageDebugger::charged(std::uint32_t address, std::uint32_t bytes) {
  block_start_ = address;
  block_bytes_ = bytes;
}

void ImageDebugger::entered(std::uint32_t address, std::uint32_t bytes,
                            std::uint32_t instructions) {
  if (!counting_ || halted()) return;
  run_start_ = address;
  run_bytes_ = bytes;
  run_instructions_ = instructions;
  run_base_ = executed_;
  next_address_ = address;
  next_position_ = executed_;
  if (count_hook_) return;
  if (stop_at_ < run_base_ || stop_at_ >= run_base_ + instructions) return;
  // The stop may fall in this block: stopped at its start, then counted
  // instruction by instruction up to it.
  run_bytes_ = 0;
  count_stop(address);
  block_pc_ = address;
  refine_ = stop_at_ > run_base_;
}

// Where the core stopped inside the block counted last: the instructions
// before `address` ran, the others did not. Past the block, all of them ran.
std::uint64_t ImageDebugger::count_at(std::uint32_t address) {
  if (run_bytes_ == 0) return executed_;
  if (address < run_start_ || address - run_start_ >= run_bytes_) return run_end();
  std::uint64_t count = run_base_;
  for (std::uint32_t at = run_start_; at < address; ++count) {
    const std::uint8_t* code = memory_at(at, 2);
    if (code == nullptr) break;
    // A first halfword of 0b11101, 0b11110 or 0b11111 starts a 32-bit instruction.
    at += (code[1] >> 3) >= 0x1D ? 4 : 2;
  }
  return count;
}

// Whether the instruction at `address`, of the block counted last, is one
// an IT instruction before it in the block makes conditional.
bool ImageDebugger::inside_it(std::uint32_t address) {
  if (run_bytes_ == 0 || address < run_start_ || address - run_start_ >= run_bytes_) return false;
  unsigned conditional = 0;  // instructions the last IT still covers
  for (std::uint32_t at = run_start_; at < address;) {
    const std::uint8_t* code = memory_at(at, 2);
    if (code == nullptr) return false;
    const unsigned halfword = code[0] | (unsigned{code[1]} << 8);
    if (conditional > 0) --conditional;
    if ((halfword & 0xFF00u) == 0xBF00u && (halfword & 0xFu) != 0) {
      // The mask's lowest set bit says how many follow: 1 to 4.
      conditional = 4;
      while ((halfword & (1u << (4 - conditional))) == 0) --conditional;
    }
    at += (code[1] >> 3) >= 0x1D ? 4 : 2;
  }
  return conditional > 0;
}

// The count before the instruction at `address`, from a hook on it.
std::uint64_t ImageDebugger::position_of(std::uint32_t address) {
  return count_hook_ ? executed_ - 1 : count_at(address);
}

// The core stopped: the count as it stands there.
void ImageDebugger::count_stopped_at(std::uint32_t address) {
  if (counting_) executed_ = count_at(address);
}

Moment ImageDebugger::moment() const {
  return {executed_, core_.board.clock().now(), core_.report.core_cycles()};
}

void ImageDebugger::on_count(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
  auto* self = static_cast<ImageDebugger*>(user);
  // The instruction's place in its block: the emulator calls no hook for
  // one an IT block skips, which counts all the same.
  if (self->run_bytes_ != 0) {
    const auto at = static_cast<std::uint32_t>(address);
    self->executed_ = at == self->next_address_ ? self->next_position_ : self->count_at(at);
    self->next_address_ = at + size;
    self->next_position_ = self->executed_ + 1;
  }
  // At or past it: a count an IT block skipped stops at the next instruction.
  if (self->executed_ >= self->stop_at_ && !self->count_stopped_ && !self->halted_) {
    self->count_stop(static_cast<std::uint32_t>(address));
    return;
  }
  // A watched access by the instruction before: while counting, its hit is
  // placed exactly, before the next instruction, in a replay and forward.
  if (self->watch_hit_ && !self->halted_ && !self->count_stopped_) {
    const gdb::StopEvent hit = *self->watch_hit_;
    self->watch_hit_.reset();
    if (self->replay_ != Replay::None) {
      self->replay_hit(hit, self->executed_);
    } else {
      self->pending_halt_ = hit;
      self->count_stop(static_cast<std::uint32_t>(address));
      return;
    }
  }
  // Scanning for the instruction before: each one run is a hit, but for
  // those inside an IT block (the emulator stops only where it ends).
  if (self->scan_steps_ && !self->halted_ && !self->count_stopped_ &&
      !self->inside_it(static_cast<std::uint32_t>(address))) {
    self->replay_hit({gdb::StopEvent::Kind::Signal, gdb::kSigTrap}, self->executed_);
  }
  self->last_counted_ = static_cast<std::uint32_t>(address);
  ++self->executed_;
}

void ImageDebugger::count_stop(std::uint32_t address) {
  count_stopped_ = true;
  refine_ = false;
  stopped_at_ = address;
  uc_emu_stop(core_.engine.get());
}

// The emulator defers a stop asked for inside an IT block to the block's
// end: then the instruction it was asked before has run.
void ImageDebugger::settle_halt() {
  if (!stopped_at_) return;
  const auto pc = static_cast<std::uint32_t>(core_.engine.reg(UC_ARM_REG_PC));
  const bool ran = pc != *stopped_at_;
  stopped_at_.reset();
  if (ran && count_hook_) ++executed_;
  count_stopped_at(pc);
  if (ran || count_stopped_) {
    // Stopped inside the block last charged, or before the next one.
    if (pc >= block_start_ && pc - block_start_ < block_bytes_) {
      charged_block_at_ = pc;
    } else {
      charged_block_at_.reset();
    }
  }
}

// While counting, a halt that would be taken in the block hook (an
// interrupt, a watched access at a block's end) is the count's stop at the
// block's first instruction instead, once the block is charged: exact, as a
// breakpoint's.
bool ImageDebugger::halt_by_count(const gdb::StopEvent& stop) {
  if (!counting_) return false;
  pending_halt_ = stop;
  stop_at_ = executed_;
  return true;
}

void ImageDebugger::start_counting() {
  counting_ = true;
}

void ImageDebugger::stop_counting() {
  counting_ = false;
  refine_ = false;
  stop_at_ = ~std::uint64_t{0};
  remove_count_hook();
}

// As the core resumes: the hook counts while a stop inside a block is due,
// and while a watchpoint is set (its hit is placed before the next
// instruction); blocks are counted whole otherwise.
void ImageDebugger::choose_counting() {
  run_bytes_ = 0;
  if (!counting_) return;
  const bool exact = refine_ || points().has_watchpoints() || scan_steps_;
  if (exact && !count_hook_) add_count_hook();
  if (!exact && count_hook_) remove_count_hook();
}

// The count hook goes ahead of every other code hook, so that a stop it
// asks for comes before any of them acts on the instruction: the break-
// and watchpoints are set again after it, and the runner's division hooks
// (which charge a division's cycles as it runs) after those.
void ImageDebugger::add_count_hook() {
  count_hook_ = core_.engine.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&on_count), this);
  const std::vector<gdb::Point> kept = points().all();
  server_.dispatcher().adopt_points(kept);
  core_.flash_written();
}

void ImageDebugger::remove_count_hook() {
  if (!count_hook_) return;
  core_.engine.remove_hook(*count_hook_);
  count_hook_.reset();
  core_.engine.flush_code();
}

std::string ImageDebugger::history_text() {
  return history_.text(moment());
}

// A debugger write: what followed this point in the history goes now; the
// state with the write is a snapshot once the core runs on.
void ImageDebugger::note_write() {
  if (history_.active() && !written_ && history_.written(moment()) && new_history_) {
    new_history_();
  }
  written_ = true;
}

void ImageDebugger::plan_stop() {
  if (!history_.active()) {
    stop_at_ = ~std::uint64_t{0};
  } else if (replay_ != Replay::None) {
    stop_at_ = replay_until_;
  } else {
    stop_at_ = std::max(next_snapshot_at_, executed_ + 1);
  }
}

// At serve(): a stretch of counted instructions ended, not a halt.
ImageDebugger::Next ImageDebugger::reverse_at_stop() {
  settle_halt();
  if (!count_stopped_) return Next::Proceed;
  count_stopped_ = false;
  // At the start of the block the stop falls in: on with the hook.
  if (refine_ && executed_ < stop_at_) return Next::Run;
  if (pending_halt_) {
    halted_ = true;
    stop_ = *pending_halt_;
    pending_halt_.reset();
    plan_stop();
    return Next::Proceed;
  }
  switch (replay_) {
    case Replay::Scan:
      history_.end_scan(last_hit_);
    case Replay::Go:
      // Arrived: the stop the client is told of.
      replay_ = Replay::None;
      watch_hit_.reset();
      halted_ = true;
      stop_ = replay_stop_;
      last_snapshot_at_ = executed_;
      next_snapshot_at_ = executed_ + kSnapshotEvery;
      history_.reached(moment());
      plan_stop();
      return Next::Proceed;
    case Replay::None:
      break;
  }
  if (!server_.attached() || !history_.supervisor_alive()) {
    history_.stop();
    stop_counting();
    return Next::Run;
  }
  history_.reached(moment());
  if (const std::optional<HistoryOrder> order = history_.snapshot(moment(), false)) {
    return take_order(*order) == Next::Run ? Next::Run : Next::Proceed;
  }
  last_snapshot_at_ = executed_;
  next_snapshot_at_ = executed_ + kSnapshotEvery;
  plan_stop();
  return Next::Run;
}

// After serve_halted(): bs and bc, and the snapshot a resume may need.
ImageDebugger::Next ImageDebugger::reverse_at_resume(gdb::Resume resume) {
  if (resume == gdb::Resume::Detach || resume == gdb::Resume::Kill || !server_.attached()) {
    if (history_.active()) history_.stop();
    stop_counting();
    return Next::Proceed;
  }
  if (resume == gdb::Resume::None) return Next::Proceed;
  if (!history_.supervisor_alive()) return Next::End;
  const Moment now = moment();
  std::optional<HistoryOrder> order;
  if (!history_.active() || restarted_) {
    // A new start of history: the client's first resume, a reset, a load.
    start_counting();
    order = history_.start(now);
    last_snapshot_at_ = now.position;
  } else if (written_) {
    // What the debugger wrote is part of the state from here on.
    order = history_.snapshot(now, true);
    last_snapshot_at_ = now.position;
  } else if (!is_reverse(resume) && now.position >= last_snapshot_at_ + kSnapshotAtHaltAfter) {
    order = history_.snapshot(now, false);
    last_snapshot_at_ = now.position;
  }
  written_ = false;
  restarted_ = false;
  if (order) return take_order(*order);
  history_.reached(now);
  next_snapshot_at_ = std::max(next_snapshot_at_, last_snapshot_at_ + kSnapshotEvery);
  if (is_reverse(resume)) {
    order = move_back(resume == gdb::Resume::ReverseStep);
    if (order) return take_order(*order);
    // At the start of history already.
    halted_ = true;
    stop_ = begin_stop();
    return Next::Serve;
  }
  plan_stop();
  return Next::Proceed;
}

// At a fault: the client may look, or go back (this process then ends, the
// run going on in the past); whatever else it does ends the run.
gdb::Resume ImageDebugger::serve_after_fault(const ImageReport& report) {
  // The faulting instruction was counted as it started, and did not complete.
  if (count_hook_ && last_counted_ == report.fault_pc && executed_ > 0) --executed_;
  count_stopped_at(report.fault_pc);
  while (true) {
    const gdb::Resume resume = server_.serve_halted(should_stop_);
    if (!is_reverse(resume)) return resume;
    if (!history_.active()) {
      server_.send("O" + gdb::to_hex("no history to go back in\n"));
      server_.send("E0d");
      continue;
    }
    // Returns only at the start of history: otherwise another process has the core.
    move_back(resume == gdb::Resume::ReverseStep, false);
    server_.report_stop(begin_stop());
  }
}

std::optional<HistoryOrder> ImageDebugger::move_back(bool step, bool stay) {
  const std::uint64_t now = executed_;
  const std::uint64_t start = history_.start_position();
  if (now <= start) return std::nullopt;
  HistoryOrder order;
  order.points = points().all();
  order.stop = {gdb::StopEvent::Kind::Signal, gdb::kSigTrap};
  if (step) {
    // The last instruction run before this one: the ones an IT block
    // skipped are counted but cannot be stopped before.
    order.until = start;
    std::uint64_t end = now;
    while (end > start) {
      const std::uint64_t from = history_.snapshot_before(end - 1);
      if (const std::optional<HistoryHit> hit = history_.scan(from, end, {}, true)) {
        order.until = hit->position;
        break;
      }
      end = from;
    }
    if (order.until == start && end <= start) order.stop = begin_stop();
  } else {
    order.until = start;
    order.stop = begin_stop();
    // The stretches between snapshots, latest first, up to the last hit.
    std::uint64_t end = order.points.empty() ? start : now;
    while (end > start) {
      const std::uint64_t from = history_.snapshot_before(end - 1);
      if (const std::optional<HistoryHit> hit = history_.scan(from, end, order.points)) {
        order.until = hit->position;
        order.stop = hit->stop;
        break;
      }
      end = from;
    }
  }
  if (!stay) history_.hand_over_and_leave(history_.snapshot_before(order.until), order);
  return history_.hand_over(history_.snapshot_before(order.until), order, moment());
}

// In a worker of a snapshot: what it was woken for.
ImageDebugger::Next ImageDebugger::take_order(const HistoryOrder& order) {
  end_step();
  watch_hit_.reset();
  skip_breakpoint_at_.reset();
  halted_ = false;
  server_.dispatcher().adopt_points(order.points);
  replay_until_ = order.until;
  replay_stop_ = order.stop;
  last_hit_.reset();
  scan_steps_ = order.kind == HistoryOrder::Kind::Scan && order.steps;
  const std::uint64_t now = executed_;
  if (order.kind == HistoryOrder::Kind::Scan) {
    history_.begin_scan();
    // A breakpoint where the stretch starts is met as it runs.
    replay_ = Replay::Scan;
    if (now >= order.until) history_.end_scan(last_hit_);
    plan_stop();
    return Next::Run;
  }
  history_.begin_go();
  server_.expect_stop();
  last_snapshot_at_ = now;
  next_snapshot_at_ = now + kSnapshotEvery;
  if (now >= order.until) {
    replay_ = Replay::None;
    plan_stop();
    halted_ = true;
    stop_ = order.stop;
    return Next::Serve;
  }
  replay_ = Replay::Go;
  plan_stop();
  return Next::Run;
}

// A block starts while replaying: a watched access at the end of the last
// one is a hit here; the client is not polled (the core is on its way).
ImageDebugger::Block ImageDebugger::replay_block() {
  if (watch_hit_) {
    replay_hit(*watch_hit_, executed_);
    watch_hit_.reset();
  }
  return Block::Run;
}

void ImageDebugger::replay_hit(const gdb::StopEvent& stop, std::uint64_t position) {
  if (replay_ == Replay::Scan && position < replay_until_) last_hit_ = HistoryHit{position, stop};
}

}  // namespace emu
