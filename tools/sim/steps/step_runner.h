// Runs a scenario's steps in virtual time beside the firmware. It watches
// the trace (printed lines, violations) and is a model on the board's bus
// with no registers: the bus asks it for the next time it needs to look (a
// step's start or deadline, a line's last frame ending) and runs it then, in
// order with every other model, on both back-ends. A line counts at the end
// of its line feed's frame. The first failing step, or an "end" step, powers
// the board off at that moment.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/model.h"
#include "board/scenario/steps.h"
#include "board/trace.h"
#include "step_run.h"

namespace sim {

struct StepFailure {
  std::size_t index = 0;  // 1-based; 0: no step (a --fail-line match, --timeout)
  std::string step;       // the step's summary
  board::Ticks at = 0;
  std::string what;                     // what it waited for or saw
  std::vector<std::string> last_lines;  // up to three, oldest first
};

class StepRunner : public board::TraceSink, public board::Model {
 public:
  StepRunner(board::Board& board, std::vector<board::scenario::Step> steps, StepControls controls);

  // A line matching this fails the run at once, whatever step is running.
  void fail_on_line(board::scenario::LinePattern pattern, std::string text);
  // At this time the run fails if a step is still waiting.
  void set_deadline(board::Ticks at) { deadline_ = at; }

  // Trace.
  void on_uart(const board::UartFrame& e) override;
  void on_violation(const board::Violation& e) override;

  // Bus: no registers.
  std::uint32_t read(std::uint32_t) override { return 0; }
  void write(std::uint32_t, std::uint32_t) override {}
  board::Ticks next_event() const override;
  void run_until(board::Ticks t) override;

  // After the run: takes what happened up to its end and settles the
  // verdict (a step still running when the run ended fails).
  void finish(board::Ticks end);

  bool has_work() const { return !steps_.empty() || fail_line_ || deadline_ != board::kNever; }
  const std::optional<StepFailure>& failure() const { return failure_; }
  // Why a passing step was not checked ("expect-stack-below: no stack
  // measure on the host back-end"), for a note on standard error.
  const std::vector<std::string>& notes() const { return notes_; }
  std::size_t step_count() const { return steps_.size(); }

 private:
  struct Line {
    board::Ticks at;
    std::string text;
  };

  board::Ticks step_time() const;
  void start_step(board::Ticks at);
  // The current step ended at `at` (advance: it passed; false: there is
  // no step before the first): the next one's start is due.
  void step_done_at(board::Ticks at, bool advance);
  void deliver(const Line& line);
  // The current step at `now`, for its kind's runner.
  StepRun moment(board::Ticks now) const;
  // Does what the step made of its moment; `done`: the moment ends the
  // step, passed, unless the step failed or ended the run.
  void carry_out(StepRun& run, bool done);
  void fail(board::Ticks at, std::string what);
  void stop_at(board::Ticks at);
  void remember(const Line& line);

  board::Board& board_;
  std::vector<board::scenario::Step> steps_;
  StepControls controls_;
  std::optional<board::scenario::LinePattern> fail_line_;
  std::string fail_line_text_;
  board::Ticks deadline_ = board::kNever;

  std::size_t current_ = 0;
  bool started_ = false;
  board::Ticks start_ = 0;     // the current step's start (due, or when it started)
  board::Ticks step_end_ = 0;  // the end a waiting step's start asked for
  bool over_ = false;          // ended by a step or a failure

  std::string partial_;
  std::deque<Line> queued_;  // lines whose last frame has not ended yet
  RunSoFar seen_;

  std::optional<StepFailure> failure_;
  std::vector<std::string> notes_;
};

// For standard error: the step, time and what went wrong, then the last
// lines printed, one a line. `steps`: how many the run has.
std::string describe(const StepFailure& failure, std::size_t steps);

}  // namespace sim
