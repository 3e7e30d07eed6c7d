/*
 * Declares the step checks' command line options and validates their values. add_step_options
 * comes before parsing, and the StepOptions must outlive it because CLI11 stores the values
 * through references; check_step_options comes after.
 */
#include "step_options.h"

#include <CLI/CLI.hpp>

#include "board/scenario/scenario.h"
#include "board/scenario/steps.h"
#include "decimal_checks.h"

namespace sim {

void add_step_options(CLI::App& app, StepOptions& given) {
  app.add_option("--expect-line", given.expect_line,
                 "Pass at the first printed line this regular expression matches (after the "
                 "scenario's steps); fail if none comes");
  app.add_option("--fail-line", given.fail_line,
                 "Fail at the first printed line this regular expression matches");
  app.add_option("--timeout", given.timeout_s,
                 "Virtual seconds: fail if a step is still waiting then")
      ->check(decimal_check());
}

void check_step_options(const StepOptions& given) {
  // The compiled pattern is dropped: the call only tests the expression before a run begins.
  if (given.expect_line)
    static_cast<void>(board::scenario::LinePattern::compile(*given.expect_line, "--expect-line"));
  if (given.fail_line)
    static_cast<void>(board::scenario::LinePattern::compile(*given.fail_line, "--fail-line"));
  // Written as a negated range so that NaN, which fails both comparisons, is refused like 0;
  // kMaxDuration itself is accepted.
  if (given.timeout_s &&
      !(*given.timeout_s > 0 && *given.timeout_s <= board::scenario::kMaxDuration)) {
    throw board::scenario::ScenarioError("--timeout: must be a number of seconds above 0");
  }
}

}  // namespace sim
