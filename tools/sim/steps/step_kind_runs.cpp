/*
 * Runs each kind of scenario step through overload sets: the four step_ functions at the end visit
 * the step's variant and call start, on_line, on_time_up or cut_short for the kind it holds. A
 * plain overload for a kind wins over the template of the same name, so the templates serve the
 * kinds that add nothing of their own. No state is kept here: the functions read the StepRun and
 * settle the step through it, or ask it for time with wait_until.
 */
#include "step_kind_runs.h"

#include <cmath>
#include <cstdio>

namespace sim {

namespace {

using namespace board::scenario;
using board::Ticks;

// --- What a kind has unless it says otherwise ---------------------------------

template <class Kind>
void on_line(const Kind&, StepRun&, const std::string&) {}

// Expect-no-line relies on this empty body: its quiet time running out with no line printed is its
// success.
template <class Kind>
void on_time_up(const Kind&, StepRun&) {}

template <class Kind>
std::string cut_short(const Kind&, const StepRun& run) {
  // For a 5 s quiet time started at 10 s and cut at 12 s, the text names 12 s and 15 s.
  return "the run ended at " + seconds_text(run.now) + ", before the step's end at " +
         seconds_text(run.ends);
}

// --- wait-line ----------------------------------------------------------------

void start(const WaitLine& s, StepRun& run) {
  // Without a timeout the step has no end time, so a matching line or something outside the step
  // must finish it.
  run.wait_until(s.timeout_s ? run.now + board::from_seconds(*s.timeout_s) : board::kNever);
}

void on_line(const WaitLine& s, StepRun& run, const std::string& line) {
  if (s.line.matches(line)) run.pass();
}

void on_time_up(const WaitLine& s, StepRun& run) {
  // A match would have passed the step already, so the lines counted here are ones that did not
  // match.
  run.fail("no line matching " + in_quotes(s.pattern) + " from " + seconds_text(run.started) +
           " to " + seconds_text(run.now) + "; " + std::to_string(run.seen.lines_in_step) +
           " other lines in that time");
}

// Leaves out run.ends, which the general text uses, because a wait without a timeout has no end
// worth naming.
std::string cut_short(const WaitLine& s, const StepRun& run) {
  return "no line matching " + in_quotes(s.pattern) + " from " + seconds_text(run.started) +
         " to the run's end at " + seconds_text(run.now);
}

// --- expect-no-line -----------------------------------------------------------

void start(const ExpectNoLine& s, StepRun& run) {
  run.wait_until(run.now + board::from_seconds(s.quiet_s));
}

void on_line(const ExpectNoLine&, StepRun& run, const std::string& line) {
  // The difference gives back the quiet time: for a step from 10 s to 15 s, a line at 12 s is
  // reported as within 5 s from 10 s.
  run.fail("line " + in_quotes(line) + " printed at " + seconds_text(run.now) + ", within " +
           seconds_text(run.ends - run.started) + " from " + seconds_text(run.started));
}

// --- expect-position ----------------------------------------------------------

void start(const ExpectPosition& s, StepRun& run) {
  const auto p = run.controls.last_position ? run.controls.last_position() : std::nullopt;
  if (!p) {
    // The count is tested first, since back() needs at least one recent line.
    run.fail(run.seen.lines == 0 ? "no line printed yet"
                                 : "the last line " + in_quotes(run.seen.recent.back()) +
                                       " is not x,y, or the sensor was not tracking then");
    return;
  }
  const double apart = std::hypot(p->line_x_mm - p->true_x_mm, p->line_y_mm - p->true_y_mm);
  // Straight-line distance, limit included: 3 mm off in x and 4 mm in y is 5 mm apart, which
  // passes a tolerance of 5.
  if (apart > s.tolerance_mm) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the last line \"%s\" is (%.3f, %.3f) mm, the true position (%.3f, %.3f) "
                  "mm: %.3f mm apart, tolerance %g mm",
                  p->line.c_str(), p->line_x_mm, p->line_y_mm, p->true_x_mm, p->true_y_mm, apart,
                  s.tolerance_mm);
    run.fail(text);
  }
}

// --- expect-pin ---------------------------------------------------------------

void start(const ExpectPin& s, StepRun& run) {
  // The level is sampled once, as the step starts; the step does not wait for a change.
  const bool level = run.board.port(s.pin.port).level(s.pin.pin);
  if (level != s.level) {
    run.fail(std::string(s.pin.name) + " is " + (level ? "1" : "0") + ", expected " +
             (s.level ? "1" : "0"));
  }
}

// --- expect-no-violation ------------------------------------------------------

void start(const ExpectNoViolation& s, StepRun& run) {
  const board::Violation* first = nullptr;
  for (const auto& [rule, v] : run.seen.first_violation) {
    // Skips violations stamped after this step's time and, when a rule is named, those of other
    // rules. With violations at 3 s and 7 s and the step at 5 s, the one at 3 s is reported.
    if (v.time > run.now || (!s.rule.empty() && rule != s.rule)) continue;
    if (first == nullptr || v.time < first->time) first = &v;
  }
  if (first != nullptr) {
    run.fail(first->rule + " broken at " + seconds_text(first->time) + ": " + first->detail);
  }
}

// --- expect-stack-below -------------------------------------------------------

void start(const ExpectStackBelow& s, StepRun& run) {
  const auto bytes = run.controls.stack_high_water ? run.controls.stack_high_water() : std::nullopt;
  // No figure is neither a pass nor a failure. With one, the limit itself fails: 512 bytes used is
  // not below 512.
  if (!bytes) {
    run.not_checked("this back-end measures no stack (use --image)");
  } else if (*bytes >= s.stack_bytes) {
    run.fail("the stack's high-water mark is " + std::to_string(*bytes) +
             " bytes, expected below " + std::to_string(s.stack_bytes));
  }
}

// --- set-sensor ---------------------------------------------------------------

void start(const SetSensor& s, StepRun& run) {
  // The simulation sets this control only in builds with the sensor model.
  if (!run.controls.set_sensor) {
    run.fail("this build has no sensor model");
    return;
  }
  run.controls.set_sensor(s.sensor, run.now);
}

// --- set-path -----------------------------------------------------------------

void start(const SetPath& s, StepRun& run) {
  if (run.controls.set_path) run.controls.set_path(s, run.now);
}

// --- end ----------------------------------------------------------------------

void start(const End&, StepRun& run) {
  run.end_run();
}

}  // namespace

void step_starts(const Step& step, StepRun& run) {
  std::visit([&run](const auto& kind) { start(kind, run); }, step.kind);
}

void step_sees_line(const Step& step, StepRun& run, const std::string& line) {
  std::visit([&run, &line](const auto& kind) { on_line(kind, run, line); }, step.kind);
}

void step_time_up(const Step& step, StepRun& run) {
  std::visit([&run](const auto& kind) { on_time_up(kind, run); }, step.kind);
}

// The run is const here: the text goes back to the caller, and no result is recorded.
std::string step_cut_short(const Step& step, const StepRun& run) {
  return std::visit([&run](const auto& kind) { return cut_short(kind, run); }, step.kind);
}

}  // namespace sim
