// The debugged run's history, for reverse execution: snapshots of the whole
// simulator, each a forked process that waits where it was taken.
//
// The time coordinate is the count of executed instructions. A snapshot is
// a copy-on-write fork of the simulator halted between two instructions:
// core, memories, every model, the sensor, the paths, the trace, the output
// writers and the board's clock are in it without anything being copied by
// hand. Going back to count N wakes the latest snapshot at or before N; it
// forks a worker that runs forward to N (a deterministic re-execution) and
// takes over the GDB client; the process that was running waits as a
// snapshot of where it stood.
//
// The first time history starts, the simulator splits: the original
// process becomes a supervisor that relays standard output (writing each
// byte of a history once), forwards stop signals to the running process,
// and exits with that process's status. When standard output closes, the
// relay closes too: the running process's next write fails as its own
// standard output's would, and the run ends. Files the run writes (VCD, track)
// are cut back to where a snapshot's writers had them.
//
// Snapshots are bounded: at most kKeep, thinned so that their spacing grows
// with their age (geometric), besides the pinned ones (the start of
// history and the state after each debugger write).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/time.h"
#include "gdb/point_list.h"
#include "gdb/target.h"

namespace emu {

// Where the core stands.
struct Moment {
  std::uint64_t position = 0;  // instructions executed
  board::Ticks ticks = 0;
  std::uint64_t cycles = 0;
};

// What a snapshot's worker is to do.
struct HistoryOrder {
  enum class Kind { Go, Scan };
  Kind kind = Kind::Go;
  std::uint64_t until = 0;         // the instruction count to stop at
  gdb::StopEvent stop;             // Go: the stop to report there
  std::vector<gdb::Point> points;  // the client's break- and watchpoints
  bool steps = false;              // Scan: every instruction run is a hit
};

// A break- or watchpoint hit met while scanning.
struct HistoryHit {
  std::uint64_t position = 0;
  gdb::StopEvent stop;
};

class History {
 public:
  static constexpr unsigned kKeep = 24;

  History();
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Whether history is being kept (a client attached and resumed the core).
  bool active() const { return active_; }
  // Starts a history at `now`, its start (splitting off the supervisor the
  // first time). In a worker woken later from that start, returns its order.
  std::optional<HistoryOrder> start(const Moment& now);
  // Drops every snapshot: the client left.
  void stop();

  // A snapshot at `now` (a fork); `pinned`: never thinned (a debugger
  // write lies just before it). Returns an order in a worker woken from it.
  std::optional<HistoryOrder> snapshot(const Moment& now, bool pinned);
  // The running process changed its state by a debugger write at `now`:
  // snapshots after it go; if that was the past, a new history starts
  // (true).
  bool written(const Moment& now);
  // The furthest point reached, kept up to date at each stop.
  void reached(const Moment& now);

  // The instruction count of the oldest state kept.
  std::uint64_t start_position() const;
  // The latest snapshot at or before `position` (start_position() <=
  // position): its count.
  std::uint64_t snapshot_before(std::uint64_t position) const;
  // Runs a scan worker from the snapshot at `from` up to `until` with the
  // points set; the last hit before `until`, if any.
  std::optional<HistoryHit> scan(std::uint64_t from, std::uint64_t until,
                                 const std::vector<gdb::Point>& points, bool steps = false);
  // Hands the core to a worker of the snapshot at `from`, which goes to
  // `order.until`; this process then waits as a snapshot of `now`. Returns
  // (in a worker woken later from this process) that worker's order.
  HistoryOrder hand_over(std::uint64_t from, const HistoryOrder& order, const Moment& now);
  // The same from a state that cannot run on (a fault): this process ends.
  [[noreturn]] void hand_over_and_leave(std::uint64_t from, const HistoryOrder& order);

  // In a worker, first thing: Go takes over the outputs and the client,
  // Scan writes its outputs nowhere.
  void begin_go();
  void begin_scan();
  // In a scan worker at its end: tells the waiting process, then exits.
  [[noreturn]] void end_scan(const std::optional<HistoryHit>& last);

  // False once the supervisor is gone (killed): the run should end.
  bool supervisor_alive() const;
  std::string text(const Moment& now) const;

 private:
  struct Shared;

  int take_slot();
  void fill_slot(int slot, const Moment& now, bool pinned);
  // Drops snapshots down to kKeep; never `keep`.
  void thin(const Moment& now, int keep = -1);
  void drop_slot(int slot);
  void reap() const;
  // Waits as a snapshot; returns only in a worker forked when woken.
  HistoryOrder wait_for_order(int slot);
  // Wakes a snapshot with an order and waits until its worker has started
  // (Go) or ended (Scan).
  void post_order(int slot, const HistoryOrder& order);
  int slot_at(std::uint64_t position) const;

  Shared* shared_ = nullptr;
  bool active_ = false;
  int woken_slot_ = -1;  // in a worker: the snapshot it came from
};

}  // namespace emu
