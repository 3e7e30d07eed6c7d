/*
 * Parses and describes the kinds of step. Each parse checks the JSON value given for its action
 * and returns a filled step or throws ScenarioError; summary turns the step back into a short
 * text. Patterns are compiled and paths built during parse, so their errors surface there. Two
 * kinds have a later stage: read_key adds a timeout to a wait, and with_scenario_seed rebuilds a
 * path with the scenario's seed.
 */
#include "board/scenario/step_kinds.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/scenario/path.h"
#include "board/scenario/scenario.h"
#include "step_fields.h"

namespace board::scenario {

namespace {

// CS and PA4 are two names for the same pin, port A number 4. A step copies the whole row, so its
// summary shows the name the scenario used.
constexpr PinName kPins[] = {{"CS", 'A', 4},  {"PA4", 'A', 4}, {"PC6", 'C', 6},
                             {"PC7", 'C', 7}, {"PA8", 'A', 8}, {"PD2", 'D', 2}};

// "wait-line" as a std::string, to build messages on.
template <class Kind>
std::string name() {
  return std::string(Kind::kName);
}

}  // namespace

// --- wait-line --------------------------------------------------------------

WaitLine WaitLine::parse(const nlohmann::json& v, const std::filesystem::path&) {
  if (!v.is_string()) throw ScenarioError("\"wait-line\" must be a regular expression (text)");
  WaitLine step;
  step.pattern = v.get<std::string>();
  step.line = LinePattern::compile(step.pattern, "");
  return step;
}

// The key is not looked at: parse_steps has already checked that this kind takes it, and whatever
// arrives is read as the timeout. A second key for this kind would have to be told apart here.
// Zero is refused.
void WaitLine::read_key(std::string_view, const nlohmann::json& value) {
  timeout_s = seconds_field(value, "timeout", false);
}

std::string WaitLine::summary() const {
  // option is filled by wait_line_step; when it is set, the summary shows it in place of the
  // action's name.
  return (option.empty() ? name<WaitLine>() : option) + " " + quoted_pattern(pattern);
}

// --- expect-no-line ---------------------------------------------------------

ExpectNoLine ExpectNoLine::parse(const nlohmann::json& v, const std::filesystem::path&) {
  ExpectNoLine step;
  step.quiet_s = seconds_field(v, "expect-no-line", false);
  return step;
}

std::string ExpectNoLine::summary() const {
  char figure[32];
  std::snprintf(figure, sizeof figure, " %g s", quiet_s);
  return name<ExpectNoLine>() + figure;
}

// --- expect-position --------------------------------------------------------

ExpectPosition ExpectPosition::parse(const nlohmann::json& v, const std::filesystem::path&) {
  only_keys(v, {"tolerance_mm"}, "expect-position");
  // The order matters: only_keys has made sure v is an object, and contains must come before
  // v["tolerance_mm"], since indexing a const json with a missing key is undefined. Written as !(x
  // >= 0), the test would refuse a NaN too.
  if (!v.contains("tolerance_mm") || !v["tolerance_mm"].is_number() ||
      !(v["tolerance_mm"].get<double>() >= 0))
    throw ScenarioError("\"expect-position\" needs \"tolerance_mm\": a number, 0 or more");
  ExpectPosition step;
  step.tolerance_mm = v["tolerance_mm"].get<double>();
  return step;
}

std::string ExpectPosition::summary() const {
  return name<ExpectPosition>();
}

// --- expect-pin -------------------------------------------------------------

ExpectPin ExpectPin::parse(const nlohmann::json& v, const std::filesystem::path&) {
  only_keys(v, {"pin", "level"}, "expect-pin");
  std::string names;
  for (const PinName& p : kPins) names += (names.empty() ? "" : ", ") + std::string(p.name);
  const PinName* found = nullptr;
  if (v.contains("pin") && v["pin"].is_string()) {
    for (const PinName& p : kPins) {
      if (v["pin"] == p.name) found = &p;
    }
  }
  if (found == nullptr) throw ScenarioError("\"pin\" must be one of " + names);
  ExpectPin step;
  step.pin = *found;
  // A missing level becomes null and fails the next test, so it gets the same message as a wrong
  // one.
  const nlohmann::json level = v.value("level", nlohmann::json());
  // true and 1 both mean high, false and 0 low. 1.0 is refused because it is not stored as an
  // integer.
  if (!(level.is_boolean() || (level.is_number_integer() && (level == 0 || level == 1))))
    throw ScenarioError("\"level\" must be 0 or 1");
  step.level = level.is_boolean() ? level.get<bool>() : level.get<int>() == 1;
  return step;
}

std::string ExpectPin::summary() const {
  return name<ExpectPin>() + " " + pin.name + "=" + (level ? "1" : "0");
}

// --- expect-no-violation ----------------------------------------------------

ExpectNoViolation ExpectNoViolation::parse(const nlohmann::json& v, const std::filesystem::path&) {
  const auto& rules = timing_rule_names();
  std::string names;
  // Each name brings its own leading comma, so the list continues the sentence in the error: "true
  // or a rule name, read-wait, write-gap" and so on.
  for (const std::string& r : rules) names += ", " + r;
  // true leaves rule empty, which summary shows as the bare action name. false is not a string and
  // ends in the error below.
  if (v == true) return {};
  if (!v.is_string() || std::find(rules.begin(), rules.end(), v.get<std::string>()) == rules.end())
    throw ScenarioError("\"expect-no-violation\" must be true or a rule name" + names);
  ExpectNoViolation step;
  step.rule = v.get<std::string>();
  return step;
}

std::string ExpectNoViolation::summary() const {
  return rule.empty() ? name<ExpectNoViolation>() : name<ExpectNoViolation>() + " " + rule;
}

// --- expect-stack-below -----------------------------------------------------

ExpectStackBelow ExpectStackBelow::parse(const nlohmann::json& v, const std::filesystem::path&) {
  // The JSON parser stores whole numbers without a minus sign as unsigned, so -1 and 512.0 are
  // refused. The range is tested on 64 bits before the narrowing to 32; otherwise 4294967297 would
  // turn into 1 and pass.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 || v.get<std::uint64_t>() > 65536)
    throw ScenarioError("\"expect-stack-below\" must be a number of bytes, 1 to 65536");
  ExpectStackBelow step;
  step.stack_bytes = v.get<std::uint32_t>();
  return step;
}

std::string ExpectStackBelow::summary() const {
  return name<ExpectStackBelow>() + " " + std::to_string(stack_bytes);
}

// --- set-sensor -------------------------------------------------------------

SetSensor SetSensor::parse(const nlohmann::json& v, const std::filesystem::path&) {
  SetSensor step;
  step.sensor = sensor_state_from_json(v, "set-sensor");
  return step;
}

std::string SetSensor::summary() const {
  return name<SetSensor>() + " " + name_of(sensor);
}

// --- set-path ---------------------------------------------------------------

SetPath SetPath::parse(const nlohmann::json& v, const std::filesystem::path& base) {
  SetPath step;
  step.path = description_from_json(v, "path", base);
  // Built at once with seed 1, so that a bad description fails while its step is being parsed.
  // with_scenario_seed may replace the result.
  step.built_path = make_path(step.path, 1);
  return step;
}

// The pointer refers into this step, so it must not outlive it; null means the path names no file.
const std::filesystem::path* SetPath::named_file() const {
  return path.file.empty() ? nullptr : &path.file;
}

// Paths from a file, and those whose description gives its own seed, keep what parse built. The
// others are built again from the same description.
void SetPath::with_scenario_seed(std::uint64_t seed) {
  if (!takes_file(path.kind) && !path.value_texts.contains("seed")) {
    built_path = make_path(path, seed);
  }
}

std::string SetPath::summary() const {
  return name<SetPath>() + " " + path.text;
}

// --- end --------------------------------------------------------------------

End End::parse(const nlohmann::json& v, const std::filesystem::path&) {
  // JSON values of different types are not equal, so 1 and "true" are refused as well.
  if (v != true) throw ScenarioError("\"end\" must be true");
  return {};
}

std::string End::summary() const {
  return name<End>();
}

}  // namespace board::scenario
