#include "vcd_trigger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "board/scenario/description.h"
#include "board/scenario/scenario.h"
#include "board/scenario/steps.h"

namespace sim {

namespace {

using board::scenario::ScenarioError;

// A printed line longer than this is cut (the firmware prints short lines).
constexpr std::size_t kMaxLine = 4096;

// The history ahead of the event is held in memory (some 0.5 MB a second
// of main's trace, 15 MB of the frame program's), so `before` is bounded.
constexpr double kMaxBefore = 10;

double seconds_option(std::string_view value, std::string_view name, std::string_view given,
                      double most) {
  const std::string text(value);
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(s >= 0 && s <= most)) {
    std::ostringstream limit;
    limit << most;
    throw ScenarioError("--vcd-on " + std::string(given) + ": " + std::string(name) + "='" + text +
                        "' is not a number of seconds from 0 to " + limit.str());
  }
  return s;
}

}  // namespace

const char* const kVcdTriggerHelp =
    "With --vcd: the window opens at the first EVENT, with before=T s ahead of it\n"
    "(default 0, at most 10) and after=T s past it (default: to the end). Events:\n"
    "  violation[:RULE]  a sensor timing rule broken (read-wait, write-gap, download-gap,\n"
    "                    image-byte-spacing, capture-wait)\n"
    "  fault             the run fails\n"
    "  reset             the sensor is reset\n"
    "  sensor-state      the sensor changes state (set-sensor)\n"
    "  mark:NAME         a trace mark (sensor.configured, sensor.image, ...)\n"
    "  line:REGEX        a printed line the expression matches whole\n"
    "E.g. violation:read-wait,before=0.002,after=0.01";

VcdTriggerEvent parse_vcd_trigger(std::string_view text) {
  VcdTriggerEvent wanted;
  wanted.given = std::string(text);
  // before= and after= come last, so that a pattern may hold commas.
  std::string_view event = text;
  for (int i = 0; i < 2; ++i) {
    const std::size_t comma = event.rfind(',');
    if (comma == std::string_view::npos) break;
    const std::string_view item = event.substr(comma + 1);
    if (item.starts_with("before=")) {
      wanted.before_s = seconds_option(item.substr(7), "before", text, kMaxBefore);
    } else if (item.starts_with("after=")) {
      wanted.after_s = seconds_option(item.substr(6), "after", text, board::scenario::kMaxDuration);
    } else {
      break;
    }
    event = event.substr(0, comma);
  }
  const std::size_t colon = event.find(':');
  const std::string_view name = event.substr(0, colon);
  const std::string argument =
      colon == std::string_view::npos ? "" : std::string(event.substr(colon + 1));
  const bool has_argument = colon != std::string_view::npos;
  using Kind = VcdTriggerEvent::Kind;
  if (name == "violation") {
    wanted.kind = Kind::Violation;
    const auto& rules = board::scenario::timing_rule_names();
    if (has_argument && std::find(rules.begin(), rules.end(), argument) == rules.end()) {
      std::string names;
      for (const std::string& r : rules) names += (names.empty() ? "" : ", ") + r;
      throw ScenarioError("--vcd-on " + wanted.given + ": no timing rule '" + argument +
                          "' (rules: " + names + ")");
    }
    wanted.text = argument;
  } else if ((name == "fault" || name == "reset" || name == "sensor-state") && !has_argument) {
    wanted.kind = name == "fault" ? Kind::Fault : name == "reset" ? Kind::Reset : Kind::SensorState;
  } else if (name == "mark" && !argument.empty()) {
    wanted.kind = Kind::Mark;
    wanted.text = argument;
  } else if (name == "line" && has_argument) {
    wanted.kind = Kind::Line;
    wanted.text = argument;
    wanted.line = board::scenario::LinePattern::compile(argument, "--vcd-on line");
  } else {
    throw ScenarioError("--vcd-on " + wanted.given +
                        ": unknown event (events: violation, violation:RULE, fault, reset, "
                        "sensor-state, mark:NAME, line:REGEX; then ,before=T ,after=T)");
  }
  return wanted;
}

void VcdTrigger::on_violation(const board::Violation& e) {
  if (wanted_.text.empty() || wanted_.text == e.rule)
    fire(e.time, VcdTriggerEvent::Kind::Violation);
}

void VcdTrigger::on_mark(const board::Mark& e) {
  if (e.name == "sensor.reset") fire(e.time, VcdTriggerEvent::Kind::Reset);
  if (e.name == "sensor.presence") fire(e.time, VcdTriggerEvent::Kind::SensorState);
  if (e.name == wanted_.text) fire(e.time, VcdTriggerEvent::Kind::Mark);
}

void VcdTrigger::on_uart(const board::UartFrame& e) {
  if (wanted_.kind != VcdTriggerEvent::Kind::Line || !e.on_line || writer_.triggered()) return;
  const char c = static_cast<char>(e.data & 0xFF);
  if (c != '\n') {
    if (line_.size() < kMaxLine) line_ += c;
    return;
  }
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  // The line is printed once its last frame has ended.
  if (wanted_.line.matches(line_)) writer_.trigger(e.end);
  line_.clear();
}

void VcdTrigger::on_fault(board::Ticks at) {
  fire(at, VcdTriggerEvent::Kind::Fault);
}

}  // namespace sim
