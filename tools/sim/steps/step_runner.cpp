#include "step_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board/scenario/path_motion.h"

namespace sim {

namespace {

using board::Ticks;
using board::scenario::Step;
using board::scenario::StepAction;

constexpr std::size_t kRecentLines = 3;

std::string seconds(Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f s", board::scenario::to_seconds(t));
  return text;
}

std::string in_quotes(const std::string& text) {
  return "\"" + text + "\"";
}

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
  first_violation_.try_emplace(e.rule, e);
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
      const Step& s = steps_[current_];
      if (s.action == StepAction::WaitLine) {
        fail(step, "no line matching " + in_quotes(s.pattern) + " from " + seconds(start_) +
                       " to " + seconds(step) + "; " + std::to_string(lines_in_step_) +
                       " other lines in that time");
      } else {
        step_done_at(step, true);
      }
    } else {
      const Ticks at = deadline_;
      deadline_ = board::kNever;
      if (current_ < steps_.size()) {
        fail(at, "still waiting at the --timeout of " + seconds(at));
      }
    }
  }
}

void StepRunner::finish(Ticks end) {
  run_until(end);
  // A line cut by the power-off never finished.
  queued_.clear();
  if (over_ || current_ >= steps_.size()) return;
  const Step& s = steps_[current_];
  if (!started_) {
    fail(end,
         "the run ended at " + seconds(end) + ", before the step's start at " + seconds(start_));
  } else if (s.action == StepAction::WaitLine) {
    fail(end, "no line matching " + in_quotes(s.pattern) + " from " + seconds(start_) +
                  " to the run's end at " + seconds(end));
  } else {
    fail(end,
         "the run ended at " + seconds(end) + ", before the step's end at " + seconds(step_end_));
  }
}

// --- Steps ------------------------------------------------------------------

void StepRunner::step_done_at(Ticks at, bool advance) {
  if (advance) ++current_;
  started_ = false;
  lines_in_step_ = 0;
  if (current_ >= steps_.size()) return;
  const Step& next = steps_[current_];
  start_ = at;
  // An "at" already passed starts the step at once.
  if (next.at_s) start_ = std::max(at, board::from_seconds(*next.at_s));
  if (next.after_s) start_ = at + board::from_seconds(*next.after_s);
}

void StepRunner::start_step(Ticks at) {
  const Step& s = steps_[current_];
  started_ = true;
  start_ = at;
  switch (s.action) {
    case StepAction::WaitLine:
      step_end_ = s.timeout_s ? at + board::from_seconds(*s.timeout_s) : board::kNever;
      break;
    case StepAction::ExpectNoLine:
      step_end_ = at + board::from_seconds(s.quiet_s);
      break;
    default:
      instant(s, at);
      if (!over_) step_done_at(at, true);
      break;
  }
}

void StepRunner::instant(const Step& s, Ticks at) {
  switch (s.action) {
    case StepAction::ExpectPosition: {
      const auto p = controls_.last_position ? controls_.last_position() : std::nullopt;
      if (!p) {
        fail(at, line_count_ == 0 ? "no line printed yet"
                                  : "the last line " + in_quotes(recent_.back()) +
                                        " is not x,y, or the sensor was not tracking then");
        return;
      }
      const double apart = std::hypot(p->line_x_mm - p->true_x_mm, p->line_y_mm - p->true_y_mm);
      if (apart > s.tolerance_mm) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the last line \"%s\" is (%.3f, %.3f) mm, the true position (%.3f, %.3f) "
                      "mm: %.3f mm apart, tolerance %g mm",
                      p->line.c_str(), p->line_x_mm, p->line_y_mm, p->true_x_mm, p->true_y_mm,
                      apart, s.tolerance_mm);
        fail(at, text);
      }
      return;
    }
    case StepAction::ExpectPin: {
      const bool level = board_.port(s.pin.port).level(s.pin.pin);
      if (level != s.level) {
        fail(at, std::string(s.pin.name) + " is " + (level ? "1" : "0") + ", expected " +
                     (s.level ? "1" : "0"));
      }
      return;
    }
    case StepAction::ExpectNoViolation: {
      const board::Violation* first = nullptr;
      for (const auto& [rule, v] : first_violation_) {
        if (v.time > at || (!s.rule.empty() && rule != s.rule)) continue;
        if (first == nullptr || v.time < first->time) first = &v;
      }
      if (first != nullptr) {
        fail(at, first->rule + " broken at " + seconds(first->time) + ": " + first->detail);
      }
      return;
    }
    case StepAction::ExpectStackBelow: {
      const auto bytes = controls_.stack_high_water ? controls_.stack_high_water() : std::nullopt;
      if (!bytes) {
        notes_.push_back("step " + std::to_string(current_ + 1) + " (" + s.summary() +
                         ") not checked: this back-end measures no stack (use --image)");
      } else if (*bytes >= s.stack_bytes) {
        fail(at, "the stack's high-water mark is " + std::to_string(*bytes) +
                     " bytes, expected below " + std::to_string(s.stack_bytes));
      }
      return;
    }
    case StepAction::SetSensor:
      if (!controls_.set_sensor) {
        fail(at, "this build has no sensor model");
        return;
      }
      controls_.set_sensor(s.sensor, at);
      return;
    case StepAction::SetPath:
      if (controls_.set_path) controls_.set_path(s, at);
      return;
    case StepAction::End:
      over_ = true;
      stop_at(at);
      return;
    case StepAction::WaitLine:
    case StepAction::ExpectNoLine:
      return;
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
  const Step& s = steps_[current_];
  if (s.action == StepAction::WaitLine) {
    if (s.line.matches(line.text)) {
      step_done_at(line.at, true);
    } else {
      ++lines_in_step_;
    }
  } else if (s.action == StepAction::ExpectNoLine) {
    fail(line.at, "line " + in_quotes(line.text) + " printed at " + seconds(line.at) + ", within " +
                      seconds(step_end_ - start_) + " from " + seconds(start_));
  }
}

void StepRunner::remember(const Line& line) {
  ++line_count_;
  recent_.push_back(line.text);
  if (recent_.size() > kRecentLines) recent_.pop_front();
}

void StepRunner::fail(Ticks at, std::string what) {
  StepFailure f;
  if (current_ < steps_.size()) {
    f.index = current_ + 1;
    f.step = steps_[current_].summary();
  }
  f.at = at;
  f.what = std::move(what);
  f.last_lines.assign(recent_.begin(), recent_.end());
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
           ") failed at " + seconds(f.at) + ": ";
  } else {
    text = "failed at " + seconds(f.at) + ": ";
  }
  text += f.what + "\n";
  if (f.last_lines.empty()) return text + "no line was printed\n";
  text += "the last lines printed:\n";
  for (const std::string& line : f.last_lines) text += "  " + line + "\n";
  return text;
}

}  // namespace sim
