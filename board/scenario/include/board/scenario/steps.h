// A scenario's "steps": what the board must do, in order, in virtual time.
// Each step is one action and, optionally, when it starts:
//
//   {"at": 0.5, ...}      seconds since power-on (never before the previous step ends)
//   {"after": 0.1, ...}   seconds after the previous step ended
//   (neither)             when the previous step ends
//
//   {"wait-line": "^-?[0-9]+,-?[0-9]+$", "timeout": 0.4}   a printed line the regular
//                         expression (RE2) matches whole; default timeout: the rest
//   {"expect-no-line": 1.5}                  no line printed for that long
//   {"expect-position": {"tolerance_mm": 1}} the last line within 1 mm of the true position
//   {"expect-pin": {"pin": "PC6", "level": 1}}
//   {"expect-no-violation": true | "read-wait"}  no timing rule (or that one) broken so far
//   {"expect-stack-below": 400}              stack high-water mark so far (image back-end)
//   {"set-sensor": "absent-low"}             the sensor changes state
//   {"set-path": "line:speed=10"}            the sensor moves on along a new path
//   {"end": true}                            the run ends here, successfully
//
// The whole list is parsed and checked before anything runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "board/scenario/description.h"
#include "board/scenario/line_pattern.h"

namespace board::scenario {

enum class SensorState;
class Path;

enum class StepAction {
  WaitLine,
  ExpectNoLine,
  ExpectPosition,
  ExpectPin,
  ExpectNoViolation,
  ExpectStackBelow,
  SetSensor,
  SetPath,
  End
};

// "wait-line", ... as written in a scenario file.
const char* name_of(StepAction action);

// The pins a step can check: those the VCD shows as levels.
struct PinName {
  const char* name;  // "PC6", or "CS" for PA4
  char port;
  std::uint8_t pin;
};

// The sensor's timing rules, as violations name them.
const std::vector<std::string>& timing_rule_names();

struct Step {
  StepAction action = StepAction::End;
  std::optional<double> at_s;
  std::optional<double> after_s;

  std::string pattern;  // wait-line, as written
  std::string option;   // wait-line from the command line: "--expect-line"
  LinePattern line;     // wait-line, compiled
  std::optional<double> timeout_s;
  double quiet_s = 0;               // expect-no-line
  double tolerance_mm = 0;          // expect-position
  PinName pin{"", 'A', 0};          // expect-pin
  bool level = false;               // expect-pin
  std::string rule;                 // expect-no-violation: "" = every rule
  std::uint32_t stack_bytes = 0;    // expect-stack-below
  SensorState sensor{};             // set-sensor
  std::optional<Description> path;  // set-path
  // set-path: built while the scenario is read (a walk without its own
  // seed is built again with the scenario's, see with_scenario_seed).
  std::shared_ptr<const Path> built_path;

  // How messages name the step: `wait-line "^x$"`, `--expect-line "^x$"`,
  // `set-sensor absent-low`.
  std::string summary() const;
};

// Throws ScenarioError: "step N (action): what is wrong" (1-based N).
std::vector<Step> parse_steps(const nlohmann::json& value, const std::filesystem::path& base);

// Builds again the set-path paths that take the scenario's seed.
void with_scenario_seed(std::vector<Step>& steps, std::uint64_t seed);

// A step as the command line gives it: --expect-line, --fail-line.
Step wait_line_step(std::string_view pattern, std::string_view option);

}  // namespace board::scenario
