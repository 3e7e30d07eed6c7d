// A scenario's "steps": what the board must do, in order, in virtual time.
// Each step is one action and, optionally, when it starts:
//
//   {"at": 0.5, ...}      seconds since power-on (never before the previous step ends)
//   {"after": 0.1, ...}   seconds after the previous step ended
//   (neither)             when the previous step ends
//
// The actions are the kinds of step_kinds.h, each with its example there.
// The whole list is parsed and checked before anything runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "board/scenario/step_kinds.h"

namespace board::scenario {

// The sensor's timing rules, as violations name them.
const std::vector<std::string>& timing_rule_names();

struct Step {
  std::optional<double> at_s;
  std::optional<double> after_s;
  StepKind kind = End{};

  // "wait-line", ... as written in a scenario file.
  std::string_view name() const;
  // How messages name the step: `wait-line "^x$"`, `--expect-line "^x$"`,
  // `set-sensor absent-low`.
  std::string summary() const;
};

// One kind of step as the scenario file knows it, in StepKind's order.
struct StepKindInfo {
  std::string_view name;
  std::string_view example;
  std::span<const std::string_view> keys;  // step keys it takes besides "at" and "after"
  StepKind (*parse)(const nlohmann::json& value, const std::filesystem::path& base);
};
std::span<const StepKindInfo> step_kinds();

// Throws ScenarioError: "step N (action): what is wrong" (1-based N).
std::vector<Step> parse_steps(const nlohmann::json& value, const std::filesystem::path& base);

// Builds again what the steps build from the scenario's seed.
void with_scenario_seed(std::vector<Step>& steps, std::uint64_t seed);

// A step as the command line gives it: --expect-line, --fail-line.
Step wait_line_step(std::string_view pattern, std::string_view option);

}  // namespace board::scenario
