// The command-line forms of the common steps: --expect-line REGEX (the run
// passes, and ends, at the first matching line; fails if none comes),
// --fail-line REGEX (fails at the first matching line) and --timeout
// SECONDS (virtual: fails if a step is still waiting then).
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace sim {

struct StepOptions {
  std::optional<std::string> expect_line;
  std::optional<std::string> fail_line;
  std::optional<double> timeout_s;
};

void add_step_options(CLI::App& app, StepOptions& given);
// Throws board::scenario::ScenarioError for a bad regular expression or time.
void check_step_options(const StepOptions& given);

}  // namespace sim
