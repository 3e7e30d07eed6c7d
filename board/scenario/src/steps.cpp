/*
 * Reads a scenario's "steps" list and offers the operations that work on a step of whatever kind.
 * A table, built at compile time from the StepKind variant, holds the name, keys and parse
 * function of each kind. parse_steps finds the action in that table, calls its parse, then passes
 * the remaining keys to the new step through std::visit. Along the way it keeps a lower bound on
 * the start time, and it puts the step's number in front of any ScenarioError.
 */
#include "board/scenario/steps.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "board/scenario/scenario.h"
#include "step_fields.h"

namespace board::scenario {

namespace {

// Makes one table row from a kind's static members. The lambda captures nothing and wraps the
// kind's own parse, so that all rows return the common StepKind.
template <class Kind>
constexpr StepKindInfo info_of() {
  return {Kind::kName, Kind::kExample, Kind::kKeys,
          [](const nlohmann::json& value, const std::filesystem::path& base) -> StepKind {
            return Kind::parse(value, base);
          }};
}

// The index pack walks the variant's alternatives in order, so row n describes alternative n.
// Step::name depends on this when it indexes the table with kind.index().
template <std::size_t... I>
constexpr std::array<StepKindInfo, sizeof...(I)> infos_of(std::index_sequence<I...>) {
  return {info_of<std::variant_alternative_t<I, StepKind>>()...};
}

// One row per kind of StepKind, at its index.
constexpr auto kKinds = infos_of(std::make_index_sequence<std::variant_size_v<StepKind>>{});

// Null if no kind has the name; otherwise a pointer into the static table, which stays valid.
const StepKindInfo* kind_named(std::string_view name) {
  for (const StepKindInfo& kind : kKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

bool takes_key(const StepKindInfo& kind, std::string_view key) {
  return std::find(kind.keys.begin(), kind.keys.end(), key) != kind.keys.end();
}

// A step key some kind takes besides "at" and "after" ("timeout").
bool is_kind_key(std::string_view key) {
  return std::any_of(kKinds.begin(), kKinds.end(),
                     [key](const StepKindInfo& kind) { return takes_key(kind, key); });
}

// "a, b, c".
std::string comma_list(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words) text += (text.empty() ? "" : ", ") + std::string(word);
  return text;
}

std::string known_actions() {
  std::vector<std::string_view> names;
  for (const StepKindInfo& kind : kKinds) names.push_back(kind.name);
  return comma_list(names);
}

// "at, after, timeout": the keys beside the action.
std::string known_keys() {
  std::vector<std::string_view> keys = {"at", "after"};
  for (const StepKindInfo& kind : kKinds) {
    for (std::string_view key : kind.keys) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  return comma_list(keys);
}

// "wait-line": the kinds that take the key.
std::string kinds_taking(std::string_view key) {
  std::vector<std::string_view> names;
  for (const StepKindInfo& kind : kKinds) {
    if (takes_key(kind, key)) names.push_back(kind.name);
  }
  return comma_list(names);
}

// The step's action: the one key that names a kind.
const StepKindInfo& action_of(const nlohmann::json& item) {
  const StepKindInfo* action = nullptr;
  for (const auto& [key, v] : item.items()) {
    // Keys such as "timeout" are skipped whichever kind they belong to; parse_steps refuses a
    // misplaced one later, with a message that says where it belongs. The skip comes before the
    // name lookup, so an action must not share its name with such a key.
    if (key == "at" || key == "after" || is_kind_key(key)) continue;
    const StepKindInfo* found = kind_named(key);
    if (found == nullptr)
      throw ScenarioError("unknown field \"" + key + "\" (actions: " + known_actions() + "; and " +
                          known_keys() + ")");
    if (action != nullptr)
      throw ScenarioError("two actions, \"" + std::string(action->name) + "\" and \"" + key + "\"");
    action = found;
  }
  if (action == nullptr) throw ScenarioError("no action (one of " + known_actions() + ")");
  return *action;
}

}  // namespace

std::span<const StepKindInfo> step_kinds() {
  return kKinds;
}

std::string_view Step::name() const {
  return kKinds[kind.index()].name;
}

std::string Step::summary() const {
  return std::visit([](const auto& k) { return k.summary(); }, kind);
}

// These are the names "expect-no-violation" accepts, and their order here is the order in its
// error message. The list is built once, so the reference stays valid.
const std::vector<std::string>& timing_rule_names() {
  static const std::vector<std::string> names = {"read-wait", "write-gap", "download-gap",
                                                 "image-byte-spacing", "capture-wait"};
  return names;
}

// Builds a wait without any JSON. The option is kept for the summary; the timeout and the step's
// times stay at their defaults.
Step wait_line_step(std::string_view pattern, std::string_view option) {
  WaitLine wait;
  wait.pattern = std::string(pattern);
  wait.line = LinePattern::compile(pattern, option);
  wait.option = std::string(option);
  Step step;
  step.kind = std::move(wait);
  return step;
}

// std::visit compiles the call for each alternative, so a new kind must have with_scenario_seed
// even if it does nothing there.
void with_scenario_seed(std::vector<Step>& steps, std::uint64_t seed) {
  for (Step& step : steps) {
    std::visit([seed](auto& k) { k.with_scenario_seed(seed); }, step.kind);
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
    // Declared outside the try so that the handler can use it. The action's name is added once
    // known: "step 2" becomes "step 2 (wait-line)".
    std::string where = "step " + std::to_string(i + 1);
    try {
      if (!item.is_object()) throw ScenarioError("must be an object with one action");
      const StepKindInfo& action = action_of(item);
      where += " (" + std::string(action.name) + ")";
      Step step;
      // Must come before the key loop: read_key works on the alternative that this assignment puts
      // into the variant.
      step.kind = action.parse(item.at(std::string(action.name)), base);
      if (item.contains("at") && item.contains("after"))
        throw ScenarioError("\"at\" and \"after\" do not go together");
      for (const auto& entry : item.items()) {
        const std::string& key = entry.key();
        if (!is_kind_key(key)) continue;
        if (!takes_key(action, key))
          throw ScenarioError("\"" + key + "\" belongs to " + kinds_taking(key) + " only");
        std::visit([&](auto& k) { k.read_key(key, entry.value()); }, step.kind);
      }
      if (item.contains("at")) {
        step.at_s = seconds_field(item["at"], "at", true);
        // Leaving aside shortest_s, a step at 5 followed by one after 2 makes earliest 7; a third
        // step at 6 is refused, while one at 7 is allowed.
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
      // Adds the least time the step itself takes. A step may last longer when run, so earliest
      // remains a lower bound and not a forecast.
      earliest += std::visit([](const auto& k) { return k.shortest_s(); }, step.kind);
      steps.push_back(std::move(step));
    } catch (const ScenarioError& e) {
      // Thrown anew because the position is known only here. Exceptions of other types pass
      // through without it.
      throw ScenarioError(where + ": " + e.what());
    }
  }
  return steps;
}

}  // namespace board::scenario
