#include "run_checks.h"

#include <algorithm>

namespace sim {

std::unique_ptr<StepRunner> start_checks(board::Board& board,
                                         const board::scenario::Scenario& scenario,
                                         const StepOptions& given, StepControls controls) {
  std::vector<board::scenario::Step> steps = scenario.steps;
  if (given.expect_line) {
    // After the steps that run: before the scenario's own end, if it has
    // one (it then ends the run), else followed by an end of its own.
    const auto end = std::find_if(steps.begin(), steps.end(), [](const auto& step) {
      return std::holds_alternative<board::scenario::End>(step.kind);
    });
    const bool ends = end != steps.end();
    steps.insert(end, board::scenario::wait_line_step(*given.expect_line, "--expect-line"));
    if (!ends) steps.emplace_back();  // a step is an end unless made otherwise
  }
  auto runner = std::make_unique<StepRunner>(board, std::move(steps), std::move(controls));
  if (given.fail_line) {
    runner->fail_on_line(board::scenario::LinePattern::compile(*given.fail_line, "--fail-line"),
                         *given.fail_line);
  }
  if (given.timeout_s) runner->set_deadline(board::from_seconds(*given.timeout_s));
  if (!runner->has_work()) return nullptr;
  board.trace().attach(*runner);
  board.bus().schedule(*runner, "steps");
  return runner;
}

bool report_checks(const StepRunner& runner, std::ostream& err) {
  for (const std::string& note : runner.notes()) err << "veltor-sim: note: " << note << "\n";
  if (!runner.failure()) return true;
  err << "veltor-sim: " << describe(*runner.failure(), runner.step_count());
  return false;
}

}  // namespace sim
