#include "board/scenario/steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>

#include "board/scenario/path.h"
#include "board/scenario/scenario.h"

namespace board::scenario {

namespace {

struct ActionName {
  StepAction action;
  const char* name;
};

constexpr ActionName kActions[] = {
    {StepAction::WaitLine, "wait-line"},
    {StepAction::ExpectNoLine, "expect-no-line"},
    {StepAction::ExpectPosition, "expect-position"},
    {StepAction::ExpectPin, "expect-pin"},
    {StepAction::ExpectNoViolation, "expect-no-violation"},
    {StepAction::ExpectStackBelow, "expect-stack-below"},
    {StepAction::SetSensor, "set-sensor"},
    {StepAction::SetPath, "set-path"},
    {StepAction::End, "end"},
};

constexpr PinName kPins[] = {{"CS", 'A', 4},  {"PA4", 'A', 4}, {"PC6", 'C', 6},
                             {"PC7", 'C', 7}, {"PA8", 'A', 8}, {"PD2", 'D', 2}};

std::string known_actions() {
  std::string text;
  for (const ActionName& a : kActions) text += (text.empty() ? "" : ", ") + std::string(a.name);
  return text;
}

double seconds_field(const nlohmann::json& value, const char* what, bool zero_allowed) {
  if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0 ||
      (!zero_allowed && value.get<double>() == 0) || value.get<double>() > kMaxDuration) {
    throw ScenarioError(std::string("\"") + what + "\" must be a number of seconds" +
                        (zero_allowed ? ", 0 or more" : " above 0"));
  }
  return value.get<double>();
}

// An object holding only the keys given, each checked by the caller.
void only_keys(const nlohmann::json& value, std::initializer_list<const char*> keys,
               const char* action) {
  if (!value.is_object()) {
    std::string list;
    for (const char* k : keys) list += (list.empty() ? "\"" : ", \"") + std::string(k) + "\"";
    throw ScenarioError(std::string("\"") + action + "\" must be an object with " + list);
  }
  for (const auto& [key, item] : value.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) throw ScenarioError("unknown field \"" + key + "\" in \"" + action + "\"");
  }
}

void read_action(Step& step, const nlohmann::json& v, const std::filesystem::path& base) {
  switch (step.action) {
    case StepAction::WaitLine:
      if (!v.is_string()) throw ScenarioError("\"wait-line\" must be a regular expression (text)");
      step.pattern = v.get<std::string>();
      step.line = LinePattern::compile(step.pattern, "");
      break;
    case StepAction::ExpectNoLine:
      step.quiet_s = seconds_field(v, "expect-no-line", false);
      break;
    case StepAction::ExpectPosition:
      only_keys(v, {"tolerance_mm"}, "expect-position");
      if (!v.contains("tolerance_mm") || !v["tolerance_mm"].is_number() ||
          !(v["tolerance_mm"].get<double>() >= 0))
        throw ScenarioError("\"expect-position\" needs \"tolerance_mm\": a number, 0 or more");
      step.tolerance_mm = v["tolerance_mm"].get<double>();
      break;
    case StepAction::ExpectPin: {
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
      step.pin = *found;
      const nlohmann::json level = v.value("level", nlohmann::json());
      if (!(level.is_boolean() || (level.is_number_integer() && (level == 0 || level == 1))))
        throw ScenarioError("\"level\" must be 0 or 1");
      step.level = level.is_boolean() ? level.get<bool>() : level.get<int>() == 1;
      break;
    }
    case StepAction::ExpectNoViolation: {
      const auto& rules = timing_rule_names();
      std::string names;
      for (const std::string& r : rules) names += ", " + r;
      if (v == true) break;
      if (!v.is_string() ||
          std::find(rules.begin(), rules.end(), v.get<std::string>()) == rules.end())
        throw ScenarioError("\"expect-no-violation\" must be true or a rule name" + names);
      step.rule = v.get<std::string>();
      break;
    }
    case StepAction::ExpectStackBelow:
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 || v.get<std::uint64_t>() > 65536)
        throw ScenarioError("\"expect-stack-below\" must be a number of bytes, 1 to 65536");
      step.stack_bytes = v.get<std::uint32_t>();
      break;
    case StepAction::SetSensor:
      step.sensor = sensor_state_from_json(v, "set-sensor");
      break;
    case StepAction::SetPath:
      step.path = description_from_json(v, "path", base);
      // Built now, so that a bad path stops the run before it starts.
      step.built_path = make_path(*step.path, 1);
      break;
    case StepAction::End:
      if (v != true) throw ScenarioError("\"end\" must be true");
      break;
  }
}

}  // namespace

const char* name_of(StepAction action) {
  for (const ActionName& a : kActions) {
    if (a.action == action) return a.name;
  }
  return "?";
}

const std::vector<std::string>& timing_rule_names() {
  static const std::vector<std::string> names = {"read-wait", "write-gap", "download-gap",
                                                 "image-byte-spacing", "capture-wait"};
  return names;
}

Step wait_line_step(std::string_view pattern, std::string_view option) {
  Step step;
  step.action = StepAction::WaitLine;
  step.pattern = std::string(pattern);
  step.line = LinePattern::compile(pattern, option);
  step.option = std::string(option);
  return step;
}

void with_scenario_seed(std::vector<Step>& steps, std::uint64_t seed) {
  for (Step& step : steps) {
    if (step.path && !takes_file(step.path->kind) && !step.path->value_texts.contains("seed")) {
      step.built_path = make_path(*step.path, seed);
    }
  }
}

std::string Step::summary() const {
  std::string text = name_of(action);
  switch (action) {
    case StepAction::WaitLine:
      return (option.empty() ? text : option) + " " + quoted_pattern(pattern);
    case StepAction::ExpectNoLine: {
      char figure[32];
      std::snprintf(figure, sizeof figure, " %g s", quiet_s);
      return text + figure;
    }
    case StepAction::ExpectPin:
      return text + " " + pin.name + "=" + (level ? "1" : "0");
    case StepAction::ExpectNoViolation:
      return rule.empty() ? text : text + " " + rule;
    case StepAction::ExpectStackBelow:
      return text + " " + std::to_string(stack_bytes);
    case StepAction::SetSensor:
      return text + " " + board::scenario::name_of(sensor);
    case StepAction::SetPath:
      return text + " " + (path ? path->text : std::string());
    default:
      return text;
  }
}

std::vector<Step> parse_steps(const nlohmann::json& value, const std::filesystem::path& base) {
  if (!value.is_array()) throw ScenarioError("\"steps\" must be a list of steps");
  std::vector<Step> steps;
  // The earliest each step can start, as far as the file says: an "at"
  // before it can never hold.
  double earliest = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const nlohmann::json& item = value[i];
    std::string where = "step " + std::to_string(i + 1);
    try {
      if (!item.is_object()) throw ScenarioError("must be an object with one action");
      Step step;
      const char* action = nullptr;
      for (const auto& [key, v] : item.items()) {
        if (key == "at" || key == "after" || key == "timeout") continue;
        const ActionName* found = nullptr;
        for (const ActionName& a : kActions) {
          if (key == a.name) found = &a;
        }
        if (found == nullptr)
          throw ScenarioError("unknown field \"" + key + "\" (actions: " + known_actions() +
                              "; and at, after, timeout)");
        if (action != nullptr)
          throw ScenarioError(std::string("two actions, \"") + action + "\" and \"" + key + "\"");
        action = found->name;
        step.action = found->action;
      }
      if (action == nullptr) throw ScenarioError("no action (one of " + known_actions() + ")");
      where += " (" + std::string(action) + ")";
      read_action(step, item[action], base);
      if (item.contains("at") && item.contains("after"))
        throw ScenarioError("\"at\" and \"after\" do not go together");
      if (item.contains("timeout")) {
        if (step.action != StepAction::WaitLine)
          throw ScenarioError("\"timeout\" belongs to wait-line only");
        step.timeout_s = seconds_field(item["timeout"], "timeout", false);
      }
      if (item.contains("at")) {
        step.at_s = seconds_field(item["at"], "at", true);
        if (*step.at_s < earliest) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "\"at\": %g s is earlier than the step before allows (%g s)", *step.at_s,
                        earliest);
          throw ScenarioError(text);
        }
        earliest = *step.at_s;
      }
      if (item.contains("after")) {
        step.after_s = seconds_field(item["after"], "after", true);
        earliest += *step.after_s;
      }
      if (step.action == StepAction::ExpectNoLine) earliest += step.quiet_s;
      steps.push_back(std::move(step));
    } catch (const ScenarioError& e) {
      throw ScenarioError(where + ": " + e.what());
    }
  }
  return steps;
}

}  // namespace board::scenario
