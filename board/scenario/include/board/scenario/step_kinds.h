// The kinds of scenario step. Each kind is one type that says everything a
// scenario file needs of it: its action's name (kName), an example
// (kExample), the step keys it takes besides "at" and "after" (kKeys, read
// by read_key), how it reads its action's JSON (parse) and how messages
// name it (summary). StepKind lists them; the order is the one messages
// list the actions in. How each kind runs lives with the simulation
// (tools/sim/steps/step_kind_runs.cpp), where the compiler asks for a
// runner for every kind listed here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "board/scenario/description.h"
#include "board/scenario/line_pattern.h"

namespace board::scenario {

enum class SensorState;
class Path;

// What a kind has unless it says otherwise.
struct StepKindBase {
  static constexpr std::array<std::string_view, 0> kKeys{};
  // Reads one of kKeys; throws ScenarioError for a bad value.
  void read_key(std::string_view, const nlohmann::json&) {}
  // The least time the step takes, which an "at" after it cannot undercut.
  double shortest_s() const { return 0; }
  // The file the step reads, if any, so that no output overwrites it.
  const std::filesystem::path* named_file() const { return nullptr; }
  // Builds again what depends on the scenario's seed.
  void with_scenario_seed(std::uint64_t) {}
};

// A printed line the regular expression (RE2) matches whole; by default it
// waits to the end of the run.
struct WaitLine : StepKindBase {
  static constexpr std::string_view kName = "wait-line";
  static constexpr std::string_view kExample =
      R"({"wait-line": "^-?[0-9]+,-?[0-9]+$", "timeout": 0.4})";
  static constexpr std::array<std::string_view, 1> kKeys{"timeout"};

  std::string pattern;  // as written
  std::string option;   // from the command line: "--expect-line"
  LinePattern line;
  std::optional<double> timeout_s;

  static WaitLine parse(const nlohmann::json& value, const std::filesystem::path& base);
  void read_key(std::string_view key, const nlohmann::json& value);
  std::string summary() const;
};

// No line printed for that long.
struct ExpectNoLine : StepKindBase {
  static constexpr std::string_view kName = "expect-no-line";
  static constexpr std::string_view kExample = R"({"after": 0.02, "expect-no-line": 1.5})";

  double quiet_s = 0;

  static ExpectNoLine parse(const nlohmann::json& value, const std::filesystem::path& base);
  double shortest_s() const { return quiet_s; }
  std::string summary() const;
};

// The last line within the tolerance of the true position.
struct ExpectPosition : StepKindBase {
  static constexpr std::string_view kName = "expect-position";
  static constexpr std::string_view kExample =
      R"({"at": 2, "expect-position": {"tolerance_mm": 0.5}})";

  double tolerance_mm = 0;

  static ExpectPosition parse(const nlohmann::json& value, const std::filesystem::path& base);
  std::string summary() const;
};

// The pins a step can check: those the VCD shows as levels.
struct PinName {
  const char* name;  // "PC6", or "CS" for PA4
  char port;
  std::uint8_t pin;
};

// A pin at a level.
struct ExpectPin : StepKindBase {
  static constexpr std::string_view kName = "expect-pin";
  static constexpr std::string_view kExample = R"({"expect-pin": {"pin": "PC6", "level": 1}})";

  PinName pin{"", 'A', 0};
  bool level = false;

  static ExpectPin parse(const nlohmann::json& value, const std::filesystem::path& base);
  std::string summary() const;
};

// No sensor timing rule (or none of the one named) broken so far.
struct ExpectNoViolation : StepKindBase {
  static constexpr std::string_view kName = "expect-no-violation";
  static constexpr std::string_view kExample = R"({"expect-no-violation": "read-wait"})";

  std::string rule;  // "": every rule

  static ExpectNoViolation parse(const nlohmann::json& value, const std::filesystem::path& base);
  std::string summary() const;
};

// The image's stack high-water mark so far below a number of bytes.
struct ExpectStackBelow : StepKindBase {
  static constexpr std::string_view kName = "expect-stack-below";
  static constexpr std::string_view kExample = R"({"expect-stack-below": 512})";

  std::uint32_t stack_bytes = 0;

  static ExpectStackBelow parse(const nlohmann::json& value, const std::filesystem::path& base);
  std::string summary() const;
};

// The sensor changes state.
struct SetSensor : StepKindBase {
  static constexpr std::string_view kName = "set-sensor";
  static constexpr std::string_view kExample = R"({"at": 0.8, "set-sensor": "absent-low"})";

  SensorState sensor{};

  static SetSensor parse(const nlohmann::json& value, const std::filesystem::path& base);
  std::string summary() const;
};

// The sensor moves on from where it is along a new path.
struct SetPath : StepKindBase {
  static constexpr std::string_view kName = "set-path";
  static constexpr std::string_view kExample = R"({"at": 1, "set-path": "line:speed=10,angle=90"})";

  Description path;
  // Built while the scenario is read, so that a bad path stops the run
  // before it starts (and again with the scenario's seed where the path
  // takes it).
  std::shared_ptr<const Path> built_path;

  static SetPath parse(const nlohmann::json& value, const std::filesystem::path& base);
  const std::filesystem::path* named_file() const;
  void with_scenario_seed(std::uint64_t seed);
  std::string summary() const;
};

// The run ends here, successfully.
struct End : StepKindBase {
  static constexpr std::string_view kName = "end";
  static constexpr std::string_view kExample = R"({"at": 1.5, "end": true})";

  static End parse(const nlohmann::json& value, const std::filesystem::path& base);
  std::string summary() const;
};

using StepKind = std::variant<WaitLine, ExpectNoLine, ExpectPosition, ExpectPin, ExpectNoViolation,
                              ExpectStackBelow, SetSensor, SetPath, End>;

}  // namespace board::scenario
