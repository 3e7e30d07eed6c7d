// What one run checks, put together for the simulation: the scenario's
// steps, then the command line's --expect-line, --fail-line and --timeout.
#pragma once

#include <memory>
#include <ostream>

#include "board/board.h"
#include "board/scenario/scenario.h"
#include "step_options.h"
#include "step_runner.h"

namespace sim {

// Attached to the board's trace and bus; nullptr when there is nothing to
// check.
std::unique_ptr<StepRunner> start_checks(board::Board& board,
                                         const board::scenario::Scenario& scenario,
                                         const StepOptions& given, StepControls controls);

// After StepRunner::finish: notes and the failure on `err`; true if passed.
bool report_checks(const StepRunner& runner, std::ostream& err);

}  // namespace sim
