#include "step_runner.h"

#include <algorithm>

#include "step_kind_runs.h"

namespace sim {

namespace {

using board::Ticks;
using board::scenario::Step;

constexpr std::size_t kRecentLines = 3;

}  // namespace

StepRunner::StepRunner(board::Board& board, std::vector<Step> steps, StepControls controls)
    : board_(board), steps_(std::move(steps)), controls_(std::move(controls)) {
  step_done_at(0, false);
}

void StepRunner::fail_on_line(board::scenario::LinePattern pattern, std::string text) {
  fail_line_ = std::move(pattern);
  fail_line_text_ = std::move(text);
}

// --- What the trace shows ---------------------------------------------------

void StepRunner::on_uart(const board::UartFrame& e) {
  if (!e.on_line || over_) return;
  const char c = static_cast<char>(e.data & 0xFF);
  if (c != '\n') {
    if (partial_.size() < 256) partial_ += c;
    return;
  }
  // The line is printed once its line feed has left the pin.
  queued_.push_back(Line{e.end, std::move(partial_)});
  partial_.clear();
  board_.bus().reschedule();
}

void StepRunner::on_violation(const board::Violation& e) {
  seen_.first_violation.try_emplace(e.rule, e);
}

// --- Time -------------------------------------------------------------------

Ticks StepRunner::step_time() const {
  if (over_ || current_ >= steps_.size()) return board::kNever;
  return started_ ? step_end_ : start_;
}

Ticks StepRunner::next_event() const {
  if (over_) return board::kNever;
  const Ticks line = queued_.empty() ? board::kNever : queued_.front().at;
  return std::min({line, step_time(), deadline_});
}

void StepRunner::run_until(Ticks t) {
  while (!over_) {
    const Ticks line = queued_.empty() ? board::kNever : queued_.front().at;
    const Ticks step = step_time();
    if (std::min({line, step, deadline_}) > t) break;
    // At one time: a step starts before a line is looked at, and a line
    // counts before a deadline.
    if (current_ < steps_.size() && !started_ && step <= line && step <= deadline_) {
      start_step(step);
    } else if (line <= step && line <= deadline_) {
      const Line next = std::move(queued_.front());
      queued_.pop_front();
      deliver(next);
    } else if (step <= deadline_) {
      // A running step's end: a wait that timed out, a quiet time kept.
      StepRun run = moment(step);
      step_time_up(steps_[current_], run);
      carry_out(run, true);
    } else {
      const Ticks at = deadline_;
      deadline_ = board::kNever;
      if (current_ < steps_.size()) {
        fail(at, "still waiting at the --timeout of " + seconds_text(at));
      }
    }
  }
}

void StepRunner::finish(Ticks end) {
  run_until(end);
  // A line cut by the power-off never finished.
  queued_.clear();
  if (over_ || current_ >= steps_.size()) return;
  if (!started_) {
    fail(end, "the run ended at " + seconds_text(end) + ", before the step's start at " +
                  seconds_text(start_));
  } else {
    fail(end, step_cut_short(steps_[current_], moment(end)));
  }
}

// --- Steps ------------------------------------------------------------------

void StepRunner::step_done_at(Ticks at, bool advance) {
  if (advance) ++current_;
  started_ = false;
  seen_.lines_in_step = 0;
  if (current_ >= steps_.size()) return;
  const Step& next = steps_[current_];
  start_ = at;
  // An "at" already passed starts the step at once.
  if (next.at_s) start_ = std::max(at, board::from_seconds(*next.at_s));
  if (next.after_s) start_ = at + board::from_seconds(*next.after_s);
}

void StepRunner::start_step(Ticks at) {
  started_ = true;
  start_ = at;
  StepRun run = moment(at);
  step_starts(steps_[current_], run);
  if (run.waits_until) step_end_ = *run.waits_until;
  carry_out(run, !run.waits_until);
}

StepRun StepRunner::moment(Ticks now) const {
  return StepRun{board_, controls_, seen_, start_, step_end_, now};
}

void StepRunner::carry_out(StepRun& run, bool done) {
  if (run.unchecked) {
    notes_.push_back("step " + std::to_string(current_ + 1) + " (" + steps_[current_].summary() +
                     ") not checked: " + *run.unchecked);
  }
  if (run.failure) {
    fail(run.now, std::move(*run.failure));
  } else if (run.ends_run) {
    over_ = true;
    stop_at(run.now);
  } else if (done || run.passed) {
    step_done_at(run.now, true);
  }
}

void StepRunner::deliver(const Line& line) {
  remember(line);
  if (fail_line_ && fail_line_->matches(line.text)) {
    fail(line.at, "line " + in_quotes(line.text) + " matches --fail-line " +
                      board::scenario::quoted_pattern(fail_line_text_));
    return;
  }
  if (current_ >= steps_.size() || !started_) return;
  ++seen_.lines_in_step;
  StepRun run = moment(line.at);
  step_sees_line(steps_[current_], run, line.text);
  carry_out(run, false);
}

void StepRunner::remember(const Line& line) {
  ++seen_.lines;
  seen_.recent.push_back(line.text);
  if (seen_.recent.size() > kRecentLines) seen_.recent.pop_front();
}

void StepRunner::fail(Ticks at, std::string what) {
  StepFailure f;
  if (current_ < steps_.size()) {
    f.index = current_ + 1;
    f.step = steps_[current_].summary();
  }
  f.at = at;
  f.what = std::move(what);
  f.last_lines.assign(seen_.recent.begin(), seen_.recent.end());
  failure_ = std::move(f);
  over_ = true;
  stop_at(at);
}

void StepRunner::stop_at(Ticks at) {
  board::Clock& clock = board_.clock();
  clock.set_power_off_at(std::min(at, clock.power_off_at()));
}

std::string describe(const StepFailure& f, std::size_t steps) {
  std::string text;
  if (f.index != 0) {
    text = "step " + std::to_string(f.index) + " of " + std::to_string(steps) + " (" + f.step +
           ") failed at " + seconds_text(f.at) + ": ";
  } else {
    text = "failed at " + seconds_text(f.at) + ": ";
  }
  text += f.what + "\n";
  if (f.last_lines.empty()) return text + "no line was printed\n";
  text += "the last lines printed:\n";
  for (const std::string& line : f.last_lines) text += "  " + line + "\n";
  return text;
}

}  // namespace sim
