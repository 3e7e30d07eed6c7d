// One moment of a running step, as its kind's runner (step_kind_runs.h)
// gets it: what the step sees of the run, and what it makes of it, which
// the StepRunner then carries out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "board/board.h"
#include "board/scenario/scenario.h"
#include "board/trace.h"
#include "run_observer.h"

namespace sim {

// What the steps reach beyond the trace; an empty function means the run
// has no such thing (no sensor model, no stack measure).
struct StepControls {
  // The last printed line and the true position it stands for; nullopt
  // before any line or when the line is not "x,y".
  std::function<std::optional<LinePosition>()> last_position;
  std::function<std::optional<std::uint32_t>()> stack_high_water;
  std::function<void(board::scenario::SensorState, board::Ticks)> set_sensor;
  std::function<void(const board::scenario::SetPath&, board::Ticks)> set_path;
};

// What the trace has shown so far.
struct RunSoFar {
  std::uint64_t lines = 0;          // printed since power-on
  std::deque<std::string> recent;   // the last few, oldest first
  std::uint64_t lines_in_step = 0;  // printed since the current step started
  std::map<std::string, board::Violation> first_violation;  // by rule
};

struct StepRun {
  StepRun(board::Board& board_, const StepControls& controls_, const RunSoFar& seen_,
          board::Ticks started_, board::Ticks ends_, board::Ticks now_)
      : board(board_),
        controls(controls_),
        seen(seen_),
        started(started_),
        ends(ends_),
        now(now_) {}

  board::Board& board;
  const StepControls& controls;
  const RunSoFar& seen;
  board::Ticks started;  // when the step started
  board::Ticks ends;     // the end its start asked for (kNever: none)
  board::Ticks now;

  // At its start: the step runs until then (kNever: until a line or the
  // run's end ends it). A step that does not wait is over at its start.
  void wait_until(board::Ticks end) { waits_until = end; }
  // A line ended it, passed.
  void pass() { passed = true; }
  void fail(std::string what) { failure = std::move(what); }
  // It passes without being checked, for this reason.
  void not_checked(std::string why) { unchecked = std::move(why); }
  // The run ends here, successfully.
  void end_run() { ends_run = true; }

  std::optional<board::Ticks> waits_until;
  bool passed = false;
  std::optional<std::string> failure;
  std::optional<std::string> unchecked;
  bool ends_run = false;
};

// "1.2345 s", as the step messages give times.
std::string seconds_text(board::Ticks t);
std::string in_quotes(const std::string& text);

}  // namespace sim
